// The cashier's payments: the routes of the pay button, their outcomes, the result notice and the
// WeChat result poll.
#include "channel/core/ShareVale.h"
#include "channel/net/NSObject_QVPayAPI.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVApiSupport.h"
#include "channel/screens/pay/QVPayPlug.h"
#include "channel/screens/pay/QVPayPrices.h"
#include "channel/screens/pay/QVPayVC.h"
#include "channel/screens/pay/QVWebPayVC.h"
#include "channel/util/CXRWindowManager.h"
#include "channel/util/NSString_URLEncode.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// The paid text is set by the poll and by payWithFree, and leaveNotice passes it on to the caller.
constexpr const char* kPaidStatus = "支付成功";
// Preset on the notice when the web page returns, so the outcome stays failed unless the poll
// finds the payment.
constexpr const char* kFailedStatus = "支付失败";

// The order fields every pay request carries, in their order.
struct OrderFields {
    // Filled from the current order at each request, so every route sends the same role, server,
    // product and extension values.
    ns::Value roleId, serverId, productName, productDesc, cpExtend;
};
OrderFields orderFields() {
    const QVPayOrder& o = QVPayVC::order();
    return {o.roleid, o.ServiceID, o.productName, o.productDesc, o.cpExtend};
}

// Returns a nil Value when no coupon is held.
ns::Value cidValue() {
    const auto& cid = QVPayVC::order().cid;
    return cid ? ns::Value(*cid) : ns::Value();
}

}  // namespace

void QVPayVC::doPay() {
    // payStyle is set by setPayViewWithPayStyle from the row's "z". The two wallet styles share
    // one route, as do the two WeChat styles; each pair differs only in endpoint.
    switch (payStyle) {
        case QVPayPrices::kZorare:
            goToZorareAppPayWithUrl(QVApi(QVApiZorareAppPay));
            break;
        case QVPayPrices::kZorareOther:
            goToZorareAppPayWithUrl(QVApi(QVApiZorareAppOtherPay));
            break;
        case QVPayPrices::kWx:
            goToGFWxPayWithUrl(QVApi(QVApiWxH5Pay));
            break;
        case QVPayPrices::kWxOther:
            goToGFWxPayWithUrl(QVApi(QVApiWxH5OtherPay));
            break;
        case QVPayPrices::kPtb:
            goToPtbPay();
            break;
        case QVPayPrices::kDjq:
            goToDjqPay();
            break;
        case QVPayPrices::kXin:
            goToXinPay();
            break;
        default:
            break;  // shown but inert
    }
}

void QVPayVC::goToZorareAppPayWithUrl(const std::string& path) {
    // The button stays disabled until a refusal re-enables it; on success it stays off while the
    // plug runs.
    if (auto button = payBtn.lock()) button->setEnabled(false);
    const QVPayOrder& o = order();
    const OrderFields f = orderFields();
    std::weak_ptr<QVPayVC> weak = weakSelf();
    // Sends the full and discounted amounts, the coupon, "1" or "0" for the subsidy, a fresh order
    // number and the factor as "%.2f", e.g. 0.85 becomes "0.85".
    NSObject_QVPayAPI::doZorareAppPayWithMoney(
        o.zorAreMoney, o.realMoney, cidValue(), billionOn() ? "1" : "0", NSString_URLEncode::getOrderNumber(),
        ns::format("%.2f", finalDiscount), f.roleId, f.serverId, f.productName, f.productDesc, f.cpExtend,
        path,
        [weak](const ZorareInfo& info) {
            // The plug is shared. Its wallet info and way 0 are set before doPay, whose completion
            // returns the status and error shown on the notice.
            auto& plug = QVPayPlug::sharedInstance();
            plug.zorareInfo = info;
            plug.payWay = 0;
            plug.doPay(
                [weak](unsigned long, const std::string& status, const std::optional<ns::Error>& error) {
                    auto self = weak.lock();
                    if (!self) return;
                    auto notice = self->noticeView();
                    if (auto label = notice->statusL.lock()) label->setText(status);
                    notice->payStatus = status;
                    notice->payError = error;
                    // The notice carries the plug's status and error to leaveNotice, which chooses
                    // between success and faild.
                    self->showNotice();
                });
        },
        [weak](const ns::Value& message) {
            if (auto self = weak.lock()) self->orderStartRefused(message);
        });
}

