// The login window's three forms: their ordered input checks with the toast of the first that fails,
// the phone form's SMS code with its 30-second count-down, the one-click form's proposed account
// name, the agreement links and the return key.
#include "channel/net/QVApiSupport.h"
#include "channel/screens/login/QVPhoneLoginView.h"
#include "channel/screens/login/QVPwdLoginView.h"
#include "channel/screens/login/QVRandomLoginView.h"
#include "tests/channel/screens/LoginScreenFixture.h"
#include "widgets/countdown/QVCountDownButton.h"
#include "widgets/geometry/UIView_Extension.h"

namespace {

// Builds each form from its nib inside the game window and records what a passing form hands on,
// instead of signing in.
class LoginForms : public LoginScreenFixture {
protected:
    template <class T>
    std::shared_ptr<T> form(const char* nib) {
        auto view = UIView_Extension::ViewFromXib<T>(nib);
        game->addSubview(view);
        // loginBlock is replaced, so a form that passes its checks puts its two texts into handed.
        view->loginBlock = [this](const std::string& a, const std::string& b) { handed.emplace_back(a, b); };
        return view;
    }
    // Fills both fields and the tick box, taps the form's button and answers the toast shown (or
    // "handed on" when the texts went to the window).
    std::string submit(const std::shared_ptr<QVLoginFormView>& view, const char* first, const char* second,
                       const std::string& a, const std::string& b, bool ticked) {
        // Five seconds on the manual clock let the previous submit's toasts fade, so toasted()
        // cannot find a stale one.
        ui::driver::settle(5);  // earlier toasts have faded away
        handed.clear();
        // Each field is cleared first; an empty text is never typed, so that field stays empty.
        for (auto [id, text] : {std::pair{first, a}, std::pair{second, b}}) {
            auto field = std::dynamic_pointer_cast<ui::TextField>(find(view, id));
            field->setText("");
            if (!text.empty()) EXPECT_TRUE(ui::driver::typeText(field, text));
        }
        // The tick box is set directly rather than tapped, so its prior state does not matter.
        view->protocolBtn.lock()->setSelected(ticked);
        EXPECT_TRUE(ui::driver::tap(find(view, "loginBtn")));
        // Only the last hand-on is compared, and it must carry both texts unchanged.
        if (!handed.empty()) {
            EXPECT_EQ(handed.back(), std::make_pair(a, b));
            return "handed on";
        }
        // The messages are tested in this order and the first one found is returned; "nothing"
        // means neither a toast nor a hand-on.
        for (const char* message : {"请确认用户协议", "请检查手机号", "输入验证码", "用户名不少于6位",
                                    "请输入密码", "密码不能少于6位"})
            if (toasted(view, message)) return message;
        return "nothing";
    }
    std::vector<std::pair<std::string, std::string>> handed;
};

struct FormCase {
    std::string first, second;
    bool ticked;
    std::string expected;
};

TEST_F(LoginForms, PhoneFormChecksAgreementThenNumberThenCode) {
    auto view = form<QVPhoneLoginView>("QVPhoneLoginView");
    // Ten and twelve digits both fail the number check while eleven pass, so "138abcdefgh" (eleven
    // characters) is handed on; a one-character code passes.
    const FormCase cases[] = {
        {"1380000000", "", false, "请确认用户协议"},  // the agreement comes before a bad number
        {"1380000000", "123456", true, "请检查手机号"}, {"138000000012", "123456", true, "请检查手机号"},
        {"13800000001", "", true, "输入验证码"},        {"13800000001", "1", true, "handed on"},
        {"138abcdefgh", "1", true, "handed on"},  // only the length is checked
    };
    for (const auto& c : cases)
        EXPECT_EQ(submit(view, "phoneF", "codeF", c.first, c.second, c.ticked), c.expected)
            << c.first << " / " << c.second;
}

TEST_F(LoginForms, PasswordFormChecksAccountThenPasswordThenAgreement) {
    auto view = form<QVPwdLoginView>("QVPwdLoginView");
    // "abcdef" passes the account check while "abcde" fails; six CJK characters pass and five
    // fail, so the length is counted in characters and not in UTF-8 bytes (five would be 15).
    const FormCase cases[] = {
        {"abcde", "", false, "用户名不少于6位"},  // a short account comes before the agreement
        {"abcdef", "", false, "请输入密码"},      {"abcdef", "x", false, "请确认用户协议"},
        {"abcdef", "x", true, "handed on"},  // one character of password passes
        {"账号账号账号", "x", true, "handed on"}, {"账号账号账", "x", true, "用户名不少于6位"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(submit(view, "nameF", "pwdF", c.first, c.second, c.ticked), c.expected)
            << c.first << " / " << c.second;
}

TEST_F(LoginForms, OneClickFormChecksAgreementThenAccountThenPassword) {
    auto view = form<QVRandomLoginView>("QVRandomLoginView");
    // Agreement first, then an account of at least six characters, then a password of at least
    // six: "12345" fails and "123456" passes.
    const FormCase cases[] = {
        {"abcde", "12345", false, "请确认用户协议"},
        {"abcde", "12345", true, "用户名不少于6位"},
        {"abcdef", "12345", true, "密码不能少于6位"},
        {"abcdef", "123456", true, "handed on"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(submit(view, "nameF", "pwdF", c.first, c.second, c.ticked), c.expected)
            << c.first << " / " << c.second;
}

TEST_F(LoginForms, CodeButtonRefusesABadNumberAndCountsThirtySecondsAfterTheCode) {
    auto view = form<QVPhoneLoginView>("QVPhoneLoginView");
    auto button = std::dynamic_pointer_cast<QVCountDownButton>(find(view, "getCode"));
    ASSERT_TRUE(button);
    // Twelve digits are no number either: the count below stays at the one code asked for.
    auto phone = std::dynamic_pointer_cast<ui::TextField>(find(view, "phoneF"));
    // setText replaces the field's text; the empty field at 324 makes type() below produce exactly
    // ten digits.
    phone->setText("138000000012");
    ASSERT_TRUE(ui::driver::tap(button));
    EXPECT_TRUE(toasted(view, "请检查手机号"));
    phone->setText("");
    type(view, "phoneF", "1380000000");
    ASSERT_TRUE(ui::driver::tap(button));
    EXPECT_TRUE(toasted(view, "请检查手机号"));
    // Neither bad number may reach the server.
    EXPECT_EQ(server.requestCount("Sdkhome/yzm"), 0u) << "nothing is sent for a 10-digit number";

    // The typed text is appended, making "13800000001" (eleven digits), as the sent sj parameter
    // shows.
    type(view, "phoneF", "1");
    ASSERT_TRUE(ui::driver::tap(button));
    // The button is disabled while its request runs, so a second tap is refused.
    EXPECT_FALSE(button->isEnabled()) << "held off while its request runs";
    EXPECT_FALSE(ui::driver::tap(button));
    ASSERT_TRUE(waitFor([&] { return toasted(view, "验证码已发送"); }));
    auto sent = server.lastRequest("Sdkhome/yzm");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("sj"), "13800000001");
    EXPECT_EQ(sent->param("type"), "8");
    EXPECT_EQ(sent->param("username"), "");
    EXPECT_TRUE(server.smsCode("13800000001", "8"));
    EXPECT_FALSE(button->isEnabled());
    // The count-down starts at 30 only once the code is confirmed sent.
    EXPECT_EQ(button->currentTitle(), "剩余30秒");
    EXPECT_FALSE(ui::driver::tap(button)) << "no second request while counting";

    // Each second on the manual clock ticks one off: 29 after 1 s, 1 after 29 s, and at 30 s the
    // title reads 重新获取 and the button is enabled again.
    ui::driver::settle(1);
    EXPECT_EQ(button->currentTitle(), "剩余29秒");
    ui::driver::settle(28);
    EXPECT_EQ(button->currentTitle(), "剩余1秒");
    EXPECT_FALSE(button->isEnabled());
    ui::driver::settle(1);
    EXPECT_EQ(button->currentTitle(), "重新获取");
    EXPECT_TRUE(button->isEnabled());
    // The whole count-down produced no second request.
    EXPECT_EQ(server.requestCount("Sdkhome/yzm"), 1u);
}

TEST_F(LoginForms, ARefusedCodeShowsTheServersWordsAndOffersTheButtonAgain) {
    // A reply with a = "0" is a refusal; b, when present, is the text the form toasts.
    const struct {
        const char* name;
        nlohmann::json reply;
        const char* toast;  // nullptr: no words, no toast
        bool afterACode;    // a first code came and its count-down ran out
    } cases[] = {
        {"with words", {{"a", "0"}, {"b", "发送太频繁"}}, "发送太频繁", false},
        {"without words", {{"a", "0"}}, nullptr, false},
        {"after a code", {{"a", "0"}, {"b", "发送太频繁"}}, "发送太频繁", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the previous row's refusal would also answer the first code in "after
        // a code".
        server.clearOverrides();
        // A fresh form per row; toasted() is scoped to this view, so toasts on earlier forms are
        // not seen.
        auto view = form<QVPhoneLoginView>("QVPhoneLoginView");
        type(view, "phoneF", "13800000001");
        auto button = std::dynamic_pointer_cast<QVCountDownButton>(find(view, "getCode"));
        if (c.afterACode) {
            // finished counts completed tasks, so waiting for it to rise ties the wait to this
            // request.
            const int sent = finished;
            ASSERT_TRUE(ui::driver::tap(button));
            ASSERT_TRUE(waitFor([&] { return finished > sent && toasted(view, "验证码已发送"); }));
            // Thirty seconds run the first count-down out before the refusal is set up.
            ui::driver::settle(30);
            ASSERT_EQ(button->currentTitle(), "重新获取");
        }
        server.setReply("Sdkhome/yzm", c.reply);
        const int before = finished;
        ASSERT_TRUE(ui::driver::tap(button));
        ASSERT_TRUE(waitFor([&] { return finished > before; }));
        if (c.toast) EXPECT_TRUE(waitFor([&] { return toasted(view, c.toast); }));
        // A reply without words must not toast the text "(null)".
        EXPECT_FALSE(toasted(view, "(null)"));
        // The refusal reaches the form on the main queue after the task's completion notice.
        EXPECT_TRUE(waitFor([&] { return button->isEnabled(); }));
        // After a refusal the title returns to 获取验证码, even where a finished count-down had left it
        // at 重新获取.
        EXPECT_EQ(button->currentTitle(), "获取验证码");
    }
}

TEST_F(LoginForms, OneClickFormTakesTheServersAccountNameOnceAndKeepsItsOwnOtherwise) {
    auto offered = form<QVRandomLoginView>("QVRandomLoginView");
    auto name = std::dynamic_pointer_cast<ui::TextField>(find(offered, "nameF"));
    ASSERT_TRUE(waitFor([&] { return !name->text().empty(); }));
    // rfind(…, 0) == 0 checks that the offered name starts with "tv".
    EXPECT_EQ(name->text().rfind("tv", 0), 0u) << name->text();
    ASSERT_TRUE(waitFor([&] { return finished >= 1; }));
    auto asked = server.lastRequest("login/oneRegister");
    ASSERT_TRUE(asked);
    // The request carries only z, the app id; "?" makes the check fail when no app id is set.
    EXPECT_EQ(asked->keys(), std::vector<std::string>{"z"});
    EXPECT_EQ(asked->param("z"), sv->appID().value_or("?"));
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::TextField>(find(offered, "pwdF"))->text().empty());

    // Whether the server refuses (z = "0", even with a name in b) or fails, the new form's account
    // field stays empty.
    for (bool refused : {true, false}) {
        server.clearOverrides();
        if (refused)
            server.setReply("login/oneRegister", {{"z", "0"}, {"b", "tv0001"}, {"x", "稍后再试"}});
        else
            server.setFault("login/oneRegister", testkit::ChannelFault::ServerError);
        const int before = finished;
        auto view = form<QVRandomLoginView>("QVRandomLoginView");
        ASSERT_TRUE(waitFor([&] { return finished > before; }));
        // The streamed flag tells which of the two runs failed.
        EXPECT_EQ(std::dynamic_pointer_cast<ui::TextField>(find(view, "nameF"))->text(), "") << refused;
    }
}

TEST_F(LoginForms, OneClickFormsEyeShowsThePasswordWhileOpen) {
    auto view = form<QVRandomLoginView>("QVRandomLoginView");
    auto pwd = std::dynamic_pointer_cast<ui::TextField>(find(view, "pwdF"));
    auto eye = std::dynamic_pointer_cast<ui::Button>(find(view, "showPwd"));
    ASSERT_TRUE(eye);
    EXPECT_TRUE(pwd->secureTextEntry);
    // The first tap opens the eye (selected, 隐藏, text shown); the second closes it again.
    for (bool open : {true, false}) {
        ASSERT_TRUE(ui::driver::tap(eye));
        EXPECT_EQ(eye->isSelected(), open);
        EXPECT_EQ(eye->currentTitle(), open ? "隐藏" : "显示");
        EXPECT_EQ(pwd->secureTextEntry, !open);
    }
}

TEST_F(LoginForms, PasswordFormOffersTheStoredAccountButNeverThePassword) {
    // With no stored account, the account field starts empty.
    sv->setUserName(std::nullopt);
    auto empty = form<QVPwdLoginView>("QVPwdLoginView");
    EXPECT_EQ(std::dynamic_pointer_cast<ui::TextField>(find(empty, "nameF"))->text(), "");
    sv->setUserName("tolvek001");
    sv->setPassWord("abc123");
    auto filled = form<QVPwdLoginView>("QVPwdLoginView");
    EXPECT_EQ(std::dynamic_pointer_cast<ui::TextField>(find(filled, "nameF"))->text(), "tolvek001");
    // A stored password is never filled into the password field.
    EXPECT_EQ(std::dynamic_pointer_cast<ui::TextField>(find(filled, "pwdF"))->text(), "");
}

TEST_F(LoginForms, LinksOpenTheAgreementAndThePrivacyPolicy) {
    auto view = form<QVPhoneLoginView>("QVPhoneLoginView");
    std::vector<std::pair<std::string, std::string>> opened;
    // protocolBlock is replaced so each link's URL and title are recorded instead of opened.
    view->protocolBlock = [&](const std::string& url, const std::string& title) {
        opened.emplace_back(url, title);
    };
    tap(view, "agreement");
    tap(view, "privacy");
    // Both links are built on the QVApi base URL.
    const std::string base = QVApi(QVApiBaseURL);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::make_pair(base + "Agreement/xieyi", std::string("用户协议")));
    EXPECT_EQ(opened[1], std::make_pair(base + "User/yinsi", std::string("隐私协议")));

    // The tick box toggles; the return key moves from the first field to the second.
    auto box = view->protocolBtn.lock();
    const bool before = box->isSelected();
    // Tapping the tick box flips it, whichever state it started in.
    ASSERT_TRUE(ui::driver::tap(box));
    EXPECT_NE(box->isSelected(), before);
    auto phone = find(view, "phoneF");
    ASSERT_TRUE(ui::driver::typeText(phone, "1"));
    // The return key on the phone field makes the code field first responder.
    ASSERT_TRUE(ui::driver::pressReturn(phone));
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::TextField>(find(view, "codeF"))->isFirstResponder());
}

}  // namespace
