#include "demo/PayScreens.h"

#include <optional>

#include "channel/screens/pay/QVCouponsCell.h"
#include "channel/screens/pay/QVCouponsVC.h"
#include "channel/screens/pay/QVPayNoticeView.h"
#include "channel/screens/pay/QVPayPrices.h"
#include "channel/screens/pay/QVPayVC.h"
#include "channel/screens/pay/WalletPayService.h"
#include "demo/DemoOptions.h"
#include "demo/Snapshots.h"
#include "demo/TransferWatch.h"
#include "paysdk/h5/MQPWebVC.h"
#include "paysdk/views/ZorPayLoadView.h"
#include "platform/network/URLError.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Format.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Control.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/webkit/UIWebView.h"
#include "testkit/h5pages/H5CashierPages.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "testkit/wallet/WalletApp.h"

namespace {

PayScreens* installed = nullptr;

// The page the gateway sends the payment to.
constexpr const char* kCashierPage = "/cashier/quit";
// The gateway's exchanges, answered late for the picture of the payment SDK's loading badge.
constexpr const char* kGatewayExchange = "/mgw\\.htm";
constexpr double kGatewayDelaySeconds = 2;

std::shared_ptr<QVPayVC> cashier() {
    for (const auto& window : ui::Window::windowsBackToFront()) {
        auto top = ui::driver::topViewController(window);
        auto nav = top ? top->navigationController() : nullptr;
        if (!nav || nav->viewControllers().empty()) continue;
        if (auto screen = std::dynamic_pointer_cast<QVPayVC>(nav->viewControllers().front())) return screen;
    }
    return nullptr;
}

std::shared_ptr<QVPayNoticeView> notice() {
    for (const auto& window : ui::Window::allWindows())
        if (auto found = ui::driver::findView<QVPayNoticeView>(window); found && found->window())
            return found;
    return nullptr;
}

std::string noticeText(const std::shared_ptr<QVPayNoticeView>& shown) {
    auto label = shown ? shown->statusL.lock() : nullptr;
    return label ? label->text() : std::string();
}

// The web view showing a page of the provider's cashier, if one is on screen.
std::shared_ptr<ui::WebView> webCashier() {
    for (const auto& window : ui::Window::allWindows())
        for (const auto& web : ui::driver::findViews<ui::WebView>(window)) {
            const auto request = web->request();
            if (web->window() && request && request->URL() &&
                request->URL()->host() == testkit::H5CashierPages::kCashierHost)
                return web;
        }
    return nullptr;
}

// A text of the web cashier's page, by its element's id.
std::string pageText(ui::WebView& web, const std::string& id) {
    return web.stringByEvaluatingJavaScriptFromString("document.getElementById('" + id + "').textContent");
}

// The navigation bar over the web cashier on screen, if it shows one.
std::shared_ptr<ui::NavigationBar> cashierBar() {
    auto web = webCashier();
    for (auto view = web ? web->superview() : nullptr; view; view = view->superview())
        for (const auto& sub : view->subviews())
            if (auto bar = std::dynamic_pointer_cast<ui::NavigationBar>(sub))
                return bar->isHidden() ? nullptr : bar;
    return nullptr;
}

// Orders paid straight through the payment SDK, past the channel; the first is a Hong Kong one.
constexpr const char* kHongKongOrder =
    "app_id=2021000&out_trade_no=HK0001&total_amount=30.00&payment_inst=\"ZORAREHK\"&sign=5c1d0e7f9a2b4c6d";
constexpr const char* kConfirmedOrder =
    "app_id=2021000&out_trade_no=CF0001&total_amount=6.00&sign=8e3f1a6b2c9d7e40";
constexpr const char* kReturnScheme = "TolvekZorAreSchemekxgame";
// The gateway's confirmation for the second: its title, message and buttons, then their actions.
constexpr const char* kConfirmTitle = "提示";
constexpr const char* kConfirmMessage = "需要安装钱包才能付款";
constexpr const char* kConfirmOk = "去下载";
constexpr const char* kConfirmCancel = "取消";

// Pays the order through the payment SDK the channel installed; the SDK's answer lands in the holder.
std::shared_ptr<std::optional<ns::Dictionary>> payStraight(WalletPayService& service,
                                                           const std::string& order) {
    auto result = std::make_shared<std::optional<ns::Dictionary>>();
    service.payOrder(order, kReturnScheme, [result](const ns::Dictionary& answer) { *result = answer; });
    return result;
}

// "<status> \"<memo>\"" of a payment result (the status alone without a memo).
std::string outcome(const ns::Dictionary& result) {
    const std::string memo = result["memo"].stringValue();
    return result["resultStatus"].stringValue() + (memo.empty() ? "" : " \"" + memo + "\"");
}

}  // namespace