// Opens the server's pay URL in a pushed web page. When that page calls back, the cashier pops it,
// shows a pending notice and starts polling for the result.
void QVPayVC::goToGFWxPayWithUrl(const std::string& path) {
    if (auto button = payBtn.lock()) button->setEnabled(false);
    const QVPayOrder& o = order();
    const OrderFields f = orderFields();
    std::weak_ptr<QVPayVC> weak = weakSelf();
    NSObject_QVPayAPI::doWxPayWithMoney(
        o.zorAreMoney, o.realMoney, cidValue(), billionOn() ? "1" : "0", NSString_URLEncode::getOrderNumber(),
        ns::format("%.2f", finalDiscount), f.roleId, f.serverId, f.productName, f.productDesc, f.cpExtend,
        path,
        [weak](const NotifyServer& model) {
            auto self = weak.lock();
            if (!self) return;
            auto page = std::make_shared<QVWebPayVC>();
            page->url = model.url.stringValue();
            page->isGFWXH5 = true;
            page->setTitle("微信支付");
            page->webViewCallBack = [weak](QVWebPayVC&) {
                auto self = weak.lock();
                if (!self) return;
                if (auto button = self->payBtn.lock()) button->setEnabled(true);
                if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
                auto notice = self->noticeView();
                // This failure error with code 1 stays unless the poll confirms payment and clears
                // it.
                notice->payError = ns::Error(kFailedStatus, 1);
                notice->payStatus = kFailedStatus;
                if (auto label = notice->statusL.lock()) label->setText("支付中...");
                self->showNotice();
                // Polling starts only after the web page is left.
                self->loadTimer();
            };
            if (auto nav = self->navigationController()) nav->pushViewController(page, true);
        },
        [weak](const ns::Value& message) {
            if (auto self = weak.lock()) self->orderStartRefused(message);
        });
}

void QVPayVC::orderStartRefused(const ns::Value& message) {
    // The button is re-enabled in both outcomes.
    if (auto button = payBtn.lock()) button->setEnabled(true);
    if (message.stringValue() == "11") {  // the coupon paid the whole order
        payWithFree();
        return;
    }
    CXRMessage::showMessage(message.isNil() ? std::nullopt : std::optional(message.stringValue()), view());
    const QVPayOrder& o = order();
    // Any other refusal reports code "3" with the full amount, and the cashier stays open.
    if (o.faild) o.faild("无法通知服务器", ns::Value("3"), o.zorAreMoney);
}

void QVPayVC::goToPtbPay() {
    if (auto button = payBtn.lock()) button->setEnabled(false);
    const QVPayOrder& o = order();
    const OrderFields f = orderFields();
    std::weak_ptr<QVPayVC> weak = weakSelf();
    // Both amounts are rounded up to whole coins by QVPayPrices and sent as integers, with the
    // same order fields but no path.
    NSObject_QVPayAPI::doPtbPayWithMoney(
        ns::format("%d", QVPayPrices::coinsRoundedUp(o.zorAreMoney)),
        ns::format("%d", QVPayPrices::coinsRoundedUp(o.realMoney)), cidValue(), billionOn() ? "1" : "0",
        NSString_URLEncode::getOrderNumber(), ns::format("%.2f", finalDiscount), f.roleId, f.serverId,
        f.productName, f.productDesc, f.cpExtend,
        [weak](const PtbPay& model) {
            if (auto self = weak.lock()) self->balancePaid(model.mesage);
        },
        [weak](const ns::Value& message, const ns::Value& code) {
            if (auto self = weak.lock()) self->balanceRefused(message, code);
        });
}

void QVPayVC::goToDjqPay() {
    // Vouchers and star coins differ only in the API function passed.
    payFromDiscountBalance(NSObject_QVPayAPI::doDjqPayWithMoney);
}

void QVPayVC::goToXinPay() {
    payFromDiscountBalance(NSObject_QVPayAPI::doStarsPayWithMoney);
}

void QVPayVC::payFromDiscountBalance(DiscountBalancePay pay) {
    if (auto button = payBtn.lock()) button->setEnabled(false);
    const QVPayOrder& o = order();
    const OrderFields f = orderFields();
    std::weak_ptr<QVPayVC> weak = weakSelf();
    // The real amount is rounded up to whole yuan, the full amount goes unchanged, and no order
    // number is sent.
    pay(
        o.zorAreMoney, QVPayPrices::yuanRoundedUp(o.realMoney), cidValue(), billionOn() ? "1" : "0",
        ns::format("%.2f", finalDiscount), f.roleId, f.serverId, f.productName, f.productDesc, f.cpExtend,
        [weak](const DiscountPayWay& model) {
            if (auto self = weak.lock()) self->balancePaid(model.mesage);
        },
        [weak](const ns::Value& message, const ns::Value& code) {
            if (auto self = weak.lock()) self->balanceRefused(message, code);
        });
}

void QVPayVC::balancePaid(const ns::Value& message) {
    const QVPayOrder& o = order();
    // Reports the server's message, or an empty text, with the full amount, then closes the
    // cashier.
    if (o.success) o.success(message.isNil() ? std::string() : message.stringValue(), o.zorAreMoney);
    popAction();
}

void QVPayVC::balanceRefused(const ns::Value& message, const ns::Value& code) {
    const std::optional<std::string> text =
        message.isNil() ? std::nullopt : std::optional(message.stringValue());
    CXRMessage::showMessage(text, view());
    if (auto button = payBtn.lock()) button->setEnabled(true);
    const QVPayOrder& o = order();
    // The server's own code goes to faild, and the button is re-enabled so the player can try
    // another way.
    if (o.faild) o.faild(text.value_or(""), code, o.zorAreMoney);
}

