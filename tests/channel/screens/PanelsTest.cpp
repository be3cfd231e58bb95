// The real-name, password-reset, notice and web panels, driven on screen against the channel
// stand-in over loopback.
#include <gtest/gtest.h>

#include "channel/screens/base/QVWebLinkPolicy.h"
#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVNoticeVC.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "channel/screens/login/QVSuRzView.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "tests/channel/ChannelServerFixture.h"

namespace {

// The ID number used wherever verification is expected to pass. The refused test uses "1234"
// instead.
constexpr const char* kIdNumber = "110101200001011234";

// Fixture that puts panels in a host view of a visible window and runs a manual clock, so
// count-downs and delays move only with Clock::advance.
class Panels : public ChannelServerFixture {
protected:
    void SetUp() override {
        ChannelServerFixture::SetUp();
        // The clock must be manual before any panel starts a timer.
        ns::Clock::useManualClock();
        window->makeKeyAndVisible();
        window->addSubview(host);
    }
    void TearDown() override {
        // The manual clock ends before the base fixture tears the server down.
        testkit::endManualClock();
        ChannelServerFixture::TearDown();
    }
    // Puts the panel on the screen, on a dimming cover when asked.
    template <class Panel>
    std::shared_ptr<Panel> show(std::shared_ptr<Panel> panel, bool onCover = false) {
        // With onCover, a full-window cover is placed in the host and the panel goes on it. Each
        // such call replaces cover, which then names only the latest cover.
        EXPECT_TRUE(panel);
        if (onCover) {
            cover = std::make_shared<ui::View>(window->bounds());
            host->addSubview(cover);
            cover->addSubview(panel);
            // The requires check is made at compile time, so panels without isShowCover compile
            // and are simply not marked.
            if constexpr (requires { panel->isShowCover; }) panel->isShowCover = true;
        } else {
            host->addSubview(panel);
        }
        return panel;
    }
    // A toast on the view with the text, shown now or fading out.
    bool toasted(const std::shared_ptr<ui::View>& on, const std::string& text) const {
        // Every label under the view is searched, so a fading toast still counts while its label
        // is in the tree.
        for (const auto& label : ui::driver::findViews<ui::Label>(on))
            if (label->text() == text) return true;
        return false;
    }
    // Taps the button and waits for the request on the path to be answered and handled.
    void tapAndWait(const std::shared_ptr<ui::View>& button, const std::string& path) {
        // The request count and finished_ are taken before the tap. The helper then waits for any
        // request to finish within testkit::kWait, and checks that exactly one more went to the
        // path.
        std::size_t before = server.requestCount(path);
        int finished = finished_;
        ASSERT_TRUE(ui::driver::tap(button));
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return finished_ > finished; }, testkit::kWait)) << path;
        EXPECT_EQ(server.requestCount(path), before + 1) << path;
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(window->bounds());
    std::shared_ptr<ui::View> cover;
};

// Sign-in data whose only set fields are the mandatory flag and rz "1".
std::shared_ptr<LoginResult> loginData(bool mandatory) {
    auto data = std::make_shared<LoginResult>();
    data->isMustRZ = mandatory;
    data->rz = "1";
    return data;
}

}  // namespace

TEST_F(Panels, RealNameFormIsClosableUnlessTheServerRequiresIt) {
    const struct {
        bool mandatory;
        bool closeShown;
        double commitLeft;
    } cases[] = {{true, false, 15.0}, {false, true, 157.5}};
    for (const auto& c : cases) {
        auto panel = show(QVLoginRzView::viewFromXib());
        panel->setLoginData(loginData(c.mandatory));
        panel->layoutIfNeeded();
        EXPECT_EQ(!panel->closeBtn->isHidden(), c.closeShown) << c.mandatory;
        // The constraint and the laid-out frame agree, which shows the layout was applied.
        EXPECT_EQ(panel->rzBtnLeft->constant, c.commitLeft);
        EXPECT_EQ(panel->commitBtn->frame().minX(), c.commitLeft);
        EXPECT_EQ(panel->closeBtn->layer().borderColor,
                  (cg::Color{0x99 / 255.0, 0x99 / 255.0, 0x99 / 255.0, 1}));
    }
    // QVSuRzView keeps its close button hidden even when verification is optional.
    auto older = show(QVSuRzView::viewFromXib());
    older->setLoginData(loginData(false));
    EXPECT_TRUE(older->closeBtn->isHidden()) << "the older panel never offers closing";
}

