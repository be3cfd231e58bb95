// The shared channel views: the measuring label, the two navigation stacks, image-and-title buttons,
// the text-height helper and the game-icon setter.
#include <gtest/gtest.h>

#include "channel/screens/base/CXRImageTitleBtn.h"
#include "channel/screens/base/QVBaseNav.h"
#include "channel/screens/base/QVNavigationController.h"
#include "channel/screens/base/QVShowLabel.h"
#include "channel/screens/base/UIButton_QVImageTitleSpacing.h"
#include "channel/screens/base/UIImageView_QVExtension.h"
#include "channel/screens/base/UIView_LabelHeight.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/SavedDeviceProfile.h"
#include "testkit/images/ImageHost.h"
#include "tests/imaging/ImageFixtures.h"

// QVShowLabel keeps its frame one line tall while rows, maxHeight and height record what the whole
// text would need at width w; numberOfLines starts at 0, which puts no limit on the lines.
TEST(ChannelShowLabel, ShowsOneLineButKnowsTheWholeText) {
    QVShowLabel label;
    label.setFont(ui::Font::systemFontOfSize(10));
    label.w = 100;
    label.setFrame({{5, 7}, {100, 50}});
    EXPECT_EQ(label.numberOfLines(), 0);
    // 50 letters at 10 pt take as many 100-point lines as the font's advance of the letter asks.
    label.setText(std::string(50, 'w'));
    const double line = ui::Font::systemFontOfSize(10).lineHeight();
    // perLine is how many 'w' advances fit in 100 points, truncated, and rows is the ceiling of 50
    // / perLine; if the advance were 7.5, perLine would be 13 and rows (50 + 12) / 13 = 4.
    const int perLine = static_cast<int>(100 / ui::text::advance(U'w', 10));
    const int rows = (50 + perLine - 1) / perLine;
    ASSERT_GT(rows, 1);
    EXPECT_EQ(label.frame(), (ui::Rect{5, 7, 100, line})) << "one line's height";
    EXPECT_EQ(label.rows, rows);
    // maxHeight is an int rounded up from rows * line, while height keeps the exact product.
    EXPECT_EQ(label.maxHeight, static_cast<int>(std::ceil(rows * line)));
    EXPECT_DOUBLE_EQ(label.height, rows * line);

    // A single letter brings rows back to 1, and the frame stays at one line's height.
    label.setText("w");
    EXPECT_EQ(label.rows, 1);
    EXPECT_EQ(label.frame(), (ui::Rect{5, 7, 100, line}));
}

TEST(ChannelLabelHeight, FittedHeightGrowsByLines) {
    const ui::Font font = ui::Font::systemFontOfSize(10);
    const double line = font.lineHeight();
    // As many letters as fit a 100-point line take one line; one more starts the next (a label's fitted
    // size is rounded up to whole points).
    const auto perLine = static_cast<std::size_t>(100 / ui::text::advance(U'w', 10));
    EXPECT_DOUBLE_EQ(UIView_LabelHeight::getLabelHeightByWidth(100, std::string(perLine, 'w'), font),
                     std::ceil(line));
    EXPECT_DOUBLE_EQ(UIView_LabelHeight::getLabelHeightByWidth(100, std::string(perLine + 1, 'w'), font),
                     std::ceil(2 * line));
}

namespace {

// Switches to the manual clock before the window is shown; TearDown ends it so the next test does
// not start with it.
class ChannelNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        window->makeKeyAndVisible();
    }
    void TearDown() override { testkit::endManualClock(); }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
};

// Yields null both when the screen has no left bar item and when the item's custom view is not a
// Button, because dynamic_pointer_cast fails in that case.
std::shared_ptr<ui::Button> leftButton(ui::ViewController& screen) {
    auto item = screen.navigationItem().leftBarButtonItem();
    return item ? std::dynamic_pointer_cast<ui::Button>(item->customView) : nullptr;
}

}  // namespace

