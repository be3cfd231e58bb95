// ui::TabBarController: child controllers behind a tab bar; one is shown at a time. The bar hides while
// the shown navigation stack holds a controller that hides the bottom bar when pushed. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarController_shouldSelectViewController(TabBarController&, ViewController&) {
        return true;
    }
    virtual void tabBarController_didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    TabBarController() = default;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    int selectedIndex() const { return selected_; }
    // Programmatic selection: no delegate calls, as the platform.
    void setSelectedIndex(int index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);
    // A tap on a tab: asks the delegate, selects, tells the delegate.
    void tapTab(int index);

    std::shared_ptr<TabBar> tabBar();
    std::weak_ptr<TabBarControllerDelegate> delegate;

    void loadView() override;
    std::string className() const override { return "UITabBarController"; }

private:
    void layoutContainer(View& container);
    bool barHiddenByStack() const;
    void show(int index);

    std::vector<std::shared_ptr<ViewController>> tabs_;
    std::shared_ptr<TabBar> bar_;
    int selected_ = -1;
};

}  // namespace ui
