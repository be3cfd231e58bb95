#include "demo/UserCentreTour.h"

#include <optional>

#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/login/QVLoginVC.h"
#include "demo/Snapshots.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "usercenter/accounts/QVSuBangView.h"
#include "usercenter/accounts/QVSuJieView.h"
#include "usercenter/coupons/QVSuCouponVC.h"
#include "usercenter/frame/QVSuTabBarVC.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/home/QVSuUserVC.h"
#include "usercenter/reviews/QVPingVC.h"
#include "usercenter/welfare/QVGiftVC.h"
#include "usercenter/welfare/QVSuPagedListVC.h"
#include "usercenter/welfare/QVSuPagerVC.h"
#include "usercenter/welfare/QVWelfareVC.h"

namespace {

std::shared_ptr<QVSuTabBarVC> presentedCentre() {
    for (const auto& window : ui::Window::windowsBackToFront()) {
        auto root = window->rootViewController();
        if (!root) continue;
        if (auto centre = std::dynamic_pointer_cast<QVSuTabBarVC>(root->presentedViewController()))
            return centre;
    }
    return nullptr;
}

std::shared_ptr<ui::ViewController> rootOfTab(QVSuTabBarVC& centre, std::size_t index) {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre.viewControllers().at(index));
    return nav && !nav->viewControllers().empty() ? nav->viewControllers().front() : nullptr;
}

// The rows a page of a pager shows once its first request was answered; none while it waits.
std::optional<std::size_t> rowsShown(ui::ViewController& page) {
    if (auto welfare = dynamic_cast<QVWelfareVC*>(&page))
        return welfare->dataSource.empty() ? std::nullopt : std::optional(welfare->dataSource.size());
    if (auto gifts = dynamic_cast<QVGiftVC*>(&page))
        return gifts->dataSource.empty() ? std::nullopt : std::optional(gifts->dataSource.size());
    if (auto list = dynamic_cast<QVSuPagedListVC*>(&page))
        return list->page > 0 ? std::optional(list->dataSource().size()) : std::nullopt;
    if (auto reviews = dynamic_cast<QVPingVC*>(&page))
        return reviews->page > 0 ? std::optional(reviews->dataSource().size()) : std::nullopt;
    return std::nullopt;
}

// The rows of the first list the screen shows.
long rowsOf(ui::ViewController& screen) {
    auto table = ui::driver::findView<ui::TableView>(screen.view());
    return table && table->numberOfSections() > 0 ? table->numberOfRowsInSection(0) : 0;
}

std::shared_ptr<ui::Button> control(QVSuUserVC& home, const std::string& identifier) {
    return std::dynamic_pointer_cast<ui::Button>(
        ui::driver::findViewWithAccessibilityIdentifier(home.view(), identifier));
}

}  // namespace

std::shared_ptr<ui::ViewController> UserCentreTour::openPushed(QVSuUserVC& home,
                                                               const std::shared_ptr<ui::Button>& button,
                                                               const std::string& name, double seconds) {
    auto nav = home.navigationController();
    const std::size_t depth = nav ? nav->viewControllers().size() : 0;
    if (!nav || !ui::driver::tap(button)) {
        fail("the control of the " + name + " took no tap");
        return nullptr;
    }
    std::shared_ptr<ui::ViewController> screen;
    if (!ns::RunLoop::runUntil(
            [&] {
                screen = nav->viewControllers().size() > depth ? nav->topViewController() : nullptr;
                return screen && screen->isAppeared();
            },
            seconds)) {
        fail("the " + name + " did not open");
        return nullptr;
    }
    if (!ns::RunLoop::runUntil([&] { return rowsOf(*screen) > 0; }, seconds)) {
        fail("the " + name + " (" + screen->className() + ") showed no rows");
        return nullptr;
    }
    out_ << "[user centre] " << name << ": " << screen->className() << " shows " << rowsOf(*screen)
         << " rows\n";
    Snapshots::take("user centre", name);
    return screen;
}

