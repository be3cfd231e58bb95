// The user centre's frame: its five tabs, the signed tasks address and the customer-service address,
// the dismissal rule, closing from a tab, and the logout path.
#include <map>

#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/util/NSString_URLEncode.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLComponents.h"
#include "platform/network/URLResponse.h"
#include "platform/network/URLSession.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "testkit/MainLoop.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/home/QVSuUserVC.h"

namespace {

using Query = std::map<std::string, std::string>;

// The address's path and its query values, decoded.
std::pair<std::string, Query> parse(const std::string& address) {
    auto parts = ns::URLComponents::componentsWithString(address);
    // A failed parse is recorded as a test failure, with the address attached, before an empty
    // result is returned.
    EXPECT_TRUE(parts) << address;
    Query query;
    if (!parts) return {};
    // Query items with the same name keep the last value, and an item with no value maps to an
    // empty string.
    for (const auto& item : parts->queryItems().value_or(std::vector<ns::URLQueryItem>{}))
        query[item.name] = item.value.value_or("");
    return {parts->path(), query};
}

// Adds nothing to UserCentreFixture, so every test opens the centre through the shared helpers.
class TabBar : public UserCentreFixture {};

}  // namespace

TEST_F(TabBar, FiveTabsWithTitlesAndUntintedImagesEachOnItsOwnStack) {
    auto centre = openCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(game->presentedViewController(), centre);
    EXPECT_EQ(centre->modalPresentationStyle, ui::ModalPresentationStyle::FullScreen);
    struct Tab {
        const char* title;
        const char* image;
        const char* selected;
        const char* screen;
    };
    // An empty screen name means that tab's root class is not checked, because the test at the
    // following loop skips it when the string's first character is the terminator.
    const Tab tabs[] = {
        {"我的", "qv_tabbar_one0", "qv_tabbar_one1", "QVSuUserVC"},
        {"福利", "qv_tabbar_two0", "qv_tabbar_two1", ""},
        {"任务", "qv_tabbar_three0", "qv_tabbar_three1", "QVSuWebVC"},
        {"攻略", "qv_tabbar_four0", "qv_tabbar_four1", ""},
        {"客服", "qv_tabbar_five0", "qv_tabbar_five1", "QVSuWebVC"},
    };
    const auto& children = centre->viewControllers();
    ASSERT_EQ(children.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(tabs[i].title);
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(children[i]);
        ASSERT_TRUE(nav);
        EXPECT_EQ(nav->className(), "QVNavigationController");
        ASSERT_EQ(nav->viewControllers().size(), 1u);
        auto root = nav->viewControllers().front();
        if (*tabs[i].screen) {
            EXPECT_EQ(root->className(), tabs[i].screen);
        }
        EXPECT_EQ(nav->tabBarItem().title, tabs[i].title);
        ASSERT_TRUE(nav->tabBarItem().image);
        ASSERT_TRUE(nav->tabBarItem().selectedImage);
        // Image names are matched as substrings of the image's source, so a path around the asset
        // name does not matter.
        EXPECT_NE(nav->tabBarItem().image->source().find(tabs[i].image), std::string::npos);
        EXPECT_NE(nav->tabBarItem().selectedImage->source().find(tabs[i].selected), std::string::npos);
        // AlwaysOriginal keeps the tab bar's tint from recolouring the artwork, whether the item
        // is selected or not.
        EXPECT_EQ(nav->tabBarItem().image->renderingMode(), ui::ImageRenderingMode::AlwaysOriginal);
        EXPECT_EQ(nav->tabBarItem().selectedImage->renderingMode(), ui::ImageRenderingMode::AlwaysOriginal);
    }
    EXPECT_EQ(centre->selectedIndex(), 0);
    // The tasks tab's web page carries the name "任务", the same as its tab title.
    EXPECT_EQ(std::dynamic_pointer_cast<QVSuWebVC>(
                  std::dynamic_pointer_cast<ui::NavigationController>(children[2])->viewControllers().front())
                  ->name,
              "任务");
    EXPECT_FALSE(centre->shouldAutorotate());
    EXPECT_EQ(centre->preferredInterfaceOrientationForPresentation(), ui::InterfaceOrientation::Portrait);
}

