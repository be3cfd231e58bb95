// CXRMessage: a toast: a short text in a black rounded box at two thirds of a view's free height,
// fading out after a moment and then removing itself. Class operations only; keeps no state.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

class CXRMessage {
public:
    // Nothing happens for an absent text or view.
    static void showMessage(const std::optional<std::string>& text,
                            const std::shared_ptr<ui::View>& superView);
    // On the SDK's top window.
    static void showMessage(const std::optional<std::string>& text);
    // The width the text needs on one line in the regular system font of that size (13 when not
    // above 0); an absent or empty text is measured as "无".
    static double getWidthWithText(const std::optional<std::string>& text, double height, double font);

    CXRMessage() = delete;
};
