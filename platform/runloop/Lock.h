// Locks: ns::Lock (mutex), ns::RecursiveLock (from platform/base/Mutex.h), ns::Condition, and the
// per-object monitors behind the platform's synchronized sections. Hold them with ns::Locker where the
// members they guard are marked KX_GUARDED_BY, so the compiler checks it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/Mutex.h"
#include "platform/base/ThreadAnnotations.h"
#include "platform/foundation/Date.h"

namespace ns {

// A lock with a condition: lock(), then wait() until signalled; the waits release the lock meanwhile.
// Timed waits are real time (they wait for other threads, not for the clock).
class KX_CAPABILITY("mutex") Condition {
public:
    void lock() KX_ACQUIRE() { mutex_.lock(); }
    void unlock() KX_RELEASE() { mutex_.unlock(); }
    bool try_lock() KX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    void wait() KX_REQUIRES(this);
    bool wait(double timeoutSeconds) KX_REQUIRES(this);  // false on time-out
    bool waitUntilDate(Date limit) KX_REQUIRES(this);    // the limit is read against ns::Date::now()
    void signal() { cv_.notify_one(); }
    void broadcast() { cv_.notify_all(); }
    std::string name;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Holds the recursive monitor of an object (by address) or of a name for its lifetime: the
// platform's synchronized section. Monitors exist only while someone holds or waits for them.
class SynchronizedSection {
public:
    explicit SynchronizedSection(const void* object);
    explicit SynchronizedSection(std::string_view name);
    ~SynchronizedSection();
    SynchronizedSection(const SynchronizedSection&) = delete;
    SynchronizedSection& operator=(const SynchronizedSection&) = delete;

    struct Monitor;

private:
    Monitor* monitor_;
};

// Runs the body inside the object's (or the name's) synchronized section and answers its result.
template <class Body>
decltype(auto) synchronized(const void* object, Body&& body) {
    SynchronizedSection section(object);
    return body();
}
template <class Body>
decltype(auto) synchronizedNamed(std::string_view name, Body&& body) {
    SynchronizedSection section(name);
    return body();
}

}  // namespace ns
