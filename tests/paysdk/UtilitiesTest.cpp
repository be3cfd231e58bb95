// The payment SDK's utilities: screen and window rules, colours, images, JSON and URL helpers,
// random text, order strings, the window overlay and the top controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/support/MMPTools.h"
#include "paysdk/support/NSString_APEX.h"
#include "paysdk/support/UIViewController_APEX.h"
#include "paysdk/support/UIView_APEX.h"
#include "paysdk/views/ZorPayLoadView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "testkit/SavedDeviceProfile.h"

namespace {

// Returns a window built with the default frame, which these tests rely on to cover the whole
// screen. It is made key and visible so the window, overlay and top-controller helpers find it.
// The caller must hold the pointer for as long as the window should count.
std::shared_ptr<ui::Window> keyWindowCoveringTheScreen() {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    return window;
}

// Each case pairs an input with the colour it should give, or with none. Going by the cases, only
// a seven-character string that starts with '#' gives a colour, and hex digits match in either
// case. A missing, empty, unprefixed or too-long string gives none. For example, "#108ee9" gives
// red 0x10/255 = 16/255, about 0.063.
TEST(PayTools, HexColours) {
    const struct {
        std::optional<std::string> text;
        std::optional<ui::Color> color;
    } cases[] = {
        {"#FFFFFF", ui::Color::colorWithRed(1, 1, 1)},
        {"#ffffff", ui::Color::colorWithRed(1, 1, 1)},
        {"#108ee9", ui::Color::colorWithRed(0x10 / 255.0, 0x8e / 255.0, 0xe9 / 255.0)},
        {"#GG0000", ui::Color::colorWithRed(0, 0, 0)},  // a pair that does not scan reads as 0
        {"FFFFFF", std::nullopt},
        {"#FFFFFFF", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The input is printed on failure so the broken case can be told apart; an absent input prints
    // as "(nil)".
    for (const auto& c : cases)
        EXPECT_EQ(MMPTools::colorWithHexStr(c.text), c.color) << c.text.value_or("(nil)");
}

// floatWithHexStr reads a hex number and divides it by 255, so a byte maps onto 0..1: "ff" is
// 255/255 = 1.0 and "0x80" is 128/255, about 0.502. The cases show that a 0x or 0X prefix is
// optional and that leading white space is skipped. Reading stops at the first non-hex character,
// so "10zz" reads 0x10 = 16, and text with no hex digits gives 0.
TEST(PayTools, HexNumbers) {
    const std::pair<const char*, double> cases[] = {
        {"ff", 1.0},
        {"0x80", 128 / 255.0},
        {"0X80", 128 / 255.0},
        {" 7f", 127 / 255.0},
        {"zz", 0},
        {"", 0},
        {"10zz", 16 / 255.0},
        {"0x8", 8 / 255.0},
        {"123456789", 0xFFFFFFFF / 255.0},  // past 32 bits the value stays at the top
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, as each expected value is itself a
    // division by 255.0.
    for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(MMPTools::floatWithHexStr(text), value) << text;
}

// screenRect is expected to report the screen in portrait. When the width is the longer side, the
// sides are swapped and the swapped sides lose their fraction, so 812.5 x 375 becomes 375 x 812.
// Sizes already in portrait keep their fractions, so 375 x 812.5 is unchanged.
TEST(PayTools, ScreenRectIsPortrait) {
    const struct {
        double width, height;
        ui::Size expected;
    } cases[] = {{375, 812, {375, 812}},   {812, 375, {375, 812}},
                 {812.5, 375, {375, 812}}, {375, 812.5, {375, 812.5}},
                 {400, 400, {400, 400}},   {400.5, 400.5, {400.5, 400.5}}};  // square: nothing is cut
    kxtest::SavedDeviceProfile saved;
    for (const auto& c : cases) {
        // Each case starts from the current profile and changes only the two screen sides, so
        // every other field stays as it was.
        auto profile = dev::DeviceProfile::current();
        profile.screenWidth = c.width;
        profile.screenHeight = c.height;
        dev::DeviceProfile::setCurrent(profile);
        EXPECT_EQ(MMPTools::screenRect().size, c.expected) << c.width << "x" << c.height;
    }
}

// The first window is shown but never made key, while the smaller 100 by 100 window is key.
// keyWindow returns the first window while it is shown and has the default, screen-covering frame.
// It falls back to the key window once the first is hidden or shrunk.
TEST(PayTools, KeyWindowPrefersTheFirstFullScreenWindow) {
    auto first = std::make_shared<ui::Window>();
    first->setHidden(false);
    auto key = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {100, 100}});
    key->makeKeyAndVisible();
    EXPECT_EQ(MMPTools::keyWindow(), first);
    first->setHidden(true);
    EXPECT_EQ(MMPTools::keyWindow(), key);
    first->setHidden(false);
    first->setFrame({{0, 0}, {100, 100}});  // a first window that does not cover the screen
    EXPECT_EQ(MMPTools::keyWindow(), key);
    // apCurrentWindow agrees with keyWindow here because no target window is set on the facade.
    EXPECT_EQ(UIViewController_APEX::apCurrentWindow(), key);
}

// Only the backmost window is a candidate besides the key window, and only when it is shown and
// covers the screen.
TEST(PayTools, TheBackmostWindowCountsOnlyWhenItIsShownAndCoversTheScreen) {
    // coversTheScreen picks the default frame over a 100 by 100 one, and backmostAnswers says
    // whether keyWindow should return the backmost window rather than the key one.
    const struct {
        bool coversTheScreen;
        bool hidden;
        bool backmostAnswers;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.coversTheScreen << c.hidden);
        auto backmost = c.coversTheScreen ? std::make_shared<ui::Window>()
                                          : std::make_shared<ui::Window>(ui::Rect{{0, 0}, {100, 100}});
        backmost->setHidden(false);  // shown first, so behind the key window
        // Hiding after showing leaves the window in the application's list, so the assertion below
        // still finds it at the front in the hidden case.
        backmost->setHidden(c.hidden);
        auto key = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {100, 100}});
        key->makeKeyAndVisible();
        // Guards the premise of each case: if the backmost window were not at the front of the
        // list, the case would not exercise the backmost rule.
        ASSERT_EQ(ui::Application::sharedApplication().windows().front(), backmost);
        EXPECT_EQ(MMPTools::keyWindow(), c.backmostAnswers ? backmost : key);
    }
}

