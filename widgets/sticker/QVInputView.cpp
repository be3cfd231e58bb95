/*
 * Builds the comment bar and drives it. The factory wires a text view, an emoji key and a send
 * key, and subscribes to keyboard show and hide notices. Those notices slide the bar onto the
 * keyboard's top or rest it at the parent's bottom. Every edit, typed or from the sticker
 * keyboard, goes through textViewDidChange, which restyles the text, grows the bar upward from its
 * bottom edge and tells the delegate. keeps_ is the shared collapse flag: it is cleared when
 * editing begins and set when editing ends or the bar resigns, and while it is set the bar is 44
 * points tall.
 */
#include "widgets/sticker/QVInputView.h"

#include <algorithm>

#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/graphics/Context.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Regex.h"
#include "platform/ui/GeometryValue.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/sticker/STKTextBackedString.h"
#include "widgets/sticker/STKUtilities.h"

using namespace UIView_Extension;
using UIColor_STK::stk_colorWithRGBString;

namespace {

// An emoji and what may follow it: a flag (two regional indicators), a skin tone, variation
// selector 16, or nothing.
constexpr const char* WholeEmojiPattern =
    R"([\U0001F1E6-\U0001F1FF][\U0001F1E6-\U0001F1FF]|)"
    R"([\u2600-\u27BF\U0001F300-\U0001F77F\U0001F900-\U0001F9FF][\U0001F3FB-\U0001F3FF]|)"
    R"([\u2600-\u27BF\U0001F300-\U0001F77F\U0001F900-\U0001F9FF]\uFE0F|)"
    R"([\u2600-\u27BF\U0001F300-\U0001F77F\U0001F900-\U0001F9FF])";

// The first UTF-16 unit of a surrogate pair; deleteBackward pairs it with isLowSurrogate so a pair
// is removed whole rather than split.
bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One font for typing, restyling and the line-height sums, so heightWithLine matches what is
// drawn.
ui::Font textFont() {
    return ui::Font::systemFontOfSize(16);
}

// Bottom safe-area inset on system 11 and later, else 0; the bar rests above it whenever no
// keyboard is up.
double bottomSafeInset(const ui::View& view) {
    return STKSystemAtLeast(11) ? view.safeAreaInsets().bottom : 0;
}

}  // namespace

// The bar is the text view's delegate and the target of both keys, so it is made as a shared_ptr
// before any of them is wired.
std::shared_ptr<QVInputView> QVInputView::initWithFrame(const ui::Rect& frame) {
    auto bar = std::make_shared<QVInputView>(frame);
    bar->contentMode = ui::ContentMode::Redraw;
    bar->exclusiveTouch = true;
    bar->setBackgroundColor(ui::Color::whiteColor());

    bar->bgView_ = std::make_shared<ui::View>();
    bar->bgView_->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#f0f0f0"));
    bar->bgView_->layer().cornerRadius = 3;
    bar->bgView_->setClipsToBounds(true);

    auto text = QVStickerTextView::initWithFrame(bar->bounds());
    text->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(bar));
    text->setBackgroundColor(ui::Color::clearColor());
    text->setFont(textFont());
    text->scrollsToTop = false;
    text->returnKeyType = ui::ReturnKeyType::Send;
    text->setPlaceholder("请输入评论内容");
    text->setPlaceholderColor(*stk_colorWithRGBString("#B4B4B4"));
    text->textContainerInset = ui::EdgeInsets{};
    bar->textView_ = text;

    bar->emojiBtn_ = std::make_shared<STKButton>();
    bar->emojiBtn_->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_emoji0.png"), ui::ControlStateNormal);
    bar->emojiBtn_->touchInsets = ui::EdgeInsets{-12, -20, -12, -20};
    bar->emojiBtn_->addTarget(bar, &QVInputView::toggleKeyboardDidClick, ui::ControlEventTouchUpInside);

    bar->sendBtn_ = std::make_shared<ui::Button>();
    bar->sendBtn_->setTitle("发送", ui::ControlStateNormal);
    bar->sendBtn_->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateNormal);
    bar->sendBtn_->titleLabel()->setFont(ui::Font::systemFontOfSize(17, ui::FontWeightMedium));
    bar->sendBtn_->addTarget(bar, &QVInputView::doSendBtnClick, ui::ControlEventTouchUpInside);

    bar->bottomBGView_ = std::make_shared<ui::View>();
    bar->bottomBGView_->setBackgroundColor(ui::Color::whiteColor());

    bar->addSubview(bar->bgView_);
    bar->addSubview(bar->textView_);
    bar->addSubview(bar->emojiBtn_);
    bar->addSubview(bar->sendBtn_);

    // The observers hold the bar weakly so the notification center does not keep it alive; the
    // destructor removes both by token.
    std::weak_ptr<QVInputView> weak = bar;
    auto& center = ns::NotificationCenter::defaultCenter();
    bar->showToken_ = center.addObserverForName(ui::KeyboardWillShowNotification, nullptr,
                                                [weak](const ns::Notification& note) {
                                                    if (auto self = weak.lock()) self->keyboardWillShow(note);
                                                });
    bar->hideToken_ = center.addObserverForName(ui::KeyboardWillHideNotification, nullptr,
                                                [weak](const ns::Notification& note) {
                                                    if (auto self = weak.lock()) self->keyboardWillHide(note);
                                                });
    return bar;
}