// Stands between the web cashier's view and the payment SDK's delegate: tells the player of the first
// load failure the view reports (its address and cause) and passes every call on.
class PayScreens::PageWatch : public ui::WebViewDelegate {
public:
    PageWatch(std::weak_ptr<ui::WebViewDelegate> inner, std::function<void(const std::string&)> failed)
        : inner_(std::move(inner)), failed_(std::move(failed)) {}
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView& web, const ns::URLRequest& request,
                                                           ui::WebViewNavigationType type) override {
        auto inner = inner_.lock();
        return !inner || inner->webView_shouldStartLoadWithRequest_navigationType(web, request, type);
    }
    void webViewDidStartLoad(ui::WebView& web) override {
        if (auto inner = inner_.lock()) inner->webViewDidStartLoad(web);
    }
    void webViewDidFinishLoad(ui::WebView& web) override {
        if (auto inner = inner_.lock()) inner->webViewDidFinishLoad(web);
    }
    void webView_didFailLoadWithError(ui::WebView& web, const ns::Error& error) override {
        const ns::Value failing = error.userInfo[ns::URLErrorFailingURLStringErrorKey];
        const auto request = web.request();
        const std::string address =
            failing.isString()
                ? failing.string()
                : (request && request->URL() ? request->URL()->absoluteString() : std::string());
        const std::string method = request && request->URL() && request->URL()->absoluteString() == address
                                       ? request->HTTPMethod()
                                       : std::string("GET");
        failed_(TransferWatch::failureOf(method, address, error));
        if (auto inner = inner_.lock()) inner->webView_didFailLoadWithError(web, error);
    }

private:
    std::weak_ptr<ui::WebViewDelegate> inner_;
    std::function<void(const std::string&)> failed_;
};

std::string PayScreens::pageServer(ui::WebView& web) {
    const auto request = web.request();
    return DemoOptions::serverAt(request && request->URL() ? request->URL()->host() : std::string());
}

std::string PayScreens::pageRequest(ui::WebView& web) {
    const auto request = web.request();
    if (!request || !request->URL()) return "its page";
    return request->HTTPMethod() + " " + TransferWatch::pathOf(request->URL()->absoluteString());
}

void PayScreens::watchCashierPage() {
    // A web cashier's view is known by its delegate, the payment SDK's page, from the turn it is put
    // on screen: its page may fail before the engine tells which address it loads.
    for (const auto& window : ui::Window::allWindows())
        for (const auto& web : ui::driver::findViews<ui::WebView>(window)) {
            auto delegate = web->delegate.lock();
            if (!std::dynamic_pointer_cast<MQPWebVC>(delegate)) continue;
            auto watch = std::make_shared<PageWatch>(delegate, [this](const std::string& failure) {
                if (pageFailure_.empty()) pageFailure_ = failure;
            });
            web->delegate = watch;
            watches_.push_back(std::move(watch));
        }
}