TEST_F(TabBar, TheBarDrawsItsItemsWithTheSelectedTitleInTheAccentAndImagesInTheirOwnColours) {
    auto centre = openCentre();
    ASSERT_TRUE(centre);
    auto bar = centre->tabBar();
    // The accent colour is built from 0x49, 0x88 and 0xFD, each divided by 255.
    const ui::Color blue = ui::Color::colorWithRed(0x49 / 255.0, 0x88 / 255.0, 0xFD / 255.0);
    const char* titles[] = {"我的", "福利", "任务", "攻略", "客服"};
    for (int selected : {0, 3}) {
        SCOPED_TRACE(selected);
        // Tab 0 is selected on opening, so only the second pass taps anything.
        if (selected) centre->tapTab(selected);
        ui::driver::settle(0.5);
        // The bar's bottom edge lies on the bottom of the centre's view.
        EXPECT_EQ(bar->frame().maxY(), centre->view()->bounds().height());
        std::vector<std::shared_ptr<ui::View>> buttons;
        for (const auto& sub : bar->subviews())
            if (sub->className() == "UITabBarButton") buttons.push_back(sub);
        ASSERT_EQ(buttons.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(titles[i]);
            const auto& item = centre->viewControllers()[i]->tabBarItem();
            auto labels = ui::driver::findViews<ui::Label>(buttons[i]);
            auto images = ui::driver::findViews<ui::ImageView>(buttons[i]);
            ASSERT_EQ(labels.size(), 1u);
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(labels[0]->text(), titles[i]);
            const bool isSelected = static_cast<int>(i) == selected;
            if (isSelected)
                EXPECT_EQ(labels[0]->textColor(), blue);
            else
                EXPECT_NE(labels[0]->textColor(), blue);
            // The item's own image, untinted, side by side with the others and over the title.
            EXPECT_EQ(images[0]->image(), isSelected ? item.selectedImage : item.image);
            EXPECT_EQ(images[0]->image()->renderingMode(), ui::ImageRenderingMode::AlwaysOriginal);
            // The buttons split the width evenly. On a 375-point bar, button 3 starts at 375 / 5 ×
            // 3 = 225.
            EXPECT_EQ(buttons[i]->frame().minX(), bar->bounds().width() / 5 * static_cast<double>(i));
            EXPECT_LE(images[0]->frame().maxY(), labels[0]->frame().minY());
        }
    }
    // The grey shadow line lies along the bar's top.
    auto lines = ui::driver::findViews<ui::ImageView>(bar);
    // Only an image view placed directly in the bar counts as the shadow line. Images inside the
    // buttons are nested one level deeper.
    auto shadow =
        std::find_if(lines.begin(), lines.end(), [&](const auto& v) { return v->superview() == bar; });
    ASSERT_NE(shadow, lines.end());
    // From system 15 the shadow comes from the standard appearance, and before it from the bar's
    // own shadowImage, matching the split in the next test.
    EXPECT_EQ((*shadow)->image(),
              bar->standardAppearance ? bar->standardAppearance->shadowImage : bar->shadowImage);
    // A maxY of 0 puts the line just above the bar's top edge.
    EXPECT_EQ((*shadow)->frame().maxY(), 0);
    EXPECT_EQ((*shadow)->frame().width(), bar->bounds().width());
}

