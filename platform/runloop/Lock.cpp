#include "platform/runloop/Lock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "platform/base/NoDestructor.h"

namespace ns {

void Condition::wait() {
    std::unique_lock lock(mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
}

bool Condition::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_, std::adopt_lock);
    const auto status =
        cv_.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::duration<double>(std::clamp(timeoutSeconds, 0.0, 1e9))));
    lock.release();
    return status == std::cv_status::no_timeout;
}

bool Condition::waitUntilDate(Date limit) {
    return wait(limit.secondsSince(Date::now()));
}

// The section's own lock guards no data of ours (it serialises the caller's section), so it stays a
// plain recursive mutex; the tables and the counts of users are what the analysis checks.
struct SynchronizedSection::Monitor {
    std::recursive_mutex mutex;
    std::variant<const void*, std::string> key;
};

namespace {

struct Entry {
    std::unique_ptr<SynchronizedSection::Monitor> monitor;
    int users = 0;  // holders and waiters; the entry goes when the last one leaves
};

// Lock order: a monitor's mutex is never taken while `mutex` is held, so the two never nest.
struct Monitors {
    Lock mutex;
    std::unordered_map<const void*, Entry> byObject KX_GUARDED_BY(mutex);
    std::map<std::string, Entry, std::less<>> byName KX_GUARDED_BY(mutex);
};
Monitors& monitors() {
    static kx::NoDestructor<Monitors> m;  // outlives threads that are still running at exit
    return *m;
}

auto& table(Monitors& m, const void*) KX_REQUIRES(m.mutex) {
    return m.byObject;
}
auto& table(Monitors& m, std::string_view) KX_REQUIRES(m.mutex) {
    return m.byName;
}

template <class Key>
SynchronizedSection::Monitor* enter(const Key& key) {
    Monitors& m = monitors();
    SynchronizedSection::Monitor* monitor;
    {
        Locker lock(m.mutex);
        auto& entries = table(m, key);
        auto it = entries.find(key);
        if (it == entries.end()) {
            typename std::remove_reference_t<decltype(entries)>::key_type stored(key);
            Entry made{std::make_unique<SynchronizedSection::Monitor>()};
            made.monitor->key = stored;
            it = entries.emplace(std::move(stored), std::move(made)).first;
        }
        monitor = it->second.monitor.get();
        ++it->second.users;
    }
    monitor->mutex.lock();
    return monitor;
}

template <class Key>
void leave(Monitors& m, const Key& key) KX_REQUIRES(m.mutex) {
    auto& entries = table(m, key);
    const auto it = entries.find(key);
    if (--it->second.users == 0) entries.erase(it);  // destroys the monitor, and the key with it
}

}  // namespace

SynchronizedSection::SynchronizedSection(const void* object) : monitor_(enter(object)) {}

SynchronizedSection::SynchronizedSection(std::string_view name) : monitor_(enter(name)) {}

SynchronizedSection::~SynchronizedSection() {
    monitor_->mutex.unlock();
    Monitors& m = monitors();
    Locker lock(m.mutex);
    if (const auto* object = std::get_if<const void*>(&monitor_->key)) {
        leave(m, *object);
    } else {
        leave(m, std::string_view(std::get<std::string>(monitor_->key)));
    }
}

}  // namespace ns
