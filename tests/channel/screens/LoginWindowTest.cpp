// The login window against the channel stand-in: phone and SMS-code sign-in, password sign-in,
// one-click registration with the photo-album question, the automatic sign-in with the stored
// token or password, and every failure of a sign-in request answered once with the spinner gone.
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "channel/core/QVmsSDK.h"
#include "channel/net/NetWorkManager.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/login/QVPhoneLoginView.h"
#include "channel/screens/login/QVPwdLoginView.h"
#include "channel/screens/login/QVRandomLoginView.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "platform/imageio/AssetsLibrary.h"
#include "platform/ui/AlertController.h"
#include "tests/channel/screens/LoginScreenFixture.h"

namespace {

using testkit::ChannelServer;

// Fixture for the login window: it reuses the opening, lookup, typing, tapping and picking helpers
// it inherits, and adds steps that carry a sign-in through the sub-account picker and then check
// everything a finished sign-in leaves behind.
class LoginWindow : public LoginScreenFixture {
protected:
    // Waits for the sign-in's reply, lets the one-second wait pass, and waits for the picker.
    void throughToPicker() {
        // A failed ASSERT here only returns from this helper. The caller goes on unless it wraps
        // the call in ASSERT_NO_FATAL_FAILURE. An accepted reply is seen as loginData turning
        // non-null.
        auto login = screen();
        ASSERT_TRUE(login);
        ASSERT_TRUE(waitFor([&] { return login->loginData != nullptr; })) << "no accepted sign-in";
        // The chain pauses one second after the reply before it asks for the list. The phone test
        // shows that 0.9 s is not enough, so one full settled second is needed before the picker
        // can have rows.
        ui::driver::settle(1);
        ASSERT_TRUE(pickerWithRows()) << "the sub-account picker never showed its list";
    }
    // Opens the window and signs in with the seed account's password, from the second page.
    void signInWithPassword() {
        // The password form is on the second page. Tag 11 picks it: tags 10, 11 and 12 select
        // strip offsets 0, 300 and 600.
        open();
        auto login = screen();
        ASSERT_TRUE(login);
        ASSERT_TRUE(ui::driver::tap(login->btnsView.lock()->viewWithTag(11)));
        auto form = login->pwdView();
        type(form, "nameF", ChannelServer::kSeedUser);
        type(form, "pwdF", ChannelServer::kSeedPassword);
        tap(form, "loginBtn");
    }
    // Picks the first sub-account and lets the panel slide away and the window close.
    void finishWithFirstSubAccount() {
        // Row 0 must be the sub-account that expectSignedInAs compares with, which is
        // subAccounts[0] of the owning account. The settled second lets the panel slide away and
        // the window close.
        pick(0);
        ui::driver::settle(1);
    }
    void expectSignedInAs(const std::string& account) {
        // Each request the server refused is reported as its own failure with its path and reason,
        // so a rejected call is visible even when the later checks pass.
        for (const auto& r : server.refusals()) ADD_FAILURE() << "refused " << r.path << ": " << r.refusal;
        // Exactly one success: a success block called twice fails here as well.
        ASSERT_EQ(successes.size(), 1u);
        const Success& s = successes[0];
        auto owner = server.account(account);
        ASSERT_TRUE(owner);
        ASSERT_FALSE(owner->subAccounts.empty());
        EXPECT_EQ(s.userName, owner->subAccounts[0].username) << "the game is told the sub-account";
        // The server checks the sign the game received against the user name and login time it was
        // given, so only an unaltered sign passes.
        EXPECT_TRUE(server.verifyLogin(s.userName, s.sign, s.loginTime)) << s.sign;
        EXPECT_EQ(sv->subUserName(), s.userName);
        EXPECT_EQ(sv->userName(), account);
        // Style 1 is also the only style under which the automatic sign-in test expects a stored
        // token to be used on the next open.
        EXPECT_EQ(sv->loginStyle(), 1u);
        // The id is parsed from the server's id string. std::stoll throws on a non-numeric id,
        // which makes the test error out rather than fail an expectation.
        EXPECT_EQ(sv->xiaohao_id, ns::Value(std::stoll(owner->subAccounts[0].id)));
        EXPECT_TRUE(failures.empty());
        EXPECT_EQ(screen(), nullptr) << "the login window closed";
        auto button = CXRHelperBtn::shared();
        EXPECT_FALSE(button->isHidden()) << "the floating button shows";
        EXPECT_TRUE(button->isTimerRunning()) << "the online-time report runs";
    }
    // Counts entries of any kind in the album folder. A missing folder counts zero. So does a
    // plain file standing at the folder's path, as in the refusing-album case, because
    // is_directory is false for it.
    static std::size_t albumPictures() {
        const std::string dir = img::AssetsLibrary::albumDirectory();
        if (!std::filesystem::is_directory(dir)) return 0;
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
    }
    // The one picture in the album, decoded from its file.
    static std::shared_ptr<ui::Image> albumPicture() {
        // Returns the first entry met, so it is only meaningful once albumPictures() is 1. It
        // yields nullptr for an empty folder.
        for (const auto& entry : std::filesystem::directory_iterator(img::AssetsLibrary::albumDirectory()))
            return ui::Image::imageWithContentsOfFile(entry.path().string());
        return nullptr;
    }
    // Glyph pixels in a field (inside its border) in a window's picture: pixels far from the colour
    // that fills most of the field (its background).
    static int inkInTextOf(const cg::Image& picture, const ui::Window& window, const ui::TextField& field) {
        // Converts window points to picture pixels. For example, a 1200-pixel-wide picture of a
        // 400-point window gives a scale of 3, so a field spanning x 100 to 200 points reads pixel
        // columns 300 to 599.
        const double scale = static_cast<double>(picture.width()) / window.bounds().size.width;
        // Insetting 4 points on every side keeps the field's border out of the count. The
        // rectangle is taken in the window's coordinates, because the picture is of the window.
        const ui::Rect r = field.convertRectToView(field.bounds().insetBy(4, 4), &window);
        std::map<std::uint32_t, int> colours;
        std::vector<cg::RGBA8> pixels;
        for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(r.maxY() * scale); ++y)
            for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(r.maxX() * scale); ++x) {
                // Coordinates outside the picture are skipped, so a field lying partly off the
                // picture only counts its visible part.
                if (x < 0 || y < 0 || x >= static_cast<int>(picture.width()) ||
                    y >= static_cast<int>(picture.height()))
                    continue;
                cg::RGBA8 p = picture.pixel(x, y);
                pixels.push_back(p);
                // Pixels are keyed by 24-bit RGB with alpha ignored. For example, r=0x12, g=0x34,
                // b=0x56 gives the key 0x123456.
                ++colours[(std::uint32_t(p.r) << 16) | (std::uint32_t(p.g) << 8) | p.b];
            }
        // A field with no pixel inside the picture has no ink.
        if (colours.empty()) return 0;
        // The background is the most frequent colour. std::max_element returns the first of equal
        // maxima, and the map is ordered by key, so a tie goes to the lowest RGB value.
        auto background = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first;
        const int br = int(background >> 16), bg = int((background >> 8) & 0xff), bb = int(background & 0xff);
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [&](const cg::RGBA8& p) {
            // Ink is a pixel whose summed channel distance from the background exceeds 150. On
            // white, black (765) and grey 200 (165) both count, but grey 230 (75) does not.
            return std::abs(p.r - br) + std::abs(p.g - bg) + std::abs(p.b - bb) > 150;
        }));
    }
};