TEST_F(TabBar, TheBarLooksTheSameBeforeAndFromSystem15) {
    for (const char* version : {"14.8", "15.0"}) {
        SCOPED_TRACE(version);
        auto profile = dev::DeviceProfile::current();
        profile.systemVersion = version;
        // The version is set before the centre is built, so the centre's setup reads it.
        dev::DeviceProfile::setCurrent(profile);
        auto centre = std::make_shared<QVSuTabBarVC>();
        centre->loadViewIfNeeded();
        auto bar = centre->tabBar();
        const ui::Color blue = ui::Color::colorWithRed(0x49 / 255.0, 0x88 / 255.0, 0xFD / 255.0);
        // From 15.0 the colours live in the appearance objects and the bar has no background
        // image. Older systems use the background image, shadow image and tint instead.
        if (std::string(version) == "15.0") {
            ASSERT_TRUE(bar->standardAppearance);
            ASSERT_TRUE(bar->scrollEdgeAppearance);
            EXPECT_EQ(bar->standardAppearance->backgroundColor, ui::Color::whiteColor());
            EXPECT_EQ(bar->standardAppearance->selectedTitleColor, blue);
            ASSERT_TRUE(bar->standardAppearance->shadowImage);
            EXPECT_FALSE(bar->backgroundImage);
        } else {
            EXPECT_FALSE(bar->standardAppearance);
            EXPECT_TRUE(bar->backgroundImage);
            EXPECT_TRUE(bar->shadowImage);
            EXPECT_EQ(bar->tintColor(), blue);
            EXPECT_EQ(centre->view()->backgroundColor(), ui::Color::whiteColor());
        }
    }
}

TEST_F(TabBar, TasksAddressIsSignedWithTheSettingsKeyOverTheSameTime) {
    auto profile = dev::DeviceProfile::current();
    profile.advertisingIdentifierValue = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    profile.advertisingTrackingEnabled = true;
    dev::DeviceProfile::setCurrent(profile);
    // User names with &, =, +, #, blanks and non-ASCII characters check the encoding. Each must
    // decode back unchanged, without splitting into extra keys.
    const std::pair<const char*, const char*> users[] = {
        {"plain", "tolvek001"},
        {"ampersand and equals", "a&b=c"},
        {"non-ASCII and a blank", "玩家 一号"},
        {"plus and hash", "x+y#z"},
    };
    for (const auto& [label, user] : users) {
        SCOPED_TRACE(label);
        sv->setUserName(std::string(user));
        const std::string address = QVSuTabBarVC::tasksAddress("1700000123");
        // rfind with position 0 can only match at the start, so this checks that the address
        // begins with the server's tasks path.
        EXPECT_EQ(address.rfind(server.baseURL() + "Agreement/rw?", 0), 0u) << address;
        auto [path, query] = parse(address);
        EXPECT_EQ(path, "/sdkapicoupon2/Agreement/rw");
        EXPECT_EQ(query.size(), 6u) << "no value leaks into another key";
        EXPECT_EQ(query["username"], user);
        EXPECT_EQ(query["device"], "ios");
        EXPECT_EQ(query["imel"], "6D92078A-8246-4BA4-AE5B-76104861E7DC");
        EXPECT_EQ(query["gameid"], "265");
        EXPECT_EQ(query["logintime"], "1700000123");
        // The sign is an MD5 over the raw, unencoded user name joined with the app key and the
        // same login time that appears in the query.
        EXPECT_EQ(query["sign"], NSString_URLEncode::md5String(std::string("username=") + user +
                                                               "&appkey=bziacex@!val&logintime=1700000123"));
    }
}

// What the channel server answers for the tasks page: it opens only with the sign over the key.
TEST_F(TabBar, TheServersTasksPageTakesOnlyAGoodSign) {
    // Sends a real request and runs the run loop until its callback fires. The status stays 0 if
    // the response is not HTTP.
    auto status = [](const std::string& address) {
        long code = 0;
        bool done = false;
        auto task = ns::URLSession::sharedSession()->dataTaskWithURL(
            *ns::URL::URLWithString(address),
            [&](std::optional<ns::Data>, std::shared_ptr<ns::URLResponse> response,
                std::optional<ns::Error>) {
                if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response))
                    code = http->statusCode();
                done = true;
            });
        task->resume();
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kWait));
        return code;
    };
    sv->setUserName(std::string("a&b=中"));
    const std::string good = QVSuTabBarVC::tasksAddress("1700000123");
    std::string badSign = good;
    // Overwrites the address's last four characters, which the 403 expectation takes to lie inside
    // the sign.
    badSign.replace(badSign.size() - 4, 4, "0000");
    std::string otherTime = good;
    // "logintime=1700000123" is 20 characters. The time moves by one second while the sign stays,
    // so the sign no longer matches.
    otherTime.replace(otherTime.find("logintime=1700000123"), 20, "logintime=1700000124");
    const std::pair<std::string, long> cases[] = {{good, 200}, {badSign, 403}, {otherTime, 403}};
    for (const auto& [address, expected] : cases) EXPECT_EQ(status(address), expected) << address;
}

