#include "demo/UserCentreTour.h"

#include <memory>
#include <optional>

#include "channel/net/QVApiPath.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/assistant/QVGameOverView.h"
#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginVC.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "channel/screens/pay/QVSuPtbVC.h"
#include "channel/screens/pay/QVWebPayVC.h"
#include "demo/Controls.h"
#include "demo/Snapshots.h"
#include "demo/WebPageOnTop.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "testkit/StandInServer.h"
#include "testkit/channel/ChannelServer.h"
#include "testkit/images/ImageHost.h"
#include "usercenter/accounts/QVSuBangView.h"
#include "usercenter/accounts/QVSuJieView.h"
#include "usercenter/accounts/QVSuSubNameVC.h"
#include "usercenter/coupons/QVSuCouponVC.h"
#include "usercenter/frame/QVSuTabBarVC.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/home/QVSuUserVC.h"
#include "usercenter/messages/QVSuOrderVC.h"
#include "usercenter/messages/QVUserMsgVC.h"
#include "usercenter/records/QVSuBillVC.h"
#include "usercenter/records/QVSuMyCouponVC.h"
#include "usercenter/reviews/QVPingTwoVC.h"
#include "usercenter/reviews/QVPingVC.h"
#include "usercenter/welfare/QVActivityVC.h"
#include "usercenter/welfare/QVGiftCell.h"
#include "usercenter/welfare/QVGiftVC.h"
#include "usercenter/welfare/QVSuPagedListVC.h"
#include "usercenter/welfare/QVSuPagerVC.h"
#include "usercenter/welfare/QVSuPostListVC.h"
#include "usercenter/welfare/QVWelfareVC.h"
#include "widgets/dropdown/QVDropdownMenu.h"

namespace {

using democontrols::buttonTitled;

// Scans the windows from front to back and returns the first tab-bar centre presented over a
// window's root. It returns null when none is up, so `play` can use it both to find the opened
// centre and to tell that the centre has closed.
std::shared_ptr<QVSuTabBarVC> presentedCentre() {
    for (const auto& window : ui::Window::windowsBackToFront()) {
        auto root = window->rootViewController();
        if (!root) continue;
        if (auto centre = std::dynamic_pointer_cast<QVSuTabBarVC>(root->presentedViewController()))
            return centre;
    }
    return nullptr;
}

// Each tab holds a navigation controller, and its bottom screen is the tab's root. The result is
// null when the tab holds no navigation controller or its stack is empty. `at` throws
// `std::out_of_range` for an index past the tabs.
std::shared_ptr<ui::ViewController> rootOfTab(QVSuTabBarVC& centre, std::size_t index) {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre.viewControllers().at(index));
    return nav && !nav->viewControllers().empty() ? nav->viewControllers().front() : nullptr;
}

// The rows a page of a pager shows once its first request was answered; none while it waits.
std::optional<std::size_t> rowsShown(ui::ViewController& page) {
    // Welfare and gift pages count as loaded only once their data source has rows, so a gift page
    // answered with no rows keeps `walkPager` waiting until `seconds` pass. Paged lists and
    // reviews count as loaded once `page` is above 0, so an answered empty list gives 0 rows. Any
    // other page type gives nullopt.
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

// The rows of the screen's list: a list screen's own table (a filter's drop-down is a table too),
// else the first table it shows.
long rowsOf(ui::ViewController& screen) {
    // The list screen's own table is checked first because a search of the view tree could reach a
    // drop-down's table before it. Only section 0 is counted, and a table with no sections, or no
    // table at all, gives 0.
    auto* list = dynamic_cast<QVRefreshViewController*>(&screen);
    auto table = list ? list->tableView() : ui::driver::findView<ui::TableView>(screen.view());
    return table && table->numberOfSections() > 0 ? table->numberOfRowsInSection(0) : 0;
}

// How long a pager's page takes to slide in under its segment.
constexpr double kSlideSeconds = 0.5;

// The pictures of my bookings' rows, which the image host's stand-in fails while they are shown.
constexpr const char* kMyBookingPictures = "/g[45]\\.png";

// The host of the pages the activities and guides link to.
constexpr const char* kPostPageHost = "www.tolvek.example";

// The WeChat H5 pay page the channel's recharge sends the player to, on its own host.
constexpr const char* kWeChatPageHost = "pay.tolvek.example";

// The alert on screen titled so (presented by the centre, which holds the screen that asked for it).
std::shared_ptr<ui::AlertController> dialogTitled(const std::string& title) {
    // Starts at the first view showing the title text and climbs through its superviews until one
    // belongs to an alert controller. The result is null when the text isn't on screen or sits
    // outside any alert, which lets callers poll it both to see a dialog appear and to see it go.
    for (auto view = ui::driver::findViewWithText(title); view; view = view->superview())
        if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(view->viewController())) return alert;
    return nullptr;
}

// Taps the dialog's button titled so.
bool tapDialogButton(ui::AlertController& dialog, const std::string& title) {
    // The title usually lands on a label inside the button, so the search climbs from the first
    // matching view to the nearest `ui::Control`. If nothing matches, `button` stays null and the
    // result is whatever `tap` reports for it.
    const auto labels = ui::driver::findViewsWithText(dialog.view(), title);
    std::shared_ptr<ui::View> button = labels.empty() ? nullptr : labels.front();
    while (button && !std::dynamic_pointer_cast<ui::Control>(button)) button = button->superview();
    return ui::driver::tap(button);
}

// Whether the view is on screen whole: in a window and inside its bounds.
bool wholeOnScreen(const ui::View& view) {
    // Converts the bounds to window coordinates (a null target means the window) and allows half a
    // point on each edge for fractional layout. For example, a view whose bottom edge falls at
    // 812.3 in a window 812 high still counts as whole. A view outside any window never counts.
    auto window = view.window();
    if (!window) return false;
    const ui::Rect shown = view.convertRectToView(view.bounds(), nullptr);
    const ui::Rect screen = window->bounds();
    return shown.minX() >= screen.minX() - 0.5 && shown.maxX() <= screen.maxX() + 0.5 &&
           shown.minY() >= screen.minY() - 0.5 && shown.maxY() <= screen.maxY() + 0.5;
}

// Looks the control up by its accessibility identifier anywhere under the home's view. The result
// is null when the view is missing or isn't a button, and callers hand that straight to `tap`,
// whose failure they then report.
std::shared_ptr<ui::Button> control(QVSuUserVC& home, const std::string& identifier) {
    return std::dynamic_pointer_cast<ui::Button>(
        ui::driver::findViewWithAccessibilityIdentifier(home.view(), identifier));
}

}  // namespace