// Opening hides the floating button, keeps the game's key window, dims with half-transparent
// black, and ends with the panel at the identity transform.
TEST_F(LoginWindow, OpensOverTheGameWithTheFloatingButtonHidden) {
    CXRHelperBtn::show();
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    EXPECT_TRUE(CXRHelperBtn::shared()->isHidden());
    EXPECT_FALSE(login->keyWindow->isHidden());
    EXPECT_FALSE(login->keyWindow->isKeyWindow()) << "the game keeps the key window";
    EXPECT_EQ(login->keyWindow->backgroundColor(), ui::Color::colorWithRed(0, 0, 0, 0.5));
    EXPECT_EQ(login->loginView.lock()->transform(), ui::AffineTransform::identity()) << "slid in";
    // Both sign-in paths are summed, so neither a password nor a token sign-in may start just
    // because the window opened.
    EXPECT_EQ(server.requestCount("login/dologin") + server.requestCount("Login/auto_login"), 0u)
        << "a first login signs nobody in by itself";

    // The page buttons move the strip; the selected one again changes nothing.
    auto strip = login->scrollView.lock();
    auto buttons = login->btnsView.lock();
    // On open, only tag 10 is selected.
    for (int tag : {10, 11, 12})
        EXPECT_EQ(std::dynamic_pointer_cast<ui::Button>(buttons->viewWithTag(tag))->isSelected(), tag == 10)
            << "the first page is chosen at first: " << tag;
    // Order 12, 12, 11, 10. The second 12 taps the already selected button, and the offset stays
    // 600. The expected offset is 300 × (tag − 10), so tag 11 gives 300.
    for (int tag : {12, 12, 11, 10}) {
        auto button = std::dynamic_pointer_cast<ui::Button>(buttons->viewWithTag(tag));
        ASSERT_TRUE(ui::driver::tap(button));
        ui::driver::settle(1);
        EXPECT_EQ(strip->contentOffset().x, 300.0 * (tag - 10)) << tag;
        EXPECT_TRUE(button->isSelected());
        EXPECT_EQ(login->nowBtn.lock(), button);
    }
    // A drag that ends on a page selects that page's button.
    ui::driver::drag(*strip, {-320, 0});
    ui::driver::settle(1);
    EXPECT_EQ(login->nowBtn.lock()->tag, 10 + static_cast<int>(strip->contentOffset().x / 300));
}

