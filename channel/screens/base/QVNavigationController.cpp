/*
 * Navigation controller for the user centre. viewDidLoad styles the bar. Every push goes through
 * the override, which gives screens above the root a back button wired to backBtnClick and hides
 * the bottom bar.
 */
#include "channel/screens/base/QVNavigationController.h"

#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/Button.h"

std::shared_ptr<QVNavigationController> QVNavigationController::withRootViewController(
    std::shared_ptr<ui::ViewController> root) {
    auto nav = std::make_shared<QVNavigationController>();
    if (root) nav->pushViewController(root, false);
    return nav;
}

void QVNavigationController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    auto bar = navigationBar();
    bar->titleTextColor = ui::Color::blackColor();
    // The shadow image is a plain #f0f0f0 image, which shows as a thin light line under the bar.
    bar->shadowImage = UIImage_QVColor::imageWithColor(UIColor_XTExtention::colorWithHexString("#f0f0f0"));
    bar->barTintColor = ui::Color::whiteColor();
}

void QVNavigationController::pushViewController(const std::shared_ptr<ui::ViewController>& controller, bool) {
    // The root, pushed onto an empty stack by withRootViewController, gets no back button; a null
    // controller goes straight to the base push.
    if (controller && !viewControllers().empty()) {
        addbackBtn(*controller);
        controller->hidesBottomBarWhenPushed = true;
    }
    // The caller's animated flag is not used: every push animates, the root's included.
    ui::NavigationController::pushViewController(controller, true);
}

void QVNavigationController::addbackBtn(ui::ViewController& controller) {
    auto back = std::make_shared<ui::Button>(ui::Rect{{0, 0}, {25, 25}});
    back->setImage(UIImage_QVColor::sdkImageNamed("QV_nav_back.png"), ui::ControlStateNormal);
    back->addTarget(self<QVNavigationController>(), &QVNavigationController::backBtnClick,
                    ui::ControlEventTouchUpInside);
    controller.navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));
}

void QVNavigationController::backBtnClick() {
    // Pops the top screen of this stack, which is the screen showing the button.
    popViewControllerAnimated(true);
}