// Takes the stack depth before the tap, so a new screen shows up as growth of the stack. It then
// waits twice, each time for up to `seconds`: first for the pushed screen to appear, then for its
// list to show a row. On any failure it records the reason and returns null; otherwise it logs the
// row count, takes a snapshot and returns the screen.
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
                // The top counts only once the stack has grown; otherwise the home itself, already
                // appeared, would satisfy the wait at once.
                screen = nav->viewControllers().size() > depth ? nav->topViewController() : nullptr;
                return screen && screen->isAppeared();
            },
            seconds)) {
        fail("the " + name + " did not open");
        return nullptr;
    }
    // A pushed screen whose list stays empty fails here, even though it opened.
    if (!ns::RunLoop::runUntil([&] { return rowsOf(*screen) > 0; }, seconds)) {
        fail("the " + name + " (" + screen->className() + ") showed no rows");
        return nullptr;
    }
    out_ << "[user centre] " << name << ": " << screen->className() << " shows " << rowsOf(*screen)
         << " rows\n";
    Snapshots::take("user centre", name);
    return screen;
}

// Prefixes the name with "the " and pops the home's own navigation stack.
bool UserCentreTour::goBack(QVSuUserVC& home, std::size_t depth, const std::string& name, double seconds) {
    return goBack(*home.navigationController(), depth, "the " + name, seconds);
}

// Pops with animation, then waits until the stack is exactly `depth` and the screen now on top has
// appeared. For example, with the home at depth 1, the coupon centre pushed to 2 and my coupons to
// 3, `goBack(home, 2, ...)` lands on the coupon centre.
bool UserCentreTour::goBack(ui::NavigationController& nav, std::size_t depth, const std::string& name,
                            double seconds) {
    nav.popViewControllerAnimated(true);
    if (!ns::RunLoop::runUntil(
            [&] { return nav.viewControllers().size() == depth && nav.topViewController()->isAppeared(); },
            seconds))
        return fail(name + " did not go back");
    return true;
}

// Visits the home's screens in a fixed order, and each one returns to `depth` before the next
// starts. Sub-accounts get both the add dialog and the rename dialog on one push. The real-name
// step relies on a later push and pop to reload the home, and recharge comes last.
bool UserCentreTour::visitHomeScreens(QVSuUserVC& home, double seconds) {
    const std::size_t depth = home.navigationController()->viewControllers().size();
    // The coupon centre, and my coupons through its navigation bar's button, with each of its tabs.
    auto centre = std::dynamic_pointer_cast<QVSuCouponVC>(
        openPushed(home, control(home, "qvsu.home.coupons"), "coupon centre", seconds));
    if (!centre) return false;
    // My coupons is pushed over the coupon centre, so going back from it returns to `depth + 1`,
    // not to `depth`.
    auto myCoupons = openPushed(home, centre->navBtn(), "my coupons", seconds);
    if (!myCoupons || !visitMyCouponTabs(*myCoupons, seconds)) return false;
    if (!goBack(home, depth + 1, "my coupons", seconds)) return false;
    if (!goBack(home, depth, "coupon centre", seconds)) return false;

    auto subAccounts = openPushed(home, control(home, "qvsu.home.subAccounts"), "sub-accounts", seconds);
    // The add dialog is cancelled, which leaves the list as it was for the rename that follows.
    if (!subAccounts || !visitAddSubAccount(*subAccounts, seconds) ||
        !visitRenameSubAccount(*subAccounts, seconds))
        return false;
    if (!goBack(home, depth, "sub-accounts", seconds)) return false;
    if (!visitBills(home, seconds)) return false;
    auto messages = openPushed(home, control(home, "qvsu.home.shortcut11"), "messages", seconds);
    if (!messages || !visitMessagePage(*messages, seconds)) return false;
    if (!goBack(home, depth, "messages", seconds)) return false;
    auto bookings = openPushed(home, control(home, "qvsu.home.shortcut13"), "bookings", seconds);
    if (!bookings || !visitMyBookings(home, *bookings, seconds)) return false;
    if (!goBack(home, depth, "bookings", seconds)) return false;
    if (!visitTitlePage(home, seconds)) return false;
    if (!visitPhoneForms(home, seconds)) return false;
    if (!visitPasswordReset(home, seconds)) return false;
    if (!visitRealName(home, seconds)) return false;
    return visitRecharge(home, seconds);
}

bool UserCentreTour::visitMyCouponTabs(ui::ViewController& screen, double seconds) {
    auto* myCoupons = dynamic_cast<QVSuMyCouponVC*>(&screen);
    if (!myCoupons) return fail("my coupons opened " + screen.className());
    for (int tag = 11; tag <= 12; ++tag) {
        auto tab = std::dynamic_pointer_cast<ui::Button>(myCoupons->topView()->viewWithTag(tag));
        const std::size_t before = askedSoFar(kQVApiTable[QVApiMyCoupon]);
        if (!tab || !ui::driver::tap(tab)) return fail("a tab of my coupons took no tap");
        if (!asked(kQVApiTable[QVApiMyCoupon], before, seconds))
            return fail("my coupons' tab " + tab->currentTitle() + " asked for no list");
        out_ << "[user centre] my coupons / " << tab->currentTitle()
             << ": QVSuMyCouponVC asked for its list\n";
        Snapshots::take("user centre", "my coupons / " + tab->currentTitle());
        out_ << "[user centre] my coupons / " << tab->currentTitle() << ": " << rowsOf(screen) << " rows\n";
    }
    return true;
}

bool UserCentreTour::visitBills(QVSuUserVC& home, double seconds) {
    const std::size_t depth = home.navigationController()->viewControllers().size();
    // Pairs each balance control's identifier with the name used in the log and the snapshots.
    const std::pair<const char*, const char*> bills[] = {
        {"qvsu.home.balance0", "platform-coin bills"},
        {"qvsu.home.balance1", "voucher bills"},
        {"qvsu.home.balance2", "star-coin bills"},
    };
    for (const auto& [identifier, name] : bills) {
        auto screen = openPushed(home, control(home, identifier), name, seconds);
        if (!screen) return false;
        // The title is logged only when the screen is a `QVSuBillVC` whose title label exists. Any
        // other screen still passes.
        if (auto bill = std::dynamic_pointer_cast<QVSuBillVC>(screen); bill && bill->navTitleL)
            out_ << "[user centre] " << name << ": titled \"" << bill->navTitleL->text() << "\"\n";
        // The vouchers' filter has the most options.
        if (identifier == bills[1].first && !visitBillsMenu(*screen, seconds)) return false;
        if (!goBack(home, depth, name, seconds)) return false;
    }
    return true;
}

bool UserCentreTour::visitBillsMenu(ui::ViewController& screen, double seconds) {
    // Only a `QVSuBillVC` has the drop-down that is visited here.
    auto* bills = dynamic_cast<QVSuBillVC*>(&screen);
    if (!bills) return fail("the bills opened " + screen.className());
    return visitDropdown(*bills->menu(), "bills' drop-down menu", seconds);
}

