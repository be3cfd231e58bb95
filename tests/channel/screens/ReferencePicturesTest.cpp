// The login window as a player first sees it, its other forms and the password reset laid over the
// narrower card, and the play-time notice over the game, compared with their reference pictures
// (data/reference/, see testkit/ReferencePicture.h).
#include <functional>

#include "channel/screens/assistant/QVGameOverView.h"
#include "channel/screens/login/QVPwdLoginView.h"
#include "channel/screens/login/QVRandomLoginView.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "platform/ui/Screen.h"
#include "testkit/ReferencePicture.h"
#include "tests/channel/screens/LoginScreenFixture.h"

namespace {

class LoginWindowPicture : public LoginScreenFixture {
protected:
    void expectPicture(const std::string& name) {
        ui::driver::settle(1);
        auto login = screen();
        ASSERT_TRUE(login && login->keyWindow);
        auto picture = login->keyWindow->picture(1);
        ASSERT_TRUE(picture);
        kxtest::expectMatchesReference(*picture, name);
    }
    void showPage(int page) {
        auto buttons = screen()->btnsView.lock();
        ASSERT_TRUE(buttons);
        ASSERT_TRUE(ui::driver::tap(buttons->viewWithTag(QVLoginVC::kFirstPageTag + page)));
    }
};

}  // namespace

TEST_F(LoginWindowPicture, TheFirstFormLooksAsItsReference) {
    open();
    expectPicture("login-window");
}

TEST_F(LoginWindowPicture, TheOtherFormsAndThePasswordResetLookAsTheirReferences) {
    // The offered account is fixed, so that the picture is the same on every run.
    server.setReply("login/oneRegister", {{"z", "1"}, {"b", "tv12345678"}});
    open();
    const struct {
        const char* reference;
        std::function<void()> show;
    } steps[] = {
        {"login-password-form", [&] { showPage(1); }},
        // The reset panel keeps its margins on the card, which is narrower than the panel's own nib.
        {"login-password-reset",
         [&] {
             tap(screen()->pwdView(), "forgetPwd");
             // Every field and button keeps the panel's 15-point margin on the narrower card.
             auto panel = screen()->pwdView()->forgetView();
             const double right = panel->bounds().width() - 15;
             for (const auto& field : ui::driver::findViews<ui::TextField>(panel))
                 EXPECT_LE(field->frame().maxX(), right);
             for (const auto& button : ui::driver::findViews<ui::Button>(panel))
                 EXPECT_LE(button->frame().maxX(), right) << button->currentTitle();
         }},
        {"login-one-click-registration",
         [&] {
             screen()->pwdView()->forgetView()->doClose();
             showPage(2);
             auto account = screen()->randomView()->nameF.lock();
             ASSERT_TRUE(account);
             ASSERT_TRUE(waitFor([&] { return !account->text().empty(); }));
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reference);
        step.show();
        expectPicture(step.reference);
    }
}

TEST(PlayTimeNoticePicture, TheNoticeOverTheGameLooksAsItsReference) {
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(ui::Color::whiteColor());
    window->makeKeyAndVisible();
    window->addSubview(QVGameOverView::initWithFrame(ui::Screen::mainScreen().bounds()));
    auto picture = window->picture(1);
    ASSERT_TRUE(picture);
    kxtest::expectMatchesReference(*picture, "play-time-notice");
}
