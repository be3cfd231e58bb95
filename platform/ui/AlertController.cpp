/*
 * Builds alerts from actions and text fields, lays them out in a centred box, and turns a tap on a
 * button into a single dismissal followed by that action's handler. Actions and fields are kept in
 * the order they were added, and loadView reads them to build one button per action. The emphasis
 * goes to the preferred action, else to the cancel action. Button targets hold the controller
 * weakly, and tapAction accepts only the first valid tap, so at most one handler runs.
 */
#include "platform/ui/AlertController.h"

#include "platform/foundation/Error.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ui {

std::shared_ptr<AlertAction> AlertAction::actionWithTitle(std::string title, AlertActionStyle style,
                                                          Handler handler) {
    // make_shared cannot reach the private constructor, so the pointer is built with new.
    return std::shared_ptr<AlertAction>(new AlertAction(std::move(title), style, std::move(handler)));
}

std::shared_ptr<AlertController> AlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                           std::optional<std::string> message,
                                                                           AlertControllerStyle style) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : message(std::move(message)), alertTitle_(std::move(title)), style_(style) {
    // Alerts lie over their presenter, which stays on screen.
    modalPresentationStyle = ModalPresentationStyle::Custom;
    // The controller's title mirrors the alert title only when one is given.
    if (alertTitle_) setTitle(*alertTitle_);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    // A null action is ignored rather than stored.
    if (!action) return;
    // Only cancel actions are checked, so any number of default or destructive actions may be
    // added.
    if (action->style() == AlertActionStyle::Cancel)
        for (const auto& a : actions_)
            if (a->style() == AlertActionStyle::Cancel)
                throw ns::Exception(
                    ns::InternalInconsistencyException,
                    "UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
    actions_.push_back(action);
}

void AlertController::addTextFieldWithConfigurationHandler(const std::function<void(TextField&)>& configure) {
    if (style_ != AlertControllerStyle::Alert)
        throw ns::Exception(
            ns::InvalidArgumentException,
            "Text fields can only be added to an alert controller of style UIAlertControllerStyleAlert");
    // Each field starts at 240 by 24 with a line border, and loadView later sets its frame inside
    // the box. The field is stored before the handler runs, so the handler already finds it in
    // textFields().
    auto field = std::make_shared<TextField>(Rect{0, 0, 240, 24});
    field->borderStyle = TextBorderStyle::Line;
    fields_.push_back(field);
    if (configure) configure(*field);
}

namespace {

// Action titles as the platform sets them: 17 points, a destructive one in red, the emphasised one
// (the preferred action, else the cancel action) in the bold face.
void styleActionButton(Button& button, const AlertAction& action, const AlertAction* emphasised) {
    button.titleLabel()->setFont(&action == emphasised ? Font::boldSystemFontOfSize(17)
                                                       : Font::systemFontOfSize(17));
    if (action.style() == AlertActionStyle::Destructive)
        button.setTitleColor(Color::systemRedColor(), ControlStateNormal);
}

}  // namespace

const AlertAction* AlertController::emphasisedAction() const {
    // An explicit preferredAction wins even when it is not in actions_. Otherwise the cancel
    // action is emphasised, and with neither, no title is bold.
    if (preferredAction) return preferredAction.get();
    for (const auto& a : actions_)
        if (a->style() == AlertActionStyle::Cancel) return a.get();
    return nullptr;
}

void AlertController::loadView() {
    // A box centred on the screen: title, message, fields, then one button per action.
    Rect screen = Screen::mainScreen().bounds();
    auto root = std::make_shared<View>(screen);
    root->setBackgroundColor(Color::colorWithWhite(0, 0.4));
    auto box = std::make_shared<View>(Rect{0, 0, 270, 0});
    box->setBackgroundColor(Color::whiteColor());
    box->layer().cornerRadius = 13;
    // y runs down the box: a 20-point top margin, each label its height plus 4, each field 8 + 24,
    // a 12-point gap, then 44 per button. For example, a 21-point title and one button give 20 +
    // 25 + 12 + 44 = 101, and the final y becomes the box height.
    Float y = 20;
    auto addLabel = [&](const std::string& text, const Font& font) {
        auto label = std::make_shared<Label>(Rect{16, y, 238, 0});
        label->setFont(font);
        label->setNumberOfLines(0);
        label->textAlignment = TextAlignment::Center;
        label->setText(text);
        // The width is fixed at 238, which is 270 less 16 on each side. A height of 0 lets the
        // label measure as many lines as the text needs.
        Size s = label->sizeThatFits({238, 0});
        label->setFrame(Rect{16, y, 238, s.height});
        box->addSubview(label);
        y += s.height + 4;
    };
    if (alertTitle_ && !alertTitle_->empty()) addLabel(*alertTitle_, Font::boldSystemFontOfSize(17));
    if (message && !message->empty()) addLabel(*message, Font::systemFontOfSize(13));
    for (const auto& field : fields_) {
        y += 8;
        field->setFrame(Rect{16, y, 238, 24});
        box->addSubview(field);
        y += 24;
    }
    y += 12;
    // Targets capture a weak pointer so that buttons inside the controller's own view do not keep
    // the controller alive.
    std::weak_ptr<AlertController> weak = self<AlertController>();
    const AlertAction* emphasised = emphasisedAction();
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        auto button = Button::buttonWithType(ButtonType::System);
        button->setFrame(Rect{0, y, 270, 44});
        button->setTitle(actions_[i]->title(), ControlStateNormal);
        styleActionButton(*button, *actions_[i], emphasised);
        // The enabled state is copied once, at load. tapAction checks the action's own flag again
        // when the tap arrives.
        button->setEnabled(actions_[i]->enabled);
        button->addTarget(
            [weak, i](Control&) {
                // i is the action's position at load. A tap that arrives after the controller is
                // gone does nothing.
                if (auto alert = weak.lock()) alert->tapAction(i);
            },
            ControlEventTouchUpInside);
        box->addSubview(button);
        y += 44;
    }
    // Centres the box on the screen: on a 375 by 667 screen with y = 101, the origin is (52.5,
    // 283).
    box->setFrame(Rect{(screen.width() - 270) / 2, (screen.height() - y) / 2, 270, y});
    root->addSubview(box);
    setView(root);
}

bool AlertController::tapAction(std::size_t index) {
    // answered_ makes the first accepted tap the only one. Later taps, disabled actions and
    // indexes out of range answer false and have no effect.
    if (index >= actions_.size() || !actions_[index]->enabled || answered_) return false;
    answered_ = true;
    auto action = actions_[index];
    // The closure holds the action and the controller strongly, so both outlive the dismissal
    // until the handler has run.
    auto me = self<AlertController>();
    auto run = [action, me] {
        if (action->handler()) action->handler()(*action);
    };
    // A presented alert runs the handler in the dismissal's completion; an alert that was never
    // presented runs it at once.
    if (presentingViewController())
        dismissViewControllerAnimated(true, run);
    else
        run();
    return true;
}

bool AlertController::tapActionWithTitle(const std::string& title) {
    // The first action with exactly that title is taken. If it is disabled the answer is false,
    // and later actions with the same title are not tried.
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->title() == title) return tapAction(i);
    return false;
}

}  // namespace ui
