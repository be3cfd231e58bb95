#include "platform/runloop/Lock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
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

struct SynchronizedSection::Monitor {
    std::recursive_mutex mutex;
    int users = 0;  // holders and waiters; the entry goes when the last one leaves
    std::variant<const void*, std::string> key;
};

namespace {

struct Monitors {
    std::mutex mutex;
    std::unordered_map<const void*, std::unique_ptr<SynchronizedSection::Monitor>> byObject;
    std::map<std::string, std::unique_ptr<SynchronizedSection::Monitor>, std::less<>> byName;
};
Monitors& monitors() {
    static kx::NoDestructor<Monitors> m;  // outlives threads that are still running at exit
    return *m;
}

template <class Table, class Key>
SynchronizedSection::Monitor* enter(Table& table, const Key& key, auto makeKey) {
    Monitors& m = monitors();
    SynchronizedSection::Monitor* monitor;
    {
        std::lock_guard lock(m.mutex);
        auto it = table.find(key);
        if (it == table.end()) {
            auto made = std::make_unique<SynchronizedSection::Monitor>();
            made->key = makeKey();
            it = table.emplace(makeKey(), std::move(made)).first;
        }
        monitor = it->second.get();
        ++monitor->users;
    }
    monitor->mutex.lock();
    return monitor;
}

}  // namespace

SynchronizedSection::SynchronizedSection(const void* object)
    : monitor_(enter(monitors().byObject, object, [&] { return object; })) {}

SynchronizedSection::SynchronizedSection(std::string_view name)
    : monitor_(enter(monitors().byName, name, [&] { return std::string(name); })) {}

SynchronizedSection::~SynchronizedSection() {
    monitor_->mutex.unlock();
    Monitors& m = monitors();
    std::lock_guard lock(m.mutex);
    if (--monitor_->users > 0) return;
    if (const auto* object = std::get_if<const void*>(&monitor_->key)) {
        m.byObject.erase(*object);
    } else {
        m.byName.erase(std::get<std::string>(monitor_->key));
    }
}

}  // namespace ns
