/*
 * Builds one page of the sticker keyboard: a grid of tagged emoji buttons plus a delete key,
 * filled from the keyboard's full emoji list sliced by pageIndex. A button's tag is both its index
 * into the page's slice and its grid cell. Holding delete starts a repeating timer that asks the
 * delegate to delete every 0.1 s. The timer stops when the touch ends, when the page leaves its
 * window, or when the page is destroyed.
 */
#include "widgets/sticker/QVStickerPageView.h"

#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/Label.h"

std::shared_ptr<QVStickerPageView> QVStickerPageView::initWithFrame(const ui::Rect& frame,
                                                                    const std::string& reuseIdentifier) {
    auto page = std::make_shared<QVStickerPageView>(frame);
    page->reuseIdentifier_ = reuseIdentifier;
    // Tags run from 0 to EmojisPerPage-1; didClickEmojiButton and layoutSubviews both rely on
    // them.
    for (std::size_t i = 0; i < EmojisPerPage; ++i) {
        auto button = std::make_shared<STKButton>();
        button->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
        button->tag = static_cast<int>(i);
        button->addTarget(page, &QVStickerPageView::didClickEmojiButton, ui::ControlEventTouchUpInside);
        page->addSubview(button);
        page->emojiButtons_.push_back(button);
    }
    page->addSubview(page->deleteButton());
    return page;
}

QVStickerPageView::~QVStickerPageView() {
    if (deleteEmojiTimer_) deleteEmojiTimer_->invalidate();
}

std::shared_ptr<ui::Button> QVStickerPageView::deleteButton() {
    if (!deleteButton_) {
        deleteButton_ = std::make_shared<ui::Button>();
        deleteButton_->setImage(UIImage_QVColor::sdkImageNamed("qv_su_emojiDel.png"), ui::ControlStateNormal);
        // Touch down starts the repeating deletes, touch up inside adds one more delete and stops
        // them, and touch up outside only stops them.
        auto self = std::static_pointer_cast<QVStickerPageView>(shared_from_this());
        deleteButton_->addTarget(self, &QVStickerPageView::didTouchDownDeleteButton,
                                 ui::ControlEventTouchDown);
        deleteButton_->addTarget(self, &QVStickerPageView::didTouchUpInsideDeleteButton,
                                 ui::ControlEventTouchUpInside);
        deleteButton_->addTarget(self, &QVStickerPageView::didTouchUpOutsideDeleteButton,
                                 ui::ControlEventTouchUpOutside);
    }
    return deleteButton_;
}

std::optional<std::vector<QVEmoji>> QVStickerPageView::emojisForEmoji(const std::vector<QVEmoji>& emojis,
                                                                      std::uint64_t page) {
    const std::size_t count = emojis.size();
    // With 37 emoji at 20 a page, page 0 is 0 to 19, and page 1 is the last page, getting 20 to 36
    // (17 emoji). Page 2 lies past it and gives none. With 40 emoji, page 2 gives an empty slice
    // rather than none.
    if (count == 0 || page > count / EmojisPerPage) return std::nullopt;
    const std::size_t start = page * EmojisPerPage;
    const std::size_t length = page == count / EmojisPerPage ? count - start : EmojisPerPage;
    return std::vector<QVEmoji>(emojis.begin() + start, emojis.begin() + start + length);
}

void QVStickerPageView::configureWithEmojis(const std::optional<std::vector<QVEmoji>>& emojis) {
    if (!emojis) return;
    emojis_ = emojis;
    const auto slice = emojisForEmoji(*emojis, pageIndex).value_or(std::vector<QVEmoji>{});
    // Only the first slice-size buttons get titles.
    for (std::size_t i = 0; i < slice.size() && i < emojiButtons_.size(); ++i)
        emojiButtons_[i]->setTitle(slice[i].image, ui::ControlStateNormal);
    setNeedsLayout();
}

void QVStickerPageView::prepareForReuse() {
    emojis_.reset();
    for (const auto& button : emojiButtons_) {
        button->setTitle(std::nullopt, ui::ControlStateNormal);
        button->setFrame({});
    }
}

void QVStickerPageView::didClickEmojiButton(ui::Button& button) {
    if (!emojis_) return;
    const auto slice = emojisForEmoji(*emojis_, pageIndex).value_or(std::vector<QVEmoji>{});
    // Tags outside the slice, such as blank buttons on a short last page, are ignored.
    if (button.tag < 0 || static_cast<std::size_t>(button.tag) >= slice.size()) return;
    if (auto d = delegate.lock())
        d->stickerPageView_didClickEmoji(*this, slice[static_cast<std::size_t>(button.tag)]);
}

void QVStickerPageView::didTouchDownDeleteButton(ui::Button&) {
    // Any running timer is stopped first, so a second touch down cannot start two. The timer holds
    // the page weakly so it does not keep the page alive.
    stopDeleteTimer();
    std::weak_ptr<QVStickerPageView> weak = std::static_pointer_cast<QVStickerPageView>(shared_from_this());
    deleteEmojiTimer_ = ns::Timer::scheduledTimerWithTimeInterval(0.1, true, [weak](ns::Timer&) {
        if (auto self = weak.lock()) self->delegateDeleteEmoji();
    });
}

void QVStickerPageView::didTouchUpInsideDeleteButton(ui::Button&) {
    delegateDeleteEmoji();
    stopDeleteTimer();
}

void QVStickerPageView::didTouchUpOutsideDeleteButton(ui::Button&) {
    stopDeleteTimer();
}

void QVStickerPageView::stopDeleteTimer() {
    if (deleteEmojiTimer_) deleteEmojiTimer_->invalidate();
    deleteEmojiTimer_.reset();
}

void QVStickerPageView::didMoveToWindow() {
    ui::View::didMoveToWindow();
    if (!window()) stopDeleteTimer();  // the keyboard went away while the key was held
}

void QVStickerPageView::delegateDeleteEmoji() {
    if (auto d = delegate.lock()) d->stickerPageViewDidClickDeleteButton(*this);
}

void QVStickerPageView::layoutSubviews() {
    ui::View::layoutSubviews();
    const double w = bounds().width();
    // With a width of 375 the gap is 18.875; tag 8 is column 1, row 1, at x 32 + 2*18.875 = 69.75
    // and y 48.
    const double gap = (w - 224) / 8;  // seven 32-point cells with eight equal gaps
    for (const auto& button : emojiButtons_) {
        const int column = button->tag % 7, row = button->tag / 7;
        button->setFrame(ui::Rect{column * 32 + gap * (column + 1), row * 48.0, 32, 32});
        button->touchInsets = ui::EdgeInsets{-8, -gap / 2, -8, -gap / 2};
    }
    // The delete key takes the seventh cell of the third row: at a width of 375, both that cell
    // and this frame start at x 324.125.
    deleteButton()->setFrame(ui::Rect{w - gap - 32, 96, 32, 32});
}
