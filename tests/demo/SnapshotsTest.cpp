// kxgame --snapshots: a picture of every screen the roads pass, named after the screen, captioned with
// that screen's lines, each a PNG that decodes, and an index that ends with the run's verdict; and
// every picture the screens asked the image host for was served whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/AppMain.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "demo/Snapshots.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/imageio/ImageSource.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/ui/Application.h"
#include "testkit/Files.h"
#include "testkit/OwnProcess.h"
#include "testkit/images/ImageHost.h"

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
        {13, "user centre", "bills (抵扣券)", "13-user-centre-bills-vouchers.png"},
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

class KxgameSnapshotsPlayer : public ::testing::Test {
protected:
    void SetUp() override { KX_TEST_IN_OWN_PROCESS(); }
};

TEST_F(KxgameSnapshotsPlayer, PicturesEveryScreenTheRoadsPassWithItsOwnLinesAndTheVerdict) {
    // In the test's own home, which goes with it.
    const char* home = std::getenv("KX_HOME");
    ASSERT_TRUE(home);
    const std::filesystem::path folder = std::filesystem::path(home) / "snapshots";
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(Snapshots::start(folder.string(), out, error)) << error;
    ns::LogCapture log(true);
    DemoServers servers({}, out);
    sc::FakeNetwork::upOverWiFi();
    int code = -1;
    {
        PayScreens payScreens(false, true, servers.gateway.get(), servers.cashier.get());
        PagePlayer player(out, &servers);
        dispatch::Queue::main()->async(
            [&player] { ui::Application::sharedApplication().stopMainLoop(player.play()); });
        char name[] = "kxgame";
        char* argv[] = {name, nullptr};
        code = AppMain(1, argv);
    }
    Snapshots::stop(code);
    ASSERT_EQ(code, 0) << out.str();

    const std::vector<std::string> expected = {
        "01-start-up-game-page-loaded.png",
        "02-login-login-window-phone-form.png",
        "03-login-phone-form-filled-in.png",
        "04-login-real-name-form.png",
        "05-login-real-name-form-filled-in.png",
        "06-login-notice.png",
        "07-login-sub-account-picker.png",
        "08-pay-cashier.png",
        "09-pay-cashier-wallet-chosen.png",
        "10-pay-result-notice.png",
        "11-user-centre-home.png",
        "12-user-centre-coupon-centre.png",
        "13-user-centre-my-coupons.png",
        "14-user-centre-sub-accounts.png",
        "15-user-centre-bills-vouchers.png",
        "16-user-centre-messages.png",
        "17-user-centre-bookings.png",
        "18-user-centre-phone-binding.png",
        "19-user-centre-welfare-welfare.png",
        "20-user-centre-welfare-activities.png",
        "21-user-centre-welfare-gifts.png",
        "22-user-centre-welfare-servers.png",
        "23-user-centre-tasks.png",
        "24-user-centre-guides-guides.png",
        "25-user-centre-guides-reviews.png",
        "26-user-centre-service.png",
    };
    std::vector<std::string> written = testkit::filesIn(folder);
    std::erase_if(written, [](const std::string& name) { return !name.ends_with(".png"); });
    EXPECT_EQ(written, expected);
    for (const std::string& file : written) EXPECT_TRUE(decodes(contents(folder / file))) << file;
    // The wallet was chosen between the two pictures of the cashier.
    EXPECT_NE(contents(folder / "08-pay-cashier.png"), contents(folder / "09-pay-cashier-wallet-chosen.png"));

    // Each picture is captioned with its own screen's lines; the index ends with the verdict.
    const std::string index = contents(folder / "index.html");
    auto caption = [&](const std::string& file) {
        const std::size_t at = index.find("<img src=\"" + file + "\"");
        const std::size_t start = index.find("<pre>", at), end = index.find("</pre>", start);
        return at == std::string::npos || end == std::string::npos ? std::string()
                                                                   : index.substr(start, end - start);
    };
    EXPECT_NE(caption("06-login-notice.png").find("[login] screen: notice, tapped"), std::string::npos);
    EXPECT_EQ(caption("06-login-notice.png").find("real-name form"), std::string::npos);
    EXPECT_NE(caption("12-user-centre-coupon-centre.png").find("[user centre] coupon centre: "),
              std::string::npos);
    EXPECT_EQ(caption("13-user-centre-my-coupons.png").find("coupon centre"), std::string::npos);
    EXPECT_NE(caption("20-user-centre-welfare-activities.png").find("[user centre] 福利 / 活动: "),
              std::string::npos);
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
    EXPECT_FALSE(log.contains("are no picture")) << out.str();
}

}  // namespace
