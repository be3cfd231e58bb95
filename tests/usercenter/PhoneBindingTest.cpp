// Binding and unbinding the phone against the channel stand-in: SMS codes of types 4 and 7 with the
// 30-second count-down, the checks before sending, the masked number on the home and the failures.
#include <cstdio>

#include "platform/text/Format.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/accounts/QVSuBangView.h"
#include "usercenter/accounts/QVSuJieView.h"
#include "usercenter/home/QVSuUserVC.h"

namespace {

constexpr const char* kPhone = "13912345678";

class PhoneBinding : public UserCentreFixture {
protected:
    void SetUp() override {
        UserCentreFixture::SetUp();
        server.updateAccount(testkit::ChannelServer::kSeedUser,
                             [](testkit::ChannelAccount& a) { a.phone.clear(); });
    }
    std::shared_ptr<QVSuUserVC> openHome() {
        auto centre = openCentre();
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers().front());
        return std::dynamic_pointer_cast<QVSuUserVC>(nav->viewControllers().front());
    }
    // The binding form after a code was sent for the number: its button is off, counting down.
    std::shared_ptr<QVSuBangView> openFormCountingDown() {
        auto home = openHome();
        if (!tapId("qvsu.home.phone")) return nullptr;
        auto bang = ui::driver::findView<QVSuBangView>(home->view());
        if (!bang) return nullptr;
        bang->numF->setText(kPhone);
        afterReply([&] { EXPECT_TRUE(tapId("qvsu.bang.sendCode")); });
        EXPECT_FALSE(bang->codeBtn->isEnabled());
        return bang;
    }
    static std::string title(const ui::Button& button) {
        return button.titleForState(ui::ControlStateNormal).value_or("");
    }
};

}  // namespace

TEST_F(PhoneBinding, BindingWithACodeShowsTheMaskedNumberOnTheHome) {
    auto home = openHome();
    ASSERT_TRUE(tapId("qvsu.home.phone"));
    auto bang = ui::driver::findView<QVSuBangView>(home->view());
    ASSERT_TRUE(bang);
    ASSERT_TRUE(ui::driver::typeText(bang->numF, kPhone));
    ASSERT_TRUE(ui::driver::pressReturn(bang->numF));
    EXPECT_TRUE(bang->codeF->isFirstResponder()) << "return in the number moves to the code";

    afterReply([&] { ASSERT_TRUE(tapId("qvsu.bang.sendCode")); });
    auto sms = server.lastRequest("Sdkhome/yzm");
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->param("sj"), kPhone);
    EXPECT_EQ(sms->param("username"), "");
    EXPECT_EQ(sms->param("type"), "4");
    EXPECT_TRUE(shows("验证码已发送"));
    EXPECT_FALSE(bang->codeBtn->isEnabled());
    EXPECT_EQ(title(*bang->codeBtn), "剩余30秒");
    ui::driver::settle(1);
    EXPECT_EQ(title(*bang->codeBtn), "剩余29秒");

    auto code = server.smsCode(kPhone, "4");
    ASSERT_TRUE(code);
    ASSERT_TRUE(ui::driver::typeText(bang->codeF, *code));
    afterReply([&] { ASSERT_TRUE(ui::driver::tapText("确定绑定")); });
    EXPECT_EQ(lastKeys("Sdkhome/bdtel"),
              (std::vector<std::string>{"appid", "cpsId", "newcode", "tel", "username"}));
    EXPECT_EQ(server.account(testkit::ChannelServer::kSeedUser)->phone, kPhone);
    EXPECT_TRUE(shows("绑定成功"));
    EXPECT_TRUE(home->isBang());
    EXPECT_EQ(home->mobileTitleL->text(), "更换手机号");
    EXPECT_EQ(home->mobileL->text(), "139****5678");
    EXPECT_FALSE(bang->superview()) << "closed";
    EXPECT_FALSE(home->coverView()->superview());
    EXPECT_EQ(bang->numF->text(), "") << "opens empty next time";

    // The count-down runs on while the form is closed and offers the button again at 30 s. The waits
    // for the replies let the clock run too, as much as the replies took, so the seconds left are read
    // from the button: it stays off until the last one is up.
    int left = 0;
    ASSERT_EQ(std::sscanf(title(*bang->codeBtn).c_str(), "剩余%d秒", &left), 1) << title(*bang->codeBtn);
    ASSERT_GE(left, 2) << "the binding's reply took nearly all of the count-down";
    EXPECT_LE(left, 29);
    ui::driver::settle(left - 1);
    EXPECT_FALSE(bang->codeBtn->isEnabled());
    EXPECT_EQ(title(*bang->codeBtn), "剩余1秒");
    ui::driver::settle(2);
    EXPECT_TRUE(bang->codeBtn->isEnabled());
    EXPECT_EQ(title(*bang->codeBtn), "重新获取");
}