TEST_F(TabBar, CustomerServiceAddressCarriesTheSessionEncoded) {
    const std::pair<const char*, const char*> users[] = {
        {"plain", "tolvek001"}, {"reserved", "a&b=c?d"}, {"中文", "玩家"}};
    for (const auto& [label, user] : users) {
        SCOPED_TRACE(label);
        sv->setUserName(std::string(user));
        auto [path, query] = parse(QVSuTabBarVC::customerServiceAddress());
        EXPECT_EQ(path, "/sdkapicoupon2/sdkservicesdk/sdk_kefu_index");
        // The whole query must equal these four pairs, with no extra key. The user name must
        // decode back exactly, reserved characters included.
        EXPECT_EQ(
            query,
            (Query{{"username", user}, {"type", "ios"}, {"cpsId", "tolvek_ios_1052"}, {"appid", "1052"}}));
    }
}

TEST_F(TabBar, TasksTabTakesTheTimeOfOpening) {
    // Taken just before opening and compared exactly, so opening must fall within the same
    // timestamp value.
    const std::string opened = NSString_URLEncode::getNowTimeTimestamp();
    auto centre = openCentre();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers()[2]);
    auto tasks = std::dynamic_pointer_cast<QVSuWebVC>(nav->viewControllers().front());
    auto [path, query] = parse(tasks->url);
    EXPECT_EQ(query["logintime"], opened);
    EXPECT_EQ(query["username"], testkit::ChannelServer::kSeedUser);
}

// The page lies below the navigation bar (white, as the centre's navigation controllers set it), not
// under its back button and title; a page pushed over the home hides the tab bar and reaches the bottom.
TEST_F(TabBar, WebPagesStartBelowTheNavigationBar) {
    auto centre = openCentre();
    centre->tapTab(2);
    ui::driver::settle(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers()[2]);
    auto tasks = std::dynamic_pointer_cast<QVSuWebVC>(nav->viewControllers().front());
    auto barBottom = [&] { return nav->navigationBar()->frame().maxY(); };
    // The web view's bounds are converted to window coordinates so its top can be compared with
    // the bar's bottom.
    auto webTop = [](QVSuWebVC& page) {
        auto web = page.webView.lock();
        return web->convertRectToView(web->bounds(), nullptr).minY();
    };
    EXPECT_EQ(webTop(*tasks), barBottom());
    EXPECT_EQ(nav->navigationBar()->barTintColor, ui::Color::whiteColor());

    centre->tapTab(0);
    ui::driver::settle(1);
    auto home = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers()[0]);
    // A page pushed over the home root must hide the tab bar. Its web view then reaches the bottom
    // of the centre's view.
    auto pushed =
        QVSuWebVC::pushFrom(*home->viewControllers().front(), "说明", "https://www.tolvek.example/tx");
    ui::driver::settle(1);
    EXPECT_TRUE(centre->tabBar()->isHidden());
    EXPECT_EQ(webTop(*pushed), home->navigationBar()->frame().maxY());
    auto web = pushed->webView.lock();
    EXPECT_EQ(web->convertRectToView(web->bounds(), nullptr).maxY(), centre->view()->bounds().height());
}

