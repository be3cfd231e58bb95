// The plain locks the lock analysis can see: ns::Lock, ns::RecursiveLock, ns::SharedLock and the scoped
// holders ns::Locker and ns::ReaderLocker. Header-only, so the lowest libraries use them too.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/base/ThreadAnnotations.h"

namespace ns {

// A mutex with the platform's lock vocabulary and a name for diagnostics.
template <class Mutex>
class KX_CAPABILITY("mutex") BasicLock {
public:
    void lock() KX_ACQUIRE() { mutex_.lock(); }
    void unlock() KX_RELEASE() { mutex_.unlock(); }
    bool tryLock() KX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    bool try_lock() KX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    std::string name;

private:
    Mutex mutex_;
};

using Lock = BasicLock<std::mutex>;
using RecursiveLock = BasicLock<std::recursive_mutex>;  // re-entered by its holder

// A lock many readers hold at once and one writer alone.
class KX_CAPABILITY("mutex") SharedLock {
public:
    void lock() KX_ACQUIRE() { mutex_.lock(); }
    void unlock() KX_RELEASE() { mutex_.unlock(); }
    bool tryLock() KX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    void lockShared() KX_ACQUIRE_SHARED() { mutex_.lock_shared(); }
    bool tryLockShared() KX_TRY_ACQUIRE_SHARED(true) { return mutex_.try_lock_shared(); }
    void unlockShared() KX_RELEASE_SHARED() { mutex_.unlock_shared(); }

private:
    std::shared_mutex mutex_;
};

// Holds a lock for its scope, visibly to the compiler's lock analysis. unlock()/lock() let go and take
// it again inside the scope; it also serves std::condition_variable_any as its lock.
template <class L>
class KX_SCOPED_CAPABILITY Locker {
public:
    explicit Locker(L& lock) KX_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    // Takes over a lock the caller already holds (after a tryLock that succeeded).
    Locker(L& lock, std::adopt_lock_t) KX_REQUIRES(lock) : lock_(lock) {}
    ~Locker() KX_RELEASE() {
        if (held_) lock_.unlock();
    }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

    void lock() KX_ACQUIRE() {
        lock_.lock();
        held_ = true;
    }
    void unlock() KX_RELEASE() {
        held_ = false;
        lock_.unlock();
    }

private:
    L& lock_;
    bool held_ = true;
};

// Holds a SharedLock as one of its readers for its scope.
class KX_SCOPED_CAPABILITY ReaderLocker {
public:
    explicit ReaderLocker(SharedLock& lock) KX_ACQUIRE_SHARED(lock) : lock_(lock) { lock_.lockShared(); }
    ~ReaderLocker() KX_RELEASE() { lock_.unlockShared(); }
    ReaderLocker(const ReaderLocker&) = delete;
    ReaderLocker& operator=(const ReaderLocker&) = delete;

private:
    SharedLock& lock_;
};

}  // namespace ns