PayScreens::PayScreens(bool playerCancels, bool walletInstalled, testkit::PayGatewayServer* gateway,
                       testkit::H5CashierPages* cashierPages)
    : cancel_(playerCancels) {
    if (walletInstalled) {
        wallet_ = std::make_unique<testkit::WalletApp>();
        wallet_->setAnswer(playerCancels ? testkit::WalletApp::cancelled() : testkit::WalletApp::paid());
    } else if (gateway) {
        gateway_ = gateway;
        pages_ = cashierPages;
        sendToWebCashier(*gateway, playerCancels);
    }
    installed = this;
    // Every turn of the main loop, whichever wait runs it: a page that fails at once fails within the
    // turns after its view went on screen.
    static const bool watching = [] {
        ns::RunLoop::addBeforeWaitingObserver([] {
            if (installed) installed->watchCashierPage();
        });
        return true;
    }();
    (void)watching;
}

void PayScreens::sendToWebCashier(testkit::PayGatewayServer& gateway, bool playerCancels,
                                  const std::string& subject, const std::string& amount) {
    // The cashier page ends the payment when the player taps its button: paid, or left unpaid.
    std::vector<std::pair<std::string, std::string>> fields = {{"when", "manual"}};
    if (!subject.empty()) fields.emplace_back("subject", subject);
    if (!amount.empty()) fields.emplace_back("amount", amount);
    if (playerCancels)
        fields.insert(fields.end(),
                      {{"resultStatus", "6001"}, {"memo", "用户中途取消"}, {"button", "放弃付款"}});
    gateway.setCommand(
        testkit::PayGatewayServer::openWebCommand(testkit::H5CashierPages::pageURL("quit", fields), "收银台",
                                                  "GET", testkit::H5CashierPages::whiteList()));
}

PayScreens::~PayScreens() {
    installed = nullptr;
}

PayScreens* PayScreens::current() {
    return installed;
}

bool PayScreens::fail(std::ostream& out, const std::string& reason) {
    why_ = reason;
    out << "[pay] " << reason << "\n";
    // A payment that ended on its own leaves its notice over the cashier, which hides the floating
    // button: the player leaves it as after any payment, so that the roads after this one are played
    // on the game's screen and do not fail for this one's fault.
    if (auto shown = notice()) {
        auto back = ui::driver::findViewWithAccessibilityIdentifier(shown, "pay_notice_back");
        if (ui::driver::tap(back) &&
            ns::RunLoop::runUntil([] { return cashier() == nullptr; }, kLeaveSeconds))
            out << "[pay] left the result notice \"" << noticeText(shown) << "\"; the cashier closed\n";
    }
    return false;
}

std::shared_ptr<QVPayVC> PayScreens::awaitCashier(std::ostream& out,
                                                  const std::function<bool()>& endedWithout, double seconds) {
    // On screen (its presentation over) with its pay ways.
    auto ready = [] {
        auto screen = cashier();
        return screen && screen->isAppeared() && screen->selectedIndex >= 0;
    };
    ns::RunLoop::runUntil([&] { return ready() || endedWithout(); }, seconds);
    if (!ready()) return nullptr;
    out << "[pay] screen: the channel's cashier, " << QVPayVC::order().zorAreMoney << " yuan for \""
        << QVPayVC::order().productName << "\"\n";
    return cashier();
}

bool PayScreens::chooseWallet(std::ostream& out, QVPayVC& screen) {
    long wallet = -1;
    for (std::size_t i = 0; i < screen.dataSource.size(); ++i) {
        const unsigned long style = screen.dataSource[i]["z"].unsignedLongLongValue();
        if (style == QVPayPrices::kZorare || style == QVPayPrices::kZorareOther) {
            wallet = static_cast<long>(i);
            break;
        }
    }
    auto table = screen.tableView.lock();
    if (wallet < 0 || !table) return fail(out, "the cashier offered no wallet");
    ui::driver::selectRow(*table, ui::IndexPath::forRow(wallet, 0));
    out << "[pay] cashier: chose \"" << screen.dataSource[static_cast<std::size_t>(wallet)]["b"].stringValue()
        << "\", price " << (screen.realMoneyL.lock() ? screen.realMoneyL.lock()->text() : "") << "\n";
    return true;
}