// A second call while the window shows opens no second window: the one on show answers the newest
// caller only.
TEST_F(LoginWindow, ASecondCallWhileTheWindowShowsOnlyReplacesTheCallersBlocks) {
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    std::vector<std::string> heard;
    // The second call registers its own success and failure blocks. heard records the success
    // user, or "failed: " followed by the message, so any extra or failing answer shows in the
    // comparison below.
    QVLoginVC::loadAlterLoginVCResultSuccess(
        [&](const std::string&, const std::string& user, const std::string&, const std::string&) {
            heard.push_back(user);
        },
        [&](const std::string& message, const std::string&) { heard.push_back("failed: " + message); });
    ui::driver::settle(1);
    // screen() still returns the very same window object.
    EXPECT_EQ(screen(), login) << "the window on show stays the only one";

    ASSERT_TRUE(ui::driver::tap(login->btnsView.lock()->viewWithTag(11)));
    auto form = login->pwdView();
    type(form, "nameF", ChannelServer::kSeedUser);
    type(form, "pwdF", ChannelServer::kSeedPassword);
    tap(form, "loginBtn");
    throughToPicker();
    finishWithFirstSubAccount();
    // Only the newest caller hears the sign-in, once, with the first sub-account's name. The
    // fixture's own success list stays empty.
    EXPECT_EQ(heard,
              std::vector<std::string>{server.account(ChannelServer::kSeedUser)->subAccounts[0].username});
    EXPECT_TRUE(successes.empty()) << "the first caller's blocks were replaced";
    EXPECT_TRUE(failures.empty());
}