bool UserCentreTour::visitDropdown(QVDropdownMenu& menu, const std::string& name, double seconds) {
    // Opening means tapping the main button and waiting for `isOpened`. Either one failing is
    // reported as not opening.
    if (!ui::driver::tap(menu.mainBtn()) || !ns::RunLoop::runUntil([&] { return menu.isOpened(); }, seconds))
        return fail("the " + name + " did not open");
    // The options count is read from section 0 of the list and is 0 when there is no list or no
    // section. It is logged together with the main button's current title.
    auto options = menu.optionsList();
    out_ << "[user centre] " << name << ": "
         << (options && options->numberOfSections() > 0 ? options->numberOfRowsInSection(0) : 0)
         << " options under \"" << menu.mainBtn()->currentTitle() << "\"\n";
    Snapshots::take("user centre", name);
    menu.hideDropDown();
    // Waits for the menu to report itself closed and for its cover view to be gone, so the screen
    // is back to its state before the tap.
    if (!ns::RunLoop::runUntil([&] { return !menu.isOpened() && !menu.currentCoverView(); }, seconds))
        return fail("the " + name + " did not close");
    return true;
}

bool UserCentreTour::visitAddSubAccount(ui::ViewController& screen, double seconds) {
    auto* subAccounts = dynamic_cast<QVSuSubNameVC*>(&screen);
    if (!subAccounts) return fail("the sub-accounts opened " + screen.className());
    // The add button is found by its title, "添加小号".
    if (!ui::driver::tap(buttonTitled(subAccounts->view(), "添加小号")))
        return fail("the sub-accounts' add button took no tap");
    constexpr const char* kTitle = "添加新小号";
    std::shared_ptr<ui::AlertController> dialog;
    // The dialog is polled until it is found and has finished presenting, so the snapshot and the
    // tap meet a settled dialog.
    if (!ns::RunLoop::runUntil([&] { return (dialog = dialogTitled(kTitle)) && !dialog->isBeingPresented(); },
                               seconds))
        return fail("the dialog that adds a sub-account did not show");
    out_ << "[user centre] sub-accounts: the dialog \"" << kTitle << "\" to add one, left with \"取消\"\n";
    Snapshots::take("user centre", "add-sub-account dialog");
    // Cancelling counts as done only once no dialog with the title is left on screen.
    if (!tapDialogButton(*dialog, "取消") ||
        !ns::RunLoop::runUntil([&] { return !dialogTitled(kTitle); }, seconds))
        return fail("the dialog that adds a sub-account did not close");
    return true;
}

bool UserCentreTour::visitRenameSubAccount(ui::ViewController& screen, double seconds) {
    auto* subAccounts = dynamic_cast<QVSuSubNameVC*>(&screen);
    // Renaming needs at least one sub-account, because the first row is the one selected.
    if (!subAccounts || subAccounts->dataSource.empty())
        return fail("the sub-accounts showed none to rename");
    // A row opens the dialog that renames its sub-account.
    constexpr const char* kTitle = "修改小号昵称";
    // Keeps the old nickname for the log line.
    const std::string before = subAccounts->dataSource.front()->nickname;
    const std::string renamed = "主力小号";
    ui::driver::selectRow(*subAccounts->tableView, ui::IndexPath::forRow(0, 0));
    std::shared_ptr<ui::AlertController> dialog;
    if (!ns::RunLoop::runUntil([&] { return (dialog = dialogTitled(kTitle)) && !dialog->isBeingPresented(); },
                               seconds))
        return fail("the dialog that renames a sub-account did not show");
    // The new name goes into the dialog's first text field. A dialog with no field fails the step.
    if (dialog->textFields().empty() || !ui::driver::typeText(dialog->textFields().front(), renamed))
        return fail("the dialog that renames a sub-account took no name");
    out_ << "[user centre] sub-accounts: the dialog \"" << kTitle << "\" for \"" << before
         << "\", renaming it \"" << renamed << "\", confirmed with \"确认\"\n";
    Snapshots::take("user centre", "sub-account rename dialog");
    if (!tapDialogButton(*dialog, "确认") ||
        !ns::RunLoop::runUntil(
            [&] {
                // Succeeds once the dialog is gone and the reloaded list's first entry carries the
                // new nickname. This assumes the renamed account is still first after the reload.
                return !dialogTitled(kTitle) && !subAccounts->dataSource.empty() &&
                       subAccounts->dataSource.front()->nickname == renamed;
            },
            seconds))
        return fail("the sub-account was not renamed");
    out_ << "[user centre] sub-accounts: renamed; the list shows \"" << renamed << "\"\n";
    return true;
}

bool UserCentreTour::visitMessagePage(ui::ViewController& screen, double seconds) {
    auto* messages = dynamic_cast<QVUserMsgVC*>(&screen);
    auto nav = screen.navigationController();
    if (!messages || !nav) return fail("the messages opened " + screen.className());
    // Records the depth before the first row's page is pushed, so the return can be checked
    // against it.
    const std::size_t depth = nav->viewControllers().size();
    ui::driver::selectRow(*messages->tableView(), ui::IndexPath::forRow(0, 0));
    std::string shown;
    // `loadedOnTop` waits for a web page pushed onto `nav` and fills `shown` with the page the
    // server gave.
    auto page = demowebpage::loadedOnTop(*nav, seconds, shown);
    if (!page) return fail("the message's page did not load");
    out_ << "[user centre] message page: \"" << page->name << "\", the server's page \"" << shown << "\"\n";
    Snapshots::take("user centre", "message page");
    return goBack(*nav, depth, "the message's page", seconds);
}

bool UserCentreTour::visitMyBookings(QVSuUserVC& home, ui::ViewController& screen, double seconds) {
    auto* bookings = dynamic_cast<QVSuOrderVC*>(&screen);
    if (!bookings) return fail("the bookings opened " + screen.className());
    const std::size_t depth = home.navigationController()->viewControllers().size();
    // With pictures, theirs fail while they are shown (a note names each failure): the placeholders
    // show.
    const bool failing = images_ && Snapshots::started();
    if (failing) {
        // Pattern `kMyBookingPictures` matches paths such as "/g4.png" and "/g5.png", and those
        // paths now get HTTP 500 while the screen opens.
        images_->server().setFaults(testkit::Faults::answering(500, kMyBookingPictures));
        out_ << "[user centre] the image host's stand-in now fails the pictures of my bookings (HTTP 500)\n";
    }
    const bool shown =
        openPushed(home, bookings->navBtn(), failing ? "my bookings, pictures failing" : "my bookings",
                   seconds) != nullptr;
    // Runs whether or not the screen opened. It replaces the faults with a `Faults` that sets only
    // the path pattern, before the result is checked.
    if (failing) images_->server().setFaults(testkit::Faults{.pathPattern = kMyBookingPictures});
    return shown && goBack(home, depth, "my bookings", seconds);
}

