// The channel utilities the UI toolkit uses: the top window, SDK bundle images, hex colours and text
// measurement.
#include <gtest/gtest.h>

#include <fstream>

#include "channel/util/CXRWindowManager.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "tests/channel/ChannelBundleFixture.h"

namespace {

std::shared_ptr<ui::Window> shownWindow(ui::Rect frame, bool opaque = true) {
    auto window = std::make_shared<ui::Window>(frame);
    window->setOpaque(opaque);
    window->setHidden(false);
    return window;
}

}  // namespace

// The key window is returned as soon as it covers the whole screen, even though another covering
// window was made after it, and the choice is logged with the window's description.
TEST(ChannelTopWindow, KeyWindowCoveringTheScreenWins) {
    ns::LogCapture log(true);
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    auto game = shownWindow(screen);
    auto login = shownWindow(screen);
    game->makeKeyAndVisible();
    EXPECT_EQ(CXRWindowManager::topWindow(), game);
    EXPECT_TRUE(log.contains("keyWindow = <UIWindow: "));
}

// The key window here is only 100 x 100, so it does not count; among the other shown, opaque
// windows covering the screen, front is chosen over back. Once both are hidden and clear is
// skipped as see-through, nothing qualifies and the key window comes back.
TEST(ChannelTopWindow, OtherwiseTheFrontMostCoveringWindow) {
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    auto small = shownWindow({{0, 0}, {100, 100}});
    small->makeKeyAndVisible();
    auto back = shownWindow(screen);
    auto front = shownWindow(screen);
    auto clear = shownWindow(screen, false);  // not opaque: skipped
    EXPECT_EQ(CXRWindowManager::topWindow(), front);
    front->setHidden(true);
    back->setHidden(true);
    EXPECT_EQ(CXRWindowManager::topWindow(), small) << "none qualifies: the key window";
}

// With no window at all there is neither a covering window nor a key window, so the result is
// null.
TEST(ChannelTopWindow, NoWindowsAtAll) {
    EXPECT_EQ(CXRWindowManager::topWindow(), nullptr);
}

// Six digits are read in pairs after trimming white space and a '#' or '0x' prefix, so "#6137E7"
// gives 0x61/255, 0x37/255, 0xE7/255; other digit counts, such as three in "#FFF" or seven in
// "#FF00001", give the clear colour.
TEST(ChannelColors, HexStrings) {
    const struct {
        const char* text;
        ui::Color color;
    } cases[] = {
        {"#f0f0f0", ui::Color::colorWithRed(240 / 255.0, 240 / 255.0, 240 / 255.0)},
        {"#6137E7", ui::Color::colorWithRed(0x61 / 255.0, 0x37 / 255.0, 0xE7 / 255.0)},
        {" 0xff0000\n", ui::Color::colorWithRed(1, 0, 0)},
        {"00FF00", ui::Color::colorWithRed(0, 1, 0)},
        {"#FFF", ui::Color::clearColor()},
        {"#FF00001", ui::Color::clearColor()},
        {"", ui::Color::clearColor()},
        {"#GG0000", ui::Color::colorWithRed(0, 0, 0)},  // a pair that is no hex reads as 0
        {"#G1FF00", ui::Color::colorWithRed(0, 1, 0)},  // a pair stops at its first non-digit
        {"#12345", ui::Color::clearColor()},            // five digits after the prefix
        {"0X1234", ui::Color::clearColor()},
    };
    for (const auto& c : cases) EXPECT_EQ(UIColor_XTExtention::colorWithHexString(c.text), c.color) << c.text;
    // The top byte is alpha: 0x80 = 128 gives alpha 128/255, while a zero top byte, checked next,
    // gives full opacity.
    EXPECT_EQ(UIColor_XTExtention::fromHexValue(0x80FF0000), ui::Color::colorWithRed(1, 0, 0, 128 / 255.0));
    EXPECT_EQ(UIColor_XTExtention::fromHexValue(0x00FF0000), ui::Color::colorWithRed(1, 0, 0, 1));
    // Each of the three nibbles fills a whole channel: 0xF0F gives red 1, green 0, blue 1.
    EXPECT_EQ(UIColor_XTExtention::fromShortHexValue(0xF0F), ui::Color::colorWithRed(1, 0, 1));
}

TEST_F(ChannelBundleFixture, SdkImagesComeFromTheSdkBundle) {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
        0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // sdkImageNamed looks names up inside QVSDK.bundle under the fixture's root_, so the directory
    // and file are written there first; a name with no file gives no image.
    std::filesystem::create_directories(root_ / "QVSDK.bundle");
    std::ofstream(root_ / "QVSDK.bundle/qv_dot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png), sizeof png);
    EXPECT_TRUE(UIImage_QVColor::sdkImageNamed("qv_dot.png"));
    EXPECT_FALSE(UIImage_QVColor::sdkImageNamed("qv_missing.png"));
}

TEST(ChannelTextHeight, DefaultsAndRounding) {
    namespace S = NSString_URLEncode;
    // A font size of 0 measures like 13.
    EXPECT_EQ(S::getHeightWithText("abc", 100, 0), S::getHeightWithText("abc", 100, 13));
    // Empty text still takes the height of one line of text.
    EXPECT_EQ(S::getHeightWithText("", 100, 13), S::getHeightWithText("无", 100, 13));
    double one = S::getHeightWithText("a", 200, 16);
    EXPECT_EQ(one, std::ceil(one));
    // Two 200-character words cannot share a 100-point line, so the text wraps and is taller than
    // one line.
    EXPECT_GT(S::getHeightWithText(std::string(200, 'a') + " " + std::string(200, 'b'), 100, 16), one);
    // A negative width measures like zero.
    EXPECT_EQ(S::getHeightWithText("abc", -5, 16), S::getHeightWithText("abc", 0, 16));
    // Only the first character gets the given font; from the second character on no font is set.
    ui::AttributedString price = S::getPriceAttribute("¥12", ui::Font::systemFontOfSize(10));
    EXPECT_EQ(price.fontAtIndex(0), ui::Font::systemFontOfSize(10));
    EXPECT_FALSE(price.fontAtIndex(1));
    EXPECT_EQ(S::getPriceAttribute("", ui::Font::systemFontOfSize(10)).length(), 0u);
    EXPECT_EQ(S::getPriceAttribute("¥", ui::Font::systemFontOfSize(10)).fontAtIndex(0),
              ui::Font::systemFontOfSize(10))
        << "a price of one character is all first character";
}
