// kxgame --snapshots: a picture of every screen the roads pass (with the wallet application, or without
// one through the payment SDK's web cashier), named after the screen, captioned with that screen's
// lines, each a PNG that decodes, and an index that ends with the run's verdict; and every picture the
// screens asked the image host for was served whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "demo/Snapshots.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageSource.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "testkit/Files.h"
#include "testkit/OwnProcess.h"
#include "testkit/images/ImageHost.h"
#include "widgets/toast/CXRMessage.h"

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool decodes(const std::string& bytes) {
    auto source = img::ImageSource::createWithData(ns::Data(bytes.begin(), bytes.end()));
    return source && source->count() == 1 && source->createImageAtIndex(0);
}

TEST(KxgameSnapshots, FileNamesGiveTheScreenInAscii) {
    const struct {
        std::size_t n;
        const char *road, *screen, *file;
    } cases[] = {
        {1, "start-up", "game page loaded", "01-start-up-game-page-loaded.png"},
        {9, "pay", "cashier, wallet chosen", "09-pay-cashier-wallet-chosen.png"},
        {12, "user centre", "福利 / 活动", "12-user-centre-welfare-activities.png"},
        {13, "user centre", "my coupons / 已使用", "13-user-centre-my-coupons-used.png"},
        {140, "user centre", "新页", "140-user-centre-xin-ye.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(Snapshots::fileName(c.n, c.road, c.screen), c.file);
}

TEST(KxgameSnapshots, TheIndexEndsWithTheVerdictOrTheExitCode) {
    const char* home = std::getenv("KX_HOME");
    ASSERT_TRUE(home);
    const struct {
        std::string printed;
        int code;
        std::string verdict;
    } cases[] = {
        {"[login] screen: x\nkxgame: the login road ended unexpectedly: no window\n", 1,
         "kxgame: the login road ended unexpectedly: no window\n"},
        {"kxgame: every road ended as expected\n", 0, "kxgame: every road ended as expected\n"},
        {"[start-up] waiting\n", 2, "kxgame ended with exit code 2\n"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder =
            std::filesystem::path(home) / ("verdict" + std::to_string(c.code));
        std::ostringstream out;
        std::string error;
        ASSERT_TRUE(Snapshots::start(folder.string(), out, error)) << error;
        out << c.printed;
        Snapshots::stop(c.code);
        EXPECT_EQ(out.str(), c.printed);
        const std::string index = contents(folder / "index.html");
        EXPECT_TRUE(index.ends_with("<h2 id=\"verdict\">Verdict</h2>\n<pre>" + c.verdict +
                                    "</pre>\n</body></html>\n"))
            << index;
    }
}

// A 30 x 30 white picture with the block of 3 x 3 pixels at `block` (row-major, 0 to 99) in `grey`.
std::shared_ptr<cg::Image> whiteWithBlock(int block, std::uint8_t grey, int size = 30) {
    std::vector<cg::RGBA8> pixels(static_cast<std::size_t>(size * size), cg::RGBA8{255, 255, 255, 255});
    const int bx = block % 10 * 3, by = block / 10 * 3;
    for (int y = by; y < by + 3; ++y)
        for (int x = bx; x < bx + 3; ++x)
            pixels[static_cast<std::size_t>(y * size + x)] = {grey, grey, grey, 255};
    return cg::Image::fromRGBA(size, size, pixels);
}

TEST(KxgameSnapshots, DifferenceIsTheShareOfPointsThatChangeVisibly) {
    const auto plain = whiteWithBlock(0, 255);
    const struct {
        const char* what;
        std::shared_ptr<cg::Image> other;
        double share;
    } cases[] = {
        {"the same picture", whiteWithBlock(0, 255), 0},
        {"one point of a hundred turned black", whiteWithBlock(42, 0), 0.01},
        {"one point a shade greyer", whiteWithBlock(42, 240), 0},
        {"another size", whiteWithBlock(0, 255, 33), 1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Snapshots::difference(*plain, *c.other), c.share) << c.what;
}

// Two pictures of the same screen: the second is named in a note, printed and shown with the verdict.
TEST(KxgameSnapshots, APictureNearlyIdenticalToAnEarlierOneIsNamedInANote) {
    const char* home = std::getenv("KX_HOME");
    ASSERT_TRUE(home);
    const std::filesystem::path folder = std::filesystem::path(home) / "copies";
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(Snapshots::start(folder.string(), out, error)) << error;
    Snapshots::take("road", "first");
    Snapshots::take("road", "again");
    out << "kxgame: every road ended as expected\n";
    Snapshots::stop(0);
    const std::string note =
        "kxgame: note: the picture 02-road-again.png is nearly identical to 01-road-first.png (0.00 % of the "
        "screen differs)\n";
    EXPECT_NE(out.str().find(note), std::string::npos) << out.str();
    EXPECT_NE(
        contents(folder / "index.html")
            .find("<h2 id=\"verdict\">Verdict</h2>\n<pre>" + note + "kxgame: every road ended as expected\n"),
        std::string::npos);
}

// The picture written as `file` in the folder, decoded.
std::shared_ptr<cg::Image> pictureIn(const std::filesystem::path& file) {
    const std::string bytes = contents(file);
    auto source = img::ImageSource::createWithData(ns::Data(bytes.begin(), bytes.end()));
    return source ? source->createImageAtIndex(0) : nullptr;
}

// A white window on screen.
std::shared_ptr<ui::Window> whiteWindow() {
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(ui::Color::whiteColor());
    window->makeKeyAndVisible();
    return window;
}

// A toast fades for over two seconds, as long as a loaded machine makes it: the picture shows the
// screen once it has gone, and says nothing of an unsettled screen.
TEST(KxgameSnapshots, TheScreenIsPicturedOnceAToastHasFaded) {
    const char* home = std::getenv("KX_HOME");
    ASSERT_TRUE(home);
    auto window = whiteWindow();
    ns::RunLoop::runUntilIdle();
    const auto plain = ui::Window::screenPicture();
    ASSERT_TRUE(plain);
    const std::filesystem::path folder = std::filesystem::path(home) / "toast";
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(Snapshots::start(folder.string(), out, error)) << error;
    CXRMessage::showMessage(std::string("支付方式已选择"), window);
    ASSERT_EQ(window->subviews().size(), 1u);
    Snapshots::take("road", "settled");
    Snapshots::stop(0);
    const auto pictured = pictureIn(folder / "01-road-settled.png");
    ASSERT_TRUE(pictured);
    EXPECT_EQ(Snapshots::difference(*plain, *pictured, 1), 0) << "pictured with the toast on screen";
    EXPECT_EQ(contents(folder / "index.html").find("before the screen settled"), std::string::npos);
    EXPECT_EQ(out.str().find("before the screen settled"), std::string::npos) << out.str();
    window->setHidden(true);
}

// A screen that never settles (a view that fades in and out for ever) is pictured at the limit, and
// the picture says so in the index and in a note.
TEST(KxgameSnapshots, AScreenThatNeverSettlesIsPicturedAtTheLimitAndSaysSo) {
    const char* home = std::getenv("KX_HOME");
    ASSERT_TRUE(home);
    auto window = whiteWindow();
    auto pulse = std::make_shared<ui::View>(ui::Rect{{100, 100}, {80, 80}});
    pulse->setBackgroundColor(ui::Color::blackColor());
    window->addSubview(pulse);
    ui::View::animateWithDuration(1, 0, ui::ViewAnimationOptionRepeat | ui::ViewAnimationOptionAutoreverse,
                                  [&] { pulse->setAlpha(0.2); }, {});
    const std::filesystem::path folder = std::filesystem::path(home) / "restless";
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(Snapshots::start(folder.string(), out, error, 0.5)) << error;
    Snapshots::take("road", "restless");
    Snapshots::stop(0);
    EXPECT_TRUE(pictureIn(folder / "01-road-restless.png"));
    const std::string said = "pictured before the screen settled: after 0.5 s a UIView still moved";
    const std::string index = contents(folder / "index.html");
    const std::size_t section = index.find("<img src=\"01-road-restless.png\"");
    ASSERT_NE(section, std::string::npos) << index;
    EXPECT_NE(index.find("<p class=\"unsettled\">" + said + "</p>", section), std::string::npos) << index;
    EXPECT_NE(out.str().find("kxgame: note: the picture 01-road-restless.png was " + said), std::string::npos)
        << out.str();
    window->setHidden(true);
}

// The pictures of a run, in order: with the wallet application, or without one (the payment SDK's
// loading badge and the web cashier in their place).
std::vector<std::string> expectedPictures(bool walletInstalled) {
    std::vector<std::string> screens = {
        "start-up-game-page-loaded",
        "login-login-window-phone-form",
        "login-password-form",
        "login-password-reset",
        "login-one-click-registration",
        "login-user-agreement",
        "login-phone-form-filled-in",
        "login-real-name-form-required",
        "login-anti-addiction-details",
        "login-real-name-form-filled-in",
        "login-notice",
        "login-sub-account-picker",
        // An order made to fail first, then the payment.
        "pay-result-notice-failed",
        "pay-keep-out-overlay",
        "pay-cashier",
        "pay-cashier-wallet-chosen",
        "pay-coupon-chooser",
        "pay-cashier-subsidy-and-coupon",
    };
    if (!walletInstalled)
        screens.insert(screens.end(),
                       {"pay-payment-gateway-loading", "pay-web-cashier-loading", "pay-web-cashier"});
    screens.push_back("pay-result-notice");
    // Then the payment SDK's own screens, on two short orders paid past the channel.
    if (!walletInstalled)
        screens.insert(screens.end(), {"pay-web-cashier-navigation-bar", "pay-confirmation-alert"});
    screens.insert(screens.end(), {
                                      "user-centre-floating-button",
                                      "user-centre-home",
                                      "user-centre-coupon-centre",
                                      "user-centre-my-coupons",
                                      "user-centre-my-coupons-used",
                                      "user-centre-my-coupons-unusable",
                                      "user-centre-sub-accounts",
                                      "user-centre-add-sub-account-dialog",
                                      "user-centre-sub-account-rename-dialog",
                                      "user-centre-platform-coin-bills",
                                      "user-centre-voucher-bills",
                                      "user-centre-bills-drop-down-menu",
                                      "user-centre-star-coin-bills",
                                      "user-centre-messages",
                                      "user-centre-message-page",
                                      "user-centre-bookings",
                                      "user-centre-my-bookings-pictures-failing",
                                      "user-centre-title-grade-page",
                                      "user-centre-phone-binding",
                                      "user-centre-binding-form",
                                      "user-centre-password-reset",
                                      "user-centre-real-name-form",
                                      "user-centre-platform-coin-recharge",
                                      "user-centre-wechat-pay-page",
                                      "user-centre-welfare-welfare",
                                      "user-centre-welfare-activities",
                                      "user-centre-welfare-activities-page",
                                      "user-centre-welfare-activities-empty",
                                      "user-centre-welfare-gifts",
                                      "user-centre-welfare-gifts-gift-received",
                                      "user-centre-welfare-servers",
                                      "user-centre-tasks",
                                      "user-centre-guides-guides",
                                      "user-centre-guides-guides-page",
                                      "user-centre-guides-reviews",
                                      "user-centre-review-detail",
                                      "user-centre-guides-reviews-rules",
                                      "user-centre-guides-reviews-sort-menu",
                                      "user-centre-service",
                                      "user-centre-home-scrolled-to-its-end",
                                      "user-centre-play-time-notice",
                                  });
    std::vector<std::string> files;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%02zu-", i + 1);
        files.push_back(number + screens[i] + ".png");
    }
    return files;
}

// The file of the picture named `screen` among `files` ("" when none).
std::string pictureOf(const std::vector<std::string>& files, const std::string& screen) {
    for (const std::string& file : files)
        if (file.substr(3) == screen + ".png") return file;
    return "";
}

class KxgameSnapshotsPlayer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { KX_TEST_IN_OWN_PROCESS(); }
};

INSTANTIATE_TEST_SUITE_P(Wallet, KxgameSnapshotsPlayer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Installed" : "None";
                         });

TEST_P(KxgameSnapshotsPlayer, PicturesEveryScreenTheRoadsPassWithItsOwnLinesAndTheVerdict) {
    const bool walletInstalled = GetParam();
    // In the test's own home, which goes with it.
    const char* home = std::getenv("KX_HOME");
    ASSERT_TRUE(home);
    const std::filesystem::path folder = std::filesystem::path(home) / "snapshots";
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(Snapshots::start(folder.string(), out, error)) << error;
    ns::LogCapture log(true);
    DemoServers servers({}, out, walletInstalled);
    sc::FakeNetwork::upOverWiFi();
    int code = -1;
    {
        PayScreens payScreens(false, walletInstalled, servers.gateway.get(), servers.cashier.get());
        PagePlayer player(out, &servers);
        dispatch::Queue::main()->async(
            [&player] { ui::Application::sharedApplication().stopMainLoop(player.play()); });
        char name[] = "kxgame";
        char* argv[] = {name, nullptr};
        code = AppMain(1, argv);
    }
    Snapshots::stop(code);
    ASSERT_EQ(code, 0) << out.str();

    const std::vector<std::string> expected = expectedPictures(walletInstalled);
    std::vector<std::string> written = testkit::filesIn(folder);
    std::erase_if(written, [](const std::string& name) { return !name.ends_with(".png"); });
    EXPECT_EQ(written, expected);
    for (const std::string& file : written) EXPECT_TRUE(decodes(contents(folder / file))) << file;
    // No two pictures of the run show the same screen, and each shows its screen settled.
    EXPECT_EQ(out.str().find("is nearly identical"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("before the screen settled"), std::string::npos) << out.str();
    // The wallet was chosen between the two pictures of the cashier.
    EXPECT_NE(contents(folder / pictureOf(written, "pay-cashier")),
              contents(folder / pictureOf(written, "pay-cashier-wallet-chosen")));

    // Each picture is captioned with its own screen's lines; the index ends with the verdict.
    const std::string index = contents(folder / "index.html");
    auto caption = [&](const std::string& file) {
        const std::size_t at = index.find("<img src=\"" + file + "\"");
        const std::size_t start = index.find("<pre>", at), end = index.find("</pre>", start);
        return at == std::string::npos || end == std::string::npos ? std::string()
                                                                   : index.substr(start, end - start);
    };
    // The order made to fail first ends with the cashier's failure notice.
    EXPECT_NE(caption(pictureOf(expected, "pay-result-notice-failed"))
                  .find("[pay] screen: result notice &quot;充值失败&quot; (back to the game)"),
              std::string::npos);
    EXPECT_NE(caption(pictureOf(expected, "user-centre-message-page"))
                  .find("[user centre] message page: &quot;消息1&quot;"),
              std::string::npos);
    const std::string notice = pictureOf(expected, "login-notice");
    EXPECT_NE(caption(notice).find("[login] screen: notice, tapped"), std::string::npos);
    EXPECT_EQ(caption(notice).find("real-name form"), std::string::npos);
    EXPECT_NE(caption(pictureOf(expected, "user-centre-coupon-centre")).find("[user centre] coupon centre: "),
              std::string::npos);
    EXPECT_EQ(caption(pictureOf(expected, "user-centre-my-coupons")).find("coupon centre"),
              std::string::npos);
    EXPECT_NE(
        caption(pictureOf(expected, "user-centre-welfare-activities")).find("[user centre] 福利 / 活动: "),
        std::string::npos);
    // Each state the player meets on the way is captioned as such: the required real-name form, the
    // rename dialog, the activities' empty view, a gift's code, the reviews' sort menu, the home's end.
    const struct {
        const char* screen;
        const char* line;
    } states[] = {
        {"login-real-name-form-required", "[login] screen: real-name form, required: no close button"},
        {"user-centre-sub-account-rename-dialog",
         "[user centre] sub-accounts: the dialog &quot;修改小号昵称&quot; for &quot;小号1&quot;"},
        {"user-centre-welfare-activities-empty",
         "[user centre] 福利 / 活动: no rows, the list says &quot;此游戏暂无活动，敬请期待哦~&quot;"},
        {"user-centre-welfare-gifts-gift-received",
         "[user centre] 福利 / 礼包: received &quot;新手礼包&quot;, its code GIFT"},
        {"user-centre-guides-reviews-sort-menu", "[user centre] 攻略 / 评论, sort menu: 2 options under "},
        {"user-centre-home-scrolled-to-its-end",
         "[user centre] 我的, scrolled to its end: &quot;退出登录&quot; and the version "},
    };
    for (const auto& state : states)
        EXPECT_NE(caption(pictureOf(expected, state.screen)).find(state.line), std::string::npos)
            << state.screen;
    // The bills count their records, not the filter's options, and show the kind's title.
    EXPECT_NE(caption(pictureOf(expected, "user-centre-voucher-bills"))
                  .find("[user centre] voucher bills: QVSuBillVC shows 2 rows"),
              std::string::npos);
    EXPECT_NE(index.find("[user centre] voucher bills: titled &quot;代金券明细&quot;"), std::string::npos);
    // Without a wallet, the payment SDK's own screens: the web cashier with its bar, and the alert.
    if (!walletInstalled) {
        EXPECT_NE(
            caption(pictureOf(expected, "pay-web-cashier-navigation-bar"))
                .find(
                    "[pay] screen: the web cashier with its navigation bar (返回, &quot;收银台&quot;, 刷新)"),
            std::string::npos);
        EXPECT_NE(caption(pictureOf(expected, "pay-confirmation-alert"))
                      .find("[pay] screen: the payment SDK's confirmation alert &quot;提示&quot;"),
                  std::string::npos);
    }
    // The verdict: a line per road, then the run's own.
    const std::size_t verdict =
        index.find("<h2 id=\"verdict\">Verdict</h2>\n<pre>kxgame: the start-up road ");
    ASSERT_NE(verdict, std::string::npos)
        << index.substr(index.size() - std::min<std::size_t>(index.size(), 500));
    EXPECT_NE(index.find("kxgame: the user centre road ended as expected", verdict), std::string::npos);
    EXPECT_NE(index.find("kxgame: every road ended as expected\n</pre>", verdict), std::string::npos);
    EXPECT_TRUE(index.ends_with("</pre>\n</body></html>\n"));

    // Every picture the screens asked for was served, and whole.
    std::size_t asked = 0;
    for (const auto& request : servers.images->server().requests()) {
        ++asked;
        auto served = servers.images->image(request.path);
        ASSERT_TRUE(served) << request.path;
        EXPECT_TRUE(decodes(served->body)) << request.path;
    }
    EXPECT_GE(asked, 5u);
    // The home showed the player's badges.
    for (const char* badge : {DemoServers::kVipBadgePath, DemoServers::kTitleBadgePath})
        EXPECT_GE(servers.images->requestCount(badge), 1u) << badge;
    EXPECT_FALSE(log.contains("are no picture")) << out.str();
}

}  // namespace
