/*
 * Implements the index-based alert. Buttons are titles in a list whose position is their index,
 * with the cancel button added first when there is one. show places the alert in a new alert-level
 * window and in a process-wide list, and dismissal later tears both down. tapButton tells the
 * delegate of the click before dismissing. Delegate calls are split between immediate steps and
 * scheduled ones, and the scheduled closures hold the alert weakly.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/foundation/Error.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// This list holds strong references, so an alert stays alive while it is on screen even if its
// creator drops it.
std::vector<std::shared_ptr<AlertView>>& shown() {
    static std::vector<std::shared_ptr<AlertView>> alerts;
    return alerts;
}
}  // namespace

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : View(Rect{0, 0, 270, 140}),
      title(std::move(title)),
      message(std::move(message)),
      delegate(std::move(delegate)) {
    // A cancel title, when given, takes index 0, and the other titles follow in order.
    if (cancelButtonTitle) cancelButtonIndex = addButtonWithTitle(*cancelButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
}

long AlertView::addButtonWithTitle(const std::string& t) {
    buttons_.push_back(t);
    return static_cast<long>(buttons_.size()) - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttons_[static_cast<std::size_t>(index)];
}

long AlertView::firstOtherButtonIndex() const {
    // With a cancel button at 0 and two others this answers 1; with only a cancel button it
    // answers -1.
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex) return i;
    return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    for (auto& f : fields_) f->removeFromSuperview();
    fields_.clear();
    // Default has no fields, login-and-password has two, and each other style has one. Calling
    // again replaces the fields rather than adding to them.
    int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        // Fields stack 30 points apart, starting at y 60.
        auto field = std::make_shared<TextField>(Rect{16, 60.0 + 30 * i, 238, 24});
        // The second field, which only the login style has, is always secure; a single field is
        // secure only in the secure-input style.
        field->secureTextEntry = style == AlertViewStyle::SecureTextInput || (i == 1);
        fields_.push_back(field);
        addSubview(field);
    }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(long index) const {
    if (index < 0 || index >= static_cast<long>(fields_.size()))
        throw ns::Exception(ns::RangeException, "textFieldIndex (" + std::to_string(index) +
                                                    ") is outside of the bounds of the array of text fields");
    return fields_[static_cast<std::size_t>(index)];
}

void AlertView::show() {
    if (visible_) return;
    // shared_from_this needs the alert to be owned by a shared_ptr before show is called.
    auto me = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate.lock()) d->willPresentAlertView(*this);
    window_ = std::make_shared<Window>(Screen::mainScreen().bounds());
    window_->windowLevel = WindowLevelAlert;
    Rect b = window_->bounds();
    setCenter({b.midX(), b.midY()});
    window_->addSubview(me);
    window_->setHidden(false);
    visible_ = true;
    // visible_ is set before the deferred call, and that call checks it, so an alert dismissed
    // before the next turn never reports didPresent.
    shown().push_back(me);
    std::weak_ptr<AlertView> weak = me;
    schedule::soon([weak] {
        if (auto alert = weak.lock(); alert && alert->visible_)
            if (auto d = alert->delegate.lock()) d->didPresentAlertView(*alert);
    });
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated) {
    if (!visible_) return;
    auto me = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate.lock()) d->alertView_willDismissWithButtonIndex(*this, index);
    // visible_ drops at once, so a second dismissal or tap is refused, though the view stays in
    // its window until the scheduled step runs.
    visible_ = false;
    std::weak_ptr<AlertView> weak = me;
    // An animated dismissal waits 0.25 seconds. The teardown and the didDismiss call both happen
    // in that later step.
    schedule::after(animated ? 0.25 : 0, [weak, index] {
        auto alert = weak.lock();
        if (!alert) return;
        // Editing ends before removal, so a field gives up first responder while it is still in
        // the window.
        alert->endEditing(true);
        alert->removeFromSuperview();
        if (alert->window_) alert->window_->setHidden(true);
        alert->window_.reset();
        // Leaving the shown list can drop the last other strong reference; the local pointer keeps
        // the alert alive until the delegate has been told.
        std::erase(shown(), alert);
        if (auto d = alert->delegate.lock()) d->alertView_didDismissWithButtonIndex(*alert, index);
    });
}

bool AlertView::tapButton(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    // keep holds the alert in case the delegate's click call releases the other references to it.
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->alertView_clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
    return true;
}

bool AlertView::tapButtonWithTitle(const std::string& t) {
    auto it = std::find(buttons_.begin(), buttons_.end(), t);
    // Only the first button with that title is considered.
    return it != buttons_.end() && tapButton(static_cast<long>(it - buttons_.begin()));
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlertViews() {
    return shown();
}

std::string AlertView::displayedText() const {
    std::string out = title.value_or("");
    // Title and message are joined by " / ", or only the non-empty one is shown.
    if (message && !message->empty()) out += (out.empty() ? "" : " / ") + *message;
    return out;
}

}  // namespace ui