bool PayScreens::leaveNotice(std::ostream& out, const std::string& picture, double seconds) {
    auto shown = notice();
    out << "[pay] screen: result notice \"" << noticeText(shown) << "\" (back to the game)\n";
    Snapshots::take("pay", picture);
    auto back = ui::driver::findViewWithAccessibilityIdentifier(shown, "pay_notice_back");
    if (!ui::driver::tap(back)) return fail(out, "the notice's button took no tap");
    if (!ns::RunLoop::runUntil([] { return cashier() == nullptr; }, seconds))
        return fail(out, "the cashier stayed open");
    out << "[pay] screen: the cashier closed\n";
    return true;
}

bool PayScreens::canFailFirst() const {
    return wallet_ || (gateway_ && pages_);
}

bool PayScreens::playFailing(std::ostream& out, const std::function<bool()>& endedWithout, double seconds) {
    auto screen = awaitCashier(out, endedWithout, seconds);
    if (!screen) return fail(out, "the cashier did not open for the order that fails");
    if (!chooseWallet(out, *screen)) return false;
    // The wallet refuses the order, or without one the web cashier's page cannot be reached.
    if (wallet_) {
        wallet_->setAnswer(testkit::WalletApp::refused());
        out << "[pay] the wallet application refuses this order\n";
    } else {
        // Sent with a return address, the web cashier ends a page it cannot load as failed (6002).
        gateway_->setCommand("js://wappay('" +
                             testkit::H5CashierPages::pageURL("quit", {{"when", "manual"}}) + "','" +
                             kReturnScheme + "://result')");
        pages_->server().setFaults(testkit::Faults::dropped(kCashierPage));
        out << "[pay] the web cashier's page cannot be reached for this order\n";
    }
    const bool tapped = ui::driver::tap(screen->payBtn.lock());
    orderTakenBy_ = ns::Clock::now();
    const bool noticed = tapped && ns::RunLoop::runUntil([] { return notice() != nullptr; }, seconds);
    if (wallet_) {
        wallet_->setAnswer(cancel_ ? testkit::WalletApp::cancelled() : testkit::WalletApp::paid());
    } else {
        pages_->server().setFaults(testkit::Faults{.pathPattern = kCashierPage});
        // What the web view's failed load looked like to the watch of the run: a failure on purpose.
        failedOnPurpose_ = TransferWatch::failureOf(
            "GET", "https://" + std::string(testkit::H5CashierPages::kCashierHost) + kCashierPage,
            ns::Error("NSURLErrorDomain", ns::URLErrorCannotConnectToHost));
    }
    if (!tapped) return fail(out, "the pay button took no tap");
    if (!noticed) return fail(out, "no result notice after the order that fails");
    if (auto shown = notice(); shown->payError)
        out << "[pay] the payment SDK ended the order with " << shown->payError->code << "\n";
    return leaveNotice(out, "result notice, failed", seconds);
}

