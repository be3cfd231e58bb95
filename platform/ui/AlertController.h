// ui::AlertController and ui::AlertAction: an alert or action sheet with a title, a message,
// styled actions and text fields, presented over a controller. A tapped action dismisses the alert
// and its handler runs once the dismissal has finished, as the platform does. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {

class TextField;

enum class AlertControllerStyle { ActionSheet = 0, Alert };
enum class AlertActionStyle { Default = 0, Cancel, Destructive };

class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> actionWithTitle(std::string title, AlertActionStyle style,
                                                        Handler handler = {});

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool enabled = true;
    const Handler& handler() const { return handler_; }

private:
    AlertAction(std::string title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
};

class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                     std::optional<std::string> message,
                                                                     AlertControllerStyle style);
    AlertController(std::optional<std::string> title, std::optional<std::string> message,
                    AlertControllerStyle style);

    std::optional<std::string> alertTitle() const { return alertTitle_; }
    std::optional<std::string> message;
    AlertControllerStyle preferredStyle() const { return style_; }

    // A second cancel action raises ns::InternalInconsistencyException, as the platform.
    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction;
    // Text fields exist on alerts only: an action sheet raises ns::InvalidArgumentException.
    void addTextFieldWithConfigurationHandler(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return fields_; }

    // A tap on an enabled action (by index or title): dismisses, then runs the handler. Answers
    // whether there was such an enabled action.
    bool tapAction(std::size_t index);
    bool tapActionWithTitle(const std::string& title);

    void loadView() override;
    std::string className() const override { return "UIAlertController"; }

private:
    // The action whose title shows in the bold face.
    const AlertAction* emphasisedAction() const;

    std::optional<std::string> alertTitle_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> fields_;
    bool answered_ = false;
};

}  // namespace ui