TEST_F(LoginWindow, PhoneAndCodeSignInEndsWithTheChosenSubAccount) {
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    // The phone page is the first page, selected on open, so no page button is tapped.
    auto form = login->phoneView();
    type(form, "phoneF", ChannelServer::kSeedPhone);
    tap(form, "getCode");
    // Waits for the toast that confirms the code request before the code is read back.
    ASSERT_TRUE(waitFor([&] { return toasted(form, "验证码已发送"); }));
    // The server's record of the code it sent to that phone is typed in, as a player would type
    // the SMS.
    auto code = server.smsCode(ChannelServer::kSeedPhone, "8");
    ASSERT_TRUE(code);
    type(form, "codeF", *code);
    tap(form, "loginBtn");
    auto panel = login->loginView.lock();
    EXPECT_TRUE(spinning(panel));
    ASSERT_TRUE(waitFor([&] { return login->loginData != nullptr; }));
    EXPECT_TRUE(spinning(panel)) << "the spinner stays through the wait";
    // A phone sign-in stores the account's token. The password test shows that a password sign-in
    // stores none.
    EXPECT_EQ(sv->loginToken(), server.account(ChannelServer::kSeedUser)->token);
    // The chain waits one second before it goes on.
    ui::driver::settle(0.9);
    EXPECT_EQ(server.requestCount("Sdkmsg/getmsg"), 0u);
    ui::driver::settle(0.1);
    ASSERT_TRUE(pickerWithRows());
    EXPECT_FALSE(spinning(panel));
    EXPECT_EQ(server.requestCount("Sdkmsg/getmsg"), 1u);
    finishWithFirstSubAccount();
    expectSignedInAs(ChannelServer::kSeedUser);
    EXPECT_TRUE(server.refusals().empty()) << server.refusals().front().path;
}

TEST_F(LoginWindow, PasswordSignInFromTheSecondPage) {
    // Stops this test if the helper's own assertions failed.
    ASSERT_NO_FATAL_FAILURE(signInWithPassword());
    throughToPicker();
    // The password request sends the user in "z" and the password in "b".
    auto sent = server.lastRequest("login/dologin");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("z"), ChannelServer::kSeedUser);
    EXPECT_EQ(sent->param("b"), ChannelServer::kSeedPassword);
    finishWithFirstSubAccount();
    expectSignedInAs(ChannelServer::kSeedUser);
    EXPECT_FALSE(sv->loginToken()) << "a password sign-in does not store a token";
}

// The reset panel is one: closed and opened again, it still counts down the code it asked for.
TEST_F(LoginWindow, ForgottenPasswordPanelComesBackAsItWasLeft) {
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    ASSERT_TRUE(ui::driver::tap(login->btnsView.lock()->viewWithTag(11)));
    auto form = login->pwdView();
    auto panel = login->loginView.lock();
    tap(form, "forgetPwd");
    auto forget = ui::driver::findView<QVSuForgetView>(panel);
    ASSERT_TRUE(forget);
    ASSERT_TRUE(ui::driver::typeText(forget->numF, ChannelServer::kSeedPhone));
    // finished counts completed requests. Waiting for it to pass the earlier value, with the code
    // button disabled, means the reply came back and the count-down started.
    const int before = finished;
    ASSERT_TRUE(ui::driver::tap(forget->codeBtn));
    ASSERT_TRUE(waitFor([&] { return finished > before && !forget->codeBtn->isEnabled(); }));
    ASSERT_TRUE(ui::driver::tapText("取消"));
    EXPECT_FALSE(ui::driver::findView<QVSuForgetView>(panel));

    // Five seconds pass while the panel is closed. The title read later is 25 seconds, consistent
    // with a 30-second count-down that kept running while the panel was away: 30 − 5 = 25.
    ui::driver::settle(5);
    tap(form, "forgetPwd");
    // Tapping twice must not stack panels. The same panel is shown again with its state.
    tap(form, "forgetPwd");
    const auto shown = ui::driver::findViews<QVSuForgetView>(panel);
    ASSERT_EQ(shown.size(), 1u) << "two taps show one panel";
    EXPECT_FALSE(shown[0]->codeBtn->isEnabled()) << "its count-down goes on";
    EXPECT_EQ(shown[0]->codeBtn->currentTitle(), "剩余25秒");
    // Reopening the panel asks for no new code.
    EXPECT_EQ(server.requestCount("Sdkhome/yzm"), 1u);
}

