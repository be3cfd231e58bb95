/*
 * Finds a window that visibly covers the whole screen: the key window if it qualifies, otherwise
 * the last qualifying entry in the application's window list, searched from the end. When none
 * qualifies, the key window is returned anyway, and it may be null.
 */
#include "channel/util/CXRWindowManager.h"

#include "platform/foundation/Log.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace {

// A match needs all three: screen-sized bounds, not hidden and opaque.
bool coversScreenVisibly(const ui::Window& window) {
    return window.bounds() == ui::Screen::mainScreen().bounds() && !window.isHidden() && window.isOpaque();
}

std::string describe(const ui::Window& window) {
    ui::Rect f = window.frame();
    return ns::format("<%@: %p; frame = (%g %g; %g %g)>", window.className(),
                      static_cast<const void*>(&window), f.origin.x, f.origin.y, f.size.width, f.size.height);
}

}  // namespace

std::shared_ptr<ui::Window> CXRWindowManager::topWindow() {
    auto& application = ui::Application::sharedApplication();
    std::shared_ptr<ui::Window> key = application.keyWindow();
    if (key && coversScreenVisibly(*key)) {
        ns::Log(ns::format("keyWindow = %@", describe(*key)));
        return key;
    }
    auto windows = application.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (*it && coversScreenVisibly(**it)) return *it;
    }
    return key;
}
