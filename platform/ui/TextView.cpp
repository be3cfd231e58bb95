/*
 * Keeps the text as an attributed string, together with a selection, an optional marked range and
 * an editing flag. It measures and draws that text by TextLayout word wrapping inside the
 * container width. The typing paths (insertText, deleteBackward and setMarkedText) all go through
 * replace. replace clamps the range, may ask the delegate, writes the text with the typing
 * attributes, puts the caret after the new text, resizes the content and then tells the delegate
 * and the notification centre. setText and setAttributedText skip the delegate. Every measurement
 * goes through laidOut, so runs that carry no font take the view's font.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextLayout.h"

namespace ui {

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    // These attributes are copied from the font and colour at construction; setFont keeps the font
    // entry current afterwards.
    typingAttributes = {{FontAttributeName, font_}, {ForegroundColorAttributeName, textColor}};
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate) {
    // The same object is also handed to the scroll view, so it gets the scroll callbacks as well.
    delegate_ = delegate;
    ScrollView::setDelegate(std::move(delegate));
}

void TextView::setText(const std::string& text) {
    storage_ =
        AttributedString(text, {{FontAttributeName, font_}, {ForegroundColorAttributeName, textColor}});
    // The caret goes after the last unit with nothing selected, and any marked range is dropped
    // because it pointed into the old text.
    selected_ = {storage_.length(), 0};
    marked_.reset();
    updateContentSize();
}

void TextView::setAttributedText(const AttributedString& text) {
    storage_ = text;
    selected_ = {storage_.length(), 0};
    marked_.reset();
    updateContentSize();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    // The font is laid over the whole text and replaces fonts set on individual runs; an empty
    // text is skipped.
    if (storage_.length()) storage_.addAttribute(FontAttributeName, font, {0, storage_.length()});
    typingAttributes[FontAttributeName] = font;
    updateContentSize();
}

void TextView::setSelectedRange(ns::Range range) {
    std::size_t length = storage_.length();
    // The location is clamped to the length, then the length to what remains: with length 5, {7,3}
    // becomes {5,0} and {3,10} becomes {3,2}.
    std::size_t location = std::min(range.location, length);
    selected_ = {location, std::min(range.length, length - location)};
    // The delegate hears of the change even when the range ends up the same as before.
    if (auto d = delegate_.lock()) d->textViewDidChangeSelection(*this);
}

AttributedString TextView::laidOut() const {
    AttributedString s = storage_;
    for (std::size_t i = 0; i < s.length();) {
        ns::Range run;
        // attributeAtIndex reports the extent of the run, so each run without a font is filled
        // once and the loop then jumps to its end.
        if (!s.attributeAtIndex(FontAttributeName, i, &run)) s.addAttribute(FontAttributeName, font_, run);
        i = run.end();
    }
    return s;
}

Float TextView::containerWidth() const {
    // The padding is taken off both sides: bounds 100, insets 0 and padding 5 leave 90; a result
    // of zero or less means no limit.
    Float w = bounds().width() - textContainerInset.left - textContainerInset.right - 2 * lineFragmentPadding;
    return w > 0 ? w : std::numeric_limits<Float>::max();
}

Float TextView::usedHeight() const {
    // Empty text still takes one line of the view's font.
    if (storage_.length() == 0) return font_.lineHeight();
    return TextLayout::make(laidOut(), containerWidth(), LineBreakMode::ByWordWrapping).size.height;
}

Rect TextView::caretRectForPosition(std::size_t index) const {
    AttributedString s = laidOut();
    index = std::min(index, s.length());
    TextLayout layout = TextLayout::make(s, containerWidth(), LineBreakMode::ByWordWrapping);
    Float y = textContainerInset.top, x = textContainerInset.left + lineFragmentPadding;
    Float height = font_.lineHeight();
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        y += line.spacingBefore;
        const bool last = i + 1 == layout.lines.size();
        // An index at a line's end belongs to the next line, except on the last line, which also
        // takes the index just past it.
        const bool here = index < line.range.end() || (last && index <= line.range.end());
        // When the text ends with a break and the index is its end, no line is matched; the caret
        // then falls to the left edge below every line, as the fallback return places it.
        const bool afterBreak = last && index == s.length() && s.length() && s.utf16().back() == '\n';
        if (here && !afterBreak) {
            Float w = 0;
            // The offset is the sum of the font advances of the units before the index on this
            // line.
            for (std::size_t k = line.range.location; k < index; ++k) {
                auto f = s.fontAtIndex(k);
                w += (f ? *f : font_).advance(s.utf16()[k]);
            }
            return Rect{x + w, y, 2, line.height};
        }
        y += line.height;
        height = line.height;
    }
    // The height of the last line passed, or the font's line height when there were no lines.
    return Rect{x, y, 2, height};
}

void TextView::scrollRangeToVisible(ns::Range range) {
    // Only the caret at the end of the range is scrolled into view, without animation.
    Rect caret = caretRectForPosition(range.end());
    scrollRectToVisible(caret, false);
}

void TextView::updateContentSize() {
    // The content is as wide as the view, so it scrolls only vertically; its height is the used
    // height plus the top and bottom insets.
    setContentSize({bounds().width(), usedHeight() + textContainerInset.top + textContainerInset.bottom});
    setNeedsDisplay();
}

bool TextView::replace(ns::Range range, const std::string& text, bool ask) {
    std::size_t length = storage_.length();
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    // shared_from_this requires the view to be owned by a shared_ptr. It keeps the view alive
    // while delegate callbacks run, and it is the object passed with the notification.
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    // When ask is false (marked text), the delegate is not consulted.
    if (ask && d && !d->textView_shouldChangeTextInRange_replacementText(*this, range, text)) return false;
    // The new text takes the typing attributes, not the attributes of the text around it.
    storage_.replaceCharacters(range, AttributedString(text, typingAttributes));
    selected_ = {range.location + ns::str::length(text), 0};
    updateContentSize();
    // The delegate and observers are told only after storage, selection and content size are all
    // updated.
    if (d) d->textViewDidChange(*this);
    ns::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidChangeNotification,
                                                                 std::static_pointer_cast<TextView>(keep));
    return true;
}

bool TextView::insertText(const std::string& text) {
    if (!editable) return false;
    if (!editing_ && !becomeFirstResponder()) return false;
    // Marked text is replaced before the selection is. Clearing the mark first means the insertion
    // commits the composition.
    ns::Range target = marked_ ? *marked_ : selected_;
    marked_.reset();
    return replace(target, text, true);
}

bool TextView::deleteBackward() {
    if (!editable) return false;
    if (!editing_ && !becomeFirstResponder()) return false;
    std::string plain = text();
    // Without marked text, editing::backwardDeletionRange chooses the range from the plain string
    // and the selection; an empty range deletes nothing and returns false without asking the
    // delegate.
    ns::Range target = marked_ ? *marked_ : editing::backwardDeletionRange(plain, selected_);
    marked_.reset();
    if (target.length == 0) return false;
    return replace(target, "", true);
}

void TextView::setMarkedText(const std::string& text) {
    ns::Range target = marked_ ? *marked_ : selected_;
    // Neither the editable flag nor the delegate is checked here.
    if (!replace(target, text, false)) return;
    // The mark covers the inserted text: marked {2,1} replaced by "ab" becomes {2,2}. Empty text
    // leaves a zero-length mark.
    marked_ = ns::Range{std::min(target.location, storage_.length()), ns::str::length(text)};
}

bool TextView::becomeFirstResponder() {
    // When the view is already first responder, it returns true without any callbacks.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared_from_this();
    // Only an editable view asks the delegate. A view that is merely selectable becomes first
    // responder without entering editing.
    if (editable)
        if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    if (!editable) return true;
    editing_ = true;
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
    ns::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidBeginEditingNotification,
                                                                 std::static_pointer_cast<TextView>(keep));
    return true;
}

bool TextView::canResignFirstResponder() const {
    auto d = delegate_.lock();
    // Resigning is refused only while editing, and only when a delegate exists and declines.
    return !editing_ || !d || d->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

void TextView::didResignFirstResponder() {
    if (!editing_) return;
    editing_ = false;
    // Ending editing drops the marked range but keeps the selection.
    marked_.reset();
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
    ns::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidEndEditingNotification,
                                                                 std::static_pointer_cast<TextView>(keep));
}

void TextView::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx || storage_.length() == 0) return;
    AttributedString s = laidOut();
    Float width = containerWidth();
    TextLayout layout = TextLayout::make(s, width, LineBreakMode::ByWordWrapping);
    // The text lies in the content, which scrolls by the bounds' origin (already applied).
    Rect area{textContainerInset.left + lineFragmentPadding, textContainerInset.top,
              width == std::numeric_limits<Float>::max() ? layout.size.width : width, layout.size.height};
    text::drawLayout(*ctx, s, layout, area, textAlignment, font_, textColor.CGColor(),
                     LineBreakMode::ByWordWrapping);
}

Size TextView::sizeThatFits(Size size) const {
    // A non-positive width falls back to the view's current width, and that width is returned
    // unchanged.
    Float width = size.width > 0 ? size.width : bounds().width();
    Float inner = width - textContainerInset.left - textContainerInset.right - 2 * lineFragmentPadding;
    Float h = storage_.length() == 0
                  ? font_.lineHeight()
                  : TextLayout::make(laidOut(), inner > 0 ? inner : std::numeric_limits<Float>::max(),
                                     LineBreakMode::ByWordWrapping)
                        .size.height;
    // Only the height is rounded up: a layout height of 28.3 with insets of 8 and 8 gives
    // ceil(44.3) = 45.
    return {width, std::ceil(h + textContainerInset.top + textContainerInset.bottom)};
}

}  // namespace ui