TEST_F(ChannelNavigation, TabStackAddsBackButtonsAboveTheRootOnly) {
    auto root = std::make_shared<ui::ViewController>();
    auto nav = QVNavigationController::withRootViewController(root);
    window->setRootViewController(nav);
    ui::driver::settle(1);
    EXPECT_FALSE(leftButton(*root)) << "pushing onto an empty stack adds no back button";
    EXPECT_FALSE(root->hidesBottomBarWhenPushed);

    auto detail = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> asPlatform = nav;
    asPlatform->pushViewController(detail, false);
    auto back = leftButton(*detail);
    ASSERT_TRUE(back) << "any caller's push goes through the stack's own rule";
    EXPECT_EQ(back->bounds().size, (ui::Size{25, 25}));
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed);
    EXPECT_TRUE(detail->isMovingToParentViewController()) << "always animated";
    ui::driver::settle(1);

    EXPECT_EQ(nav->navigationBar()->barTintColor, ui::Color::whiteColor());
    ASSERT_TRUE(nav->navigationBar()->shadowImage);
    // The bar's shadow image is checked only by its top-left pixel, an opaque 240 gray.
    EXPECT_EQ(nav->navigationBar()->shadowImage->CGImage()->pixel(0, 0), (cg::RGBA8{240, 240, 240, 255}));

    // Tapping the back button pops the detail screen, so after the animation settles only the root
    // is left.
    back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ui::driver::settle(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// QVBaseNav passes the rotation questions on to its top screen, and it lets its pan begin only
// when more than one screen is stacked and no push is running.
TEST_F(ChannelNavigation, CashierStackRefusesItsPanWithOneScreen) {
    // This root answers differently from a plain ViewController, so the stack's answers show that
    // they come from its top screen.
    struct Landscape : ui::ViewController {
        bool shouldAutorotate() const override { return false; }
        unsigned supportedInterfaceOrientations() const override {
            return ui::InterfaceOrientationMaskLandscape;
        }
        ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
            return ui::InterfaceOrientation::LandscapeRight;
        }
    };
    auto nav = QVBaseNav::withRootViewController(std::make_shared<Landscape>());
    window->setRootViewController(nav);
    ui::driver::settle(1);
    ui::PanGestureRecognizer pan;
    EXPECT_FALSE(nav->gestureRecognizerShouldBegin(pan));
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), ui::InterfaceOrientationMaskLandscape);
    EXPECT_EQ(nav->preferredInterfaceOrientationForPresentation(), ui::InterfaceOrientation::LandscapeRight);

    nav->pushViewController(std::make_shared<ui::ViewController>(), true);
    EXPECT_FALSE(nav->gestureRecognizerShouldBegin(pan)) << "not while the push runs";
    ui::driver::settle(1);
    // Once the push has settled there are two screens, so the pan may begin.
    EXPECT_TRUE(nav->gestureRecognizerShouldBegin(pan));
    EXPECT_TRUE(nav->shouldAutorotate()) << "the new top screen answers";
    EXPECT_EQ(nav->navigationBar()->barTintColor, ui::Color::whiteColor());

    nav->popViewControllerAnimated(true);
    ui::driver::settle(1);
    EXPECT_FALSE(nav->gestureRecognizerShouldBegin(pan)) << "back to one screen";
}

// layoutButtonWithEdgeInsetsStyle turns a space of 4 into 2 points on each side; the image is 20
// by 10 and the title tw by th, so for style 0 the title moves down by 10 + 2 = 12 and the image
// moves up by th + 2. Styles 4 and -1 leave both insets at zero.
TEST(ChannelImageTitleButton, InsetsByStyle) {
    auto buttonPtr = std::make_shared<ui::Button>(ui::Rect{{0, 0}, {100, 60}});
    ui::Button& button = *buttonPtr;
    button.setTitle("福利", ui::ControlStateNormal);
    button.setImage(UIImage_QVColor::imageWithColor(ui::Color::redColor()), ui::ControlStateNormal);
    button.imageView()->setFrame({{0, 0}, {20, 10}});
    const ui::Size title = button.titleLabel()->intrinsicContentSize();
    ASSERT_GT(title.width, 0);
    const double tw = title.width, th = title.height;
    const struct {
        int style;
        ui::EdgeInsets titleInsets, imageInsets;
    } cases[] = {
        {0, {0, -20, -10 - 2, 0}, {-th - 2, 0, 0, -tw}},
        {1, {0, 2, 0, -2}, {0, -2, 0, 2}},
        {2, {-10 - 2, -20, 0, 0}, {0, 0, -th - 2, -tw}},
        {3, {0, -20 - 2, 0, 20 + 2}, {0, tw + 2, 0, -tw - 2}},
        {4, {}, {}},
        {-1, {}, {}},
    };
    // The same button is laid out again for each style, so each case checks that its insets
    // replace those of the case before it rather than adding to them.
    for (const auto& c : cases) {
        UIButton_QVImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(button, c.style, 4);
        EXPECT_EQ(button.titleEdgeInsets, c.titleInsets) << c.style;
        EXPECT_EQ(button.imageEdgeInsets, c.imageInsets) << c.style;
    }

    // awakeFromNib lays out the same image and title in style 0's pattern with 5 points on each
    // side: the title's bottom is -10 - 5 = -15 and the image's top is -th - 5.
    auto fromNibPtr = std::make_shared<CXRImageTitleBtn>(ui::Rect{{0, 0}, {100, 60}});
    CXRImageTitleBtn& fromNib = *fromNibPtr;
    fromNib.setTitle("福利", ui::ControlStateNormal);
    fromNib.setImage(UIImage_QVColor::imageWithColor(ui::Color::redColor()), ui::ControlStateNormal);
    fromNib.imageView()->setFrame({{0, 0}, {20, 10}});
    fromNib.awakeFromNib();
    EXPECT_EQ(fromNib.titleEdgeInsets, (ui::EdgeInsets{0, -20, -15, 0}));
    EXPECT_EQ(fromNib.imageEdgeInsets, (ui::EdgeInsets{-th - 5, 0, 0, -tw}));
}

