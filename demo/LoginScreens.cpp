#include "demo/LoginScreens.h"

#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginVC.h"
#include "channel/screens/login/QVLoginWebView.h"
#include "channel/screens/login/QVNoticeVC.h"
#include "channel/screens/login/QVPhoneLoginView.h"
#include "channel/screens/login/QVPwdLoginView.h"
#include "channel/screens/login/QVRandomLoginView.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "channel/screens/login/QVSubView.h"
#include "demo/Controls.h"
#include "demo/Snapshots.h"
#include "demo/WebPageOnTop.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/TableView.h"
#include "testkit/channel/ChannelServer.h"

namespace {

using democontrols::buttonTitled;

std::shared_ptr<ui::View> part(const std::shared_ptr<ui::View>& root, const std::string& identifier) {
    return ui::driver::findViewWithAccessibilityIdentifier(root, identifier);
}

// The page button of the login window's strip for page `n` (0 phone, 1 password, 2 one-click).
std::shared_ptr<ui::Button> pageButton(QVLoginVC& login, int n) {
    auto buttons = login.btnsView.lock();
    return buttons ? std::dynamic_pointer_cast<ui::Button>(buttons->viewWithTag(QVLoginVC::kFirstPageTag + n))
                   : nullptr;
}

// The first child view controller that is a notice screen; null while none is shown.
std::shared_ptr<QVNoticeVC> noticeOn(QVLoginVC& login) {
    for (const auto& child : login.childViewControllers())
        if (auto notice = std::dynamic_pointer_cast<QVNoticeVC>(child)) return notice;
    return nullptr;
}

}  // namespace

// Returns false so that a caller can end with `return fail(...)`; `play` later reads `why_` to
// tell whether a reason was already printed.
bool LoginScreens::fail(const std::string& reason) {
    why_ = reason;
    out_ << "[login] " << reason << "\n";
    return false;
}

bool LoginScreens::signIn(QVLoginVC& login, double seconds) {
    if (!channel_) {
        // An external channel server's SMS codes cannot be read: the stand-in's account signs in
        // with its password.
        out_ << "[login] screen: the channel's login window, on its password form\n";
        Snapshots::take("login", "login window");
        // The password road taps the strip's view tagged 11 before filling the password form.
        auto page = login.btnsView.lock() ? login.btnsView.lock()->viewWithTag(11) : nullptr;
        auto form = login.pwdView();
        if (!page || !ui::driver::tap(page) ||
            !ui::driver::typeText(part(form, "nameF"), testkit::ChannelServer::kSeedUser) ||
            !ui::driver::typeText(part(form, "pwdF"), testkit::ChannelServer::kSeedPassword) ||
            !ui::driver::tap(part(form, "loginBtn")))
            return fail("the password form took no account");
        out_ << "[login] password form: account " << testkit::ChannelServer::kSeedUser << "\n";
        Snapshots::take("login", "password form");
        // True once the login button took the tap; whether the server accepted the account is seen
        // later, in `play`.
        return true;
    }
    out_ << "[login] screen: the channel's login window, on its phone form\n";
    Snapshots::take("login", "login window, phone form");
    // The tour must end back on the phone form, since the phone view is filled next.
    if (!visitOtherForms(login, seconds)) return false;
    auto form = login.phoneView();
    const std::string phone = testkit::ChannelServer::kSeedPhone;
    if (!ui::driver::typeText(part(form, "phoneF"), phone) || !ui::driver::tap(part(form, "getCode")))
        return fail("the phone form took no phone number");
    if (!ns::RunLoop::runUntil([&] { return channel_->smsCode(phone, "8").has_value(); }, seconds))
        return fail("no SMS code was sent to " + phone);
    const std::string code = *channel_->smsCode(phone, "8");
    out_ << "[login] phone form: " << phone << ", SMS code " << code << " from the channel server\n";
    if (!ui::driver::typeText(part(form, "codeF"), code)) return fail("the phone form took no SMS code");
    Snapshots::take("login", "phone form filled in");
    if (!ui::driver::tap(part(form, "loginBtn"))) return fail("the phone form took no SMS code");
    return true;
}

