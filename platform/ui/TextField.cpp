#include "platform/ui/TextField.h"

#include <cmath>

#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Utf16.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextLayout.h"

namespace ui {

TextField::TextField(const Rect& frame) : Control(frame) {
    contentVerticalAlignment = ControlContentVerticalAlignment::Center;
}

void TextField::setText(const std::string& text) {
    text_ = text;
    std::size_t end = ns::str::length(text_);
    selected_ = {end, 0};
    marked_.reset();
    setNeedsDisplay();
}

AttributedString TextField::attributedText() const {
    return AttributedString(text_, {{FontAttributeName, font}, {ForegroundColorAttributeName, textColor}});
}

void TextField::setSelectedRange(ns::Range range) {
    selected_ = editing::clamp(text_, range);
}

bool TextField::replace(ns::Range range, const std::string& text, bool ask) {
    range = editing::clamp(text_, range);
    auto keep = shared_from_this();
    if (ask)
        if (auto d = delegate.lock(); d && !d->textField(*this, range, text)) return false;
    ns::Range placed = editing::replace(text_, range, text);
    selected_ = {placed.end(), 0};
    sendActionsForControlEvents(ControlEventEditingChanged);
    ns::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidChangeNotification,
                                                                 std::static_pointer_cast<TextField>(keep));
    return true;
}

bool TextField::insertText(const std::string& text) {
    if (!editing_ && !becomeFirstResponder()) return false;
    ns::Range target = marked_ ? *marked_ : selected_;
    marked_.reset();
    return replace(target, text, true);
}

bool TextField::deleteBackward() {
    if (!editing_ && !becomeFirstResponder()) return false;
    ns::Range target = marked_ ? *marked_ : editing::backwardDeletionRange(text_, selected_);
    marked_.reset();
    if (target.length == 0) return false;
    return replace(target, "", true);
}

void TextField::setMarkedText(const std::string& text) {
    ns::Range target = marked_ ? *marked_ : selected_;
    if (!replace(target, text, false)) return;
    marked_ = ns::Range{editing::clamp(text_, target).location, ns::str::length(text)};
}

void TextField::unmarkText() {
    marked_.reset();
}

bool TextField::pressReturn() {
    auto keep = shared_from_this();
    auto d = delegate.lock();
    if (d && !d->textFieldShouldReturn(*this)) return false;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return true;
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    editing_ = true;
    if (clearsOnBeginEditing) setText("");
    selected_ = {ns::str::length(text_), 0};
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    ns::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidBeginEditingNotification,
                                                                 std::static_pointer_cast<TextField>(keep));
    return true;
}

bool TextField::canResignFirstResponder() const {
    auto d = delegate.lock();
    return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didResignFirstResponder() {
    if (!editing_) return;
    editing_ = false;
    marked_.reset();
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    ns::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidEndEditingNotification,
                                                                 std::static_pointer_cast<TextField>(keep));
}

Size TextField::sizeThatFits(Size) const {
    Size s = sizeWithAttributes(text_.empty() ? placeholder : text_, {{FontAttributeName, font}});
    return {std::ceil(s.width), std::ceil(std::max(s.height, font.lineHeight()))};
}

std::string TextField::displayedText() const {
    if (!secureTextEntry) return text_;
    std::string bullets;
    for (std::size_t i = 0; i < ns::str::length(text_); ++i) bullets += "\u2022";
    return bullets;
}

}  // namespace ui
