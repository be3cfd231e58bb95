// QVAtomicProperty: a value that any thread reads and writes whole under its own lock, for the
// caches' properties that are read outside their main lock (names and callbacks).
#pragma once

#include "platform/runloop/Lock.h"

template <class T>
class QVAtomicProperty {
public:
    T get() const {
        ns::Locker guard(lock_);
        return value_;
    }
    void set(T value) {
        ns::Locker guard(lock_);
        value_ = std::move(value);
    }

private:
    mutable ns::Lock lock_;
    T value_ KX_GUARDED_BY(lock_){};
};
