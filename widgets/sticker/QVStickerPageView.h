// QVStickerPageView: one page of the sticker keyboard: 20 emoji keys in three rows of seven cells and
// a delete key in the last cell that repeats while held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/Timer.h"
#include "platform/ui/Button.h"
#include "widgets/sticker/QVEmoji.h"
#include "widgets/sticker/STKButton.h"
#include "widgets/sticker/STKQueuingScrollView.h"

class QVStickerPageView;

class QVStickerPageViewDelegate {
public:
    virtual ~QVStickerPageViewDelegate() = default;
    virtual void stickerPageView_didClickEmoji(QVStickerPageView& page, const QVEmoji& emoji) = 0;
    virtual void stickerPageViewDidClickDeleteButton(QVStickerPageView& page) = 0;
};

class QVStickerPageView : public ui::View, public STKReusablePage {
public:
    static constexpr std::size_t EmojisPerPage = 20;

    static std::shared_ptr<QVStickerPageView> initWithFrame(const ui::Rect& frame,
                                                            const std::string& reuseIdentifier = {});
    static std::shared_ptr<QVStickerPageView> initWithReuseIdentifier(const std::string& reuseIdentifier) {
        return initWithFrame({}, reuseIdentifier);
    }
    explicit QVStickerPageView(const ui::Rect& frame) : ui::View(frame) {}
    ~QVStickerPageView() override;

    std::uint64_t pageIndex = 0;
    std::weak_ptr<QVStickerPageViewDelegate> delegate;
    const std::vector<std::shared_ptr<STKButton>>& emojiButtons() const { return emojiButtons_; }
    std::shared_ptr<ui::Button> deleteButton();
    const std::optional<std::vector<QVEmoji>>& emojis() const { return emojis_; }
    std::shared_ptr<ns::Timer> deleteEmojiTimer() const { return deleteEmojiTimer_; }

    // Keeps the whole list and shows this page's slice; none does nothing.
    void configureWithEmojis(const std::optional<std::vector<QVEmoji>>& emojis);
    // The page's slice: none for an empty list or a page past the last.
    static std::optional<std::vector<QVEmoji>> emojisForEmoji(const std::vector<QVEmoji>& emojis,
                                                              std::uint64_t page);

    void didClickEmojiButton(ui::Button& button);
    void didTouchDownDeleteButton(ui::Button& button);
    void didTouchUpInsideDeleteButton(ui::Button& button);
    void didTouchUpOutsideDeleteButton(ui::Button& button);
    // Stops a held delete key's repeat (also when the page leaves its window).
    void stopDeleteTimer();

    // STKReusablePage.
    void prepareForReuse() override;
    std::string reuseIdentifier() const override { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& identifier) override { reuseIdentifier_ = identifier; }
    bool nonreusable() const override { return nonreusable_; }
    void setNonreusable(bool nonreusable) override { nonreusable_ = nonreusable; }
    bool focused() const override { return focused_; }
    void setFocused(bool focused) override { focused_ = focused; }

    void layoutSubviews() override;
    void didMoveToWindow() override;
    std::string className() const override { return "QVStickerPageView"; }

private:
    void delegateDeleteEmoji();

    bool focused_ = false;
    bool nonreusable_ = false;
    std::string reuseIdentifier_;
    std::shared_ptr<ui::Button> deleteButton_;
    std::vector<std::shared_ptr<STKButton>> emojiButtons_;
    std::optional<std::vector<QVEmoji>> emojis_;
    std::shared_ptr<ns::Timer> deleteEmojiTimer_;
};
