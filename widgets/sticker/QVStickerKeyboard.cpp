/*
 * Builds the sticker keyboard and feeds its paging. The factory copies the shared emoji list, adds
 * the scroll view, page control, white footer and send key, and shows page 0. The queuing scroll
 * view then asks for neighbours through the before and after callbacks, which build or recycle
 * page views and return none past either end. Focus changes move the page control, and taps on a
 * page reach the delegate only if it answers respondsTo for that message.
 */
#include "widgets/sticker/QVStickerKeyboard.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/InputClick.h"
#include "platform/ui/Window.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/sticker/STKUtilities.h"

using namespace UIView_Extension;
using UIColor_STK::stk_colorWithRGBString;

std::shared_ptr<QVStickerKeyboard> QVStickerKeyboard::initWithFrame(const ui::Rect& frame) {
    auto keyboard = std::make_shared<QVStickerKeyboard>(frame);
    keyboard->emojis_ = QVStickerDataManager::sharedInstance().allEmojis();
    keyboard->setBackgroundColor(stk_colorWithRGBString("#F4F4F4"));
    keyboard->addSubview(keyboard->queuingScrollView());
    keyboard->addSubview(keyboard->pageControl());
    keyboard->addSubview(keyboard->bottomBGView());
    keyboard->addSubview(keyboard->sendButton());
    auto& queue = *keyboard->queuingScrollView();
    queue.displayView(keyboard->queuingScrollView_pageViewForStickerAtIndex(queue, 0));
    return keyboard;
}

std::size_t QVStickerKeyboard::pageCount() const {
    const std::size_t per = QVStickerPageView::EmojisPerPage;
    // Ceiling division: 37 emoji at 20 a page give 1 full page plus a remainder, so 2 pages; an
    // empty list gives 0.
    return emojis_.size() / per + (emojis_.size() % per ? 1 : 0);
}

std::shared_ptr<QVStickerPageView> QVStickerKeyboard::queuingScrollView_pageViewForStickerAtIndex(
    STKQueuingScrollView& queue, std::uint64_t index) {
    const std::size_t pages = pageCount();
    // The page count is reset on every request, keeping the page control in step with emojis_. An
    // index at or past the count returns none, which ends scrolling that way.
    pageControl()->setNumberOfPages(static_cast<int>(pages));
    if (index >= pages) return nullptr;
    // A parked page is reused when the queue has one. A new page gets this keyboard as delegate,
    // which needs the keyboard already owned by a shared_ptr.
    auto page = std::dynamic_pointer_cast<QVStickerPageView>(queue.reusableViewWithIdentifer(PageIdentifier));
    if (!page) {
        page = QVStickerPageView::initWithReuseIdentifier(PageIdentifier);
        page->delegate = std::static_pointer_cast<QVStickerKeyboard>(shared_from_this());
    }
    page->pageIndex = index;
    // Each page receives the full list and slices it by pageIndex, so pageIndex is set first.
    page->configureWithEmojis(emojis_);
    return page;
}

std::shared_ptr<ui::View> QVStickerKeyboard::queuingScrollView_viewBeforeView(
    STKQueuingScrollView& queue, const std::shared_ptr<ui::View>& view) {
    auto page = std::dynamic_pointer_cast<QVStickerPageView>(view);
    // Page 0 has nothing before it.
    if (!page || page->pageIndex == 0) return nullptr;
    return queuingScrollView_pageViewForStickerAtIndex(queue, page->pageIndex - 1);
}

std::shared_ptr<ui::View> QVStickerKeyboard::queuingScrollView_viewAfterView(
    STKQueuingScrollView& queue, const std::shared_ptr<ui::View>& view) {
    auto page = std::dynamic_pointer_cast<QVStickerPageView>(view);
    if (!page) return nullptr;
    return queuingScrollView_pageViewForStickerAtIndex(queue, page->pageIndex + 1);
}

void QVStickerKeyboard::queuingScrollViewChangedFocusView_previousFocusView(
    STKQueuingScrollView& queue, const std::shared_ptr<ui::View>&) {
    if (auto page = std::dynamic_pointer_cast<QVStickerPageView>(queue.focusView()))
        pageControl()->setCurrentPage(static_cast<int>(page->pageIndex));
}

void QVStickerKeyboard::stickerPageView_didClickEmoji(QVStickerPageView&, const QVEmoji& emoji) {
    auto d = delegate.lock();
    if (!d || !d->respondsTo("stickerKeyboard:didClickEmoji:")) return;
    // The input click plays only once the delegate has said it takes the emoji.
    ui::playInputClick();
    d->stickerKeyboard_didClickEmoji(*this, emoji);
}