bool UserCentreTour::goBack(QVSuUserVC& home, std::size_t depth, const std::string& name, double seconds) {
    auto nav = home.navigationController();
    nav->popViewControllerAnimated(true);
    if (!ns::RunLoop::runUntil(
            [&] { return nav->viewControllers().size() == depth && nav->topViewController()->isAppeared(); },
            seconds))
        return fail("the " + name + " did not go back");
    return true;
}

bool UserCentreTour::visitHomeScreens(QVSuUserVC& home, double seconds) {
    const std::size_t depth = home.navigationController()->viewControllers().size();
    // The coupon centre, and my coupons through its navigation bar's button.
    auto centre = std::dynamic_pointer_cast<QVSuCouponVC>(
        openPushed(home, control(home, "qvsu.home.coupons"), "coupon centre", seconds));
    if (!centre) return false;
    if (!openPushed(home, centre->navBtn(), "my coupons", seconds)) return false;
    if (!goBack(home, depth + 1, "my coupons", seconds)) return false;
    if (!goBack(home, depth, "coupon centre", seconds)) return false;

    const std::pair<const char*, const char*> pushed[] = {
        {"qvsu.home.subAccounts", "sub-accounts"},
        {"qvsu.home.balance1", "bills (抵扣券)"},
        {"qvsu.home.shortcut11", "messages"},
        {"qvsu.home.shortcut13", "bookings"},
    };
    for (const auto& [identifier, name] : pushed) {
        if (!openPushed(home, control(home, identifier), name, seconds)) return false;
        if (!goBack(home, depth, name, seconds)) return false;
    }

    // Phone binding: a bound phone offers the unbinding form, another the binding form; both close.
    if (!ui::driver::tap(control(home, "qvsu.home.phone"))) return fail("the phone row took no tap");
    std::shared_ptr<ui::View> form = home.isBang() ? std::shared_ptr<ui::View>(home.jieView())
                                                   : std::shared_ptr<ui::View>(home.bangView());
    if (!ns::RunLoop::runUntil([&] { return form->window() != nullptr; }, seconds))
        return fail("the phone binding form did not show");
    out_ << "[user centre] phone binding: " << (home.isBang() ? "the unbinding form" : "the binding form")
         << " for " << home.mobileL->text() << "\n";
    Snapshots::take("user centre", "phone binding");
    std::shared_ptr<ui::Button> close;
    for (const auto& button : ui::driver::findViews<ui::Button>(form))
        if (button->currentTitle() == "关闭") close = button;
    if (!ui::driver::tap(close)) return fail("the phone binding form's close button took no tap");
    if (!ns::RunLoop::runUntil([&] { return form->window() == nullptr; }, seconds))
        return fail("the phone binding form stayed open");
    return true;
}

bool UserCentreTour::walkPager(QVSuPagerVC& pager, const std::string& tab, double seconds) {
    const auto& pages = pager.childViewControllers();
    for (std::size_t index = 0; index < pages.size(); ++index) {
        auto segment =
            std::dynamic_pointer_cast<ui::Button>(pager.topView()->viewWithTag(10 + static_cast<int>(index)));
        if (!segment) return fail("the " + tab + " tab has no button for page " + std::to_string(index));
        if (index > 0 && !ui::driver::tap(segment)) return fail("the " + tab + " page button took no tap");
        std::optional<std::size_t> rows;
        if (!ns::RunLoop::runUntil([&] { return (rows = rowsShown(*pages[index])).has_value(); }, seconds))
            return fail("the " + tab + " tab's page " + segment->currentTitle() + " did not load");
        out_ << "[user centre] " << tab << " / " << segment->currentTitle() << ": " << *rows << " rows\n";
        Snapshots::take("user centre", tab + " / " + segment->currentTitle());
    }
    return true;
}

bool UserCentreTour::loginWindowShown() {
    for (const auto& window : ui::Window::windowsBackToFront()) {
        if (window->isHidden()) continue;
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
        if (nav && !nav->viewControllers().empty() &&
            std::dynamic_pointer_cast<QVLoginVC>(nav->viewControllers().front()))
            return true;
    }
    return false;
}