QVInputView::~QVInputView() {
    auto& center = ns::NotificationCenter::defaultCenter();
    center.removeObserver(showToken_);
    center.removeObserver(hideToken_);
}

// Built on first call at the bar's current width and the keyboard's own height, with this bar as
// its delegate; later calls return the same object unchanged.
std::shared_ptr<QVStickerKeyboard> QVInputView::stickerKeyboard() {
    if (!stickerKeyboard_) {
        stickerKeyboard_ = QVStickerKeyboard::initWithFrame();
        stickerKeyboard_->setFrame(ui::Rect{0, 0, bounds().width(), stickerKeyboard_->heightThatFits()});
        stickerKeyboard_->delegate = std::static_pointer_cast<QVStickerKeyboardDelegate>(self<QVInputView>());
    }
    return stickerKeyboard_;
}

// Converts the whole range with stk_plainTextForRange and gives an empty string when that yields
// nothing.
std::string QVInputView::plainText() const {
    const auto& text = textView_->attributedText();
    return NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text))
        .value_or("");
}

// Empties the text, restores the font and sizes the bar to fit; dropping focus then collapses it
// through resignFirstResponder.
void QVInputView::clearText() {
    textView_->setText("");
    textView_->setFont(textFont());
    sizeToFit();
    if (isFirstResponder()) resignFirstResponder();
}

// Lines are joined by the 5-point spacing refreshTextUI sets, so n lines take n line heights plus
// n-1 gaps. With a line height of 19, four lines give 4*19 + 3*5 = 91.
double QVInputView::heightWithLine(long lines) const {
    // One line of the 16-point font: the height an empty text takes.
    const double line = textFont().lineHeight();
    return static_cast<double>(lines - 1) * 5 + static_cast<double>(lines) * line;
}

// Collapsed, the bar is a fixed 44. Otherwise the used height is held between one and four lines,
// plus 25 for the 12.5-point margins above and below the text view in frameTextView.
double QVInputView::heightThatFits() const {
    if (keeps_) return 44;
    const double used = std::clamp(textView_->usedHeight(), heightWithLine(1), heightWithLine(4));
    return used + 25;
}

// keeps_ is set before focus is handed back so later height sums give the collapsed 44. Dropping
// to KeyboardTypeNone makes the next edit start from the system keyboard.
bool QVInputView::resignFirstResponder() {
    ui::View::resignFirstResponder();
    keeps_ = true;
    changeKeyboardTo(KeyboardTypeNone);
    setNeedsLayout();
    return textView_->resignFirstResponder();
}

// While editing, every point counts as inside, so touches anywhere reach touchesBegan, which
// dismisses the keyboard for those landing outside the bar.
bool QVInputView::pointInside(ui::Point point) const {
    if (textView_->isFirstResponder()) return true;
    return ui::View::pointInside(point);
}

void QVInputView::touchesBegan(const std::vector<ui::Touch>& touches) {
    for (const auto& touch : touches) {
        // If any touch lands inside the bar, the touches are handled normally; only when none
        // does, the bar resigns.
        if (bounds().contains(convertPointFromWindow(touch.windowLocation))) {
            ui::View::touchesBegan(touches);
            return;
        }
    }
    if (isFirstResponder()) resignFirstResponder();
}

