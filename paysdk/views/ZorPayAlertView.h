// ZorPayAlertView: an alert with a cancel button and further buttons, shown with the alert
// controller where the system has one (8.0 and later) and with the older alert view otherwise; it is
// dismissed as cancelled when the application resigns active. The owner keeps it alive while shown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"

class ZorPayAlertView;

class ZorPayAlertViewDelegate {
public:
    virtual ~ZorPayAlertViewDelegate() = default;
    virtual void alertView_clickedButtonAtIndex(ZorPayAlertView& alertView, long buttonIndex) = 0;
};

class ZorPayAlertView : public ui::AlertViewDelegate, public std::enable_shared_from_this<ZorPayAlertView> {
public:
    enum ActionStyle { ActionStyleDefault = 0, ActionStyleCancel = 1 };

    static std::shared_ptr<ZorPayAlertView> init();
    // Buttons: the cancel title (when given) first, then the others in order.
    static std::shared_ptr<ZorPayAlertView> initWithTitle(const std::optional<std::string>& title,
                                                          const std::optional<std::string>& message,
                                                          std::weak_ptr<ZorPayAlertViewDelegate> delegate,
                                                          const std::optional<std::string>& cancelButtonTitle,
                                                          const std::vector<std::string>& otherButtonTitles);
    ~ZorPayAlertView() override;

    // The new button's index with the alert controller; -1 for no title, for the older alert view,
    // or when the system has no alert actions.
    long actionWithTitle(const std::optional<std::string>& title, ActionStyle style);
    void show();
    // Tells the delegate the index and takes the alert down.
    void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
    // A tap: tells the delegate (later, on the main queue).
    void alertView_clickedButtonAtIndex(ZorPayAlertView& alertView, long buttonIndex);
    void applicationEnterBackground(const ns::Notification& notification);
    long cancelButtonIndex() const;

    std::weak_ptr<ZorPayAlertViewDelegate> delegate;
    const std::shared_ptr<ui::AlertController>& alertContrller() const { return alertContrller_; }
    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }

    // The older alert view's delegate calls.
    void alertView_clickedButtonAtIndex(ui::AlertView& alertView, long buttonIndex) override;

    ZorPayAlertView() = default;  // use init

private:
    void internal_init();
    void tellDelegate(long buttonIndex);
    void stopObserving();
    static bool systemHasAlertController();

    long totalIndex_ = 0;
    long cancelButtonIndex_ = -1;
    std::shared_ptr<ui::AlertView> alertView_;
    std::shared_ptr<ui::AlertController> alertContrller_;
    std::shared_ptr<ui::ViewController> bottomContrller_;
};