TEST_F(PhoneBinding, WrongInputIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* number;
        const char* code;
        const char* message;
    };
    const Case cases[] = {{"1391234567", "123456", "请输入正确的手机号"},
                          {"139123456789", "123456", "请输入正确的手机号"},
                          {kPhone, "", "请输入验证码"}};
    auto home = openHome();
    ASSERT_TRUE(tapId("qvsu.home.phone"));
    auto bang = ui::driver::findView<QVSuBangView>(home->view());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        bang->numF->setText(c.number);
        bang->codeF->setText(c.code);
        EXPECT_FALSE(bang->isOK());
        bang->doCommit();
        EXPECT_TRUE(shows(c.message));
    }
    ui::driver::settle(1);
    EXPECT_EQ(server.requestCount("Sdkhome/bdtel"), 0u);

    // The code button does not check the number: the server's answer decides.
    bang->numF->setText("123");
    afterReply([&] { ASSERT_TRUE(tapId("qvsu.bang.sendCode")); });
    EXPECT_EQ(server.lastRequest("Sdkhome/yzm")->param("sj"), "123");
    EXPECT_TRUE(shows("手机号格式错误"));
    EXPECT_TRUE(bang->codeBtn->isEnabled());
    EXPECT_EQ(title(*bang->codeBtn), "获取验证码");
}

// After a finished count-down the button offers a new code; a request the server refuses then puts
// the first title back, with the button still to be tapped.
TEST_F(PhoneBinding, ARefusedCodeAfterAFinishedCountDownOffersTheFirstTitleAgain) {
    auto bang = openFormCountingDown();
    ASSERT_TRUE(bang);
    ui::driver::settle(31);
    ASSERT_EQ(title(*bang->codeBtn), "重新获取");
    ASSERT_TRUE(bang->codeBtn->isEnabled());

    bang->numF->setText("123");
    afterReply([&] { ASSERT_TRUE(tapId("qvsu.bang.sendCode")); });
    EXPECT_TRUE(shows("手机号格式错误"));
    EXPECT_TRUE(bang->codeBtn->isEnabled());
    EXPECT_EQ(title(*bang->codeBtn), "获取验证码");
}

// The button's action sent while its count-down still runs (the button is off) asks again; a refusal
// then gives the button back at once instead of leaving it off until the count ends.
TEST_F(PhoneBinding, ARefusedCodeGivesBackAButtonThatWasOff) {
    auto bang = openFormCountingDown();
    ASSERT_TRUE(bang);

    bang->numF->setText("123");
    afterReply([&] { bang->codeBtn->sendActionsForControlEvents(ui::ControlEventTouchUpInside); });
    EXPECT_EQ(server.lastRequest("Sdkhome/yzm")->param("sj"), "123");
    EXPECT_TRUE(shows("手机号格式错误"));
    EXPECT_TRUE(bang->codeBtn->isEnabled());
}

TEST_F(PhoneBinding, ServerRefusalsKeepTheFormAndFailuresSaySo) {
    auto home = openHome();
    ASSERT_TRUE(tapId("qvsu.home.phone"));
    auto bang = ui::driver::findView<QVSuBangView>(home->view());
    bang->numF->setText(kPhone);
    bang->codeF->setText("000000");
    afterReply([&] { bang->doCommit(); });
    EXPECT_TRUE(shows("验证码错误"));
    EXPECT_TRUE(bang->superview()) << "the form stays";
    server.setFault("Sdkhome/bdtel", testkit::ChannelFault::ServerError);
    afterReply([&] { bang->doCommit(); });
    EXPECT_TRUE(shows("服务器错误"));
    EXPECT_FALSE(home->isBang());
}

TEST_F(PhoneBinding, UnbindingByTheAccountsCode) {
    server.updateAccount(testkit::ChannelServer::kSeedUser,
                         [](testkit::ChannelAccount& a) { a.phone = kPhone; });
    auto home = openHome();
    ASSERT_TRUE(home->isBang());
    ASSERT_TRUE(tapId("qvsu.home.phone"));
    auto jie = ui::driver::findView<QVSuJieView>(home->view());
    ASSERT_TRUE(jie);
    EXPECT_FALSE(ui::driver::findView<QVSuBangView>(home->view()));

    jie->doCommit();
    ui::driver::settle(0.5);
    EXPECT_TRUE(shows("请输入验证码"));
    EXPECT_EQ(server.requestCount("Sdkhome/jiebang"), 0u);

    afterReply([&] { ASSERT_TRUE(tapId("qvsu.jie.sendCode")); });
    auto sms = server.lastRequest("Sdkhome/yzm");
    EXPECT_EQ(sms->param("sj"), "");
    EXPECT_EQ(sms->param("username"), testkit::ChannelServer::kSeedUser);
    EXPECT_EQ(sms->param("type"), "7");
    EXPECT_EQ(title(*jie->codeBtn), ns::format("剩余%d秒", 30));

    jie->codeF->setText(server.smsCode(kPhone, "7").value_or("?"));
    afterReply([&] { ASSERT_TRUE(ui::driver::tapText("确定解绑")); });
    EXPECT_EQ(lastKeys("Sdkhome/jiebang"), (std::vector<std::string>{"appid", "code", "cpsId", "username"}));
    EXPECT_TRUE(shows("解绑成功"));
    EXPECT_FALSE(home->isBang());
    EXPECT_EQ(home->mobileL->text(), "去绑定");
    EXPECT_TRUE(server.account(testkit::ChannelServer::kSeedUser)->phone.empty());
    EXPECT_FALSE(jie->superview());
}