// A sub-account the server lists without its sign cannot be verified by the game's side: choosing it
// is a failed sign-in, answered once, and the window stays up for another try.
TEST_F(LoginWindow, ASubAccountListedWithoutItsSignIsAFailedSignIn) {
    auto owner = server.account(ChannelServer::kSeedUser);
    ASSERT_TRUE(owner);
    ASSERT_FALSE(owner->subAccounts.empty());
    const auto& sub = owner->subAccounts[0];
    // The sub-account list is replaced by one row copied from the seed account's first
    // sub-account, with its sign empty and the other fields filled.
    server.setReply("loginxiao/xiaohao", {{"code", "1"},
                                          {"msg", ""},
                                          {"data", nlohmann::json::array({{{"id", sub.id},
                                                                           {"nickname", sub.nickname},
                                                                           {"username", sub.username},
                                                                           {"sign", ""},
                                                                           {"login_time", "1700000000"},
                                                                           {"lasttime", "1"}}})}});
    ASSERT_NO_FATAL_FAILURE(signInWithPassword());
    auto login = screen();
    throughToPicker();
    finishWithFirstSubAccount();
    // The failure is answered once, with code "0" and the message also shown as a toast, and no
    // success is reported.
    EXPECT_TRUE(successes.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "小号登录信息不完整");
    EXPECT_EQ(failures[0].code, "0");
    EXPECT_TRUE(toasted(login->loginView.lock(), "小号登录信息不完整"));
    EXPECT_EQ(screen(), login) << "the window stays up";
}

TEST_F(LoginWindow, OneClickRegistrationAsksBeforeTheAlbumGetsTheAccount) {
    // Each case gives the alert action to tap, whether the album path is blocked, how many
    // pictures the album must hold afterwards, and whether the registered toast appears.
    const struct {
        const char* answer;
        bool albumRefuses;
        std::size_t pictures;
        bool toast;
    } cases[] = {
        {"保存", false, 1, true},
        {"取消", false, 0, false},
        {"保存", true, 0, false},  // the album refused: signed in at once, no toast
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.albumRefuses ? ", album refuses" : ""));
        const std::string dir = img::AssetsLibrary::albumDirectory();
        // The album is emptied before each case, so the picture count starts from zero.
        std::filesystem::remove_all(dir);
        if (c.albumRefuses) {
            std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
            // A plain file at the album folder's path stops the folder being created, which is how
            // the album is made to refuse the save.
            std::ofstream(dir) << "not a folder";
        }
        successes.clear();
        // Under style 2 the opening does not sign the previous case's account in by itself, so
        // every case starts at the registration page.
        sv->setLoginStyle(2);  // the last case's account does not sign in by itself
        open();
        auto login = screen();
        ASSERT_TRUE(login);
        auto form = login->randomView();
        auto name = std::dynamic_pointer_cast<ui::TextField>(find(form, "nameF"));
        // The random-account page fills the name from the server. The name it proposes becomes the
        // account expected at the end.
        ASSERT_TRUE(waitFor([&] { return !name->text().empty(); })) << "the server proposes an account";
        const std::string account = name->text();
        auto pages = login->btnsView.lock();
        ASSERT_TRUE(pages && pages->viewWithTag(12));
        ASSERT_TRUE(ui::driver::tap(pages->viewWithTag(12))) << "the player turns to one-click registration";
        ui::driver::settle(1);
        type(form, "pwdF", "secret9");
        tap(form, "loginBtn");
        ASSERT_TRUE(waitFor([] { return ui::driver::presentedAlert() != nullptr; }));
        auto alert = ui::driver::presentedAlert();
        EXPECT_EQ(alert->alertTitle(), "保存账号密码到相册？");
        ASSERT_EQ(alert->actions().size(), 2u);
        // Three settled seconds with an unchanged request count show that nothing is sent while
        // the question waits.
        const std::size_t logins = server.requestCount("login/dologin");
        ui::driver::settle(3);
        EXPECT_EQ(server.requestCount("login/dologin"), logins) << "nothing happens before the answer";
        ASSERT_TRUE(answer(c.answer));
        if (c.pictures == 1) {
            // The saved picture shows the account and the password: their glyphs are drawn.
            // The album's file is written aside and renamed: until then the folder holds a part.
            std::shared_ptr<ui::Image> picture;
            // The count must be exactly 1 and the file must decode. A file still being written
            // gives no image, so the loop keeps trying.
            ASSERT_TRUE(waitFor([&] {
                if (albumPictures() != 1) return false;
                picture = albumPicture();
                return picture && picture->CGImage();
            })) << "the saved PNG decodes";
            for (const char* field : {"nameF", "pwdF"}) {
                auto shown = std::dynamic_pointer_cast<ui::TextField>(find(form, field));
                ASSERT_TRUE(shown);
                // More than 40 ink pixels at each field's window position show that the picture is
                // the window with the account and password drawn in.
                EXPECT_GT(inkInTextOf(*picture->CGImage(), *login->keyWindow, *shown), 40) << field;
            }
        }
        // With the toast, the sign-in is held back one second after it appears.
        if (c.toast) {
            ASSERT_TRUE(waitFor([&] { return toasted(login->view(), "注册成功，已截图"); }));
            EXPECT_EQ(server.requestCount("login/dologin"), logins) << "the sign-in waits a second";
            ui::driver::settle(1);
        }
        // Without the toast, the sign-in follows the answer at once.
        ASSERT_TRUE(waitFor([&] { return server.requestCount("login/dologin") > logins; }));
        EXPECT_FALSE(toasted(login->view(), "注册成功，已截图") && !c.toast);
        // One picture after saving. None after cancelling, or when the album refused.
        EXPECT_EQ(albumPictures(), c.pictures);
        // The sign-in uses the proposed account and the password typed at registration.
        EXPECT_EQ(server.lastRequest("login/dologin")->param("z"), account);
        EXPECT_EQ(server.lastRequest("login/dologin")->param("b"), "secret9");
        throughToPicker();
        finishWithFirstSubAccount();
        expectSignedInAs(account);
        // The album is removed again, so a later test does not see this case's picture.
        std::filesystem::remove_all(dir);
    }
}