bool PayScreens::play(std::ostream& out, const std::function<bool()>& endedWithout, double seconds,
                      bool& opened) {
    auto screen = awaitCashier(out, endedWithout, seconds);
    opened = screen != nullptr;
    if (!opened) return true;
    // What the wallet or the gateway took before this order (an order made to fail), and how its page
    // failed, is not told again.
    pageFailure_.clear();
    const std::size_t handOffsBefore = wallet_ ? wallet_->handOffs().size() : 0;
    const std::size_t requestsBefore = gateway_ ? gateway_->decodedRequests().size() : 0;
    Snapshots::take("pay", "cashier");
    if (!chooseWallet(out, *screen)) return false;
    Snapshots::take("pay", "cashier, wallet chosen");
    if (!takeSubsidyAndCoupon(out, *screen, seconds)) return false;
    if (gateway_) {
        // The order is made at the cashier's price (subsidy and coupon taken), which the page charges.
        sendToWebCashier(*gateway_, cancel_, QVPayVC::order().productName,
                         ns::format("%.2f", ns::Value(QVPayVC::order().realMoney).doubleValue()));
        if (pages_) {
            pages_->server().setFaults(testkit::Faults::holding(kCashierPage));
            gateway_->server().setFaults(testkit::Faults::delayed(kGatewayDelaySeconds, kGatewayExchange));
        }
    }
    // After an order made to fail, the payment SDK takes the next one only 2 s on; this one's time is
    // taken anew.
    awaitOrderGap();
    orderTakenBy_.reset();
    if (!ui::driver::tap(screen->payBtn.lock())) return fail(out, "the pay button took no tap");
    if (!wallet_ && !playWebCashier(out, seconds)) return false;
    if (!ns::RunLoop::runUntil([] { return notice() != nullptr; }, seconds))
        return fail(out, "no result notice after paying");
    if (wallet_) {
        const auto handOffs = wallet_->handOffs();
        for (std::size_t i = handOffsBefore; i < handOffs.size(); ++i)
            out << "[pay] wallet application: took order "
                << handOffs[i].dataString.substr(0, handOffs[i].dataString.find("&bizcontext=")) << "\n";
    } else if (gateway_) {
        const auto requests = gateway_->decodedRequests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i)
            if (!requests[i].isLog())
                out << "[pay] payment gateway: answered \"" << requests[i].method() << "\"\n";
    }
    if (!leaveNotice(out, cancel_ ? "result notice, cancelled" : "result notice", seconds)) return false;
    if (gateway_) showTrackRecord(out);
    return !pages_ || playOtherPaySDKScreens(out, seconds);
}

bool PayScreens::takeSubsidyAndCoupon(std::ostream& out, QVPayVC& screen, double seconds) {
    auto price = [&] { return screen.realMoneyL.lock() ? screen.realMoneyL.lock()->text() : std::string(); };
    auto subsidy = screen.billionBtn.lock();
    if (subsidy && screen.billionViewH && screen.billionViewH->constant > 0 && !subsidy->isSelected()) {
        if (!ui::driver::tap(subsidy) || !subsidy->isSelected())
            return fail(out, "the cashier's subsidy took no tap");
        out << "[pay] cashier: subsidy \""
            << (screen.billionShowL.lock() ? screen.billionShowL.lock()->text() : "") << "\" on, price "
            << price() << "\n";
    }
    auto coupons = screen.couponBtn.lock();
    if (!ui::driver::tap(coupons)) return fail(out, "the cashier's coupon button took no tap");
    std::shared_ptr<QVCouponsVC> chooser;
    ns::RunLoop::runUntil(
        [&] {
            // Presented by the cashier's navigation controller.
            auto nav = screen.navigationController();
            chooser = std::dynamic_pointer_cast<QVCouponsVC>(nav ? nav->presentedViewController()
                                                                 : screen.presentedViewController());
            // Its rows shown, not only its list arrived: the cells are what the player taps.
            return chooser && !chooser->isBeingPresented() && !chooser->dataSource.empty() &&
                   !ui::driver::findViews<QVCouponsCell>(chooser->tableView()).empty();
        },
        std::min(seconds, kCouponsSeconds));
    if (!chooser) return fail(out, "the coupon chooser did not open");
    out << "[pay] screen: coupon chooser, " << chooser->dataSource.size() << " coupons for "
        << QVPayVC::order().zorAreMoney << " yuan\n";
    Snapshots::take("pay", "coupon chooser");
    std::shared_ptr<ui::Button> pick;
    for (const auto& cell : ui::driver::findViews<QVCouponsCell>(chooser->tableView()))
        if (auto button = cell->btn.lock(); button && button->isEnabled() && !pick) pick = button;
    if (pick) {
        ui::driver::tap(pick);
    } else {
        ui::driver::tap(ui::driver::findViewWithAccessibilityIdentifier(chooser->view(), "coupons_close"));
    }
    if (!ns::RunLoop::runUntil([&] { return chooser->presentingViewController() == nullptr; }, seconds))
        return fail(out, "the coupon chooser stayed open");
    out << "[pay] cashier: "
        << (pick ? "coupon \"" + coupons->currentTitle() + "\"" : std::string("no usable coupon"))
        << ", price " << price() << "\n";
    Snapshots::take("pay", "cashier, subsidy and coupon");
    return true;
}

