#include "demo/PayScreens.h"

#include "channel/screens/pay/QVPayNoticeView.h"
#include "channel/screens/pay/QVPayPrices.h"
#include "channel/screens/pay/QVPayVC.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "testkit/wallet/WalletApp.h"

namespace {

PayScreens* installed = nullptr;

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

}  // namespace

PayScreens::PayScreens(bool cancelInWallet, bool walletInstalled) : cancel_(cancelInWallet) {
    if (walletInstalled) {
        wallet_ = std::make_unique<testkit::WalletApp>();
        wallet_->setAnswer(cancelInWallet ? testkit::WalletApp::cancelled() : testkit::WalletApp::paid());
    } else {
        gateway_ = std::make_unique<testkit::PayGatewayServer>();
    }
    installed = this;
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
    return false;
}

bool PayScreens::play(std::ostream& out, const std::function<bool()>& endedWithout, double seconds,
                      bool& opened) {
    // On screen (its presentation over) with its pay ways.
    auto ready = [] {
        auto screen = cashier();
        return screen && screen->isAppeared() && screen->selectedIndex >= 0;
    };
    ns::RunLoop::runUntil([&] { return ready() || endedWithout(); }, seconds);
    opened = ready();
    if (!opened) return true;
    auto screen = cashier();
    out << "[pay] screen: the channel's cashier, " << QVPayVC::order().zorAreMoney << " yuan for \""
        << QVPayVC::order().productName << "\"\n";
    long wallet = -1;
    for (std::size_t i = 0; i < screen->dataSource.size(); ++i) {
        const unsigned long style = screen->dataSource[i]["z"].unsignedLongLongValue();
        if (style == QVPayPrices::kZorare || style == QVPayPrices::kZorareOther) {
            wallet = static_cast<long>(i);
            break;
        }
    }
    auto table = screen->tableView.lock();
    if (wallet < 0 || !table) return fail(out, "the cashier offered no wallet");
    ui::driver::selectRow(*table, ui::IndexPath::forRow(wallet, 0));
    out << "[pay] cashier: chose \""
        << screen->dataSource[static_cast<std::size_t>(wallet)]["b"].stringValue() << "\", price "
        << (screen->realMoneyL.lock() ? screen->realMoneyL.lock()->text() : "") << "\n";
    if (!ui::driver::tap(screen->payBtn.lock())) return fail(out, "the pay button took no tap");
    if (!ns::RunLoop::runUntil([] { return notice() != nullptr; }, seconds))
        return fail(out, "no result notice after paying");
    if (wallet_) {
        for (const auto& handOff : wallet_->handOffs())
            out << "[pay] wallet application: took order "
                << handOff.dataString.substr(0, handOff.dataString.find("&bizcontext=")) << "\n";
    } else {
        for (const auto& request : gateway_->decodedRequests())
            if (!request.isLog()) out << "[pay] payment gateway: answered \"" << request.method() << "\"\n";
    }
    auto shown = notice();
    out << "[pay] screen: result notice \"" << noticeText(shown) << "\" (back to the game)\n";
    auto back = ui::driver::findViewWithAccessibilityIdentifier(shown, "pay_notice_back");
    if (!ui::driver::tap(back)) return fail(out, "the notice's button took no tap");
    if (!ns::RunLoop::runUntil([] { return cashier() == nullptr; }, seconds))
        return fail(out, "the cashier stayed open");
    out << "[pay] screen: the cashier closed\n";
    return true;
}
