// Small helpers shared by the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

namespace shelltest {

// A fault for the requests to one path.
inline testkit::Faults fault(std::string path, void (*set)(testkit::Faults&)) {
    testkit::Faults f;
    f.pathPattern = std::move(path);
    set(f);
    return f;
}

// One answer, delivered on whatever thread the code under test uses; wait() spins the main loop.
template <class T>
class Answer {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        offMain_ = !ns::Thread::isMainThread();
    }
    T wait() {
        EXPECT_TRUE(ns::RunLoop::runUntil([this] { return ready(); }, testkit::kSlowWait));
        std::lock_guard lock(mutex_);
        return value_.value_or(T{});
    }
    bool arrivedOffMain() const {
        std::lock_guard lock(mutex_);
        return offMain_;
    }

private:
    bool ready() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }
    mutable std::mutex mutex_;
    std::optional<T> value_;
    bool offMain_ = false;
};

}  // namespace shelltest
