// ui::TextField: one line of editable text with a placeholder, secure entry, a delegate that
// approves editing and each change, first-responder editing, selected and marked ranges (UTF-16)
// and the editing control events and notifications. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/text/Range.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"

namespace ui {

class TextField;

inline constexpr const char* TextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* TextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* TextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // textField:shouldChangeCharactersInRange:replacementString:
    virtual bool textField(TextField&, ns::Range, const std::string&) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None = 0, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };
enum class KeyboardType {
    Default = 0,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad,
    Twitter,
    WebSearch
};
enum class ReturnKeyType {
    Default = 0,
    Go,
    Google,
    Join,
    Next,
    Route,
    Search,
    Send,
    Yahoo,
    Done,
    EmergencyCall
};

class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});

    const std::string& text() const { return text_; }
    // Programmatic: no delegate question, no events.
    void setText(const std::string& text);
    AttributedString attributedText() const;
    void setAttributedText(const AttributedString& text) { setText(text.string()); }
    std::string placeholder;
    std::optional<AttributedString> attributedPlaceholder;
    Font font = Font::systemFontOfSize(17);
    Color textColor = Color::blackColor();
    TextAlignment textAlignment = TextAlignment::Natural;
    TextBorderStyle borderStyle = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    std::shared_ptr<View> leftView, rightView;
    TextFieldViewMode leftViewMode = TextFieldViewMode::Never, rightViewMode = TextFieldViewMode::Never;
    bool secureTextEntry = false;
    bool clearsOnBeginEditing = false;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    std::weak_ptr<TextFieldDelegate> delegate;
    std::shared_ptr<View> customInputView, customInputAccessoryView;

    // UTF-16 ranges.
    ns::Range selectedRange() const { return selected_; }
    void setSelectedRange(ns::Range range);
    std::optional<ns::Range> markedTextRange() const { return marked_; }
    // Composing text (an input method): replaces the marked (or selected) text and marks it.
    void setMarkedText(const std::string& text);
    void unmarkText();
    bool isEditing() const { return editing_; }

    // Typing, as the keyboard would: each asks the delegate, then edits at the selection and sends
    // editing-changed. Both answer whether the change was made.
    bool insertText(const std::string& text);
    bool deleteBackward();
    // The return key: asks textFieldShouldReturn, then sends editing-did-end-on-exit.
    bool pressReturn();

    bool canBecomeFirstResponder() const override { return isEnabled() && !isHidden(); }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    std::shared_ptr<View> inputView() const override { return customInputView; }
    std::shared_ptr<View> inputAccessoryView() const override { return customInputAccessoryView; }

    Size sizeThatFits(Size size) const override;
    // The border, then the text (or the placeholder in grey) centred vertically.
    void drawRect(const Rect& rect) override;
    std::string className() const override { return "UITextField"; }
    // What is shown: bullets for secure entry, else the text (empty when only the placeholder shows).
    std::string displayedText() const override;

protected:
    void didResignFirstResponder() override;

private:
    bool replace(ns::Range range, const std::string& text, bool ask);
    std::string text_;
    ns::Range selected_;
    std::optional<ns::Range> marked_;
    bool editing_ = false;
};

}  // namespace ui