void QVPayVC::loadTimer() {
    // Cancels any earlier poll so that only one timer runs.
    pause();
    countdown_ = kPollCountdown;
    timer = dispatch::TimerSource::create(dispatch::Queue::main());
    // The first fire comes at once, then one every 2 seconds. With the countdown at 30, the fires
    // at counts 30 down to 0 send 31 requests, and the next fire, at -1, stops the timer about 62
    // seconds in.
    timer->setTimer(0, kPollInterval, 0);
    std::weak_ptr<QVPayVC> weak = weakSelf();
    timer->setEventHandler([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->countdown_ < 0) {
            self->pause();
            return;
        }
        ns::Dictionary params{{"z", QVApiSupport::value(ShareVale::sharedInstance()->userName())}};
        NetWorkManager::sharedInstance()->PostCouponURL(
            QVApi(QVApiPayPoll), ns::Value(std::move(params)),
            [weak](const ns::Value& reply) {
                auto self = weak.lock();
                // Only "z" equal to 1 counts as paid; other replies leave the notice pending, and
                // polling goes on.
                if (!self || reply["z"].intValue() != 1) return;
                auto notice = self->noticeView();
                // Clears the failure preset by the web route, so leaveNotice reports success.
                notice->payError.reset();
                notice->payStatus = kPaidStatus;
                if (auto label = notice->statusL.lock()) label->setText(kPaidStatus);
                self->pause();
            },
            [](const std::optional<ns::Error>& error) {
                // A failed poll is only logged, with code 0 when no error came, and the countdown
                // still runs.
                ns::Log(ns::format("error = %ld", error ? error->code : 0L));
            });
        // Decremented after each request is sent, whatever its reply turns out to be.
        --self->countdown_;
    });
    timer->resume();
}

void QVPayVC::pause() {
    // Repeat calls do nothing once the timer is gone.
    if (!timer) return;
    timer->cancel();
    timer = nullptr;
}

std::shared_ptr<ui::View> QVPayVC::coverView() {
    if (!coverView_) {
        // Built once with the view's frame at first use, as a 20% black cover.
        coverView_ = std::make_shared<ui::View>(view()->frame());
        coverView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));
    }
    return coverView_;
}

std::shared_ptr<QVPayNoticeView> QVPayVC::noticeView() {
    // Built once and centered on the view's bounds at that moment. Both buttons end in leaveNotice
    // and differ only in whether the rebate target is opened.
    if (!noticeView_) {
        noticeView_ = QVPayNoticeView::viewFromXib();
        const ui::Rect bounds = view()->bounds();
        noticeView_->setCenter({bounds.size.width / 2, bounds.size.height / 2});
        std::weak_ptr<QVPayVC> weak = weakSelf();
        noticeView_->goToGameBlock = [weak](const std::optional<ns::Error>& error,
                                            const std::string& status) {
            if (auto self = weak.lock()) self->leaveNotice(error, status, false);
        };
        noticeView_->goToApplyBlock = [weak](const std::optional<ns::Error>& error,
                                             const std::string& status) {
            if (auto self = weak.lock()) self->leaveNotice(error, status, true);
        };
    }
    return noticeView_;
}

void QVPayVC::showNotice() {
    auto cover = coverView();
    cover->addSubview(noticeView());
    // Cover and notice go on the top window, outside the cashier's view, so leaveNotice must
    // remove the cover itself; with no window, nothing is shown.
    if (auto window = CXRWindowManager::topWindow()) window->addSubview(cover);
}

void QVPayVC::payWithFree() {
    // A refusal with message "11" ends here: the notice shows paid with no error, so leaveNotice
    // reports success.
    auto notice = noticeView();
    notice->payError.reset();
    notice->payStatus = kPaidStatus;
    if (auto label = notice->statusL.lock()) label->setText(kPaidStatus);
    showNotice();
}

void QVPayVC::leaveNotice(const std::optional<ns::Error>& error, const std::string& status, bool apply) {
    auto keep = strongSelf();  // popAction lets the stack drop the cashier
    // The cover lives on the window, so it is removed before closing; otherwise it would stay.
    coverView()->removeFromSuperview();
    popAction();
    // Reported after popAction; the callbacks and the full amount survive its clearing.
    const QVPayOrder& o = order();
    if (error) {
        // An error from the plug or the web route reports code "1" with the notice's status.
        if (o.faild) o.faild(status, ns::Value("1"), o.zorAreMoney);
    } else if (o.success) {
        o.success(status, o.zorAreMoney);
    }
    if (!apply) return;
    auto& app = ui::Application::sharedApplication();
    auto boxApp = ns::URL::URLWithString(std::string(QVApi(QVApiBoxScheme)) + QVApi(QVApiRebateTarget));
    // Opens the box app when its scheme can be opened; otherwise opens its web page with the
    // channel id as ag.
    if (boxApp && app.canOpenURL(*boxApp)) {
        app.openURL(*boxApp);
        return;
    }
    auto page = ns::URL::URLWithString(
        ns::format("%@?ag=%@", QVApi(QVApiBoxWebPage), ShareVale::sharedInstance()->chanelid()));
    if (page) app.openURL(*page);
}
