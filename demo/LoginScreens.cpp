#include "demo/LoginScreens.h"

#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginVC.h"
#include "channel/screens/login/QVNoticeVC.h"
#include "channel/screens/login/QVPhoneLoginView.h"
#include "channel/screens/login/QVPwdLoginView.h"
#include "channel/screens/login/QVSubView.h"
#include "demo/Snapshots.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/TableView.h"
#include "testkit/channel/ChannelServer.h"

namespace {

std::shared_ptr<ui::View> part(const std::shared_ptr<ui::View>& root, const std::string& identifier) {
    return ui::driver::findViewWithAccessibilityIdentifier(root, identifier);
}

std::shared_ptr<QVNoticeVC> noticeOn(QVLoginVC& login) {
    for (const auto& child : login.childViewControllers())
        if (auto notice = std::dynamic_pointer_cast<QVNoticeVC>(child)) return notice;
    return nullptr;
}

}  // namespace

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
        auto page = login.btnsView.lock() ? login.btnsView.lock()->viewWithTag(11) : nullptr;
        auto form = login.pwdView();
        if (!page || !ui::driver::tap(page) ||
            !ui::driver::typeText(part(form, "nameF"), testkit::ChannelServer::kSeedUser) ||
            !ui::driver::typeText(part(form, "pwdF"), testkit::ChannelServer::kSeedPassword) ||
            !ui::driver::tap(part(form, "loginBtn")))
            return fail("the password form took no account");
        out_ << "[login] password form: account " << testkit::ChannelServer::kSeedUser << "\n";
        Snapshots::take("login", "password form");
        return true;
    }
    out_ << "[login] screen: the channel's login window, on its phone form\n";
    Snapshots::take("login", "login window, phone form");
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

bool LoginScreens::play(double seconds, const std::function<bool()>& refused) {
    if (!ns::RunLoop::runUntil([] { return QVLoginVC::shownScreen() != nullptr; }, seconds))
        return fail("the channel's login window did not open");
    auto login = QVLoginVC::shownScreen();
    if (!signIn(*login, seconds)) return false;

    // The chain after an accepted sign-in: each screen is answered as it shows.
    bool realName = false, notice = false, chosen = false;
    std::string failed;
    const bool closed = ns::RunLoop::runUntil(
        [&] {
            if (!QVLoginVC::shownScreen()) return true;
            if (refused && refused()) {
                failed = "the channel SDK refused the sign-in";
                return true;
            }
            auto rz = login->rzView();
            if (!realName && rz->superview()) {
                realName = true;
                const std::string name = "张三", idNumber = "110101199001011234";
                // Each screen's lines come before its picture, which shows it as the player taps.
                out_ << "[login] screen: real-name form\n";
                Snapshots::take("login", "real-name form");
                if (!ui::driver::typeText(rz->nameF, name) || !ui::driver::typeText(rz->codeF, idNumber)) {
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
            }
            if (auto shown = noticeOn(*login); shown && !notice) {
                notice = true;
                out_ << "[login] screen: notice, tapped \"" << shown->closeBtn->currentTitle() << "\"\n";
                Snapshots::take("login", "notice");
                if (!ui::driver::tap(shown->closeBtn)) {
                    failed = "the notice's close button took no tap";
                    return true;
                }
            }
            auto picker = login->subNameView();
            auto table = picker->tableView.lock();
            if (!chosen && picker->superview() && !picker->dataSource.empty() && table) {
                chosen = true;
                if (!realName) out_ << "[login] real-name form: not asked for\n";
                if (!notice) out_ << "[login] notice: none to show\n";
                out_ << "[login] screen: sub-account picker: chose \"" << picker->dataSource[0].nickname
                     << "\" (" << picker->dataSource[0].username << ")\n";
                Snapshots::take("login", "sub-account picker");
                ui::driver::selectRow(*table, ui::IndexPath::forRow(0, 0));
            }
            return false;
        },
        seconds);
    if (!failed.empty()) return fail(failed);
    if (!closed) return fail("the login window stayed open");
    out_ << "[login] screen: the login window closed\n";
    return true;
}