TEST_F(Panels, RealNameFieldsKeepTheirMarginsInANarrowerCard) {
    // The login window's card is narrower than the panel's nib.
    for (double width : {315.0, 300.0}) {
        SCOPED_TRACE(width);
        auto panel = show(QVLoginRzView::viewFromXib());
        panel->setFrame({{0, 0}, {width, 310}});
        panel->setLoginData(loginData(false));
        panel->layoutIfNeeded();
        for (const auto& field : {panel->nameF, panel->codeF}) {
            EXPECT_EQ(field->frame().minX(), 15);
            EXPECT_EQ(field->frame().maxX(), width - 15);
        }
        EXPECT_EQ(panel->commitBtn->frame().maxX(), width - 15);
    }
}

TEST_F(Panels, RealNameChecksItsFieldsInOrder) {
    const struct {
        const char* name;
        const char* number;
        const char* toast;
    } cases[] = {{"", "", "请输入姓名"}, {"", kIdNumber, "请输入姓名"}, {"张三", "", "请输入身份证号"}};
    for (const auto& c : cases) {
        auto panel = show(QVLoginRzView::viewFromXib());
        panel->nameF->setText(c.name);
        panel->codeF->setText(c.number);
        ASSERT_TRUE(ui::driver::tap(panel->commitBtn));
        EXPECT_TRUE(toasted(panel, c.toast)) << c.toast;
        panel->removeFromSuperview();
    }
    // A failed field check sends nothing.
    EXPECT_EQ(server.requestCount("login/idcheck"), 0u);
}

TEST_F(Panels, RealNameVerifiedContinuesTheChainAndUpdatesTheLogin) {
    server.setReplyVariation(false);  // the reply carries its play-time limit
    // The verification's answer replaces what the sign-in said, in either direction.
    for (bool required : {true, false}) {
        SCOPED_TRACE(required);
        // The server's requirement and play-time limit are set opposite to the data the panel
        // starts with (!required), so the reply must overwrite the data in both directions.
        server.updateAccount(testkit::ChannelServer::kSeedUser, [&](testkit::ChannelAccount& a) {
            a.mustRealName = required;
            a.limitTime = required ? "90" : "120";
        });
        auto panel = show(QVLoginRzView::viewFromXib());
        auto data = loginData(!required);
        panel->setLoginData(data);
        int continued = 0;
        panel->rzBlock = [&] { ++continued; };
        ASSERT_TRUE(ui::driver::typeText(panel->nameF, "张三"));
        ASSERT_TRUE(ui::driver::typeText(panel->codeF, kIdNumber));
        tapAndWait(panel->commitBtn, "login/idcheck");

        // The chain continues exactly once, the panel leaves, and its fields are emptied for
        // reuse.
        EXPECT_EQ(continued, 1);
        EXPECT_EQ(panel->superview(), nullptr) << "the panel is gone";
        EXPECT_EQ(panel->nameF->text(), "");
        EXPECT_EQ(panel->codeF->text(), "") << "ready to be shown again";
        EXPECT_EQ(sv->isRz(), std::optional<std::string>("1"));
        EXPECT_EQ(data->isMustRZ, required);
        EXPECT_EQ(data->rzStatus, ns::Value("1"));
        // The limit comes from the server account's limitTime: "90" when verification is required,
        // "120" when it is not.
        EXPECT_EQ(data->lmitTime, ns::Value(required ? "90" : "120"));
        auto account = server.account(testkit::ChannelServer::kSeedUser);
        EXPECT_EQ(account->realName, "张三");
        EXPECT_EQ(account->idNumber, kIdNumber);
    }
}

