/*
 * Wraps either a system alert controller (system 8.0 and later) or the older alert view behind one
 * button-index scheme, and reports the chosen index to a weak delegate on the main queue.
 * Instances come from init, which registers for the resign-active notification only once the
 * shared pointer exists. A tap, an explicit dismissal and resigning active all pass through
 * tellDelegate and then stop observing, so a later resign-active does not report again. With the
 * controller, indexes are counted here; with the alert view, the view's own indexes are passed
 * through.
 */
#include "paysdk/views/ZorPayAlertView.h"

#include "paysdk/support/MMPTools.h"
#include "paysdk/views/ZorPayAutoRotateView.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"

std::shared_ptr<ZorPayAlertView> ZorPayAlertView::init() {
    auto alert = std::make_shared<ZorPayAlertView>();
    // Called here rather than in the constructor because weak_from_this is empty until make_shared
    // has finished, and the observer needs it.
    alert->internal_init();
    return alert;
}

std::shared_ptr<ZorPayAlertView> ZorPayAlertView::initWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    std::weak_ptr<ZorPayAlertViewDelegate> delegate, const std::optional<std::string>& cancelButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    auto alert = init();
    alert->delegate = std::move(delegate);
    if (systemHasAlertController()) {
        alert->alertContrller_ =
            ui::AlertController::alertControllerWithTitle(title, message, ui::AlertControllerStyle::Alert);
        // The cancel action is added before the others, so it takes index 0. With cancel "Cancel"
        // and others {"OK", "More"}, OK gets 1 and More gets 2. With no cancel title, OK gets 0
        // and cancelButtonIndex_ stays -1.
        if (cancelButtonTitle) alert->actionWithTitle(cancelButtonTitle, ActionStyleCancel);
    } else {
        // The older alert view receives the cancel title directly and the alert itself as its
        // delegate; the other titles are added afterwards through actionWithTitle.
        alert->alertView_ = std::make_shared<ui::AlertView>(
            title, message, std::static_pointer_cast<ui::AlertViewDelegate>(alert), cancelButtonTitle,
            std::vector<std::string>{});
    }
    for (const auto& other : otherButtonTitles) alert->actionWithTitle(other, ActionStyleDefault);
    return alert;
}

ZorPayAlertView::~ZorPayAlertView() {
    // Removes the observer that internal_init registered, keyed by this pointer.
    stopObserving();
    if (alertContrller_) {
        alertContrller_->dismissViewControllerAnimated(false);
        if (bottomContrller_ && bottomContrller_->view()->superview())
            bottomContrller_->view()->removeFromSuperview();
    } else if (alertView_) {
        // Clearing the view's delegate first stops it from calling back into an alert being
        // destroyed. Unlike dismissWithClickedButtonIndex, the delegate is not told.
        alertView_->delegate.reset();
        alertView_->dismissWithClickedButtonIndex(alertView_->cancelButtonIndex, false);
    }
}

// The alert controller and its actions arrived with system version 8.0.
bool ZorPayAlertView::systemHasAlertController() {
    return ZorPaySystemVersion() >= 8.0;
}

void ZorPayAlertView::internal_init() {
    std::weak_ptr<ZorPayAlertView> weak = weak_from_this();
    ns::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const ns::Notification& n) {
            // The weak capture keeps the notification centre from holding the alert alive; once
            // the alert is gone, the notification is ignored.
            if (auto self = weak.lock()) self->applicationEnterBackground(n);
        },
        ui::ApplicationWillResignActiveNotification);
}

void ZorPayAlertView::stopObserving() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

long ZorPayAlertView::actionWithTitle(const std::optional<std::string>& title, ActionStyle style) {
    if (!title) return -1;
    if (alertContrller_) {
        if (!systemHasAlertController()) return -1;
        // Indexes follow the order in which actions were added, counted by totalIndex_, and each
        // action's handler captures its own index.
        const long index = totalIndex_;
        std::weak_ptr<ZorPayAlertView> weak = weak_from_this();
        auto action = ui::AlertAction::actionWithTitle(
            *title, style == ActionStyleCancel ? ui::AlertActionStyle::Cancel : ui::AlertActionStyle::Default,
            [weak, index](ui::AlertAction&) {
                if (auto self = weak.lock()) self->alertView_clickedButtonAtIndex(*self, index);
            });
        if (style == ActionStyleCancel) cancelButtonIndex_ = index;
        alertContrller_->addAction(action);
        ++totalIndex_;
        return index;
    }
    // The older view numbers its buttons itself, so no index is known here and -1 is returned.
    if (alertView_) alertView_->addButtonWithTitle(*title);
    return -1;
}

void ZorPayAlertView::show() {
    if (alertContrller_) {
        // A clear view controller is made once and attached to the key window, so there is a
        // controller to present the alert from; later calls reuse it.
        if (!bottomContrller_) {
            bottomContrller_ = std::make_shared<ui::ViewController>();
            bottomContrller_->view()->setBackgroundColor(ui::Color::clearColor());
        }
        if (!bottomContrller_->view()->superview())
            if (auto window = MMPTools::keyWindow()) window->addSubview(bottomContrller_->view());
        bottomContrller_->presentViewController(alertContrller_, true);
    } else if (alertView_) {
        alertView_->show();
    }
}

void ZorPayAlertView::tellDelegate(long buttonIndex) {
    if (delegate.expired()) return;
    // The queued call holds the alert until it has run.
    dispatch::Queue::main()->async([self = shared_from_this(), buttonIndex] {
        if (auto d = self->delegate.lock()) d->alertView_clickedButtonAtIndex(*self, buttonIndex);
    });
}

void ZorPayAlertView::alertView_clickedButtonAtIndex(ZorPayAlertView&, long buttonIndex) {
    tellDelegate(buttonIndex);
    // Stops observing, so a later resign-active cannot dismiss the alert and report a cancel after
    // the tap was already reported.
    stopObserving();
}

void ZorPayAlertView::alertView_clickedButtonAtIndex(ui::AlertView&, long buttonIndex) {
    // Routes the older view's taps through the same path, so both kinds of alert report alike.
    alertView_clickedButtonAtIndex(*this, buttonIndex);
}

void ZorPayAlertView::dismissWithClickedButtonIndex(long buttonIndex, bool animated) {
    tellDelegate(buttonIndex);
    stopObserving();
    if (alertContrller_) {
        // The controller is always dismissed without animation; animated reaches only the older
        // alert view.
        alertContrller_->dismissViewControllerAnimated(false);
        if (bottomContrller_ && bottomContrller_->view()->superview())
            bottomContrller_->view()->removeFromSuperview();
        // Dropping both members leaves cancelButtonIndex at -1 and makes show do nothing
        // afterwards.
        bottomContrller_.reset();
        alertContrller_.reset();
    } else if (alertView_) {
        alertView_->delegate.reset();
        alertView_->dismissWithClickedButtonIndex(buttonIndex, animated);
        alertView_.reset();
    }
}

void ZorPayAlertView::applicationEnterBackground(const ns::Notification&) {
    std::weak_ptr<ZorPayAlertView> weak = weak_from_this();
    // Dismissal is deferred to the main queue, and the weak capture means an alert already
    // released by then is skipped. With no cancel button, the delegate receives -1.
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->dismissWithClickedButtonIndex(self->cancelButtonIndex(), false);
    });
}

long ZorPayAlertView::cancelButtonIndex() const {
    // With the controller, this is the index recorded when the cancel action was added; otherwise
    // it is the older view's own cancel index.
    if (alertContrller_) return cancelButtonIndex_;
    if (alertView_) return alertView_->cancelButtonIndex;
    return -1;
}