void QVInputView::drawRect(const ui::Rect& rect) {
    ui::View::drawRect(rect);
    auto* ctx = ui::GraphicsGetCurrentContext();
    if (!ctx) return;
    // Draws a one-pixel hairline along the top edge; placing it at half its width centres the
    // stroke on the top pixel row instead of clipping half of it.
    const double pixel = STKOnePixelToPoint();
    ctx->setStrokeColor(stk_colorWithRGBString("#D2D2D2")->CGColor());
    ctx->setLineWidth(pixel);
    ctx->beginPath();
    ctx->moveToPoint(0, pixel / 2);
    ctx->addLineToPoint(bounds().maxX(), pixel / 2);
    ctx->strokePath();
}

// Keeps bottomBGView_ filling from the bar's bottom edge to the bottom of the screen, so while it
// sits behind the bar the gap down to the keyboard stays white.
void QVInputView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    const double bottomEdge = frame.maxY();
    bottomBGView_->setFrame(
        ui::Rect{0, bottomEdge, bounds().width(), ui::Screen::mainScreen().bounds().height() - bottomEdge});
}

// An unchanged frame is ignored. Otherwise the caret is scrolled into view and the frame is
// applied over 0.25 s, starting from any animation in flight.
void QVInputView::setFrame(const ui::Rect& frame, bool animated) {
    if (frame == this->frame()) return;
    textView_->scrollRangeToVisible(textView_->selectedRange());
    auto change = [this, frame] {
        setFrame(frame);
        setNeedsLayout();
    };
    if (animated)
        ui::View::animateWithDuration(0.25, 0, ui::ViewAnimationOptionBeginFromCurrentState, change);
    else
        change();
}

// The same type is a no-op. System and sticker reload the input views so the switch shows at once;
// None only clears the custom input view, since it is used when focus is leaving.
void QVInputView::changeKeyboardTo(std::uint64_t type) {
    if (type == keyboardType_) return;
    if (type == KeyboardTypeSticker) {
        emojiBtn_->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_emoji1.png"), ui::ControlStateNormal);
        textView_->customInputView = stickerKeyboard();
        textView_->reloadInputViews();
    } else if (type == KeyboardTypeSystem) {
        emojiBtn_->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_emoji0.png"), ui::ControlStateNormal);
        textView_->customInputView = nullptr;
        textView_->reloadInputViews();
    } else if (type == KeyboardTypeNone) {
        emojiBtn_->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_emoji0.png"), ui::ControlStateNormal);
        textView_->customInputView = nullptr;
    }
    keyboardType_ = type;
}

void QVInputView::refreshTextUI() {
    // Skipped for empty text and while marked text is being composed, since replacing the
    // attributed text would disturb the composition.
    if (textView_->text().empty() || textView_->markedTextRange()) return;
    const ns::Range selection = textView_->selectedRange();
    const std::size_t oldLength = textView_->attributedText().length();
    ui::ParagraphStyle paragraph;
    paragraph.lineSpacing = 5;
    ui::AttributedString restyled(plainText(),
                                  {{ui::FontAttributeName, textFont()},
                                   {ui::ForegroundColorAttributeName, *stk_colorWithRGBString("#3B3B3B")},
                                   {ui::ParagraphStyleAttributeName, paragraph}});
    textView_->setAttributedText(restyled);
    // The caret keeps its distance from the end of the text.
    const long location = static_cast<long>(selection.location) - static_cast<long>(oldLength) +
                          static_cast<long>(restyled.length());
    // For example, caret 7 in 10 units restyled to 8 units goes to 5; a result below 0 is held at
    // 0.
    textView_->setSelectedRange(ns::Range{static_cast<std::size_t>(std::max(location, 0L)), 0});
}

// The text view sits left of the emoji key with 10-point margins. For a right edge of 375 the send
// key starts at 320 and the emoji key at 291, giving a width of 271. A bar shorter than 25 uses
// its full height instead.
ui::Rect QVInputView::frameTextView() const {
    const double sendLeft = right(*this) - 5 - 50;
    const double emojiLeft = sendLeft - 5 - 24;
    const double h = height(*this) - 25;
    return ui::Rect{10, 12.5, emojiLeft - 20, h < 0 ? height(*this) : h};
}