bool UserCentreTour::visitTitlePage(QVSuUserVC& home, double seconds) {
    auto nav = home.navigationController();
    const std::size_t depth = nav->viewControllers().size();
    // `payPic` is the home's badge that opens the title-grade page.
    if (!ui::driver::tap(home.payPic)) return fail("the title-grade badge took no tap");
    std::string shown;
    auto page = demowebpage::loadedOnTop(*nav, seconds, shown);
    if (!page) return fail("the title-grade page did not load");
    out_ << "[user centre] title-grade page: \"" << page->name << "\", the server's page \"" << shown
         << "\"\n";
    Snapshots::take("user centre", "title-grade page");
    return goBack(home, depth, "title-grade page", seconds);
}

// Handles forms that are laid over the home, not pushed: a form counts as shown while it has a
// window and as closed once it has none. The close button is found by its title `close` inside the
// form.
bool UserCentreTour::visitOverlay(QVSuUserVC& home, const std::string& row,
                                  const std::shared_ptr<ui::View>& form, const std::string& name,
                                  const std::string& close, double seconds) {
    if (!ui::driver::tap(control(home, row))) return fail("the " + name + " row took no tap");
    if (!ns::RunLoop::runUntil([&] { return form->window() != nullptr; }, seconds))
        return fail("the " + name + " form did not show");
    out_ << "[user centre] " << name << ": the form over the home, closed with \"" << close << "\"\n";
    Snapshots::take("user centre", name);
    if (!ui::driver::tap(buttonTitled(form, close)))
        return fail("the " + name + " form's close button took no tap");
    if (!ns::RunLoop::runUntil([&] { return form->window() == nullptr; }, seconds))
        return fail("the " + name + " form stayed open");
    return true;
}

bool UserCentreTour::visitPasswordReset(QVSuUserVC& home, double seconds) {
    // With a bound phone, the reset form opens as an overlay and is left with "取消".
    if (home.isBang())
        return visitOverlay(home, "qvsu.home.password", home.forgetView(), "password reset", "取消", seconds);
    // The reset goes by the bound phone's code: without one the home refuses the form and says why.
    const std::string refusal = "请先绑定手机号";
    if (!ui::driver::tap(control(home, "qvsu.home.password")))
        return fail("the password reset row took no tap");
    // The toast fades from the moment it shows: it is found by its text, whatever its alpha.
    auto said = [&] {
        for (const auto& label : ui::driver::findViews<ui::Label>(home.view()))
            if (label->text() == refusal) return true;
        return false;
    };
    if (!ns::RunLoop::runUntil(said, seconds))
        return fail("the password reset with no bound phone did not say \"" + refusal + "\"");
    // The refusal alone isn't enough: the reset form must also not have shown.
    if (home.forgetView()->window()) return fail("the password reset form showed with no bound phone");
    out_ << "[user centre] password reset: no bound phone, the home says \"" << refusal << "\"\n";
    return true;
}

bool UserCentreTour::visitPhoneForms(QVSuUserVC& home, double seconds) {
    // A bound phone offers the unbinding form, another the binding form.
    const bool bound = home.isBang();
    if (!ui::driver::tap(control(home, "qvsu.home.phone"))) return fail("the phone row took no tap");
    // `jieView` is the unbinding form and `bangView` the binding form; both are shared pointers
    // converted to plain views so one wait can serve either.
    std::shared_ptr<ui::View> form =
        bound ? std::shared_ptr<ui::View>(home.jieView()) : std::shared_ptr<ui::View>(home.bangView());
    if (!ns::RunLoop::runUntil([&] { return form->window() != nullptr; }, seconds))
        return fail("the phone binding form did not show");
    out_ << "[user centre] phone binding: " << (bound ? "the unbinding form" : "the binding form") << " for "
         << home.mobileL->text() << "\n";
    Snapshots::take("user centre", "phone binding");
    if (!channel_ || !bound) {
        if (!ui::driver::tap(buttonTitled(form, "关闭")) ||
            !ns::RunLoop::runUntil([&] { return form->window() == nullptr; }, seconds))
            return fail("the phone binding form did not close");
        return true;
    }
    // With the stand-in the player unbinds with the SMS code, opens the binding form and binds the
    // phone again.
    const std::string phone = home.dic["uinfo"]["mobile"].stringValue();
    const std::string seedPhone = testkit::ChannelServer::kSeedPhone;
    auto jie = home.jieView();
    if (!ui::driver::tap(jie->codeBtn) ||
        !ns::RunLoop::runUntil([&] { return channel_->smsCode(seedPhone, "7").has_value(); }, seconds))
        return fail("no unbinding code was sent");
    // Unbinding succeeds once the form has left its window and the home no longer reports a bound
    // phone.
    if (!ui::driver::typeText(jie->codeF, *channel_->smsCode(seedPhone, "7")) ||
        !ui::driver::tap(buttonTitled(jie, "确定解绑")) ||
        !ns::RunLoop::runUntil([&] { return jie->window() == nullptr && !home.isBang(); }, seconds))
        return fail("the unbinding did not go through");
    out_ << "[user centre] phone binding: unbound " << phone << " with the SMS code; the row reads \""
         << home.mobileL->text() << "\"\n";
    // With no phone bound now, the same row opens the binding form.
    if (!ui::driver::tap(control(home, "qvsu.home.phone"))) return fail("the phone row took no tap");
    auto bang = home.bangView();
    if (!ns::RunLoop::runUntil([&] { return bang->window() != nullptr; }, seconds))
        return fail("the binding form did not show");
    if (!ui::driver::typeText(bang->numF, seedPhone) || !ui::driver::tap(bang->codeBtn) ||
        !ns::RunLoop::runUntil([&] { return channel_->smsCode(seedPhone, "4").has_value(); }, seconds) ||
        !ui::driver::typeText(bang->codeF, *channel_->smsCode(seedPhone, "4")))
        return fail("the binding form took no phone number and code");
    out_ << "[user centre] binding form: " << seedPhone << ", SMS code " << bang->codeF->text() << "\n";
    Snapshots::take("user centre", "binding form");
    // Binding succeeds once the form has left its window and the home reports a bound phone again.
    if (!ui::driver::tap(buttonTitled(bang, "确定绑定")) ||
        !ns::RunLoop::runUntil([&] { return bang->window() == nullptr && home.isBang(); }, seconds))
        return fail("the binding did not go through");
    out_ << "[user centre] phone binding: bound again, the row reads \"" << home.mobileL->text() << "\"\n";
    return true;
}