// The number "1234" is refused. The toast shows, the panel and its input stay, and the chain does
// not continue.
TEST_F(Panels, RealNameRefusedKeepsThePanelAndTheInput) {
    auto panel = show(QVLoginRzView::viewFromXib());
    int continued = 0;
    panel->rzBlock = [&] { ++continued; };
    panel->nameF->setText("张三");
    panel->codeF->setText("1234");
    tapAndWait(panel->commitBtn, "login/idcheck");
    EXPECT_TRUE(toasted(panel, "身份信息有误"));
    EXPECT_EQ(panel->superview(), host);
    EXPECT_EQ(panel->codeF->text(), "1234");
    EXPECT_EQ(continued, 0);
}

TEST_F(Panels, ClosingTheRealNameForm) {
    // In the login chain closing goes on like a verification; on a cover it only closes.
    for (bool onCover : {false, true}) {
        // Without a cover, closing continues the chain once. On a cover it does not. Both ways the
        // panel leaves, and the name field is emptied.
        auto panel = show(QVLoginRzView::viewFromXib(), onCover);
        panel->setLoginData(loginData(false));
        int continued = 0;
        panel->rzBlock = [&] { ++continued; };
        panel->nameF->setText("张三");
        ASSERT_TRUE(ui::driver::tap(panel->closeBtn));
        EXPECT_EQ(continued, onCover ? 0 : 1) << onCover;
        EXPECT_EQ(panel->superview(), nullptr);
        EXPECT_EQ(panel->nameF->text(), "");
        if (onCover) EXPECT_EQ(cover->superview(), nullptr) << "the cover goes with it";
    }
    EXPECT_EQ(server.requestCount("login/idcheck"), 0u);
}

TEST_F(Panels, RealNameExtras) {
    auto panel = show(QVLoginRzView::viewFromXib());
    int details = 0;
    panel->goToDetail = [&] { ++details; };
    // The detail text calls the goToDetail closure once.
    ASSERT_TRUE(ui::driver::tapText("防沉迷详情"));
    EXPECT_EQ(details, 1);

    const struct {
        const char* box;
        bool opens;
    } boxes[] = {{"https://box.tolvek.example/h5", true}, {"jsbridge://call?method=pay", false}, {"", false}};
    for (const auto& c : boxes) {
        // The records are cleared each round, so the size counts this tap only.
        ui::Application::sharedApplication().clearOpenURLRecords();
        sv->iosWapBoxUrl = c.box;
        ASSERT_TRUE(ui::driver::tapText("领取实名奖励"));
        ASSERT_EQ(ui::driver::openURLRecords().size(), c.opens ? 1u : 0u) << c.box;
        if (c.opens) EXPECT_EQ(ui::driver::openURLRecords().back().url, c.box);
    }

    ASSERT_TRUE(ui::driver::typeText(panel->nameF, "张三"));
    ASSERT_TRUE(ui::driver::pressReturn(panel->nameF));
    // Return in the name field moves focus to the number field.
    EXPECT_TRUE(panel->codeF->isFirstResponder()) << "return moves on to the number";
}

TEST_F(Panels, RealNameVerifiedOnACoverWithoutLoginData) {
    // The user centre shows the form on a cover and gives it no sign-in to update.
    auto panel = show(QVLoginRzView::viewFromXib(), true);
    panel->setLoginData(nullptr);
    // Null data is handled like optional verification: close is shown and the commit button takes
    // the position beside it.
    EXPECT_FALSE(panel->closeBtn->isHidden());
    EXPECT_EQ(panel->rzBtnLeft->constant, QVLoginRzView::kCommitLeftBesideClose);
    int continued = 0;
    panel->rzBlock = [&] { ++continued; };
    panel->nameF->setText("张三");
    panel->codeF->setText(kIdNumber);
    tapAndWait(panel->commitBtn, "login/idcheck");
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(cover->superview(), nullptr) << "the cover goes with it";
    EXPECT_EQ(panel->codeF->text(), "");
    // The panel still has no sign-in data after the verification.
    EXPECT_FALSE(panel->loginData());
}