TEST_F(LoginWindow, AutomaticSignInUsesTheStoredTokenWhileAllowed) {
    // Only style 1 with automatic sign-in left on sends the token. Style 2, style 0, and style 1
    // with it turned off send nothing.
    const struct {
        unsigned loginStyle;
        bool notAuto;
        bool signsIn;
    } cases[] = {{1, false, true}, {2, false, false}, {1, true, false}, {0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.loginStyle) + (c.notAuto ? " auto login off" : ""));
        // The server's token is set to match the stored one, so the token sign-in can be accepted.
        server.updateAccount(ChannelServer::kSeedUser,
                             [](testkit::ChannelAccount& a) { a.token = "tk-stored"; });
        sv->setUserName(std::string(ChannelServer::kSeedUser));
        sv->setLoginToken(std::string("tk-stored"));
        // No stored password, so the token path is the only automatic path.
        sv->setPassWord(std::nullopt);
        sv->setLoginStyle(c.loginStyle);
        sv->setIsNotAutoLogin(c.notAuto);
        successes.clear();
        const std::size_t before = server.requestCount("Login/auto_login");
        // Opening starts without waiting for the slide-in, so what happens during the slide can be
        // checked.
        startOpening();
        auto login = screen();
        ASSERT_TRUE(login);
        // The request leaves before the panel has slid in.
        EXPECT_NE(login->loginView.lock()->transform(), ui::AffineTransform::identity());
        if (!c.signsIn) {
            ui::driver::settle(1);
            EXPECT_EQ(server.requestCount("Login/auto_login"), before);
            EXPECT_EQ(server.requestCount("login/dologin"), 0u);
            // The window of a non-signing case is closed by hand, so the next case opens a fresh
            // one.
            login->goBackToPreviousWindow();
            ui::driver::settle(1);
            EXPECT_EQ(screen(), nullptr);
            continue;
        }
        EXPECT_TRUE(spinning(login->loginView.lock()));
        ASSERT_TRUE(waitFor([&] { return server.requestCount("Login/auto_login") > before; }));
        auto sent = server.lastRequest("Login/auto_login");
        // The token goes in "tk" and the user in "z".
        EXPECT_EQ(sent->param("tk"), "tk-stored");
        EXPECT_EQ(sent->param("z"), ChannelServer::kSeedUser);
        throughToPicker();
        // The token in the reply replaces the stored one.
        EXPECT_EQ(sv->loginToken(), server.account(ChannelServer::kSeedUser)->token)
            << "the new token is kept";
        finishWithFirstSubAccount();
        expectSignedInAs(ChannelServer::kSeedUser);
    }
}