bool UserCentreTour::visitRealName(QVSuUserVC& home, double seconds) {
    // The home's label reads "已认证" when the real name is verified, and the form is then not
    // offered.
    if (home.rzL->text() == "已认证") {
        if (!channel_) {
            out_ << "[user centre] real-name form: not offered, the real name is verified\n";
            return true;
        }
        // The stand-in withdraws the verification made at the login, so that the home offers the
        // form again once it reloads (when the player comes back from a pushed screen).
        channel_->updateAccount(testkit::ChannelServer::kSeedUser,
                                [](testkit::ChannelAccount& account) { account.rz = "0"; });
        auto nav = home.navigationController();
        const std::size_t depth = nav->viewControllers().size();
        // Pushes messages and pops back only so that the home reloads its summary on coming back
        // into view.
        if (!ui::driver::tap(control(home, "qvsu.home.shortcut11"))) return fail("the messages took no tap");
        if (!ns::RunLoop::runUntil([&] { return nav->viewControllers().size() > depth; }, seconds))
            return fail("the messages did not open");
        if (!goBack(home, depth, "messages", seconds)) return false;
        // The reload must turn the label to "未认证" before the form is offered.
        if (!ns::RunLoop::runUntil([&] { return home.rzL->text() == "未认证"; }, seconds))
            return fail("the home did not offer the real-name form again");
        out_ << "[user centre] the channel's stand-in withdrew the real-name verification; the home reads \""
             << home.rzL->text() << "\"\n";
    }
    if (!ui::driver::tap(control(home, "qvsu.home.realName"))) return fail("the real-name row took no tap");
    auto rz = home.rzView();
    if (!ns::RunLoop::runUntil([&] { return rz->window() != nullptr; }, seconds))
        return fail("the real-name form did not show");
    out_ << "[user centre] real-name form over the home\n";
    Snapshots::take("user centre", "real-name form");
    // Fills in the name and ID fields with fixed values and commits. Success needs both the form
    // gone and the label back at "已认证".
    if (!ui::driver::typeText(rz->nameF, "张三") || !ui::driver::typeText(rz->codeF, "110101199001011234") ||
        !ui::driver::tap(rz->commitBtn) ||
        !ns::RunLoop::runUntil([&] { return rz->window() == nullptr && home.rzL->text() == "已认证"; },
                               seconds))
        return fail("the real-name form did not go through");
    out_ << "[user centre] real-name form: sent, the home reads \"" << home.rzL->text() << "\"\n";
    return true;
}

bool UserCentreTour::visitRecharge(QVSuUserVC& home, double seconds) {
    // Nothing in the channel SDK opens the recharge: a game does, with the player's avatar and
    // balance, and hears the new balance.
    auto nav = home.navigationController();
    const std::size_t depth = nav->viewControllers().size();
    // Instantiates the recharge scene from the "QVPayVC" storyboard, as a game would. A scene that
    // isn't a `QVSuPtbVC` fails the step.
    auto recharge = std::dynamic_pointer_cast<QVSuPtbVC>(
        ui::Storyboard::storyboardWithName("QVPayVC")->instantiateViewControllerWithIdentifier("QVSuPtbVC"));
    if (!recharge) return fail("the platform-coin recharge has no scene");
    // Hands the scene the avatar and balance from the home's `uinfo`.
    recharge->dataDic = ns::Value::dictionary(
        {{"avatar", home.dic["uinfo"]["avatar"]}, {"money", home.dic["uinfo"]["money"]}});
    // Captures `this`, so the block writes to this tour's output whenever the recharge reports a
    // balance.
    recharge->doRefreshBlock = [this](const ns::Value& balance) {
        out_ << "[user centre] platform-coin recharge: the game hears the balance " << balance.stringValue()
             << "\n";
    };
    nav->pushViewController(recharge, true);
    if (!ns::RunLoop::runUntil([&] { return recharge->isAppeared(); }, seconds))
        return fail("the platform-coin recharge did not open");
    // `nameL` and `ptbL` are weak references and are locked only for reading their text.
    out_ << "[user centre] platform-coin recharge: QVSuPtbVC for " << recharge->nameL.lock()->text()
         << ", balance " << recharge->ptbL.lock()->text() << "\n";
    Snapshots::take("user centre", "platform-coin recharge");

    // WeChat pays on the pay way's own page; a stand-in of it, under the test CA the channel's stand-in
    // made trusted (left as it is, so that the run's trust holds), serves that page.
    if (!channel_) return goBack(home, depth, "platform-coin recharge", seconds);
    testkit::StandInServer wechat{
        testkit::StandInServer::Options::https({kWeChatPageHost}, &testkit::TestCA::shared())};
    wechat.get("/wxh5", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
            "content=\"width=device-width\"><title>微信支付</title></head><body "
            "style=\"font-family:sans-serif;"
            "text-align:center\"><h2>微信支付</h2><p>平台币充值 10.00 "
            "元</p><p>请在微信中完成支付</p></body></html>");
    });
    wechat.publish(kWeChatPageHost, 443);
    // Picks the "ptb_way_wx" pay way first, then taps "ptb_pay". Both are found by accessibility
    // identifier.
    if (!ui::driver::tap(ui::driver::findViewWithAccessibilityIdentifier(recharge->view(), "ptb_way_wx")) ||
        !ui::driver::tap(ui::driver::findViewWithAccessibilityIdentifier(recharge->view(), "ptb_pay")))
        return fail("the recharge's WeChat pay took no tap");
    std::shared_ptr<QVWebPayVC> page;
    const bool loaded = ns::RunLoop::runUntil(
        [&] {
            page = std::dynamic_pointer_cast<QVWebPayVC>(nav->topViewController());
            return page && page->isAppeared() && wechat.lastRequest() && page->webView() &&
                   !page->webView()->isLoading();
        },
        seconds);
    if (!loaded) return fail("the WeChat pay page did not load");
    out_ << "[user centre] WeChat pay page: the page \""
         << page->webView()->stringByEvaluatingJavaScriptFromString("document.title") << "\"\n";
    Snapshots::take("user centre", "WeChat pay page");
    // Leaving the page asks for the balance again.
    page->popAction();
    if (!ns::RunLoop::runUntil([&] { return nav->topViewController() == recharge && recharge->isAppeared(); },
                               seconds))
        return fail("the WeChat pay page did not go back to the recharge");
    // Once back on the recharge, it is popped to return to the home's depth.
    return goBack(home, depth, "platform-coin recharge", seconds);
}

