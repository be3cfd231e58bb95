// PayScreens: the payment side of the device for kxgame: the payment provider's wallet application
// (which pays, or with --pay-cancel cancels), or with --wallet none no wallet and the provider's
// gateway sending the payment to its H5 cashier pages (their stand-ins, or external servers); and
// plays the channel's cashier as a player would: waits for it, picks the wallet, pays (in the web
// cashier when the gateway opens it, tapping its pay button, or leaving it unpaid with --pay-cancel),
// turning on the subsidy when the cashier offers it and picking a coupon in the coupon chooser, and
// leaves the result notice back to the game. Prints each step.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QVPayVC;
namespace ui {
class WebView;
}
namespace testkit {
class H5CashierPages;
class PayGatewayServer;
class WalletApp;
}  // namespace testkit

class PayScreens {
public:
    // Installs the wallet application for the rest of the process (one at a time), or without one
    // tells the gateway's stand-in to send the payment to the H5 cashier pages. `gateway` is null
    // when the gateway is an external server, which is taken at its word. With the cashier pages'
    // stand-ins, the gateway's answer and the web cashier's page are held back a moment, so that their
    // pictures show the payment SDK's loading badge and the cashier loading.
    PayScreens(bool playerCancels, bool walletInstalled, testkit::PayGatewayServer* gateway,
               testkit::H5CashierPages* cashierPages = nullptr);
    ~PayScreens();
    PayScreens(const PayScreens&) = delete;
    PayScreens& operator=(const PayScreens&) = delete;

    // Tells the gateway to send the next payment to its H5 cashier page, which shows the order's
    // subject and amount (yuan), and where the player pays (or with `playerCancels` leaves without
    // paying) when tapping its button.
    static void sendToWebCashier(testkit::PayGatewayServer& gateway, bool playerCancels,
                                 const std::string& subject = "", const std::string& amount = "");

    // The one installed, if any.
    static PayScreens* current();
    bool playerCancels() const { return cancel_; }
    bool walletInstalled() const { return wallet_ != nullptr; }

    // Plays the cashier once it opens; false, with the reason in why(), when it did not get through.
    // When `endedWithout` holds before the cashier opens (the payment ended elsewhere), nothing is
    // played: `opened` tells.
    bool play(std::ostream& out, const std::function<bool()>& endedWithout, double seconds, bool& opened);
    const std::string& why() const { return why_; }

    // Whether an order can be made to fail on purpose: the wallet application's stand-in refuses it,
    // or without a wallet the cashier pages' stand-in cannot be reached.
    bool canFailFirst() const;
    // Plays the cashier once it opens for an order that fails so: picks the wallet, pays, and leaves
    // the cashier's failure notice back to the game. False, with the reason in why(), when it did not
    // get through.
    bool playFailing(std::ostream& out, const std::function<bool()>& endedWithout, double seconds);
    // The web cashier page's failed load made on purpose, as the run's watch names it ("" when none).
    const std::string& failedOnPurpose() const { return failedOnPurpose_; }
    // The web cashier page's failed load, as the view reported it: its server, request and cause
    // ("" when none failed).
    const std::string& pageFailure() const { return pageFailure_; }

private:
    bool fail(std::ostream& out, const std::string& reason);
    // The cashier once it is on screen with its pay ways (null when `endedWithout` held first or it
    // did not open in time).
    std::shared_ptr<QVPayVC> awaitCashier(std::ostream& out, const std::function<bool()>& endedWithout,
                                          double seconds);
    bool chooseWallet(std::ostream& out, QVPayVC& screen);
    // Pictures the result notice and leaves it back to the game; the cashier closes.
    bool leaveNotice(std::ostream& out, const std::string& picture, double seconds);
    // Turns the subsidy on when the cashier offers it for the chosen way, and picks the first usable
    // coupon in the coupon chooser (or leaves it when none is usable).
    bool takeSubsidyAndCoupon(std::ostream& out, QVPayVC& screen, double seconds);
    // Waits out what remains of the 2 s after the SDK took the last order.
    void awaitOrderGap();
    // Waits until the web cashier on screen has loaded its page, or `endedFirst` holds; true when loaded.
    bool awaitCashierPage(const std::function<bool()>& endedFirst, double seconds);
    // Pays (or leaves without paying) in the web cashier the gateway opened.
    bool playWebCashier(std::ostream& out, double seconds);
    // With the stand-ins and no wallet, after the game's payment: two short orders paid straight
    // through the payment SDK, for its screens the channel's order never reaches. A Hong Kong order
    // goes to the web cashier with its navigation bar, where the player goes back and so leaves it
    // unpaid; the gateway answers the next with its confirmation alert, which ends that order at once
    // and which the player cancels. False, with the reason, when either ended otherwise.
    bool playOtherPaySDKScreens(std::ostream& out, double seconds);
    // Prints the errors of the payment's track record once the gateway's log took it.
    void showTrackRecord(std::ostream& out) const;
    static constexpr double kTrackRecordSeconds = 10;
    static constexpr double kLeaveSeconds = 10;    // for the cashier to close after a failed payment
    static constexpr double kCouponsSeconds = 10;  // for the chooser's list, which may stay empty
    static constexpr double kBadgeSeconds = 5;  // for the loading badge, which other exchanges may not show
    // The payment SDK refuses an order within 2 s of the one it took before.
    static constexpr double kOrderGapSeconds = 2.1;

    // Puts a PageWatch between each web cashier's view on screen and its delegate (once a turn).
    class PageWatch;
    void watchCashierPage();
    // The server of the page the web view shows, as a reason names it, and its request.
    static std::string pageServer(ui::WebView& web);
    static std::string pageRequest(ui::WebView& web);

    bool cancel_;
    std::unique_ptr<testkit::WalletApp> wallet_;
    testkit::PayGatewayServer* gateway_ = nullptr;  // the stand-in, with no wallet
    testkit::H5CashierPages* pages_ = nullptr;
    std::string why_;
    std::string pageFailure_;
    std::string failedOnPurpose_;
    std::optional<double> orderTakenBy_;               // a moment by which the SDK had taken the last order
    std::vector<std::shared_ptr<PageWatch>> watches_;  // the views hold their delegates weakly
};
