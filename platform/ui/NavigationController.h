// ui::NavigationController: a stack of controllers under a navigation bar; pushes and pops run
// the appearance sequence and finish on the clock. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationController_willShowViewController_animated(NavigationController&, ViewController&,
                                                                      bool) {}
    virtual void navigationController_didShowViewController_animated(NavigationController&, ViewController&,
                                                                     bool) {}
};

class NavigationController : public ViewController {
public:
    // Prefer withRootViewController: the root knows its navigation controller at once. With the
    // constructor the root joins when the view loads.
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    static std::shared_ptr<NavigationController> withRootViewController(std::shared_ptr<ViewController> root);

    std::vector<std::shared_ptr<ViewController>> viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const {
        return stack_.empty() ? nullptr : stack_.back();
    }
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    virtual void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The controller popped; none when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const std::shared_ptr<ViewController>& controller, bool animated);

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<Toolbar> toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    std::weak_ptr<NavigationControllerDelegate> delegate;

    void loadView() override;
    std::string className() const override { return "UINavigationController"; }

private:
    void layoutContainer(View& container);
    // Gives the controller's view its frame in the container and tells it how far the bar reaches.
    void placeChild(View& container, ViewController& vc);
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    std::vector<std::shared_ptr<ViewController>> leaving, bool animated);
    void syncBarItems();
    bool visible() const;

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
};

}  // namespace ui