TEST_F(TabBar, DismissalsSentToTheCentreItselfAreDroppedUnlessSomethingIsPresentedOrItLogsOut) {
    auto centre = openCentre();
    bool completed = false;
    // With nothing presented and isShouldDismiss false, the request is dropped, and its completion
    // is never called.
    centre->dismissViewControllerAnimated(true, [&] { completed = true; });
    ui::driver::settle(1);
    EXPECT_EQ(game->presentedViewController(), centre) << "dropped";
    EXPECT_FALSE(completed) << "its completion too";

    // With an alert on the centre, the request dismisses the alert.
    auto alert =
        ui::AlertController::alertControllerWithTitle("t", std::nullopt, ui::AlertControllerStyle::Alert);
    centre->presentViewController(alert, false);
    ui::driver::settle(1);
    // With an alert presented, the same call removes the alert and runs the completion, while the
    // centre stays up.
    centre->dismissViewControllerAnimated(true, [&] { completed = true; });
    ui::driver::settle(1);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(centre->presentedViewController());
    EXPECT_EQ(game->presentedViewController(), centre);

    // Setting isShouldDismiss lets the centre's own dismissal go through.
    centre->isShouldDismiss = true;
    centre->dismissViewControllerAnimated(true);
    ui::driver::settle(1);
    EXPECT_FALSE(game->presentedViewController());
}

TEST_F(TabBar, TheHomeCloseControlClosesTheCentreAndBringsTheButtonBackUnlessSwitchedOff) {
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off" : "shown");
        sv->isHideSuspend = switchedOff;
        // The button is hidden before each pass, so showing it again can only come from closing
        // the centre.
        CXRHelperBtn::hide();
        openCentre();
        ASSERT_TRUE(tapId("qvsu.home.close"));
        ui::driver::settle(1);
        EXPECT_FALSE(game->presentedViewController());
        // Closing brings the button back unless isHideSuspend is set.
        EXPECT_EQ(CXRHelperBtn::shared()->isHidden(), switchedOff);
    }
    EXPECT_EQ(logouts, 0);
}

TEST_F(TabBar, TheFloatingButtonOpensTheCentreAndHearsTheLogoutAsMinusNine) {
    // Makes the centre answer the button's open requests. The button's request is sent inside
    // afterReply because opening the centre fetches data.
    QVSuTabBarVC::answerOpenRequests();
    auto button = CXRHelperBtn::shared();
    std::vector<std::pair<std::string, std::string>> failures;
    button->setFailedBlock(
        [&](const std::string& message, const std::string& code) { failures.emplace_back(message, code); });
    button->startTimer();
    CXRHelperBtn::show();
    afterReply([&] { button->doShowHelperVC(); });
    auto centre = std::dynamic_pointer_cast<QVSuTabBarVC>(game->presentedViewController());
    ASSERT_TRUE(centre) << "presented on the top window's root screen";
    EXPECT_TRUE(button->isHidden());

    afterReply([&] { ASSERT_TRUE(tapId("qvsu.home.logout")); });
    ui::driver::settle(1);
    // The centre's logout reaches the button's failure block once, as the message "注销" with the
    // code "-9".
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
    EXPECT_FALSE(button->isTimerRunning());
    EXPECT_FALSE(game->presentedViewController());
    EXPECT_TRUE(button->isHidden()) << "the button stays hidden after a logout";
    // A logout leaves loginStyle at 2. Compare the test that expects 1 when the session goes on.
    EXPECT_EQ(sv->loginStyle(), 2u);
}

TEST_F(TabBar, LogoutEndsTheSessionThenTellsTheOpenerAndCloses) {
    sv->setPassWord(std::string(testkit::ChannelServer::kSeedPassword));
    sv->setLoginToken(std::string("token-1"));
    auto centre = openCentre();
    bool sessionEndedFirst = false;
    // The block records whether the session was already over when it ran: loginStyle 2, and no
    // password or token left.
    centre->logoutBlock = [&] {
        ++logouts;
        sessionEndedFirst = sv->loginStyle() == 2 && !sv->passWord() && !sv->loginToken();
    };
    afterReply([&] { ASSERT_TRUE(tapId("qvsu.home.logout")); });
    ui::driver::settle(1);
    EXPECT_EQ(logouts, 1);
    EXPECT_TRUE(sessionEndedFirst) << "the opener hears of it after the session ended";
    EXPECT_TRUE(centre->isShouldDismiss);
    EXPECT_FALSE(game->presentedViewController());
    // The server sees exactly one logout, for the seed user.
    EXPECT_EQ(server.logouts(), std::vector<std::string>{testkit::ChannelServer::kSeedUser});
}