bool UserCentreTour::visitReviewDetail(ui::ViewController& reviews, double seconds) {
    auto* list = dynamic_cast<QVPingVC*>(&reviews);
    auto nav = reviews.navigationController();
    // A page that isn't reviews, has no navigation controller or has no rows is passed over with
    // success.
    if (!list || !nav || list->dataSource().empty()) return true;
    const std::size_t depth = nav->viewControllers().size();
    // The page slides in under the segment the player tapped; the row is tapped once it is there.
    ns::RunLoop::runUntil([] { return false; }, kSlideSeconds);
    ui::driver::selectRow(*list->tableView(), ui::IndexPath::forRow(0, 0));
    std::shared_ptr<QVPingTwoVC> detail;
    if (!ns::RunLoop::runUntil(
            [&] {
                detail = std::dynamic_pointer_cast<QVPingTwoVC>(nav->topViewController());
                // `page > 0` means the replies' first request has been answered.
                return detail && detail->isAppeared() && detail->page > 0;
            },
            seconds))
        return fail("the review's replies did not open");
    out_ << "[user centre] review detail: QVPingTwoVC shows the review and " << rowsOf(*detail)
         << " replies\n";
    Snapshots::take("user centre", "review detail");
    return goBack(*nav, depth, "the review detail", seconds);
}

bool UserCentreTour::visitLinkedPage(ui::ViewController& list, const std::string& screen, double seconds) {
    auto nav = list.navigationController();
    if (!nav || !channel_) return true;
    auto* posts = dynamic_cast<QVSuPostListVC*>(&list);
    auto* reviews = dynamic_cast<QVPingVC*>(&list);
    const bool linked = posts && !posts->dataSource().empty() &&
                        posts->dataSource().front()["openurl"].stringValue().starts_with("https://");
    if (!linked && !reviews) return true;
    const std::size_t depth = nav->viewControllers().size();
    // A post opens the page it links to; the reviews' top picture opens their rules.
    if (linked) {
        // The same half-second pause as for reviews, before the first post's row is selected.
        ns::RunLoop::runUntil([] { return false; }, kSlideSeconds);
        ui::driver::selectRow(*posts->tableView(), ui::IndexPath::forRow(0, 0));
    } else if (!ui::driver::tap(reviews->picView())) {
        return fail("the reviews' top picture took no tap");
    }
    std::string shown;
    auto page = demowebpage::loadedOnTop(*nav, seconds, shown);
    if (!page) return fail(std::string(linked ? "the post's page" : "the reviews' rules") + " did not load");
    // Names the page after the first post's `post_title`, or as the reviews' rules, for the log
    // and the failure.
    const std::string name =
        linked ? "the page of post \"" + posts->dataSource().front()["post_title"].stringValue() + "\""
               : std::string("the reviews' rules");
    out_ << "[user centre] " << name << ": the server's page \"" << shown << "\"\n";
    Snapshots::take("user centre", screen + (linked ? " / page" : " / rules"));
    return goBack(*nav, depth, name, seconds);
}

std::size_t UserCentreTour::askedSoFar(const std::string& path) const {
    return channel_ ? channel_->requestCount(path) : 0;
}

bool UserCentreTour::asked(const std::string& path, std::size_t before, double seconds) {
    return !channel_ || ns::RunLoop::runUntil([&] { return channel_->requestCount(path) > before; }, seconds);
}

bool UserCentreTour::showPlayTimeNotice(double seconds) {
    auto button = CXRHelperBtn::shared();
    if (!channel_ || !button->isTimerRunning()) return true;
    channel_->updateAccount(testkit::ChannelServer::kSeedUser,
                            [](testkit::ChannelAccount& account) { account.playTimeExhausted = true; });
    out_ << "[user centre] the channel's stand-in now says the player's play time today is used up; the "
            "clock moves on to the next online-time report\n";
    // The report comes every 120 s: the clock is moved on to it rather than waited for.
    const std::size_t before = channel_->onlineTimeReports().size();
    // Freezes the clock at the present moment and advances it by one report interval, so the next
    // online-time report falls due at once.
    ns::Clock::useManualClock(ns::Clock::now());
    ns::Clock::advance(CXRHelperBtn::kReportInterval);
    const bool reported =
        ns::RunLoop::runUntil([&] { return channel_->onlineTimeReports().size() > before; }, seconds);
    // The real clock comes back before the result is checked, so a missed report doesn't leave the
    // clock frozen.
    ns::Clock::useRealClock();
    std::shared_ptr<QVGameOverView> notice;
    // The notice may sit in any window, so every window is searched on each poll. The first view
    // found is kept.
    if (!reported || !ns::RunLoop::runUntil(
                         [&] {
                             for (const auto& window : ui::Window::windowsBackToFront())
                                 if ((notice = ui::driver::findView<QVGameOverView>(window))) return true;
                             return false;
                         },
                         seconds))
        return fail("no play-time notice came over the game");
    out_ << "[user centre] play-time notice over the game: \"" << QVGameOverView::kTitle << "\"\n";
    Snapshots::take("user centre", "play-time notice");
    return true;
}

bool UserCentreTour::visitEndedActivities(ui::ViewController& list, const std::string& screen,
                                          double seconds) {
    auto* activities = dynamic_cast<QVActivityVC*>(&list);
    if (!activities || !channel_) return true;
    // The game's activities end on the server; the player pulls the list down to refresh it.
    const std::string path = kQVApiTable[QVApiGameActivity];
    channel_->emptyPostList(path);
    out_ << "[user centre] the channel's stand-in now has no activities; the player pulls the list down\n";
    const std::size_t before = askedSoFar(path);
    auto table = activities->tableView();
    // A downward drag of 200 points on the table is the pull that refreshes it.
    ui::driver::drag(*table, {0, 200});
    const std::string empty = "此游戏暂无活动，敬请期待哦~";
    // The empty view counts only when its label is in a window.
    auto shown = [&] {
        for (const auto& label : ui::driver::findViews<ui::Label>(list.view()))
            if (label->text() == empty && label->window()) return true;
        return false;
    };
    // Needs a new request for the path, the empty label on screen, and an empty data source.
    if (!asked(path, before, seconds) ||
        !ns::RunLoop::runUntil([&] { return shown() && activities->dataSource().empty(); }, seconds))
        return fail("the refreshed activities did not show their empty view");
    out_ << "[user centre] " << screen << ": no rows, the list says \"" << empty << "\"\n";
    Snapshots::take("user centre", screen + ", empty");
    return true;
}

