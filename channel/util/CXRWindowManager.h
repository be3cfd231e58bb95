// CXRWindowManager: the window the channel SDK puts its overlays on (toasts, covers, the floating
// button, notices, the user centre).
#pragma once

#include <memory>

#include "platform/ui/Window.h"

class CXRWindowManager {
public:
    // The key window when it covers the screen, is shown and opaque; else the front-most window that
    // is; else the key window (possibly none).
    static std::shared_ptr<ui::Window> topWindow();
    CXRWindowManager() = delete;
};
