// What the HTTP client's suites share: spinning the main loop until something happened, recording
// notifications, and ending a manager's session so that it lets go of its manager.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/SDPURLSessionManager.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "testkit/MainLoop.h"

namespace httptest {

using testkit::spinUntil;

// Every notification of one name, in order, with the thread it arrived on.
class NotificationRecorder {
public:
    explicit NotificationRecorder(std::string name) {
        token_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            std::move(name), nullptr, [this](const ns::Notification& n) {
                std::lock_guard lock(mutex_);
                notifications_.push_back(n);
                onMain_.push_back(ns::Thread::isMainThread());
            });
    }
    ~NotificationRecorder() { ns::NotificationCenter::defaultCenter().removeObserver(token_); }

    std::vector<ns::Notification> notifications() const {
        std::lock_guard lock(mutex_);
        return notifications_;
    }
    std::size_t count() const { return notifications().size(); }
    bool allOnMain() const {
        std::lock_guard lock(mutex_);
        for (bool main : onMain_)
            if (!main) return false;
        return true;
    }
    // How many notifications name this object.
    std::size_t countFor(const void* object) const {
        std::size_t n = 0;
        for (const auto& notification : notifications())
            if (notification.object.identity() == object) ++n;
        return n;
    }
    // The last notification that names this object (another test's task may still end meanwhile).
    std::optional<ns::Notification> lastFor(const void* object) const {
        const std::vector<ns::Notification> all = notifications();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->object.identity() == object) return *it;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    ns::ObserverToken token_;
    std::vector<ns::Notification> notifications_;
    std::vector<bool> onMain_;
};

// Invalidates the manager's session and waits until it let go of its delegate.
inline void finish(const std::shared_ptr<SDPURLSessionManager>& manager) {
    if (!manager) return;
    auto invalid = std::make_shared<std::atomic<bool>>(false);
    manager->setSessionDidBecomeInvalidBlock([invalid](const std::shared_ptr<ns::URLSession>&,
                                                       const std::optional<ns::Error>&) { *invalid = true; });
    manager->invalidateSessionCancelingTasks(true);
    spinUntil([&] { return invalid->load(); });
    manager->setSessionDidBecomeInvalidBlock(nullptr);
    ns::RunLoop::runUntilIdle();
}

}  // namespace httptest