// The keys are pinned 12.5 points above the bottom so they stay beside the last line as the bar
// grows. bgView_ is the rounded grey field behind the text, 5 points in from top and bottom.
void QVInputView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Rect send{right(*this) - 5 - 50, height(*this) - 12.5 - 24, 50, 24};
    sendBtn_->setFrame(send);
    emojiBtn_->setFrame(ui::Rect{send.minX() - 5 - 24, send.minY(), 24, 24});
    textView_->setFrame(frameTextView());
    bgView_->setFrame(ui::Rect{10, 5, textView_->frame().width(), height(*this) - 10});
    refreshTextUI();
}

// Focus is taken before the switch so the new input view appears on an editing text view. System
// flips to Sticker, and any other type flips to System.
void QVInputView::toggleKeyboardDidClick(ui::Button&) {
    if (!textView_->isFirstResponder()) textView_->becomeFirstResponder();
    changeKeyboardTo(keyboardType_ == KeyboardTypeSystem ? KeyboardTypeSticker : KeyboardTypeSystem);
}

void QVInputView::doSendBtnClick(ui::Button&) {
    if (auto d = delegate.lock()) d->inputViewDidClickSendButton(*this);
}

// Each new edit expands the bar and starts on the system keyboard; editing is allowed when there
// is no delegate or it gives no answer.
bool QVInputView::textViewShouldBeginEditing(ui::TextView&) {
    keeps_ = false;
    changeKeyboardTo(KeyboardTypeSystem);
    auto d = delegate.lock();
    return d ? d->inputViewShouldBeginEditing(*this).value_or(true) : true;
}

bool QVInputView::textView_shouldChangeTextInRange_replacementText(ui::TextView&, ns::Range,
                                                                   const std::string& text) {
    // The return key shows as Send, so a newline is never inserted and sends instead; all other
    // text goes through unchanged.
    if (text != "\n") return true;
    if (auto d = delegate.lock()) d->inputViewDidClickSendButton(*this);
    return false;
}

void QVInputView::textViewDidChange(ui::TextView&) {
    refreshTextUI();
    const double h = heightThatFits();
    const ui::Rect f = frame();
    // The bar resizes upward keeping its bottom edge: with maxY 600 and a new height of 44 it
    // moves to y 556, animated.
    setFrame(ui::Rect{f.minX(), f.maxY() - h, sizeThatFits(bounds().size).width, h}, true);
    if (!keeps_) textView_->setFrame(frameTextView());
    if (auto d = delegate.lock()) d->inputViewDidChange(*this);
}

// Collapses the bar and rests it at the parent's bottom above the parent's safe-area inset,
// without animation.
void QVInputView::textViewDidEndEditing(ui::TextView&) {
    keeps_ = true;
    if (auto parent = superview()) {
        const double h = heightThatFits();
        setFrame(
            ui::Rect{x(*this), parent->bounds().height() - h - bottomSafeInset(*parent), width(*this), h});
    }
    if (auto d = delegate.lock()) d->inputViewDidEndEditing(*this);
}

// Replaces the selection with the emoji marked as a text-backed string over its whole length, so
// deleteBackward removes it as one run. The caret goes right after it, and the change runs through
// textViewDidChange as typing would.
void QVInputView::stickerKeyboard_didClickEmoji(QVStickerKeyboard&, const QVEmoji& emoji) {
    const ns::Range selection = textView_->selectedRange();
    ui::AttributedString inserted(emoji.image);
    NSAttributedString_STK::stk_setTextBackedString(inserted,
                                                    STKTextBackedString::stringWithString(emoji.image),
                                                    NSAttributedString_STK::stk_rangeOfAll(inserted));
    ui::AttributedString text = textView_->attributedText();
    text.replaceCharacters(selection, inserted);
    textView_->setAttributedText(text);
    textView_->setSelectedRange(ns::Range{selection.location + inserted.length(), 0});
    textViewDidChange(*textView_);
}

