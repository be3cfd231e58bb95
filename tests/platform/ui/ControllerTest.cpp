#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

class Recording : public ViewController {
public:
    explicit Recording(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void loadView() override {
        add("loadView");
        ViewController::loadView();
    }
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }
    void viewWillLayoutSubviews() override { add("viewWillLayoutSubviews"); }
    void viewDidLayoutSubviews() override { add("viewDidLayoutSubviews"); }

private:
    void add(const std::string& what) { log_.push_back(name_ + "." + what); }
    std::string name_;
    std::vector<std::string>& log_;
};

class UiController : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    }
    std::vector<std::string> log;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(UiController, RootViewLifeCycleRunsInOrder) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"root.loadView", "root.viewDidLoad", "root.viewWillAppear",
                                             "root.viewWillLayoutSubviews", "root.viewDidLayoutSubviews",
                                             "root.viewDidAppear"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Window::keyWindow(), window);
    EXPECT_EQ(root->view()->frame(), window->bounds());
}

TEST_F(UiController, PresentAndDismissRunCompletionsAfterTheTransition) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    log.clear();

    auto modal = std::make_shared<Recording>("modal", log);
    bool presented = false;
    root->presentViewController(modal, true, [&] { presented = true; });
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
    EXPECT_TRUE(modal->isBeingPresented());
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(presented) << "an animated presentation takes its time on the clock";
    ns::Clock::advance(TransitionDuration);
    EXPECT_TRUE(presented);
    EXPECT_EQ(log, (std::vector<std::string>{"modal.loadView", "modal.viewDidLoad", "modal.viewWillAppear",
                                             "root.viewWillDisappear", "modal.viewWillLayoutSubviews",
                                             "modal.viewDidLayoutSubviews", "modal.viewDidAppear",
                                             "root.viewDidDisappear"}));
    EXPECT_FALSE(root->view()->window()) << "a full-screen presentation hides the presenter";

    // Presenting twice is refused.
    auto other = std::make_shared<ViewController>();
    bool refused = true;
    root->presentViewController(other, false, [&] { refused = false; });
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(other->presentingViewController());

    log.clear();
    bool dismissed = false;
    modal->dismissViewControllerAnimated(false, [&] { dismissed = true; });
    EXPECT_FALSE(dismissed);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(modal->presentingViewController());
    EXPECT_EQ(root->view()->window(), window);
    EXPECT_FALSE(modal->view()->window());
    EXPECT_EQ(log, (std::vector<std::string>{"modal.viewWillDisappear", "root.viewWillAppear",
                                             "root.viewWillLayoutSubviews", "root.viewDidLayoutSubviews",
                                             "modal.viewDidDisappear", "root.viewDidAppear"}));
}

TEST_F(UiController, NavigationPushAndPopKeepTheStack) {
    auto first = std::make_shared<Recording>("first", log);
    auto nav = NavigationController::withRootViewController(first);
    EXPECT_EQ(first->navigationController(), nav);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    log.clear();

    auto second = std::make_shared<Recording>("second", log);
    second->navigationItem().title = "Second";
    nav->pushViewController(second, true);
    EXPECT_EQ(nav->topViewController(), second);
    EXPECT_EQ(nav->navigationBar()->displayedText(), "Second");
    ns::Clock::advance(TransitionDuration);
    EXPECT_FALSE(first->view()->window());
    EXPECT_EQ(second->view()->window(), window);
    EXPECT_EQ(std::count(log.begin(), log.end(), "second.viewDidAppear"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "first.viewDidDisappear"), 1);

    log.clear();
    EXPECT_EQ(nav->popViewControllerAnimated(false), second);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{first}));
    EXPECT_FALSE(second->parentViewController());
    EXPECT_EQ(log, (std::vector<std::string>{"second.viewWillDisappear", "first.viewWillAppear",
                                             "first.viewWillLayoutSubviews", "first.viewDidLayoutSubviews",
                                             "second.viewDidDisappear", "first.viewDidAppear"}));
    EXPECT_FALSE(nav->popViewControllerAnimated(false)) << "the root stays";
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
}
