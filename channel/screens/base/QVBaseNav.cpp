/*
 * Navigation controller for the cashier. It styles its bar once loaded and passes every rotation
 * question to the screen on top, or falls back to the base answer when the stack is empty. As
 * gesture delegate it decides when the pop gesture may start.
 */
#include "channel/screens/base/QVBaseNav.h"

#include "platform/ui/Appearance.h"

std::shared_ptr<QVBaseNav> QVBaseNav::withRootViewController(std::shared_ptr<ui::ViewController> root) {
    auto nav = std::make_shared<QVBaseNav>();
    if (root) nav->pushViewController(root, false);
    return nav;
}

void QVBaseNav::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    initView();
}

void QVBaseNav::initView() {
    // Set on the bar-item class by name, not on this bar's items alone.
    ui::Appearance::setColor("UIBarButtonItem", "", "titleTextColor", ui::Color::blackColor());
    navigationBar()->barTintColor = ui::Color::whiteColor();
}

bool QVBaseNav::shouldAutorotate() const {
    auto top = topViewController();
    // When there is no top screen, as before the root is pushed, the navigation controller gives
    // its own answer.
    return top ? top->shouldAutorotate() : ui::NavigationController::shouldAutorotate();
}

unsigned QVBaseNav::supportedInterfaceOrientations() const {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations()
               : ui::NavigationController::supportedInterfaceOrientations();
}

ui::InterfaceOrientation QVBaseNav::preferredInterfaceOrientationForPresentation() const {
    auto top = topViewController();
    return top ? top->preferredInterfaceOrientationForPresentation()
               : ui::NavigationController::preferredInterfaceOrientationForPresentation();
}

bool QVBaseNav::gestureRecognizerShouldBegin(ui::GestureRecognizer&) {
    // With only the root left, a pop would empty the stack.
    if (viewControllers().size() <= 1) return false;
    // While the top screen is still being pushed, a pop gesture would cut into that transition.
    return !topViewController()->isMovingToParentViewController();
}