void PayScreens::showTrackRecord(std::ostream& out) const {
    // The payment SDK sends the record on its own time after the payment ended; its absence fails
    // nothing, so the wait is short.
    auto record = [this]() -> std::optional<std::string> {
        for (const auto& request : gateway_->decodedRequests())
            if (request.isLog()) return request.paramText;
        return std::nullopt;
    };
    ns::RunLoop::runUntil([&] { return record().has_value(); }, kTrackRecordSeconds);
    const auto text = record();
    if (!text) {
        out << "[pay] payment gateway: no track record of the payment arrived\n";
        return;
    }
    // "[(-,<time>),<order>,<app>,<sdk>,<ids>,<device>,(-),(-),(<errors>),(-),(<time>)]": the errors
    // part holds the cashier's marks even on a payment that went through; it is shown only for one
    // that did not.
    if (!cancel_) {
        out << "[pay] payment gateway: took the payment's track record\n";
        return;
    }
    const std::size_t end = text->rfind("),(-),(");
    const std::size_t start = end == std::string::npos ? end : text->rfind(",(-),(-),(", end);
    const std::string errors = start == std::string::npos ? *text : text->substr(start + 9, end - start - 8);
    out << "[pay] payment gateway: took the payment's track record, errors " << errors << "\n";
}

void PayScreens::awaitOrderGap() {
    if (!orderTakenBy_) return;
    const double due = *orderTakenBy_ + kOrderGapSeconds;
    ns::RunLoop::runUntil([due] { return ns::Clock::now() >= due; }, kOrderGapSeconds);
}

bool PayScreens::awaitCashierPage(const std::function<bool()>& endedFirst, double seconds) {
    auto loaded = [] {
        auto web = webCashier();
        return web && !web->isLoading();
    };
    ns::RunLoop::runUntil([&] { return loaded() || endedFirst(); }, seconds);
    return loaded();
}