// A window set as the facade's target wins over a screen-covering key window in apCurrentWindow.
// Its root controller becomes the top controller.
TEST(PayTools, TheCurrentWindowIsTheFacadesTargetWhenOneIsSet) {
    auto key = std::make_shared<ui::Window>();
    key->makeKeyAndVisible();
    auto target = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {100, 100}});
    auto root = std::make_shared<ui::ViewController>();
    target->setRootViewController(root);
    ZovodiZAD::defaultService().targetWindow = target;
    EXPECT_EQ(UIViewController_APEX::apCurrentWindow(), target);
    EXPECT_EQ(UIViewController_APEX::apCurrentTopViewController(), root);
    // A target that is gone no longer counts.
    target.reset();
    EXPECT_EQ(UIViewController_APEX::apCurrentWindow(), key);
    // The default service outlives this test, so its target is cleared to keep it from reaching
    // later tests in the same process.
    ZovodiZAD::defaultService().targetWindow.reset();
}

// A 4 by 2 request at scale 1 gives an image that is 4 by 2 in both points and pixels.
TEST(PayTools, ImageOfAColour) {
    auto image = MMPTools::imageWithColor(ui::Color::colorWithRed(1, 0, 0), {4, 2});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{4, 2}));
    EXPECT_EQ(image->scale(), 1);
}