TEST_F(LoginWindow, AutomaticSignInWithoutATokenUsesTheStoredPassword) {
    // An empty token (a reply may carry one) is no token either.
    const std::optional<std::string> tokens[] = {std::nullopt, std::string()};
    for (const auto& token : tokens) {
        SCOPED_TRACE(token ? "empty token" : "no token");
        sv->setUserName(std::string(ChannelServer::kSeedUser));
        sv->setLoginToken(token);
        sv->setPassWord(std::string(ChannelServer::kSeedPassword));
        sv->setLoginStyle(1);
        sv->setIsNotAutoLogin(false);
        successes.clear();
        const std::size_t before = server.requestCount("Login/auto_login");
        const std::size_t passwordBefore = server.requestCount("login/dologin");
        startOpening();
        auto login = screen();
        ASSERT_TRUE(login);
        EXPECT_TRUE(spinning(login->loginView.lock()));
        // Exactly one password sign-in, not a second one.
        ASSERT_TRUE(waitFor([&] { return server.requestCount("login/dologin") == passwordBefore + 1; }));
        auto sent = server.lastRequest("login/dologin");
        EXPECT_EQ(sent->param("z"), ChannelServer::kSeedUser);
        EXPECT_EQ(sent->param("b"), ChannelServer::kSeedPassword);
        throughToPicker();
        finishWithFirstSubAccount();
        expectSignedInAs(ChannelServer::kSeedUser);
        EXPECT_EQ(server.requestCount("Login/auto_login"), before) << "no token, so no token sign-in";
    }
}

TEST_F(LoginWindow, EveryFailedSignInClosesTheSpinnerAndAnswersOnce) {
    // Each case sets up its fault on the server and gives the toast, the message and the code the
    // failure block must hear. The garbled and late replies both become code "501".
    const struct {
        const char* name;
        std::function<void(ChannelServer&)> misbehave;
        std::string toast;  // "" for none
        std::string message, code;
    } cases[] = {
        {"refused", [](ChannelServer&) {}, "账号或密码错误", "账号或密码错误", "0"},
        {"unreadable reply",
         [](ChannelServer& s) { s.setFault("login/dologin", testkit::ChannelFault::Garbage); }, "服务器错误",
         "服务器错误", "501"},
        {"time-out",
         [](ChannelServer& s) {
             // A 0.4-second timeout against a reply delayed by 5 seconds forces a timeout. Each
             // case and the end of the test reset it to 10.
             NetWorkManager::sharedInstance()->setRequestTimeout(0.4);
             s.setFault("login/dologin", testkit::ChannelFault::Delay, 5);
         },
         "服务器错误", "服务器错误", "501"},
    };
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    auto form = login->pwdView();
    auto panel = login->loginView.lock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's fault is dropped before this case sets its own.
        server.clearOverrides();
        NetWorkManager::sharedInstance()->setRequestTimeout(10);
        c.misbehave(server);
        failures.clear();
        // Five settled seconds let earlier toasts go, so the toast check sees only this case's
        // toast.
        ui::driver::settle(5);  // earlier toasts are gone
        auto name = std::dynamic_pointer_cast<ui::TextField>(find(form, "nameF"));
        auto pwd = std::dynamic_pointer_cast<ui::TextField>(find(form, "pwdF"));
        name->setText(ChannelServer::kSeedUser);
        // A wrong password makes the plain case a refusal. The faulty cases never reach a verdict.
        pwd->setText("wrong-one");
        const int before = finished;
        tap(form, "loginBtn");
        EXPECT_TRUE(spinning(panel));
        ASSERT_TRUE(waitFor([&] { return finished > before && !failures.empty(); }));
        // The queue is drained after the first failure, so a second answer would show as a size of
        // 2.
        ns::RunLoop::runUntilIdle();
        ASSERT_EQ(failures.size(), 1u) << "answered once";
        EXPECT_EQ(failures[0].message, c.message);
        EXPECT_EQ(failures[0].code, c.code);
        EXPECT_FALSE(spinning(panel));
        EXPECT_TRUE(toasted(panel, c.toast));
        EXPECT_EQ(screen(), login) << "the window stays for another try";
        EXPECT_EQ(name->text(), ChannelServer::kSeedUser) << "the form keeps its input";
    }
    EXPECT_TRUE(successes.empty());
    NetWorkManager::sharedInstance()->setRequestTimeout(10);
}