TEST_F(TabBar, ACentreOpenedWithoutAListenerLogsOutAllTheSame) {
    // As the floating button's request does when it comes from something else than the button.
    QVSuTabBarVC::answerOpenRequests();
    // Posting the open notification directly gives a centre with no logoutBlock. Logging out must
    // still end the session and close the centre, without touching the fixture's counter.
    afterReply([] {
        ns::NotificationCenter::defaultCenter().postNotificationName(CXRHelperBtnOpenUserCenterNotification,
                                                                     nullptr);
    });
    auto centre = std::dynamic_pointer_cast<QVSuTabBarVC>(game->presentedViewController());
    ASSERT_TRUE(centre);
    EXPECT_FALSE(centre->logoutBlock);
    afterReply([&] { ASSERT_TRUE(tapId("qvsu.home.logout")); });
    ui::driver::settle(1);
    EXPECT_FALSE(game->presentedViewController());
    EXPECT_EQ(server.logouts(), std::vector<std::string>{testkit::ChannelServer::kSeedUser});
    EXPECT_EQ(logouts, 0);
}

TEST_F(TabBar, ASecondStartStillOpensOneCentrePerTap) {
    // As when the game hands the launch to the SDK twice.
    QVSuTabBarVC::answerOpenRequests();
    // Registering twice must still answer one notification with a single centre.
    QVSuTabBarVC::answerOpenRequests();
    // Collects log lines so a refused second presentation would show up as an "Attempt to present"
    // line.
    ns::LogCapture log(true);
    afterReply([] {
        ns::NotificationCenter::defaultCenter().postNotificationName(CXRHelperBtnOpenUserCenterNotification,
                                                                     nullptr);
    });
    ASSERT_TRUE(std::dynamic_pointer_cast<QVSuTabBarVC>(game->presentedViewController()));
    // A second answer would make another centre and have it refused over the first.
    EXPECT_FALSE(log.contains("Attempt to present")) << testing::PrintToString(log.lines());
}

TEST_F(TabBar, TheHomesLogoutAfterTheCentreWasReleasedDoesNothing) {
    std::function<void()> homeLogout;
    {
        auto centre = openCentre();
        ASSERT_TRUE(centre);
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers().front());
        auto home = std::dynamic_pointer_cast<QVSuUserVC>(nav->viewControllers().front());
        ASSERT_TRUE(home);
        // The home's logout block is kept after the scope ends and the centre is released. Calling
        // it then must change nothing.
        homeLogout = home->logoutBlock;
        centre->isShouldDismiss = true;
        centre->dismissViewControllerAnimated(false);
        ui::driver::settle(1);
    }
    ASSERT_FALSE(game->presentedViewController());
    homeLogout();
    EXPECT_EQ(sv->loginStyle(), 1u) << "the session goes on";
    EXPECT_EQ(logouts, 0);
}

TEST_F(TabBar, NoScreenToOpenOnOpensNothing) {
    // No window shown at all, then a window on top that has no screen of its own.
    window->setHidden(true);
    // With the game window hidden there is no screen to present on, and present returns false.
    EXPECT_FALSE(QVSuTabBarVC::present([this] { ++logouts; }));
    window->makeKeyAndVisible();
    // A key window with no root controller also gives nothing to present on.
    auto bare = std::make_shared<ui::Window>();
    bare->makeKeyAndVisible();
    EXPECT_FALSE(QVSuTabBarVC::present([this] { ++logouts; }));
    EXPECT_FALSE(game->presentedViewController());
    bare->setHidden(true);
}

TEST_F(TabBar, ClosingFromAScreenOutsideAStackClosesNothing) {
    auto centre = openCentre();
    ASSERT_TRUE(centre);
    ui::ViewController loose;
    // A controller that is on no navigation stack cannot reach the centre, so the centre stays
    // presented.
    QVSuTabBarVC::closeCentre(loose);
    ui::driver::settle(1);
    EXPECT_EQ(game->presentedViewController(), centre);
}