// dictFromStr gives nil for absent, empty or unparsable text. dictFromData gives nil when handed a
// text value instead of data. objectWithString parses any JSON, including a top-level array, and
// gives nil for broken or absent text.
TEST(PayTools, JsonHelpers) {
    EXPECT_EQ(MMPTools::dictFromStr(std::string("{\"a\":1}"))["a"].intValue(), 1);
    EXPECT_TRUE(MMPTools::dictFromStr(std::string("")).isNil());
    EXPECT_TRUE(MMPTools::dictFromStr(std::nullopt).isNil());
    EXPECT_TRUE(MMPTools::dictFromStr(std::string("not json")).isNil());
    EXPECT_TRUE(MMPTools::dictFromData(ns::Value("{}")).isNil()) << "text is not data";
    auto data = MMPTools::dataFromDict(ns::Dictionary{{"k", "v/w"}});
    ASSERT_TRUE(data);
    // The serialised bytes escape the forward slash, so "v/w" is written as "v\/w".
    EXPECT_EQ(std::string(data->begin(), data->end()), "{\"k\":\"v\\/w\"}");
    // A top-level array is not a dictionary, so dataFromDict gives no data.
    EXPECT_FALSE(MMPTools::dataFromDict(ns::Value::array({1})));
    EXPECT_EQ(NSString_APEX::objectWithString(std::string("[1,{\"b\":true}]"))[1]["b"].boolValue(), true);
    EXPECT_TRUE(NSString_APEX::objectWithString(std::string("{")).isNil());
    EXPECT_TRUE(NSString_APEX::objectWithString(std::nullopt).isNil());
}

// Both encoders are held to the same table. Each reserved character, the percent sign included,
// becomes %XX with upper-case hex digits. Non-ASCII text is encoded byte by byte from UTF-8,
// giving three escapes for this character. Letters, digits, '-', '_', '.' and '~' pass unchanged.
TEST(PayTools, UrlEncodingEscapesTheReservedCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"a b", "a%20b"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"中", "%E4%B8%AD"},
        {"safe-_.~09AZ", "safe-_.~09AZ"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(MMPTools::urlEncode(in), out) << in;
        EXPECT_EQ(NSString_APEX::urlStrWithUnencode(in), out) << in;
    }
}

// randomNumWithCount(n) must return exactly n characters drawn from the ten digits and the 26
// lower-case letters, 36 in all, and a count of zero gives an empty string.
TEST(PayTools, RandomTextComesFromTheAlphabet) {
    EXPECT_EQ(NSString_APEX::randomNumWithCount(0), "");
    std::set<std::string> seen;
    std::set<char> characters;
    for (int i = 0; i < 50; ++i) {
        std::string text = NSString_APEX::randomNumWithCount(24);
        ASSERT_EQ(text.size(), 24u);
        ASSERT_EQ(text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;
        seen.insert(text);
        characters.insert(text.begin(), text.end());
    }
    EXPECT_EQ(seen.size(), 50u) << "calls in the same instant differ";
    // Fifty strings of 24 give 1200 draws, so with a fair generator all 36 characters should
    // appear; a floor of 30 leaves room for chance.
    EXPECT_GT(characters.size(), 30u);
}

// Bytes past the last multiple of 36 are drawn again; kept, they would give the first four
// characters 8/256 each instead of 1/36. Over a million characters the two shares of those four
// (11.1% and 12.5%) lie more than 40 standard deviations apart, so the bound between them holds.
TEST(PayTools, RandomTextFavoursNoCharacter) {
    const std::string text = NSString_APEX::randomNumWithCount(1'000'000);
    const auto firstFour =
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '3'; });
    // The bound is the midpoint (0.1111 + 0.125) / 2, about 0.118; a fair generator lands near
    // 0.111.
    EXPECT_LT(static_cast<double>(firstFour) / static_cast<double>(text.size()), (4 / 36.0 + 32 / 256.0) / 2);
}