// Waits for the login window's web panel to show its own page. That means it is in a window, its
// request's URL equals the panel's `url()` (not the page it showed before), loading has stopped
// and `document.title` is not empty.
bool LoginScreens::pageShown(QVLoginVC& login, const std::string& name, double seconds) {
    auto page = login.webView();
    const bool loaded = ns::RunLoop::runUntil(
        [&] {
            // The panel's own page, not the one it showed before.
            const auto request = page->webView->request();
            return page->window() && request && request->URL() &&
                   request->URL()->absoluteString() == page->url() && !page->webView->isLoading() &&
                   !page->webView->stringByEvaluatingJavaScriptFromString("document.title").empty();
        },
        seconds);
    if (!loaded) return fail("the " + name + " page did not load (" + page->url() + ")");
    out_ << "[login] screen: " << name << ", the page \""
         << page->webView->stringByEvaluatingJavaScriptFromString("document.title") << "\" under the title \""
         << page->titleL->text() << "\"\n";
    return true;
}

bool LoginScreens::leavePage(QVLoginVC& login, double seconds) {
    // The panel's back button is its first control.
    auto page = login.webView();
    // Takes the panel's first button as its back button and waits until the panel leaves the
    // window.
    const auto buttons = ui::driver::findViews<ui::Button>(page);
    if (buttons.empty() || !ui::driver::tap(buttons.front()) ||
        !ns::RunLoop::runUntil([&] { return page->window() == nullptr; }, seconds))
        return fail("the " + page->name() + " page did not go back");
    return true;
}

bool LoginScreens::visitAgreement(QVLoginVC& login, const std::shared_ptr<ui::View>& form, double seconds) {
    // The agreement is pushed on the navigation stack, so without one it cannot be shown or left.
    auto nav = login.navigationController();
    if (!nav) return fail("the login window has no navigation stack");
    if (!ui::driver::tap(part(form, "agreement"))) return fail("the agreement link took no tap");
    std::string shown;
    auto page = demowebpage::loadedOnTop(*nav, seconds, shown);
    if (!page) return fail("the user agreement page did not load");
    out_ << "[login] screen: user agreement, the page \"" << shown << "\" under the title \""
         << page->navigationItem().title << "\", pushed over the forms\n";
    Snapshots::take("login", "user agreement");
    // Going back counts only when the login window is again on top and the form is back in a
    // window.
    if (!ui::driver::tap(page->backBtn()) ||
        !ns::RunLoop::runUntil([&] { return nav->topViewController().get() == &login && form->window(); },
                               seconds))
        return fail("the user agreement did not go back to the forms");
    return true;
}

// Order matters: password page, its reset opened and cancelled with "取消", then one-click
// registration and its agreement, then back to page 0. `signIn` continues on the phone form after
// this.
bool LoginScreens::visitOtherForms(QVLoginVC& login, double seconds) {
    // The password form, and its way into the password reset.
    if (!ui::driver::tap(pageButton(login, 1))) return fail("the password form's page button took no tap");
    out_ << "[login] screen: password form\n";
    Snapshots::take("login", "password form");
    auto pwd = login.pwdView();
    if (!ui::driver::tap(part(pwd, "forgetPwd"))) return fail("the password form's reset link took no tap");
    auto forget = pwd->forgetView();
    if (!ns::RunLoop::runUntil([&] { return forget->window() != nullptr; }, seconds))
        return fail("the password reset did not open");
    out_ << "[login] screen: password reset, closed with \"取消\"\n";
    Snapshots::take("login", "password reset");
    if (!ui::driver::tap(buttonTitled(forget, "取消")) ||
        !ns::RunLoop::runUntil([&] { return forget->window() == nullptr; }, seconds))
        return fail("the password reset did not close");

    // The one-click registration, with the account name the server offers.
    if (!ui::driver::tap(pageButton(login, 2)))
        return fail("the one-click registration's page button took no tap");
    auto random = login.randomView();
    auto account = random->nameF.lock();
    // The one-click account name arrives from the channel server, so the form is polled until its
    // field is non-empty.
    if (!account || !ns::RunLoop::runUntil([&] { return !account->text().empty(); }, seconds))
        return fail("the one-click registration got no account name from the channel server");
    out_ << "[login] screen: one-click registration, account " << account->text()
         << " offered by the channel server\n";
    Snapshots::take("login", "one-click registration");

    if (!visitAgreement(login, random, seconds)) return false;

    if (!ui::driver::tap(pageButton(login, 0))) return fail("the phone form's page button took no tap");
    out_ << "[login] back on the phone form\n";
    return true;
}

