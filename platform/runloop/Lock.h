// Locks: ns::Lock (mutex), ns::RecursiveLock, ns::Condition, and the per-object monitors behind the
// platform's synchronized sections. All are usable with std::lock_guard and std::unique_lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace ns {

// A mutex with the platform's lock vocabulary and a name for diagnostics.
template <class Mutex>
class BasicLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }
    bool try_lock() { return tryLock(); }
    std::string name;

private:
    Mutex mutex_;
};

using Lock = BasicLock<std::mutex>;
using RecursiveLock = BasicLock<std::recursive_mutex>;  // re-entered by its holder

// A lock with a condition: lock(), then wait() until signalled; the waits release the lock meanwhile.
// Timed waits are real time (they wait for other threads, not for the clock).
class Condition {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void wait();                       // lock held
    bool wait(double timeoutSeconds);  // lock held; false on time-out
    bool waitUntilDate(Date limit);    // lock held; the limit is read against ns::Date::now()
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
