// QVInputView: the comment bar at the bottom of a screen: a text view growing from one to four lines,
// an emoji key switching between the system and the sticker keyboard, and a send key. It follows the
// keyboard up and down and hands its text to the delegate as plain text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/Observation.h"
#include "platform/ui/Button.h"
#include "widgets/sticker/QVStickerKeyboard.h"
#include "widgets/sticker/QVStickerTextView.h"
#include "widgets/sticker/STKButton.h"

class QVInputView;

// Every message is optional.
class QVInputViewDelegate {
public:
    virtual ~QVInputViewDelegate() = default;
    virtual std::optional<bool> inputViewShouldBeginEditing(QVInputView&) { return std::nullopt; }
    virtual void inputViewDidEndEditing(QVInputView&) {}
    virtual void inputViewDidChange(QVInputView&) {}
    virtual void inputViewDidClickSendButton(QVInputView&) {}
};

class QVInputView : public ui::View, public ui::TextViewDelegate, public QVStickerKeyboardDelegate {
public:
    enum : std::uint64_t { KeyboardTypeNone = 0, KeyboardTypeSystem = 1, KeyboardTypeSticker = 2 };

    static std::shared_ptr<QVInputView> initWithFrame(const ui::Rect& frame);
    explicit QVInputView(const ui::Rect& frame) : ui::View(frame) {}
    ~QVInputView() override;

    std::weak_ptr<QVInputViewDelegate> delegate;
    std::string plainText() const;
    void clearText();
    double heightThatFits() const;
    bool isFirstResponder() const { return textView_->isFirstResponder(); }
    bool resignFirstResponder() override;
    void setFrame(const ui::Rect& frame);
    void setFrame(const ui::Rect& frame, bool animated);
    void changeKeyboardTo(std::uint64_t type);
    std::uint64_t keyboardType() const { return keyboardType_; }
    bool keepsPreModeTextViewWillEdited() const { return keeps_; }

    std::shared_ptr<QVStickerTextView> textView() const { return textView_; }
    std::shared_ptr<STKButton> emojiBtn() const { return emojiBtn_; }
    std::shared_ptr<ui::Button> sendBtn() const { return sendBtn_; }
    std::shared_ptr<ui::View> bottomBGView() const { return bottomBGView_; }
    std::shared_ptr<QVStickerKeyboard> stickerKeyboard();

    void toggleKeyboardDidClick(ui::Button& button);
    void doSendBtnClick(ui::Button& button);

    // Text view delegate.
    bool textViewShouldBeginEditing(ui::TextView&) override;
    bool textView_shouldChangeTextInRange_replacementText(ui::TextView&, ns::Range,
                                                          const std::string& text) override;
    void textViewDidChange(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView&) override;
    // Sticker keyboard delegate.
    bool respondsTo(std::string_view) const override { return true; }
    void stickerKeyboard_didClickEmoji(QVStickerKeyboard&, const QVEmoji& emoji) override;
    void stickerKeyboardDidClickDeleteButton(QVStickerKeyboard&) override;
    void stickerKeyboardDidClickSendButton(QVStickerKeyboard&) override;

    bool pointInside(ui::Point point) const override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void layoutSubviews() override;
    void drawRect(const ui::Rect& rect) override;
    std::string className() const override { return "QVInputView"; }

private:
    double heightWithLine(long lines) const;
    void refreshTextUI();
    // Removes the whole emoji (or the selection, or one unit) before the caret; false when nothing.
    bool deleteBackward();
    void keyboardWillShow(const ns::Notification& note);
    void keyboardWillHide(const ns::Notification& note);
    ui::Rect frameTextView() const;

    bool keeps_ = true;
    std::uint64_t keyboardType_ = KeyboardTypeSystem;
    std::shared_ptr<QVStickerTextView> textView_;
    std::shared_ptr<ui::View> bottomBGView_, bgView_;
    std::shared_ptr<STKButton> emojiBtn_;
    std::shared_ptr<ui::Button> sendBtn_;
    std::shared_ptr<QVStickerKeyboard> stickerKeyboard_;
    ns::ObserverToken showToken_, hideToken_;
};