void QVStickerKeyboard::stickerPageViewDidClickDeleteButton(QVStickerPageView&) {
    auto d = delegate.lock();
    if (!d || !d->respondsTo("stickerKeyboardDidClickDeleteButton:")) return;
    ui::playInputClick();
    d->stickerKeyboardDidClickDeleteButton(*this);
}

void QVStickerKeyboard::sendAction(ui::Button&) {
    ns::Log("发送点击");
    auto d = delegate.lock();
    // Unlike the emoji and delete keys, the send key plays no input click.
    if (d && d->respondsTo("stickerKeyboardDidClickSendButton:")) d->stickerKeyboardDidClickSendButton(*this);
}

double QVStickerKeyboard::heightThatFits() const {
    double bottom = 0;
    if (STKSystemAtLeast(11)) {
        auto appDelegate = ui::Application::sharedApplication().delegate;
        if (appDelegate && appDelegate->window) bottom = appDelegate->window->safeAreaInsets().bottom;
    }
    // With a window bottom inset of 34 the keyboard is 245 tall; with none, 211.
    return 211 + bottom;
}

// Created lazily; because of shared_from_this, the first call must come after the keyboard is
// owned by a shared_ptr, as initWithFrame arranges.
std::shared_ptr<STKQueuingScrollView> QVStickerKeyboard::queuingScrollView() {
    if (!queuingScrollView_) {
        queuingScrollView_ = std::make_shared<STKQueuingScrollView>();
        queuingScrollView_->setDelegate(std::static_pointer_cast<QVStickerKeyboard>(shared_from_this()));
        queuingScrollView_->pagePadding = 0;
        queuingScrollView_->alwaysBounceHorizontal = false;
    }
    return queuingScrollView_;
}

std::shared_ptr<ui::PageControl> QVStickerKeyboard::pageControl() {
    if (!pageControl_) {
        pageControl_ = std::make_shared<ui::PageControl>();
        pageControl_->hidesForSinglePage = true;
        pageControl_->currentPageIndicatorTintColor = stk_colorWithRGBString("#F5A623");
        pageControl_->pageIndicatorTintColor = stk_colorWithRGBString("#BCBCBC");
    }
    return pageControl_;
}

std::shared_ptr<STKSlideLineButton> QVStickerKeyboard::sendButton() {
    if (!sendButton_) {
        sendButton_ = std::make_shared<STKSlideLineButton>();
        sendButton_->setTitle("发送", ui::ControlStateNormal);
        sendButton_->setTitleColor(stk_colorWithRGBString("#2196F3"), ui::ControlStateNormal);
        sendButton_->setLinePosition(STKSlideLineButton::LinePositionLeft);
        sendButton_->setLineColor(*stk_colorWithRGBString("#D1D1D1"));
        sendButton_->addTarget(std::static_pointer_cast<QVStickerKeyboard>(shared_from_this()),
                               &QVStickerKeyboard::sendAction, ui::ControlEventTouchUpInside);
    }
    return sendButton_;
}

std::shared_ptr<ui::View> QVStickerKeyboard::bottomBGView() {
    if (!bottomBGView_) {
        bottomBGView_ = std::make_shared<ui::View>();
        bottomBGView_->setBackgroundColor(ui::Color::whiteColor());
    }
    return bottomBGView_;
}

void QVStickerKeyboard::layoutSubviews() {
    ui::View::layoutSubviews();
    auto queue = queuingScrollView();
    // The content is one bounds width per page and 132 tall. The strip starts at y 12, and the
    // page control sits 10 below it.
    queue->setContentSize(ui::Size{bounds().width() * static_cast<double>(pageCount()), 132});
    queue->setFrame(ui::Rect{0, 12, width(*this), 132});
    pageControl()->setFrame(ui::Rect{0, bottom(*queue) + 10, width(*this), 7});
    const double inset = STKSystemAtLeast(11) ? safeAreaInsets().bottom : 0;
    auto send = sendButton();
    // The send key is 50 by 44 at the bottom right, above the safe-area inset. The white footer
    // starts at its top and runs 44 plus the inset, down to the bottom edge.
    send->setFrame(ui::Rect{width(*this) - 50, height(*this) - 44 - inset, 50, 44});
    bottomBGView()->setFrame(ui::Rect{0, top(*send), width(*this), 44 + inset});
}
