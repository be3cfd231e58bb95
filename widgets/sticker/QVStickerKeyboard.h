// QVStickerKeyboard: the emoji keyboard the comment bar puts on its text view: 37 emoji on swiped
// pages of 20 (at most three page views, recycled), a page control, a repeating delete key and a
// send key.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Switch.h"
#include "widgets/sticker/QVEmoji.h"
#include "widgets/sticker/QVStickerPageView.h"
#include "widgets/sticker/STKQueuingScrollView.h"
#include "widgets/sticker/STKSlideLineButton.h"

class QVStickerKeyboard;

// Every message is optional.
class QVStickerKeyboardDelegate {
public:
    virtual ~QVStickerKeyboardDelegate() = default;
    virtual bool respondsTo(std::string_view message) const = 0;
    virtual void stickerKeyboard_didClickEmoji(QVStickerKeyboard&, const QVEmoji&) {}
    virtual void stickerKeyboardDidClickDeleteButton(QVStickerKeyboard&) {}
    virtual void stickerKeyboardDidClickSendButton(QVStickerKeyboard&) {}
};

class QVStickerKeyboard : public ui::View,
                          public QVStickerPageViewDelegate,
                          public STKQueuingScrollViewDelegate {
public:
    static constexpr const char* PageIdentifier = "QVStickerPageView";

    static std::shared_ptr<QVStickerKeyboard> initWithFrame(const ui::Rect& frame = {});
    explicit QVStickerKeyboard(const ui::Rect& frame) : ui::View(frame) {}

    std::weak_ptr<QVStickerKeyboardDelegate> delegate;
    std::shared_ptr<STKQueuingScrollView> queuingScrollView();
    std::shared_ptr<ui::PageControl> pageControl();
    std::shared_ptr<STKSlideLineButton> sendButton();
    std::shared_ptr<ui::View> bottomBGView();
    const std::vector<QVEmoji>& emojis() const { return emojis_; }

    // 211, plus the application window's bottom safe-area inset (system 11 and later).
    double heightThatFits() const;
    // The page at the index (a parked one when there is one), or none past the last page.
    std::shared_ptr<QVStickerPageView> queuingScrollView_pageViewForStickerAtIndex(
        STKQueuingScrollView& queue, std::uint64_t index);
    void sendAction(ui::Button& button);

    std::shared_ptr<ui::View> queuingScrollView_viewBeforeView(
        STKQueuingScrollView& queue, const std::shared_ptr<ui::View>& view) override;
    std::shared_ptr<ui::View> queuingScrollView_viewAfterView(STKQueuingScrollView& queue,
                                                              const std::shared_ptr<ui::View>& view) override;
    void queuingScrollViewChangedFocusView_previousFocusView(
        STKQueuingScrollView& queue, const std::shared_ptr<ui::View>& previous) override;
    void stickerPageView_didClickEmoji(QVStickerPageView& page, const QVEmoji& emoji) override;
    void stickerPageViewDidClickDeleteButton(QVStickerPageView& page) override;

    void layoutSubviews() override;
    std::string className() const override { return "QVStickerKeyboard"; }

private:
    std::size_t pageCount() const;

    std::shared_ptr<STKQueuingScrollView> queuingScrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<STKSlideLineButton> sendButton_;
    std::shared_ptr<ui::View> bottomBGView_;
    std::vector<QVEmoji> emojis_;
};