TEST_F(Panels, RealNameStatusTakenFromTheReplyAsItIs) {
    const struct {
        const char* name;
        nlohmann::json reply;
        // The status is stored as the reply gives it: "2" stays "2". A missing or null "nrz"
        // clears the stored status to nullopt.
        std::optional<std::string> isRz;
    } cases[] = {
        {"status given", {{"z", 1}, {"nrz", "2"}}, "2"},
        {"no status", {{"z", 1}}, std::nullopt},
        {"null status", {{"z", 1}, {"nrz", nullptr}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is reset to "1" each round, so nullopt shows that it was cleared.
        sv->setIsRz("1");
        server.setReply("login/idcheck", c.reply);
        auto panel = show(QVLoginRzView::viewFromXib());
        panel->nameF->setText("张三");
        panel->codeF->setText(kIdNumber);
        tapAndWait(panel->commitBtn, "login/idcheck");
        EXPECT_EQ(panel->superview(), nullptr);
        EXPECT_EQ(sv->isRz(), c.isRz);
    }
}

TEST_F(Panels, PasswordResetBySmsCode) {
    auto panel = show(QVSuForgetView::viewFromXib());
    const std::string phone = testkit::ChannelServer::kSeedPhone;
    ASSERT_TRUE(ui::driver::typeText(panel->numF, phone));
    tapAndWait(panel->codeBtn, "Sdkhome/yzm");
    // The reset request sends "type" "5", and the code is read back under the same type.
    EXPECT_EQ(server.lastRequest("Sdkhome/yzm")->param("type"), "5");
    EXPECT_TRUE(toasted(panel, "验证码已发送"));
    EXPECT_FALSE(panel->codeBtn->isEnabled());
    EXPECT_EQ(panel->codeBtn->currentTitle(), "剩余30秒");
    // The count-down starts at 30. One second gives 29, 28 more give 1 with the button still
    // disabled, and the 30th second restores the button with a new title.
    ns::Clock::advance(1);
    EXPECT_EQ(panel->codeBtn->currentTitle(), "剩余29秒");
    ns::Clock::advance(28);
    EXPECT_EQ(panel->codeBtn->currentTitle(), "剩余1秒");
    EXPECT_FALSE(panel->codeBtn->isEnabled());
    ns::Clock::advance(1);
    EXPECT_EQ(panel->codeBtn->currentTitle(), "重新获取");
    EXPECT_TRUE(panel->codeBtn->isEnabled());

    auto code = server.smsCode(phone, "5");
    ASSERT_TRUE(code);
    ASSERT_TRUE(ui::driver::typeText(panel->pwdF, "newpass1"));
    ASSERT_TRUE(ui::driver::typeText(panel->codeF, *code));
    tapAndWait(ui::driver::findViewWithText("确定"), "Sdkhome/forgetpassword");
    EXPECT_TRUE(toasted(panel, "密码修改成功"));
    EXPECT_EQ(server.account(testkit::ChannelServer::kSeedUser)->password, "newpass1");
    // The panel leaves 0.5 s after success: it is still shown at 0.4 s, gone at 0.5 s, and all
    // three fields are emptied.
    ns::Clock::advance(0.4);
    EXPECT_EQ(panel->superview(), host) << "the panel stays half a second";
    ns::Clock::advance(0.1);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(panel->numF->text(), "");
    EXPECT_EQ(panel->pwdF->text(), "");
    EXPECT_EQ(panel->codeF->text(), "");
}

TEST_F(Panels, PasswordResetRefusalsKeepThePanelOpen) {
    auto panel = show(QVSuForgetView::viewFromXib());
    panel->numF->setText(testkit::ChannelServer::kSeedPhone);
    panel->pwdF->setText("newpass1");
    panel->codeF->setText("000000");
    tapAndWait(ui::driver::findViewWithText("确定"), "Sdkhome/forgetpassword");
    // A reply other than 1 shows the server's own text, the panel stays, and the password is
    // unchanged.
    EXPECT_TRUE(toasted(panel, "验证码错误")) << "the server's text for a reply other than 1";
    ns::Clock::advance(1);
    EXPECT_EQ(panel->superview(), host);
    EXPECT_EQ(server.account(testkit::ChannelServer::kSeedUser)->password,
              testkit::ChannelServer::kSeedPassword);

    ns::LogCapture quiet(true);
    // A server error shows the generic error text, and the panel still stays.
    server.setFault("Sdkhome/forgetpassword", testkit::ChannelFault::ServerError);
    tapAndWait(ui::driver::findViewWithText("确定"), "Sdkhome/forgetpassword");
    EXPECT_TRUE(toasted(panel, "服务器错误"));
    EXPECT_EQ(panel->superview(), host);
}

TEST_F(Panels, PasswordResetCodeFailureOffersTheButtonAgain) {
    auto panel = show(QVSuForgetView::viewFromXib());
    // Whatever is typed is sent, even nothing: the server's answer decides.
    tapAndWait(panel->codeBtn, "Sdkhome/yzm");
    // An empty phone is sent as "sj" "". The refusal toast shows, and the button stays enabled
    // with its first title, with no count-down.
    EXPECT_EQ(server.lastRequest("Sdkhome/yzm")->param("sj"), "");
    EXPECT_TRUE(toasted(panel, "手机号格式错误"));
    EXPECT_TRUE(panel->codeBtn->isEnabled());
    EXPECT_EQ(panel->codeBtn->currentTitle(), "获取验证码");
}

TEST_F(Panels, PasswordResetChecksItsFieldsInOrder) {
    const struct {
        const char* phone;
        const char* password;
        const char* code;
        const char* toast;
    } cases[] = {
        {"1380000000", "abcdef", "1", "请输入正确的手机号"},
        {"138000000012", "abcdef", "1", "请输入正确的手机号"},
        {"", "", "", "请输入正确的手机号"},
        {"13800000001", "abcde", "1", "密码不少于6位"},
        {"13800000001", "", "", "密码不少于6位"},
        {"13800000001", "abcdef", "", "请输入验证码"},
    };
    for (const auto& c : cases) {
        auto panel = show(QVSuForgetView::viewFromXib());
        panel->numF->setText(c.phone);
        panel->pwdF->setText(c.password);
        panel->codeF->setText(c.code);
        EXPECT_FALSE(panel->isOK());
        EXPECT_TRUE(toasted(panel, c.toast)) << c.phone << "/" << c.password << "/" << c.code;
        // The panel's own button checks the same way before anything is sent.
        const int started = started_;
        ASSERT_TRUE(ui::driver::tap(ui::driver::findViewWithText("确定")));
        ns::RunLoop::runUntilIdle();  // a request's start is heard on the main queue
        EXPECT_EQ(started_, started) << c.phone << "/" << c.password << "/" << c.code;
        panel->removeFromSuperview();
    }
    auto panel = show(QVSuForgetView::viewFromXib());
    panel->numF->setText("13800000001");
    panel->pwdF->setText("abcdef");
    panel->codeF->setText("1");
    // An 11-character phone, a 6-character password and a 1-character code pass. isOK itself sends
    // nothing.
    EXPECT_TRUE(panel->isOK()) << "eleven characters and six";
    EXPECT_EQ(server.requestCount("Sdkhome/forgetpassword"), 0u);
}

TEST_F(Panels, PasswordResetFieldsAndEye) {
    auto panel = show(QVSuForgetView::viewFromXib(), true);
    EXPECT_TRUE(panel->pwdF->secureTextEntry);
    // Each eye tap toggles secure entry.
    ASSERT_TRUE(ui::driver::tap(panel->eyeBtn));
    EXPECT_FALSE(panel->pwdF->secureTextEntry);
    ASSERT_TRUE(ui::driver::tap(panel->eyeBtn));
    EXPECT_TRUE(panel->pwdF->secureTextEntry);

    // Return moves focus from phone to password to code, and leaves the code field with nothing
    // after it.
    ASSERT_TRUE(ui::driver::typeText(panel->numF, "1"));
    ASSERT_TRUE(ui::driver::pressReturn(panel->numF));
    EXPECT_TRUE(panel->pwdF->isFirstResponder());
    ASSERT_TRUE(ui::driver::pressReturn(panel->pwdF));
    EXPECT_TRUE(panel->codeF->isFirstResponder());
    ASSERT_TRUE(ui::driver::pressReturn(panel->codeF));
    EXPECT_FALSE(panel->codeF->isFirstResponder()) << "nothing follows the code";

    // Cancelling removes both the panel and its cover, and empties the phone field.
    ASSERT_TRUE(ui::driver::tapText("取消"));
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(cover->superview(), nullptr);
    EXPECT_EQ(panel->numF->text(), "");
}

TEST_F(Panels, NoticeIsReadOnlyAndHandsItselfBack) {
    auto notice = QVNoticeVC::instantiate();
    ASSERT_TRUE(notice);
    host->addSubview(notice->view());
    EXPECT_FALSE(notice->textView->editable);
    notice->textView->setText("停服维护公告");
    QVNoticeVC* handed = nullptr;
    // The close button passes the notice itself to noticeHiddenBlock. Here the block is what
    // removes the view.
    notice->noticeHiddenBlock = [&](QVNoticeVC& n) {
        handed = &n;
        n.view()->removeFromSuperview();
    };
    ASSERT_TRUE(ui::driver::tap(notice->closeBtn));
    EXPECT_EQ(handed, notice.get());
    EXPECT_EQ(notice->view()->superview(), nullptr);
}

TEST_F(Panels, ANoticeNobodyWaitsForClosesQuietly) {
    auto notice = QVNoticeVC::instantiate();
    ASSERT_TRUE(notice);
    host->addSubview(notice->view());
    ASSERT_TRUE(ui::driver::tap(notice->closeBtn));
    // With no block set, tapping close leaves the notice where it is.
    EXPECT_EQ(notice->view()->superview(), host) << "only the closure takes the notice away";
}

TEST(ChannelWebLinks, OnlyWebPagesLoadAndOnlyKnownAppsOpen) {
    using D = QVWebLinkPolicy::Decision;
    const struct {
        const char* url;
        D decision;
    } cases[] = {
        {"https://box.tolvek.example/h5", D::Load},
        {"http://api.tolvek.example/page", D::Load},
        {"HTTPS://api.tolvek.example/", D::Load},
        {"about:blank", D::Load},
        {"tarnBox://rararLogin&1001", D::OpenInApp},
        {"zorminipayauth://zorareclient/?x", D::OpenInApp},
        {"weixin://wap/pay?prepayid=1", D::OpenInApp},
        {"tolvek://rw", D::Refuse},
        {"javascript:alert(1)", D::Refuse},
        {"file:///etc/passwd", D::Refuse},
        {"jsbridge://call?method=pay", D::Refuse},
        {"itms-services://?action=download-manifest", D::Refuse},
    };
    for (const auto& c : cases) {
        auto url = ns::URL::URLWithString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(QVWebLinkPolicy::decide(*url), c.decision) << c.url;
    }
    // Known app schemes match without regard to case. https and the empty string are not app
    // schemes.
    for (const char* scheme : {"tarnbox", "tarnBox", "WEIXIN", "SafePay"})
        EXPECT_TRUE(QVWebLinkPolicy::isKnownAppScheme(scheme)) << scheme;
    for (const char* scheme : {"tolvek", "https", ""})
        EXPECT_FALSE(QVWebLinkPolicy::isKnownAppScheme(scheme)) << scheme;
}

// A page's link: a web page loads in the page, a known application's link is handed to it and not
// loaded, anything else is neither loaded nor handed on.
TEST(ChannelWebLinks, APageLoadsWebLinksAndHandsOnlyKnownAppLinksOver) {
    const struct {
        const char* url;
        bool loads;
        bool handedOver;
    } cases[] = {
        {"https://box.tolvek.example/h5", true, false},
        {"about:blank", true, false},
        {"weixin://wap/pay?prepayid=1", false, true},
        {"javascript:alert(1)", false, false},
    };
    auto& app = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        app.clearOpenURLRecords();
        auto url = ns::URL::URLWithString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(QVWebLinkPolicy::shouldLoad(*url), c.loads) << c.url;
        ASSERT_EQ(app.openURLRecords().size(), c.handedOver ? 1u : 0u) << c.url;
        if (c.handedOver) EXPECT_EQ(app.openURLRecords().back().url, c.url);
    }
    // The records are cleared at the end, so other tests start with none.
    app.clearOpenURLRecords();
}
