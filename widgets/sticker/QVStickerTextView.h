// QVStickerTextView: the comment bar's text view: a placeholder while empty, copy and cut that hand
// out plain text, and following the caret down as text is added.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/runloop/Observation.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

class QVStickerTextView : public ui::TextView {
public:
    static std::shared_ptr<QVStickerTextView> initWithFrame(const ui::Rect& frame);
    explicit QVStickerTextView(const ui::Rect& frame) : ui::TextView(frame) {}
    ~QVStickerTextView() override;

    bool verticalCenter = false;
    std::shared_ptr<ui::Label> placeholderLabel();
    std::string placeholder() { return placeholderLabel()->text(); }
    void setPlaceholder(const std::string& placeholder);
    ui::Color placeholderColor() { return placeholderLabel()->textColor(); }
    void setPlaceholderColor(const ui::Color& color) { placeholderLabel()->setTextColor(color); }

    void setFont(const ui::Font& font);
    void setText(const std::string& text);
    void setAttributedText(const ui::AttributedString& text);

    // The selection's plain text to the general pasteboard (nothing for an empty one).
    void copy();
    // As copy, then the selection is removed and the delegate told.
    void cut();

    void layoutSubviews() override;
    std::string className() const override { return "QVStickerTextView"; }

private:
    void showPlaceholderIfNeeded();
    ui::Rect placeholderFrame();
    void verticalCenterContent();
    void textDidChange();

    std::shared_ptr<ui::Label> placeholderLabel_;
    ns::ObserverToken textChangeToken_;
};