bool UserCentreTour::visitReceivedGift(ui::ViewController& page, const std::string& screen, double seconds) {
    auto* gifts = dynamic_cast<QVGiftVC*>(&page);
    auto table = gifts ? gifts->tableView.lock() : nullptr;
    if (!gifts || !table || gifts->dataSource.empty() || !channel_) return true;
    // The first gift's "领取" takes its code from the server; its row then shows the code to copy.
    const auto first = ui::IndexPath::forRow(0, 0);
    // Looks up row 0's cell afresh on each call rather than holding it, so the button used is the
    // one the table shows after a reload. The result is null when the row has no cell or the cell
    // has no button.
    auto button = [&]() -> std::shared_ptr<ui::Button> {
        auto cell = std::dynamic_pointer_cast<QVGiftCell>(table->cellForRowAtIndexPath(first));
        return cell ? cell->btn.lock() : nullptr;
    };
    const std::string name = gifts->dataSource.front()["name"].stringValue();
    // The row is tapped once it shows, the page having slid in.
    auto shown = [&] {
        auto receive = button();
        // Tapping waits for "领取" on the button and for the button to be whole on screen, meaning
        // the page has finished sliding in.
        return receive && receive->currentTitle() == "领取" && wholeOnScreen(*receive);
    };
    if (!ns::RunLoop::runUntil(shown, seconds) || !ui::driver::tap(button()))
        return fail("the gift \"" + name + "\" took no tap on \"领取\"");
    if (!ns::RunLoop::runUntil(
            [&] {
                // Receiving is done once the first gift's `status` is true and its button has
                // turned to "复制".
                return !gifts->dataSource.empty() && gifts->dataSource.front()["status"].boolValue() &&
                       button() && button()->currentTitle() == "复制";
            },
            seconds))
        return fail("the gift \"" + name + "\" was not received");
    const std::string code = gifts->dataSource.front()["code"].stringValue();
    out_ << "[user centre] " << screen << ": received \"" << name << "\", its code " << code
         << " shown with \"复制\"\n";
    Snapshots::take("user centre", screen + ", gift received");
    // Tapping "复制" must put exactly the gift's code on the general pasteboard.
    if (!ui::driver::tap(button()) ||
        !ns::RunLoop::runUntil([&] { return ui::Pasteboard::generalPasteboard()->string() == code; },
                               seconds))
        return fail("the gift's code was not copied");
    out_ << "[user centre] " << screen << ": \"复制\" put " << code << " on the pasteboard\n";
    return true;
}

bool UserCentreTour::visitSortMenu(QVPingVC& reviews, const std::string& screen, double seconds) {
    // The player sorts the reviews by time through their menu, then opens it again over the list in
    // its new order.
    auto menu = reviews.menu();
    const std::string path = kQVApiTable[QVApiCommentsGet];
    const std::size_t before = askedSoFar(path);
    if (!ui::driver::tap(menu->mainBtn()) ||
        !ns::RunLoop::runUntil([&] { return menu->isOpened(); }, seconds))
        return fail("the reviews' sort menu did not open");
    auto options = menu->optionsList();
    // A menu with no section or no rows has nothing to select and fails the step.
    if (!options || options->numberOfSections() == 0 || options->numberOfRowsInSection(0) == 0)
        return fail("the reviews' sort menu has no options");
    // Selects the first option. The menu should then close by itself and a new request should go
    // out.
    ui::driver::selectRow(*options, ui::IndexPath::forRow(0, 0));
    if (!asked(path, before, seconds) ||
        !ns::RunLoop::runUntil([&] { return !menu->isOpened() && !menu->currentCoverView(); }, seconds))
        return fail("the reviews were not sorted again");
    out_ << "[user centre] " << screen << ": sorted by \"" << menu->mainBtn()->currentTitle() << "\"\n";
    // Opens the menu once more, over the re-sorted list, for its snapshot and option count.
    return visitDropdown(*menu, screen + ", sort menu", seconds);
}

bool UserCentreTour::visitHomeEnd(QVSuUserVC& home, double seconds) {
    // The player scrolls the home to its end, where the logout and the version are.
    auto scroll = home.scrollView;
    auto logout = control(home, "qvsu.home.logout");
    if (!scroll || !logout) return fail("the home has no scroll view or logout");
    // The target is the largest content offset. The drag moves by the remaining distance upward:
    // for example, with the end at 600 and the offset at 0, the drag is {0, -600}.
    const ui::Float end = scroll->maximumContentOffset().y;
    ui::driver::drag(*scroll, {0, -(end - scroll->contentOffset().y)});
    if (!ns::RunLoop::runUntil(
            [&] {
                // Waits for the scroll to stop decelerating, for the offset to be within half a
                // point of the end, and for the logout button to be whole on screen.
                return !scroll->isDecelerating() && scroll->contentOffset().y >= end - 0.5 &&
                       wholeOnScreen(*logout);
            },
            seconds))
        return fail("the home did not scroll to its end");
    out_ << "[user centre] 我的, scrolled to its end: \"" << logout->currentTitle() << "\" and the version "
         << home.versionL->text() << "\n";
    Snapshots::take("user centre", "我的, scrolled to its end");
    return true;
}

bool UserCentreTour::walkPager(QVSuPagerVC& pager, const std::string& tab, double seconds) {
    const auto& pages = pager.childViewControllers();
    // Segment buttons carry tag 10 plus the page index, so page 0 has tag 10 and page 2 has tag
    // 12.
    for (std::size_t index = 0; index < pages.size(); ++index) {
        auto segment =
            std::dynamic_pointer_cast<ui::Button>(pager.topView()->viewWithTag(10 + static_cast<int>(index)));
        if (!segment) return fail("the " + tab + " tab has no button for page " + std::to_string(index));
        // Page 0 shows when the tab opens, so only later pages need their segment tapped.
        if (index > 0 && !ui::driver::tap(segment)) return fail("the " + tab + " page button took no tap");
        std::optional<std::size_t> rows;
        // Waits until `rowsShown` gives a count, which happens once the page's first request has
        // been answered.
        if (!ns::RunLoop::runUntil([&] { return (rows = rowsShown(*pages[index])).has_value(); }, seconds))
            return fail("the " + tab + " tab's page " + segment->currentTitle() + " did not load");
        out_ << "[user centre] " << tab << " / " << segment->currentTitle() << ": " << *rows << " rows\n";
        Snapshots::take("user centre", tab + " / " + segment->currentTitle());
        const std::string screen = tab + " / " + segment->currentTitle();
        // Each visit passes over, with success, any page it doesn't apply to, so all of them can
        // be run on every page. The reviews page gets both its detail and its rules.
        if (!visitReviewDetail(*pages[index], seconds) || !visitLinkedPage(*pages[index], screen, seconds) ||
            !visitEndedActivities(*pages[index], screen, seconds) ||
            !visitReceivedGift(*pages[index], screen, seconds))
            return false;
        // Sorting runs last on the reviews page, after its detail and rules have been visited.
        if (auto* reviews = dynamic_cast<QVPingVC*>(pages[index].get());
            reviews && !visitSortMenu(*reviews, screen, seconds))
            return false;
    }
    return true;
}

