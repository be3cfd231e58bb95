// QVAtomicProperty: a value that any thread reads and writes whole under its own lock, for the
// caches' properties that are read outside their main lock (names and callbacks).
#pragma once

#include <mutex>

template <class T>
class QVAtomicProperty {
public:
    T get() const {
        std::lock_guard guard(lock_);
        return value_;
    }
    void set(T value) {
        std::lock_guard guard(lock_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex lock_;
    T value_{};
};
