/*
 * Implements the single-line text field, keeping its text, selection and marked range in UTF-16
 * positions. Every typed edit goes through replace. replace clamps the range, may ask the
 * delegate, splices the text, puts the caret after it, then sends editing-changed and posts the
 * change notification. Typing first makes the field first responder and targets the marked text
 * while composing, else the selection. Beginning and ending editing toggle editing_ and run the
 * delegate hook, control event and notification in that order. drawRect paints the border, then
 * the text, bullets or placeholder, centred vertically and clipped to the inset area.
 */
#include "platform/ui/TextField.h"

#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextLayout.h"

namespace ui {

TextField::TextField(const Rect& frame) : Control(frame) {
    contentVerticalAlignment = ControlContentVerticalAlignment::Center;
}

void TextField::setText(const std::string& text) {
    text_ = text;
    std::size_t end = ns::str::length(text_);
    // The caret lands after the last unit and any composition is dropped, so no stored range
    // points past the new text.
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
    // Holds the field alive through delegate and action callbacks and is the object posted;
    // shared_from_this needs the field to be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (ask)
        if (auto d = delegate.lock(); d && !d->textField(*this, range, text)) return false;
    ns::Range placed = editing::replace(text_, range, text);
    // Example: replacing {2,3} with "ab" places {2,2}, so the caret ends at {4,0}.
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
    // Marked text is deleted whole; otherwise the selection or the character before the caret.
    ns::Range target = marked_ ? *marked_ : editing::backwardDeletionRange(text_, selected_);
    marked_.reset();
    // Nothing to delete, such as the caret at 0 with no selection, gives false and sends no
    // events.
    if (target.length == 0) return false;
    return replace(target, "", true);
}

void TextField::setMarkedText(const std::string& text) {
    ns::Range target = marked_ ? *marked_ : selected_;
    if (!replace(target, text, false)) return;
    // Composition skips the delegate question. Example: marked {3,2} replaced by "abc" becomes
    // marked {3,3}.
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
    // Already first responder: no delegate hooks, events or notification are repeated.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared_from_this();
    // The delegate's veto comes before the responder change, so a refusal leaves the field
    // untouched.
    if (auto d = delegate.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    editing_ = true;
    if (clearsOnBeginEditing) setText("");
    // Puts the caret at the end, whether or not the text was just cleared.
    selected_ = {ns::str::length(text_), 0};
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    ns::NotificationCenter::defaultCenter().postNotificationName(TextFieldTextDidBeginEditingNotification,
                                                                 std::static_pointer_cast<TextField>(keep));
    return true;
}

bool TextField::canResignFirstResponder() const {
    auto d = delegate.lock();
    // The delegate hooks take a non-const field, hence the cast.
    return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didResignFirstResponder() {
    // Resigning while not editing does nothing, so end callbacks never run twice.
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
    // An empty field is sized by its placeholder. Example: 10.2 by 15 with a line height of 20.3
    // gives {11, 21}.
    Size s = sizeWithAttributes(text_.empty() ? placeholder : text_, {{FontAttributeName, font}});
    return {std::ceil(s.width), std::ceil(std::max(s.height, font.lineHeight()))};
}

void TextField::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx) return;
    const Rect b = bounds();
    Float inset = 0;
    ctx->saveGState();
    switch (borderStyle) {
        case TextBorderStyle::None:
            break;
        case TextBorderStyle::RoundedRect: {
            cg::Path outline;
            // Inset by a quarter point so the half-point stroke stays inside the bounds.
            outline.addRoundedRect(b.insetBy(0.25, 0.25), 5);
            // The white fill is drawn only when no background colour is set.
            if (!backgroundColor()) {
                ctx->setFillColor(cg::Color{1, 1, 1, 1});
                ctx->beginPath();
                ctx->addPath(outline);
                ctx->fillPath();
            }
            ctx->setStrokeColor(cg::Color{0.8, 0.8, 0.8, 1});
            ctx->setLineWidth(0.5);
            ctx->beginPath();
            ctx->addPath(outline);
            ctx->strokePath();
            inset = 7;
            break;
        }
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel:
            ctx->setStrokeColor(borderStyle == TextBorderStyle::Line ? cg::Color{0, 0, 0, 1}
                                                                     : cg::Color{0.6, 0.6, 0.6, 1});
            ctx->setLineWidth(1);
            ctx->strokeRect(b.insetBy(0.5, 0.5));
            inset = 7;
            break;
    }
    // The width never goes negative. Example: a 10-point-wide field with inset 7 gets width 0.
    const Rect area{b.minX() + inset, b.minY(), std::max<Float>(0, b.width() - 2 * inset), b.height()};
    const std::string shown = displayedText();
    AttributedString s = !shown.empty()          ? AttributedString(shown, {{FontAttributeName, font}})
                         : attributedPlaceholder ? *attributedPlaceholder
                                                 : AttributedString(placeholder, {{FontAttributeName, font}});
    // Runs without their own colour, including those of an attributed placeholder, take this grey.
    const cg::Color color =
        !shown.empty() ? textColor.CGColor() : Color::colorWithWhite(0.7, 1).CGColor();  // placeholder grey
    TextLayout layout = TextLayout::make(s, area.width(), LineBreakMode::ByClipping);
    // Centres the laid-out block. Example: midY 15 and layout height 20 give a top of 5.
    Rect lines{area.minX(), area.midY() - layout.size.height / 2, area.width(), layout.size.height};
    ctx->clipToRect(area);
    text::drawLayout(*ctx, s, layout, lines, textAlignment, font, color,
                     isEditing() ? LineBreakMode::ByClipping : LineBreakMode::ByTruncatingTail);
    ctx->restoreGState();
}

std::string TextField::displayedText() const {
    if (!secureTextEntry) return text_;
    std::string bullets;
    // One bullet per UTF-16 unit, so a surrogate pair shows as two bullets.
    for (std::size_t i = 0; i < ns::str::length(text_); ++i) bullets += "\u2022";
    return bullets;
}

}  // namespace ui
