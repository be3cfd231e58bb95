// UIViewController(APEX): the window the payment SDK shows its screens on, and the controller on top
// of it.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace UIViewController_APEX {

// The facade's target window when the application set one; else the key window by the rule of
// MMPTools::keyWindow.
std::shared_ptr<ui::Window> apCurrentWindow();
// The current window's root, its selected tab, then what each controller presents; nil without a root.
std::shared_ptr<ui::ViewController> apCurrentTopViewController();

}  // namespace UIViewController_APEX