bool PayScreens::playWebCashier(std::ostream& out, double seconds) {
    // The cashier slides in over the channel's screen and loads the gateway's page (held back a
    // moment by its stand-in, for the picture of the cashier loading), whose script is ready once the
    // load is over.
    if (pages_) {
        // The payment SDK's badge shows while its exchange with the gateway is on its way.
        if (ns::RunLoop::runUntil([] { return ZorPayLoadView::shownBadge() != nullptr; }, kBadgeSeconds)) {
            orderTakenBy_ = ns::Clock::now();  // the SDK took the order before it asked the gateway
            out << "[pay] screen: the payment SDK's loading badge, while the payment gateway answers\n";
            Snapshots::take("pay", "payment gateway, loading");
        }
        gateway_->server().setFaults(testkit::Faults{.pathPattern = kGatewayExchange});
        if (!ns::RunLoop::runUntil([] { return webCashier() || notice(); }, seconds) || !webCashier()) {
            pages_->server().setFaults(testkit::Faults{.pathPattern = kCashierPage});
            pages_->releaseSlow();
            return fail(out, "the web cashier did not open" +
                                 (notice() ? ": the payment ended first, with the notice \"" +
                                                 noticeText(notice()) + "\""
                                           : std::string()));
        }
        if (!orderTakenBy_) orderTakenBy_ = ns::Clock::now();
        out << "[pay] screen: the web cashier, loading its page\n";
        Snapshots::take("pay", "web cashier, loading");
        pages_->server().setFaults(testkit::Faults{.pathPattern = kCashierPage});
        pages_->releaseSlow();
    }
    if (!awaitCashierPage([] { return notice() != nullptr; }, seconds)) {
        std::string reason = "the web cashier did not open";
        // A page still loading when the player gives up is its own server's doing.
        if (auto web = webCashier(); web && web->isLoading() && pageFailure_.empty())
            pageFailure_ = pageServer(*web) + " had not finished answering " + pageRequest(*web) + " after " +
                           std::to_string(static_cast<int>(seconds)) +
                           " s (the web cashier's page was still loading)";
        if (auto shown = notice())
            reason += ": the payment ended first, with the notice \"" + noticeText(shown) + "\"";
        const auto refusals = gateway_ ? gateway_->refusals() : std::vector<std::string>();
        if (!refusals.empty()) reason += "; the payment gateway refused a request (" + refusals.back() + ")";
        return fail(out, reason);
    }
    // A page that failed to load, even part-way, is no cashier to pay in; its failure names its server.
    if (!pageFailure_.empty()) return fail(out, "the web cashier's page did not load");
    auto web = webCashier();
    if (web->stringByEvaluatingJavaScriptFromString("typeof cashierAct") != "function") {
        if (pageFailure_.empty())
            pageFailure_ = pageServer(*web) + " answered " + pageRequest(*web) +
                           ", but the web cashier could not use the page (it is not the cashier's)";
        return fail(out, "the web cashier's page did not load: " + web->request()->URL()->absoluteString());
    }
    auto text = [&](const char* id) { return pageText(*web, id); };
    const std::string button = text("pay");
    out << "[pay] screen: the web cashier, page \""
        << web->stringByEvaluatingJavaScriptFromString("document.title") << "\" from "
        << testkit::H5CashierPages::kCashierHost << ": " << text("subject") << ", " << text("amount")
        << ", tapping \"" << button << "\"\n";
    Snapshots::take("pay", "web cashier");
    const std::string to =
        web->stringByEvaluatingJavaScriptFromString("document.getElementById('pay').click(), went");
    out << "[pay] web cashier: " << (cancel_ ? "the player left without paying" : "the player paid")
        << ", the page went to " << to.substr(0, to.find('?')) << "\n";
    if (!ns::RunLoop::runUntil([] { return webCashier() == nullptr; }, seconds))
        return fail(out, "the web cashier stayed open after its page ended the payment");
    out << "[pay] screen: the web cashier closed\n";
    return true;
}