bool UserCentreTour::fail(const std::string& reason) {
    why_ = reason;
    out_ << "[user centre] " << reason << "\n";
    return false;
}

bool UserCentreTour::play(double seconds, bool logout) {
    auto button = CXRHelperBtn::shared();
    if (!ns::RunLoop::runUntil([&] { return !button->isHidden() && button->window(); }, seconds))
        return fail("the floating button did not show after the login");
    out_ << "[user centre] tapping the floating button\n";
    if (!ui::driver::tap(button)) return fail("the floating button took no tap");
    std::shared_ptr<QVSuTabBarVC> centre;
    if (!ns::RunLoop::runUntil([&] { return (centre = presentedCentre()) && !centre->isBeingPresented(); },
                               seconds))
        return fail("the user centre did not open");

    auto home = std::dynamic_pointer_cast<QVSuUserVC>(rootOfTab(*centre, 0));
    if (!home || !ns::RunLoop::runUntil([&] { return !home->dic.isNil(); }, seconds))
        return fail("the home's summary did not load");
    out_ << "[user centre] 我的: " << home->nickL->text() << ", " << home->nameL->text() << ", "
         << home->xiaohao_nickL->text() << ", 平台币 " << home->ptbL->text() << ", 抵扣券 "
         << home->djqL->text() << ", 星币 " << home->xinL->text() << ", 可领抵扣券 "
         << home->couponNumL->text() << ", "
         << "手机 " << (home->isBang() ? "已绑定" : "未绑定") << ", 实名 " << home->rzL->text() << "\n";
    Snapshots::take("user centre", "我的");
    if (!visitHomeScreens(*home, seconds)) return false;

    for (std::size_t index = 1; index < centre->viewControllers().size(); ++index) {
        centre->tapTab(static_cast<int>(index));
        auto screen = rootOfTab(*centre, index);
        const std::string title = centre->viewControllers()[index]->tabBarItem().title;
        if (auto pager = std::dynamic_pointer_cast<QVSuPagerVC>(screen)) {
            if (!walkPager(*pager, title, seconds)) return false;
            continue;
        }
        auto page = std::dynamic_pointer_cast<QVSuWebVC>(screen);
        if (!page) {
            out_ << "[user centre] " << title << ": " << (screen ? screen->className() : "no screen")
                 << " (its screens come with a later part of the user centre)\n";
            Snapshots::take("user centre", title);
            continue;
        }
        auto web = page->webView.lock();
        std::string shown;
        const bool loaded = web && ns::RunLoop::runUntil(
                                       [&] {
                                           if (web->isLoading()) return false;
                                           shown =
                                               web->stringByEvaluatingJavaScriptFromString("document.title");
                                           return !shown.empty();
                                       },
                                       seconds);
        if (!loaded) return fail("the " + title + " page did not load");
        out_ << "[user centre] " << title << ": the server's page \"" << shown << "\"\n";
        Snapshots::take("user centre", title);
    }
    centre->tapTab(0);

    if (logout) {
        out_ << "[user centre] logging out from the home\n";
        if (!ui::driver::tap(
                ui::driver::findViewWithAccessibilityIdentifier(home->view(), "qvsu.home.logout")))
            return fail("the logout control took no tap");
        if (!ns::RunLoop::runUntil([] { return !presentedCentre(); }, seconds))
            return fail("the user centre stayed open after the logout");
        if (!button->isHidden()) return fail("the floating button came back after the logout");
        out_ << "[user centre] closed by the logout; the floating button stays hidden\n";
        return true;
    }
    out_ << "[user centre] closing it\n";
    if (!ui::driver::tap(ui::driver::findViewWithAccessibilityIdentifier(home->view(), "qvsu.home.close")))
        return fail("the close control took no tap");
    if (!ns::RunLoop::runUntil([&] { return !presentedCentre() && !button->isHidden(); }, seconds))
        return fail("the user centre did not close with the floating button back");
    out_ << "[user centre] closed; the floating button is back\n";
    return true;
}