TEST_F(LoginWindow, TheChannelEntryHearsIntegerCodesAndTheSubAccount) {
    std::vector<std::pair<long, std::string>> heard;
    std::vector<std::string> users;
    // This entry opens the window itself, as screen() being set after one second shows. Its
    // failure block takes the code as a long.
    QVmsSDK::loadLoginViewResultSuccess(
        [&](const std::string&, const std::string& user, const std::string&, const std::string&) {
            users.push_back(user);
        },
        [&](long code, const std::string& message) { heard.emplace_back(code, message); });
    ui::driver::settle(1);
    auto login = screen();
    ASSERT_TRUE(login);
    auto form = login->pwdView();
    std::dynamic_pointer_cast<ui::TextField>(find(form, "nameF"))->setText(ChannelServer::kSeedUser);
    std::dynamic_pointer_cast<ui::TextField>(find(form, "pwdF"))->setText("wrong-one");
    // The window's code texts, negative and positive, reach the game as their numbers.
    const std::pair<nlohmann::json, std::pair<long, std::string>> refusals[] = {
        {{{"z", "-3"}, {"x", "账号已冻结"}}, {-3L, "账号已冻结"}},
        {{{"z", 7}, {"x", "请稍后再试"}}, {7L, "请稍后再试"}},
        {nullptr, {0L, "账号或密码错误"}},  // the stand-in's own refusal
    };
    for (const auto& [reply, expected] : refusals) {
        SCOPED_TRACE(expected.second);
        server.clearOverrides();
        if (!reply.is_null()) server.setReply("login/dologin", reply);
        heard.clear();
        tap(form, "loginBtn");
        ASSERT_TRUE(waitFor([&] { return !heard.empty(); }));
        // Exactly one answer per tap, equal to the expected pair.
        EXPECT_EQ(heard, (std::vector<std::pair<long, std::string>>{expected}));
    }
    server.clearOverrides();
    heard.clear();
    std::dynamic_pointer_cast<ui::TextField>(find(form, "pwdF"))->setText(ChannelServer::kSeedPassword);
    tap(form, "loginBtn");
    throughToPicker();
    finishWithFirstSubAccount();
    // The game is told the sub-account's name, not the account that signed in.
    EXPECT_EQ(users, std::vector<std::string>{"tolvek001_1"});
    EXPECT_TRUE(heard.empty());
}

TEST_F(LoginWindow, ARefusedRegistrationAnswersWithCodeMinusEight) {
    open();
    auto login = screen();
    ASSERT_TRUE(login);
    // The registration reply carries "z" "0" and its reason in "d". That reason becomes the
    // message and the toast.
    server.setReply("login/register", {{"z", "0"}, {"d", "用户名已存在"}});
    auto form = login->randomView();
    auto name = std::dynamic_pointer_cast<ui::TextField>(find(form, "nameF"));
    name->setText(ChannelServer::kSeedUser);
    type(form, "pwdF", "secret9");
    tap(form, "loginBtn");
    ASSERT_TRUE(waitFor([&] { return !failures.empty(); }));
    EXPECT_EQ(failures[0].message, "用户名已存在");
    // A refused registration is reported with code "-8".
    EXPECT_EQ(failures[0].code, "-8");
    EXPECT_FALSE(spinning(login->loginView.lock()));
    EXPECT_TRUE(toasted(login->loginView.lock(), "用户名已存在"));
    // With no account created, the album question is never asked.
    EXPECT_EQ(ui::driver::presentedAlert(), nullptr) << "no album question without an account";
}

}  // namespace