bool UserCentreTour::loginWindowShown() {
    for (const auto& window : ui::Window::windowsBackToFront()) {
        // Hidden windows are skipped. The login shows when a visible window's root navigation
        // stack has `QVLoginVC` at its bottom.
        if (window->isHidden()) continue;
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
        if (nav && !nav->viewControllers().empty() &&
            std::dynamic_pointer_cast<QVLoginVC>(nav->viewControllers().front()))
            return true;
    }
    return false;
}

bool UserCentreTour::fail(const std::string& reason) {
    // Overwrites `why_`, so only the latest reason is kept. It returns false so that callers can
    // write `return fail(...)`.
    why_ = reason;
    out_ << "[user centre] " << reason << "\n";
    return false;
}

bool UserCentreTour::visitEveryScreen(QVSuTabBarVC& centre, QVSuUserVC& home, double seconds) {
    // The home's screens come first, while the home is still the selected tab.
    if (!visitHomeScreens(home, seconds)) return false;

    // The pages the activities and guides link to, on their own host under the test CA the channel's
    // stand-in made trusted.
    std::unique_ptr<testkit::StandInServer> postPages;
    // Without `channel_` there is no trusted test CA, so no post pages are served.
    if (channel_) {
        postPages = std::make_unique<testkit::StandInServer>(
            testkit::StandInServer::Options::https({kPostPageHost}, &testkit::TestCA::shared()));
        // The two captures give the kind and the number. For example, "/activity/12" gives the
        // title "活动12" and the activity body, while "/guide/3" gives "攻略3" and the guide body.
        postPages->get("/(activity|guide)/([0-9]+)", [](const testkit::RecordedRequest& request) {
            const std::string title =
                (request.captures[0] == "activity" ? "活动" : "攻略") + request.captures[1];
            return testkit::Reply::html(
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                "content=\"width=device-width\"><title>" +
                title + "</title></head><body style=\"font-family:sans-serif\"><h2>" + title + "</h2><p>" +
                (request.captures[0] == "activity" ? "活动期间每日登录可领取元宝，充值另有返利。"
                                                   : "新手入门：先完成主线任务，再参加每日活动。") +
                "</p></body></html>");
        });
        postPages->publish(kPostPageHost, 443);
    }
    // Starts at tab 1, because tab 0 is the home visited above.
    for (std::size_t index = 1; index < centre.viewControllers().size(); ++index) {
        centre.tapTab(static_cast<int>(index));
        auto screen = rootOfTab(centre, index);
        const std::string title = centre.viewControllers()[index]->tabBarItem().title;
        if (auto pager = std::dynamic_pointer_cast<QVSuPagerVC>(screen)) {
            if (!walkPager(*pager, title, seconds)) return false;
            continue;
        }
        auto page = std::dynamic_pointer_cast<QVSuWebVC>(screen);
        if (!page) {
            // A tab that is neither a pager nor a web page is only logged and snapshotted.
            out_ << "[user centre] " << title << ": " << (screen ? screen->className() : "no screen")
                 << " (its screens come with a later part of the user centre)\n";
            Snapshots::take("user centre", title);
            continue;
        }
        auto web = page->webView.lock();
        std::string shown;
        // The web view is held weakly, so a view that is gone fails at once. Otherwise the page
        // counts as loaded once it has stopped loading and its `document.title` is not empty.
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
    // Goes back to the home tab, which `visitHomeEnd` and the close or logout that follow work on.
    centre.tapTab(0);
    return true;
}

bool UserCentreTour::play(double seconds, bool logout, Extent extent) {
    auto button = CXRHelperBtn::shared();
    // The floating button must be visible and in a window before it can be tapped.
    if (!ns::RunLoop::runUntil([&] { return !button->isHidden() && button->window(); }, seconds))
        return fail("the floating button did not show after the login");
    out_ << "[user centre] screen: the floating button over the game\n";
    Snapshots::take("user centre", "floating button");
    out_ << "[user centre] tapping the floating button\n";
    if (!ui::driver::tap(button)) return fail("the floating button took no tap");
    std::shared_ptr<QVSuTabBarVC> centre;
    // The centre must be presented and finished presenting before its tabs are read.
    if (!ns::RunLoop::runUntil([&] { return (centre = presentedCentre()) && !centre->isBeingPresented(); },
                               seconds))
        return fail("the user centre did not open");

    auto home = std::dynamic_pointer_cast<QVSuUserVC>(rootOfTab(*centre, 0));
    // The home's summary dictionary being non-nil means its request has been answered and its
    // labels can be read.
    if (!home || !ns::RunLoop::runUntil([&] { return !home->dic.isNil(); }, seconds))
        return fail("the home's summary did not load");
    out_ << "[user centre] 我的: " << home->nickL->text() << ", " << home->nameL->text() << ", "
         << home->xiaohao_nickL->text() << ", 平台币 " << home->ptbL->text() << ", 代金券 "
         << home->djqL->text() << ", 星币 " << home->xinL->text() << ", 可领抵扣券 "
         << home->couponNumL->text() << ", "
         << "手机 " << (home->isBang() ? "已绑定" : "未绑定") << ", 实名 " << home->rzL->text() << "\n";
    Snapshots::take("user centre", "我的");
    // Every screen is visited only for `Extent::EveryScreen`; any other extent goes straight to
    // the home's end.
    if (extent == Extent::EveryScreen && !visitEveryScreen(*centre, *home, seconds)) return false;
    if (!visitHomeEnd(*home, seconds)) return false;

    if (logout) {
        out_ << "[user centre] logging out from the home\n";
        if (!ui::driver::tap(
                ui::driver::findViewWithAccessibilityIdentifier(home->view(), "qvsu.home.logout")))
            return fail("the logout control took no tap");
        // After a logout the centre must go and the floating button must stay hidden. The
        // play-time notice isn't tried on this path.
        if (!ns::RunLoop::runUntil([] { return !presentedCentre(); }, seconds))
            return fail("the user centre stayed open after the logout");
        if (!button->isHidden()) return fail("the floating button came back after the logout");
        out_ << "[user centre] closed by the logout; the floating button stays hidden\n";
        return true;
    }
    out_ << "[user centre] closing it\n";
    if (!ui::driver::tap(ui::driver::findViewWithAccessibilityIdentifier(home->view(), "qvsu.home.close")))
        return fail("the close control took no tap");
    // Closing succeeds once the centre is gone and the floating button shows again; the play-time
    // notice follows.
    if (!ns::RunLoop::runUntil([&] { return !presentedCentre() && !button->isHidden(); }, seconds))
        return fail("the user centre did not close with the floating button back");
    out_ << "[user centre] closed; the floating button is back\n";
    return showPlayTimeNotice(seconds);
}
