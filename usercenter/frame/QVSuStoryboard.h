// The user centre's screens by name: the scenes of the storyboard "QVSuTabBarVC" (from the SDK
// bundle) and the screens other screens make by class name, each registered where it is defined.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ViewController.h"

namespace QVSuStoryboard {

inline constexpr const char* kName = "QVSuTabBarVC";

// The storyboard, its scenes registered.
std::shared_ptr<ui::Storyboard> storyboard();
// A new controller of the scene; raises ns::InvalidArgumentException for an unknown identifier.
std::shared_ptr<ui::ViewController> instantiate(const std::string& identifier);
template <class T>
std::shared_ptr<T> instantiate(const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(instantiate(identifier));
}

// Screens made by class name ("new QVSuWelfareVC", or a scene another part of the centre owns): the
// user centre's other screens register here so that the frame and the home do not depend on each of
// them. The factory gets the opener's settings for the new screen (the bill screen's "isPtb" and
// "isStars") and its refresh callback (the message list runs it after marking a message read).
struct ScreenOptions {
    ns::Dictionary properties;
    std::function<void()> refreshBlock;
};
using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>(const ScreenOptions& options)>;
void registerScreen(const std::string& className, ScreenFactory factory);
// A new screen of that class; none (logged) when no such screen is registered.
std::shared_ptr<ui::ViewController> makeScreen(const std::string& className,
                                               const ScreenOptions& options = {});

}  // namespace QVSuStoryboard