// parseOrder splits on '&' and then at '='. Going by the expected count of four, it drops pieces
// with no '=', an empty key or an empty value. It strips the surrounding double quotes from values
// and keeps only the text before a second '=', so "a=b=c" gives "b".
TEST(PayTools, OrderStrings) {
    ns::Value order =
        NSString_APEX::parseOrder(std::string("partner=\"2088\"&seller_id=\"kx@pay\"&noequals&=x&empty=&"
                                              "total_fee=\"0.01\"&a=b=c&partner=\"2099\""));
    ASSERT_TRUE(order.isDictionary());
    EXPECT_EQ(order["partner"].string(), "2099") << "a later key replaces an earlier one";
    EXPECT_EQ(order["seller_id"].string(), "kx@pay");
    EXPECT_EQ(order["total_fee"].string(), "0.01");
    EXPECT_EQ(order["a"].string(), "b");
    EXPECT_EQ(order.count(), 4u);
    // Absent input gives nil, while empty input gives a value with a count of 0.
    EXPECT_TRUE(NSString_APEX::parseOrder(std::nullopt).isNil());
    EXPECT_EQ(NSString_APEX::parseOrder(std::string("")).count(), 0u);
}

// Two showLoading calls before the run loop is drained still add only one badge. The mask goes in
// first with the window's bounds as its frame, and the badge goes above it. The checks run only
// after the run loop is drained.
TEST(PayTools, WindowOverlayIsAddedOnce) {
    auto window = keyWindowCoveringTheScreen();
    UIView_APEX::showLoading();
    UIView_APEX::showLoading();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(ui::driver::findViews<ZorPayLoadView>(window).size(), 1u);
    ASSERT_EQ(window->subviews().size(), 2u) << "the mask, then the badge";
    EXPECT_EQ(window->subviews()[0]->frame(), window->bounds());
    UIView_APEX::dismissLoading();
    ns::RunLoop::runUntilIdle();
    // Dismissal removes both the mask and the badge, leaving the window with no subviews.
    EXPECT_TRUE(window->subviews().empty());
    UIView_APEX::showLoading();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(window->subviews().size(), 2u) << "shown again after a dismissal";
    // Showing it while shown leaves it where it is: a view the application put above stays above.
    auto above = std::make_shared<ui::View>();
    window->addSubview(above);
    UIView_APEX::showLoading();
    ns::RunLoop::runUntilIdle();
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews().back(), above);
}

// Dismissing when nothing was shown must leave the application's own subview in place and
// untouched.
TEST(PayTools, DismissingAnOverlayNeverShownDoesNothing) {
    auto window = keyWindowCoveringTheScreen();
    auto own = std::make_shared<ui::View>();
    window->addSubview(own);
    UIView_APEX::dismissLoading();
    ns::RunLoop::runUntilIdle();
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews()[0], own);
}

TEST(PayTools, WithoutAWindowTheOverlayIsNeitherShownNorDismissed) {
    // The premise is that earlier tests released their windows, so no window exists at this point.
    ASSERT_FALSE(UIViewController_APEX::apCurrentWindow());
    UIView_APEX::showLoading();
    UIView_APEX::dismissLoading();
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(UIViewController_APEX::apCurrentWindow());
}

// With no window there is no top controller. A tab bar controller gives its selected child, here
// the one at index 1. A tab bar controller with no children gives nullptr rather than itself.
// Presentations are followed down to the last controller presented.
TEST(PayTools, TopViewControllerFollowsTabsAndPresentations) {
    EXPECT_EQ(UIViewController_APEX::apCurrentTopViewController(), nullptr);
    auto window = keyWindowCoveringTheScreen();
    auto tabs = std::make_shared<ui::TabBarController>();
    auto first = std::make_shared<ui::ViewController>();
    auto second = std::make_shared<ui::ViewController>();
    tabs->setViewControllers({first, second});
    tabs->setSelectedIndex(1);
    window->setRootViewController(tabs);
    EXPECT_EQ(UIViewController_APEX::apCurrentTopViewController(), second);
    window->setRootViewController(std::make_shared<ui::TabBarController>());
    EXPECT_EQ(UIViewController_APEX::apCurrentTopViewController(), nullptr) << "no tab to select";

    auto root = std::make_shared<ui::ViewController>();
    auto sheet = std::make_shared<ui::ViewController>();
    auto onSheet = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    root->presentViewController(sheet, false);
    ns::RunLoop::runUntilIdle();
    sheet->presentViewController(onSheet, false);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(UIViewController_APEX::apCurrentTopViewController(), onSheet);
}

}  // namespace
