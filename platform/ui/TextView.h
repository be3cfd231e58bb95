// ui::TextView: scrollable, editable multi-line text (plain or attributed) with a delegate that
// approves changes, first-responder editing, selected and marked ranges (UTF-16), typing
// attributes, the used layout height and a caret rectangle by the fixed text metrics. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/text/Range.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace ui {

class TextView;

inline constexpr const char* TextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* TextViewTextDidEndEditingNotification =
    "UITextViewTextDidEndEditingNotification";

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textView_shouldChangeTextInRange_replacementText(TextView&, ns::Range, const std::string&) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = {});

    std::string text() const { return storage_.string(); }
    // Programmatic: no delegate calls; plain text takes the font and colour.
    void setText(const std::string& text);
    const AttributedString& attributedText() const { return storage_; }
    void setAttributedText(const AttributedString& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor = Color::blackColor();
    TextAlignment textAlignment = TextAlignment::Natural;
    Attributes typingAttributes;
    bool editable = true;
    bool selectable = true;
    EdgeInsets textContainerInset{8, 0, 8, 0};
    Float lineFragmentPadding = 5;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    KeyboardType keyboardType = KeyboardType::Default;
    std::shared_ptr<View> customInputView, customInputAccessoryView;

    std::weak_ptr<TextViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate);

    ns::Range selectedRange() const { return selected_; }
    void setSelectedRange(ns::Range range);  // tells the delegate of the selection change
    std::optional<ns::Range> markedTextRange() const { return marked_; }
    void setMarkedText(const std::string& text);
    void unmarkText() { marked_.reset(); }
    bool isEditing() const { return editing_; }

    // Typing: asks the delegate, replaces the selection (or marked text) with typing attributes,
    // tells textViewDidChange. Return inserts a line break through the same path.
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool pressReturn() { return insertText("\n"); }

    // The height the laid-out text takes inside the container (insets not included).
    Float usedHeight() const;
    // The caret's rectangle before the character at a UTF-16 index, in the view's coordinates.
    Rect caretRectForPosition(std::size_t index) const;
    void scrollRangeToVisible(ns::Range range);

    bool canBecomeFirstResponder() const override { return editable || selectable; }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    std::shared_ptr<View> inputView() const override { return customInputView; }
    std::shared_ptr<View> inputAccessoryView() const override { return customInputAccessoryView; }

    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;
    std::string className() const override { return "UITextView"; }
    std::string displayedText() const override { return text(); }

protected:
    void didResignFirstResponder() override;

private:
    bool replace(ns::Range range, const std::string& text, bool ask);
    AttributedString laidOut() const;  // runs without a font take the view's
    Float containerWidth() const;
    void updateContentSize();

    AttributedString storage_;
    Font font_ = Font::systemFontOfSize(12);
    std::weak_ptr<TextViewDelegate> delegate_;
    ns::Range selected_;
    std::optional<ns::Range> marked_;
    bool editing_ = false;
};

}  // namespace ui