// Before system 8 the title label had no size of its own: its frame stood in.
TEST(ChannelImageTitleButton, TitleSizeBySystem) {
    // Stays alive for the whole test, while each case below overwrites the current profile's
    // systemVersion.
    kxtest::SavedDeviceProfile savedProfile;
    auto button = std::make_shared<ui::Button>(ui::Rect{{0, 0}, {100, 60}});
    button->setTitle("福利", ui::ControlStateNormal);
    const double own = button->titleLabel()->intrinsicContentSize().width;
    const struct {
        const char* system;
        bool ownSize;
    } cases[] = {{"7.1", false}, {"8.0", true}, {"13.5", true}};
    for (const auto& c : cases) {
        auto profile = dev::DeviceProfile::current();
        profile.systemVersion = c.system;
        dev::DeviceProfile::setCurrent(profile);
        // The title's frame is 17 points wider than its own size, so the image's left inset shows
        // which width was used: own + 17 + 2 below 8.0, and own + 2 from 8.0 on.
        button->titleLabel()->setFrame({{0, 0}, {own + 17, 20}});
        UIButton_QVImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(
            *button, UIButton_QVImageTitleSpacing::ImageRight, 4);
        EXPECT_EQ(button->imageEdgeInsets.left, (c.ownSize ? own : own + 17) + 2) << c.system;
    }
}

// The marker image shows whether setGameIconWithUrlStr touched the view. Only the cases without a
// placeholder and with an empty or unparseable url leave the marker in place; every other case
// replaces it.
TEST(ChannelGameIcon, PlaceholderUnlessNothingIsGiven) {
    ASSERT_TRUE(UIImage_QVColor::sdkImageNamed("qv_noPic.png"));
    const auto marker = UIImage_QVColor::imageWithColor(ui::Color::greenColor());
    const struct {
        const char* url;
        const char* placeholder;
        bool keepsMarker;
    } cases[] = {
        {"", "", true},
        {"not a url", "", true},
        {"not a url", "qv_noPic.png", false},
        {"https://cdn.example/icon.png", "qv_noPic.png", false},  // shown until the icon loads
        {"https://cdn.example/icon.png", "", false},
    };
    for (const auto& c : cases) {
        auto view = std::make_shared<ui::ImageView>();
        view->setImage(marker);
        UIImageView_QVExtension::setGameIconWithUrlStr(*view, c.url, c.placeholder);
        // When the marker is not kept, the expected image is whatever sdkImageNamed returns for
        // that case's placeholder name, compared by pointer.
        auto expected = c.keepsMarker ? marker : UIImage_QVColor::sdkImageNamed(c.placeholder);
        EXPECT_EQ(view->image(), expected) << c.url << " / " << c.placeholder;
    }
}

// The host serves an 8 by 8 blue PNG. The placeholder is already set when the call returns, and
// the icon replaces it later.
TEST(ChannelGameIcon, AnAddressLoadsTheIconOverThePlaceholder) {
    testkit::ImageHost host;
    const auto png = fixtures::png(fixtures::solid(8, 8, cg::RGBA8{0, 0, 255, 255}));
    testkit::ImageHost::Image icon;
    icon.body.assign(png.begin(), png.end());
    host.serve("/icon.png", icon);
    const auto placeholder = UIImage_QVColor::sdkImageNamed("qv_noPic.png");
    auto view = std::make_shared<ui::ImageView>();
    UIImageView_QVExtension::setGameIconWithUrlStr(*view, host.url("/icon.png"), "qv_noPic.png");
    EXPECT_EQ(view->image(), placeholder);
    // runUntil spins the run loop until the image differs from the placeholder or kWait runs out.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return view->image() != placeholder; }, testkit::kWait));
    ASSERT_TRUE(view->image() && view->image()->CGImage());
    const cg::RGBA8 middle = view->image()->CGImage()->pixel(4, 4);
    EXPECT_EQ(middle.b, 255);
    // A single request shows that the icon was fetched once, with no retry and no second load.
    EXPECT_EQ(host.requestCount("/icon.png"), 1u);
}
