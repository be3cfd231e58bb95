// ui::AlertView: the older alert: title, message, cancel and other buttons by index, text-input
// styles, and a delegate told of the click and the dismissal. A shown alert lies in its own
// window at alert level. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class AlertView;
class TextField;
class Window;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertView_clickedButtonAtIndex(AlertView&, long) {}
    virtual void alertViewCancel(AlertView&) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void alertView_willDismissWithButtonIndex(AlertView&, long) {}
    virtual void alertView_didDismissWithButtonIndex(AlertView&, long) {}
    virtual bool alertViewShouldEnableFirstOtherButton(AlertView&) { return true; }
};

enum class AlertViewStyle { Default = 0, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView : public View {
public:
    AlertView(std::optional<std::string> title, std::optional<std::string> message,
              std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles);

    std::optional<std::string> title;
    std::optional<std::string> message;
    std::weak_ptr<AlertViewDelegate> delegate;

    long addButtonWithTitle(const std::string& title);
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    long cancelButtonIndex = -1;
    long firstOtherButtonIndex() const;

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // Raises ns::RangeException for an index the style does not have, as the platform.
    std::shared_ptr<TextField> textFieldAtIndex(long index) const;

    void show();
    bool isVisible() const { return visible_; }
    // Dismisses as if that button were chosen, without the click call.
    void dismissWithClickedButtonIndex(long index, bool animated);
    // A tap on a button: the click call, then the dismissal calls.
    bool tapButton(long index);
    bool tapButtonWithTitle(const std::string& title);

    // Alert views on screen now, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlertViews();

    std::string className() const override { return "UIAlertView"; }
    std::string displayedText() const override;

private:
    std::vector<std::string> buttons_;
    std::vector<std::shared_ptr<TextField>> fields_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::shared_ptr<Window> window_;
    bool visible_ = false;
};

}  // namespace ui