bool PayScreens::playOtherPaySDKScreens(std::ostream& out, double seconds) {
    auto service = WalletPayService::defaultService();
    if (!service) return fail(out, "no payment SDK to take the other orders");
    const std::vector<std::pair<std::string, std::string>> order = {
        {"when", "manual"}, {"subject", "月卡"}, {"amount", "30.00"}};
    gateway_->setCommand(
        testkit::PayGatewayServer::openWebCommand(testkit::H5CashierPages::pageURL("quit", order), "收银台",
                                                  "GET", testkit::H5CashierPages::whiteList()));
    awaitOrderGap();
    auto result = payStraight(*service, kHongKongOrder);
    orderTakenBy_ = ns::Clock::now();
    out << "[pay] a Hong Kong order (payment_inst \"ZORAREHK\") straight to the payment SDK\n";
    const bool loaded = awaitCashierPage([&] { return result->has_value(); }, seconds);
    auto bar = cashierBar();
    auto* item = bar ? bar->topItem() : nullptr;
    if (!loaded || !item)
        return fail(out, !loaded
                             ? "the Hong Kong order's web cashier did not open" +
                                   (result->has_value() ? ": the order ended first with " + outcome(**result)
                                                        : std::string())
                             : std::string("the Hong Kong order's web cashier showed no navigation bar"));
    auto title = std::dynamic_pointer_cast<ui::Label>(item->titleView);
    auto back = item->leftBarButtonItem();
    auto refresh = item->rightBarButtonItem();
    auto web = webCashier();
    out << "[pay] screen: the web cashier with its navigation bar (" << (back ? back->accessibilityLabel : "")
        << ", \"" << (title ? title->text() : "") << "\", " << (refresh ? refresh->accessibilityLabel : "")
        << "), page: " << pageText(*web, "subject") << ", " << pageText(*web, "amount") << "\n";
    Snapshots::take("pay", "web cashier, navigation bar");
    if (!back || !ui::driver::tap(back->customView))
        return fail(out, "the web cashier's back item took no tap");
    if (!ns::RunLoop::runUntil([&] { return result->has_value() && !webCashier(); }, seconds))
        return fail(out, "the web cashier stayed open after the player went back");
    // Left without a result, the order ends with the gateway's end code: the player's leaving.
    if ((**result)["resultStatus"].stringValue() != "6001")
        return fail(out, "the Hong Kong order ended with " + outcome(**result) + ", not as left unpaid");
    out << "[pay] web cashier: the player went back; the cashier closed, the order ended unpaid: "
        << outcome(**result) << "\n";

    gateway_->setCommand(std::string("js://confirm('") + kConfirmTitle + "','" + kConfirmMessage + "','" +
                         kConfirmOk + "','" + kConfirmCancel + "','js://download','js://exit')");
    awaitOrderGap();
    result = payStraight(*service, kConfirmedOrder);
    out << "[pay] another order straight to the payment SDK\n";
    auto message = [] { return ui::driver::findViewWithText(kConfirmMessage); };
    // The alert on screen once it is all there: a tap during its presentation would be lost.
    auto shownAlert = [&]() -> std::shared_ptr<ui::AlertController> {
        for (auto view = message(); view; view = view->superview())
            if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(view->viewController()))
                return alert->isBeingPresented() ? nullptr : alert;
        return nullptr;
    };
    ns::RunLoop::runUntil(
        [&] {
            return (shownAlert() && !ZorPayLoadView::shownBadge()) || (result->has_value() && !message());
        },
        seconds);
    auto alert = shownAlert();
    if (!alert)
        return fail(
            out, "the payment SDK showed no confirmation alert" +
                     (result->has_value() ? ": the order ended with " + outcome(**result) : std::string()));
    out << "[pay] screen: the payment SDK's confirmation alert \"" << kConfirmTitle << "\": \""
        << kConfirmMessage << "\" (" << kConfirmCancel << ", " << kConfirmOk << ")\n";
    Snapshots::take("pay", "confirmation alert");
    const auto cancel = ui::driver::findViewsWithText(alert->view(), kConfirmCancel);
    std::shared_ptr<ui::View> button = cancel.empty() ? nullptr : cancel.front();
    while (button && !std::dynamic_pointer_cast<ui::Control>(button)) button = button->superview();
    if (!ui::driver::tap(button)) return fail(out, "the confirmation alert's cancel button took no tap");
    if (!ns::RunLoop::runUntil([&] { return !message(); }, seconds))
        return fail(out, "the confirmation alert stayed after the player cancelled it");
    // The confirmation ends its order at once, before any answer: the wallet is missing.
    if (!result->has_value() || (**result)["resultStatus"].stringValue() != "4000")
        return fail(
            out, "the confirmed order ended " +
                     (result->has_value() ? "with " + outcome(**result) : std::string("without a result")) +
                     ", not as needing the wallet");
    out << "[pay] confirmation alert: the player cancelled it; the order had ended at once: "
        << outcome(**result) << "\n";
    return true;
}
