/*
 * Keeps a lazily made placeholder label in step with the text view's font and text, showing it
 * only while the text is empty and the placeholder is not. Text edits reach textDidChange through
 * a notification observer that is registered when the view is made and removed in the destructor.
 * textDidChange re-checks the placeholder and scrolls to the bottom when the caret drops below the
 * visible area. Layout places the placeholder at the caret's start, or centres it, and with
 * verticalCenter pads the top inset so the text sits in the middle. Copy and cut read the
 * selection through stk_plainTextForRange, so backed runs come out as their plain text.
 */
#include "widgets/sticker/QVStickerTextView.h"

#include <algorithm>
#include <limits>

#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/Pasteboard.h"
#include "widgets/sticker/STKTextBackedString.h"
#include "widgets/sticker/STKUtilities.h"

std::shared_ptr<QVStickerTextView> QVStickerTextView::initWithFrame(const ui::Rect& frame) {
    auto view = std::make_shared<QVStickerTextView>(frame);
    // The block captures only a weak reference, so it does not own the view, and a notification
    // that arrives after the view is gone does nothing.
    std::weak_ptr<QVStickerTextView> weak = view;
    // The sender filter is this view's address taken as a ui::TextView, so only this view's change
    // notifications reach the block.
    view->textChangeToken_ = ns::NotificationCenter::defaultCenter().addObserverForName(
        ui::TextViewTextDidChangeNotification,
        ns::ObjectRef(static_cast<const void*>(static_cast<ui::TextView*>(view.get()))),
        [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->textDidChange();
        });
    return view;
}

QVStickerTextView::~QVStickerTextView() {
    // The observer is registered per view, so its token is removed here with the view.
    ns::NotificationCenter::defaultCenter().removeObserver(textChangeToken_);
}

std::shared_ptr<ui::Label> QVStickerTextView::placeholderLabel() {
    // The label is created on first use by any of the accessors or setters. It takes the view's
    // current font and starts hidden until showPlaceholderIfNeeded decides.
    if (!placeholderLabel_) {
        placeholderLabel_ = std::make_shared<ui::Label>();
        placeholderLabel_->setBackgroundColor(ui::Color::clearColor());
        placeholderLabel_->setFont(font());
        placeholderLabel_->setHidden(true);
        addSubview(placeholderLabel_);
    }
    return placeholderLabel_;
}

void QVStickerTextView::setPlaceholder(const std::string& placeholder) {
    placeholderLabel()->setText(placeholder);
    // The placeholder's frame depends on its text, so it is recomputed at the next layout.
    setNeedsLayout();
}

void QVStickerTextView::setFont(const ui::Font& font) {
    ui::TextView::setFont(font);
    placeholderLabel()->setFont(font);
}

void QVStickerTextView::setText(const std::string& text) {
    ui::TextView::setText(text);
    // The placeholder is re-checked right after the new text is set.
    showPlaceholderIfNeeded();
}

void QVStickerTextView::setAttributedText(const ui::AttributedString& text) {
    ui::TextView::setAttributedText(text);
    showPlaceholderIfNeeded();
}

void QVStickerTextView::showPlaceholderIfNeeded() {
    // The label is shown only for empty text with a non-empty placeholder. For example, text ""
    // with placeholder "Say something" shows it, text "a" hides it, and an empty placeholder
    // always hides it.
    placeholderLabel()->setHidden(!(text().empty() && !placeholderLabel()->text().empty()));
}

void QVStickerTextView::layoutSubviews() {
    ui::TextView::layoutSubviews();
    showPlaceholderIfNeeded();
    placeholderLabel()->setFrame(placeholderFrame());
    // Sending the label to the back keeps it beneath the text view's other subviews.
    sendSubviewToBack(placeholderLabel());
    // This runs after the base layout so that usedHeight reflects the current text.
    if (verticalCenter) verticalCenterContent();
}

ui::Rect QVStickerTextView::placeholderFrame() {
    // Four points on each side and eight at top and bottom are taken off before the width is
    // measured. Only the width limits the wrap.
    const ui::EdgeInsets retained{8, 4, 8, 4};
    const double available = STKEdgeInsetsInsetRect(bounds(), retained).width();
    const ui::Size size = NSString_STK::stk_sizeWithFont(
        placeholderLabel()->text(), placeholderLabel()->font(),
        ui::Size{available, std::numeric_limits<double>::max()}, ui::LineBreakMode::ByCharWrapping);
    const ui::Rect caret = caretRectForPosition(0);
    // With verticalCenter, a bounds height of 40 and a placeholder height of 18 give y = 11, and a
    // placeholder taller than the bounds is clamped to 0. Otherwise the top follows the caret at
    // position 0.
    const double y = verticalCenter ? std::max((bounds().height() - size.height) / 2, 0.0) : caret.minY();
    return ui::Rect{caret.minX(), y, size.width, size.height};
}

void QVStickerTextView::verticalCenterContent() {
    ui::EdgeInsets inset = textContainerInset;
    // With a height of 40 and a used height of 18, the top inset becomes 11. Content taller than
    // the bounds leaves the top inset as it was.
    if (bounds().height() >= usedHeight()) inset.top = (bounds().height() - usedHeight()) / 2;
    textContainerInset = inset;
}

void QVStickerTextView::textDidChange() {
    showPlaceholderIfNeeded();
    const ui::Rect caret = caretRectForPosition(selectedRange().location);
    // The visible bottom is height plus offset y minus both vertical insets. With a height of 100,
    // offset 0 and insets of 8 and 8 that is 84, so a caret ending at 90 scrolls, animated, to the
    // largest offset.
    if (caret.maxY() > bounds().height() + contentOffset().y - contentInset().bottom - contentInset().top)
        setContentOffset(UIScrollView_STK::stk_maximumContentOffset(*this), true);
}

void QVStickerTextView::copy() {
    // Backed runs give their plain text. An empty or not-found selection copies nothing and leaves
    // the pasteboard as it was.
    auto text = NSAttributedString_STK::stk_plainTextForRange(attributedText(), selectedRange());
    if (text && !text->empty()) ui::Pasteboard::generalPasteboard()->setString(*text);
}

void QVStickerTextView::cut() {
    const ns::Range selection = selectedRange();
    auto text = NSAttributedString_STK::stk_plainTextForRange(attributedText(), selection);
    if (!text || text->empty()) return;
    ui::Pasteboard::generalPasteboard()->setString(*text);
    ui::AttributedString rest = attributedText();
    // The selection is removed from a copy, which goes back through this class's setAttributedText
    // so the placeholder is re-checked.
    rest.replaceCharacters(selection, std::string_view{});
    setAttributedText(rest);
    // The caret collapses to where the removed range began.
    setSelectedRange(ns::Range{selection.location, 0});
    // The text was set in code, so the delegate is told of the change here.
    if (auto d = delegate().lock()) d->textViewDidChange(*this);
}
