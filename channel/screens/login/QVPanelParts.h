// QVPanelParts: the look shared by the panels' interface factories (white rounded card, title,
// input fields, buttons) and loading a panel from its nib.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TextField.h"
#include "widgets/countdown/QVCountDownButton.h"

namespace QVPanelParts {

// A white card with rounded corners.
void dressPanel(ui::View& panel);
// A bold centred title across the top of a panel of that width.
std::shared_ptr<ui::Label> titleLabel(const std::string& text, double width);
// A small grey note that wraps.
std::shared_ptr<ui::Label> noteLabel(const std::string& text, const ui::Rect& frame);
// A bordered input field with a placeholder.
std::shared_ptr<ui::TextField> field(const std::string& placeholder, const ui::Rect& frame);
// Buttons sending the action on touch up inside: a filled one, an outlined one and a text link.
std::shared_ptr<ui::Button> mainButton(const std::string& title, const ui::Rect& frame,
                                       std::function<void()> action);
std::shared_ptr<ui::Button> plainButton(const std::string& title, const ui::Rect& frame,
                                        std::function<void()> action);
std::shared_ptr<ui::Button> linkButton(const std::string& title, const ui::Rect& frame,
                                       std::function<void()> action);
// The outlined "获取验证码" count-down button that sits beside a code field (grey while disabled).
std::shared_ptr<QVCountDownButton> codeButton(const ui::Rect& frame);
// The agreement tick box: a box drawn empty, and ticked in the accent colour when selected, before
// the title.
std::shared_ptr<ui::Button> tickBox(const std::string& title, const ui::Rect& frame);
// A server message as toast text (its "%@" text; none for nil).
std::optional<std::string> messageText(const ns::Value& message);

// The first top-level view of the nib, of that class.
template <class T>
std::shared_ptr<T> loadNib(const std::string& name) {
    auto nib = ui::Nib::nibWithNibName(name);
    if (!nib) return nullptr;
    auto views = nib->instantiateWithOwner(nullptr);
    return views.empty() ? nullptr : std::dynamic_pointer_cast<T>(views.front());
}

}  // namespace QVPanelParts