// The "防沉迷详情" link opens the login window's web panel; it is checked with `pageShown` and then
// closed with `leavePage`.
bool LoginScreens::visitRealNameDetails(QVLoginVC& login, double seconds) {
    auto rz = login.rzView();
    if (!ui::driver::tap(buttonTitled(rz, "防沉迷详情")))
        return fail("the real-name form's anti-addiction link took no tap");
    if (!pageShown(login, "anti-addiction details", seconds)) return false;
    Snapshots::take("login", "anti-addiction details");
    return leavePage(login, seconds);
}

bool LoginScreens::play(double seconds, const std::function<bool()>& refused) {
    if (!ns::RunLoop::runUntil([] { return QVLoginVC::shownScreen() != nullptr; }, seconds))
        return fail("the channel's login window did not open");
    auto login = QVLoginVC::shownScreen();
    if (!signIn(*login, seconds)) return false;

    // The chain after an accepted sign-in: each screen is answered as it shows, and each shows within
    // `seconds` of the one before (the player's pictures and visits on the way take what they take).
    bool realName = false, notice = false, chosen = false, answered = false;
    std::string failed;
    bool closed = false;
    // One step polls until some screen is answered, the window closes or the SDK refuses. It
    // returns `runUntil`'s result, so a step where nothing happens within `seconds` ends the loop.
    auto step = [&] {
        answered = false;
        return ns::RunLoop::runUntil(
            [&] {
                // The assignment yields true, ending this step and, through `closed`, the loop.
                if (!QVLoginVC::shownScreen()) return closed = true;
                if (refused && refused()) {
                    failed = "the channel SDK refused the sign-in";
                    return true;
                }
                auto rz = login->rzView();
                if (!realName && rz->superview()) {
                    realName = true;
                    const std::string name = "张三", idNumber = "110101199001011234";
                    // Each screen's lines come before its picture, which shows it as the player taps. A
                    // form the server requires has no close button.
                    const bool required = rz->closeBtn->isHidden();
                    out_ << "[login] screen: real-name form"
                         << (required ? ", required: no close button" : "") << "\n";
                    Snapshots::take("login", required ? "real-name form, required" : "real-name form");
                    if (channel_ && !visitRealNameDetails(*login, seconds)) {
                        failed = why_;
                        return true;
                    }
                    if (!ui::driver::typeText(rz->nameF, name) ||
                        !ui::driver::typeText(rz->codeF, idNumber)) {
                        failed = "the real-name form took no name";
                        return true;
                    }
                    out_ << "[login] screen: real-name form: filled in " << name << ", " << idNumber
                         << ", tapped \"" << rz->commitBtn->currentTitle() << "\"\n";
                    Snapshots::take("login", "real-name form filled in");
                    if (!ui::driver::tap(rz->commitBtn)) {
                        failed = "the real-name form's commit button took no tap";
                        return true;
                    }
                    answered = true;
                }
                // Not an else: one poll can answer several screens at once, e.g. the real-name
                // form and the notice together.
                if (auto shown = noticeOn(*login); shown && !notice) {
                    notice = true;
                    out_ << "[login] screen: notice, tapped \"" << shown->closeBtn->currentTitle() << "\"\n";
                    Snapshots::take("login", "notice");
                    if (!ui::driver::tap(shown->closeBtn)) {
                        failed = "the notice's close button took no tap";
                        return true;
                    }
                    answered = true;
                }
                auto picker = login->subNameView();
                auto table = picker->tableView.lock();
                // The picker is answered only once it is in the view tree with at least one row
                // and a live table; row 0 is always chosen.
                if (!chosen && picker->superview() && !picker->dataSource.empty() && table) {
                    chosen = true;
                    if (!realName) out_ << "[login] real-name form: not asked for\n";
                    if (!notice) out_ << "[login] notice: none to show\n";
                    out_ << "[login] screen: sub-account picker: chose \"" << picker->dataSource[0].nickname
                         << "\" (" << picker->dataSource[0].username << ")\n";
                    Snapshots::take("login", "sub-account picker");
                    ui::driver::selectRow(*table, ui::IndexPath::forRow(0, 0));
                    answered = true;
                }
                // Any answer ends this step, so the next screen gets a fresh `seconds`.
                return answered;
            },
            seconds);
    };
    // Repeats steps until the window closes, something fails, or a step times out.
    while (step() && !closed && failed.empty()) {
    }
    // A visit that failed has said why already.
    if (!failed.empty()) return why_.empty() ? fail(failed) : false;
    // Reached when a step timed out with the window still shown.
    if (!closed) return fail("the login window stayed open");
    out_ << "[login] screen: the login window closed\n";
    return true;
}