void QVInputView::stickerKeyboardDidClickDeleteButton(QVStickerKeyboard&) {
    // textViewDidChange runs only when something was removed, so a delete at the very start
    // changes nothing.
    if (deleteBackward()) textViewDidChange(*textView_);
}

void QVInputView::stickerKeyboardDidClickSendButton(QVStickerKeyboard&) {
    if (auto d = delegate.lock()) d->inputViewDidClickSendButton(*this);
}

bool QVInputView::deleteBackward() {
    const ns::Range selection = textView_->selectedRange();
    if (selection.location == 0 && selection.length == 0) return false;
    ui::AttributedString text = textView_->attributedText();
    ns::Range removed = selection;
    // With a selection, the selection itself is removed; the steps below only decide how far back
    // from the caret to go.
    if (selection.length == 0) {
        const std::size_t loc = selection.location;
        std::size_t n = 0;
        // Compiled once for all bars; if compilation fails, this step is skipped. A match ending
        // exactly at the caret wins: a 4-unit emoji with skin tone ending at caret 5 removes range
        // {1, 4}.
        static const auto wholeEmoji = ns::RegularExpression::make(WholeEmojiPattern);
        if (wholeEmoji)
            for (const auto& match : wholeEmoji->matches(textView_->text()))
                if (match.range().location + match.range().length == loc) {
                    n = match.range().length;
                    break;
                }
        if (n == 0) {
            // Never half of a sticker's text run or of a surrogate pair.
            ns::Range run;
            // Inside a text-backed run, everything from the run's start to the caret goes;
            // otherwise a surrogate pair goes as two units, and anything else as one.
            const auto attributes = text.attributesAtIndex(loc - 1, &run);
            if (attributes.contains(STKTextBackedStringAttributeName))
                n = loc - run.location;
            else if (loc >= 2 && isLowSurrogate(text.utf16()[loc - 1]) &&
                     isHighSurrogate(text.utf16()[loc - 2]))
                n = 2;
            else
                n = 1;
        }
        removed = ns::Range{loc - n, n};
    }
    text.replaceCharacters(removed, std::string_view{});
    textView_->setAttributedText(text);
    // The caret lands where the removed text began.
    textView_->setSelectedRange(ns::Range{removed.location, 0});
    return true;
}

// Puts bottomBGView_ behind the bar first, then moves the bar onto the keyboard's top using the
// notice's duration. With a full-screen parent, 667 - 216 - 44 puts it at y 407.
void QVInputView::keyboardWillShow(const ns::Notification& note) {
    auto parent = superview();
    if (!parent) return;
    if (!bottomBGView_->superview()) parent->insertSubviewBelow(bottomBGView_, self<ui::View>());
    const double duration = note.userInfo[ui::KeyboardAnimationDurationUserInfoKey].doubleValue();
    const double keyboardHeight = ui::rectValue(note.userInfo[ui::KeyboardFrameEndUserInfoKey]).height();
    const double h = heightThatFits();
    double extra = 0;
    // When the parent is not the screen's height, the bar is placed 49 lower, or 83 lower when the
    // key window has a bottom safe-area inset on system 11 and later.
    if (parent->frame().height() != ui::Screen::mainScreen().bounds().height()) {
        extra = 49;
        if (STKSystemAtLeast(11))
            if (auto key = ui::Window::keyWindow(); key && key->safeAreaInsets().bottom > 0) extra = 83;
    }
    const double y = parent->frame().height() - keyboardHeight - h + extra;
    ui::View::animateWithDuration(duration, [&] { setFrame(ui::Rect{x(*this), y, width(*this), h}); });
}

// Mirrors keyboardWillShow: it takes the white strip away and rests the bar at the parent's bottom
// above its safe-area inset.
void QVInputView::keyboardWillHide(const ns::Notification& note) {
    auto parent = superview();
    if (!parent) return;
    if (bottomBGView_->superview()) bottomBGView_->removeFromSuperview();
    const double duration = note.userInfo[ui::KeyboardAnimationDurationUserInfoKey].doubleValue();
    const double h = heightThatFits();
    const double y = parent->bounds().height() - h - bottomSafeInset(*parent);
    ui::View::animateWithDuration(duration, [&] { setFrame(ui::Rect{x(*this), y, width(*this), h}); });
}
