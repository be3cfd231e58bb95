/*
 * Chooses the window the SDK presents on and walks down to the controller shown there;
 * apCurrentTopViewController starts from apCurrentWindow's choice.
 */
#include "paysdk/support/UIViewController_APEX.h"

#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/support/MMPTools.h"
#include "platform/ui/TabBarController.h"

namespace UIViewController_APEX {

std::shared_ptr<ui::Window> apCurrentWindow() {
    if (auto target = ZovodiZAD::defaultService().targetWindow.lock()) return target;
    return MMPTools::keyWindow();
}

std::shared_ptr<ui::ViewController> apCurrentTopViewController() {
    auto window = apCurrentWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top) return nullptr;
    // Only a tab bar controller at the root is unwrapped, and only once; after that, only
    // presented controllers are followed.
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(top))
        top = tabs->selectedViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

}  // namespace UIViewController_APEX
