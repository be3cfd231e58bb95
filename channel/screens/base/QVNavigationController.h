// QVNavigationController: the user centre tabs' navigation stack: white bar with a light shadow line,
// and a back button on every screen pushed above the root.
#pragma once

#include "platform/ui/NavigationController.h"

class QVNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    static std::shared_ptr<QVNavigationController> withRootViewController(
        std::shared_ptr<ui::ViewController> root);

    void viewDidLoad() override;
    // Above the root, the screen gets the back button and hides the bottom bar; always animated.
    void pushViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated) override;
    // A 25 × 25 button with "QV_nav_back.png" as the screen's left bar item; it calls backBtnClick.
    void addbackBtn(ui::ViewController& controller);
    void backBtnClick();

    std::string className() const override { return "QVNavigationController"; }
};
