// The views' main-thread contract is checked: a call from another thread stops the process with the
// caller's name, while the same calls on the main thread (directly or sent there) go through.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

namespace {

// Each case makes its objects on the main thread and answers the call to make on some thread.
struct Call {
    std::string name;
    std::function<std::function<void()>()> prepare;
};

std::vector<Call> viewCalls() {
    return {
        {"setFrame",
         [] {
             auto view = std::make_shared<ui::View>();
             return [view] { view->setFrame({{0, 0}, {10, 10}}); };
         }},
        {"addSubview",
         [] {
             auto view = std::make_shared<ui::View>(), child = std::make_shared<ui::View>();
             return [view, child] { view->addSubview(child); };
         }},
        {"layoutIfNeeded",
         [] {
             auto view = std::make_shared<ui::View>();
             return [view] { view->layoutIfNeeded(); };
         }},
        {"makeKeyAndVisible",
         [] {
             auto window = std::make_shared<ui::Window>();
             return [window] { window->makeKeyAndVisible(); };
         }},
        {"view of a controller",
         [] {
             auto controller = std::make_shared<ui::ViewController>();
             return [controller] { controller->view(); };
         }},
        {"new view", [] { return [] { std::make_shared<ui::View>(); }; }},
    };
}

void onBackgroundThread(const std::function<void()>& body) {
    std::thread(body).join();
}

#if KX_DCHECK_IS_ON
TEST(MainThreadDeathTest, ViewCallFromBackgroundThreadStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& call : viewCalls()) {
        SCOPED_TRACE(call.name);
        EXPECT_DEATH(onBackgroundThread(call.prepare()), "called off the main thread");
    }
}
#endif

TEST(MainThread, ViewCallsOnTheMainThreadOrSentThereGoThrough) {
    for (const auto& call : viewCalls()) {
        SCOPED_TRACE(call.name);
        call.prepare()();
        bool ran = false;
        auto body = call.prepare();
        onBackgroundThread([&] {
            dispatch::Queue::main()->async([&] {
                body();
                ran = true;
            });
        });
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return ran; }, testkit::kShortWait));
    }
}

}  // namespace
