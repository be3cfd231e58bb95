// The cashier page's chrome: the back and refresh items and the title, the bottom toolbar, and where
// the web view and toolbar sit at open and 0.2 s after the status bar's orientation changes.
#include <gtest/gtest.h>

#include "paysdk/support/MMPTools.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

// Unlike CashierTest, this fixture builds its own window and service and runs on a manual clock.
// It also resets the application-wide status-bar orientation in TearDown, so a landscape test does
// not leak into the next one.
class CashierChrome : public ::testing::Test {
protected:
    void SetUp() override {
        // On the manual clock, delayed relayouts run only when advance() moves time on.
        ns::Clock::useManualClock(1700000000);
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
        ns::Clock::useRealClock();
    }
    // A page built for an address it does not load: its chrome without a page.
    std::shared_ptr<MQPWebVC> builtPage() {
        auto page = MQPWebVC::initWithWebService(service_);
        EXPECT_FALSE(page->openWithUrl("", "", "", 0));
        return page;
    }
    // Changes only the width and scale of the current device profile; every other field keeps its
    // value.
    static void setScreen(double width, double scale) {
        auto profile = dev::DeviceProfile::current();
        profile.screenWidth = width;
        profile.screenScale = scale;
        dev::DeviceProfile::setCurrent(profile);
    }
    static void orient(ui::InterfaceOrientation orientation) {
        ui::Application::sharedApplication().setStatusBarOrientation(orientation);
    }
    // Moves the manual clock on, then runs the run loop until idle, so every timer that has come
    // due fires before the test looks.
    static void advance(double seconds) {
        ns::Clock::advance(seconds);
        ns::RunLoop::runUntilIdle();
    }
    static std::shared_ptr<ui::View> container(const ui::BarButtonItem& item) {
        return item.customView->subviews().back();  // after the button's own views
    }
    // Looks only at direct subviews and returns the first one of type T, or null if there is none.
    template <class T>
    static std::shared_ptr<T> find(const ui::View& view) {
        for (const auto& sub : view.subviews())
            if (auto found = std::dynamic_pointer_cast<T>(sub)) return found;
        return nullptr;
    }

    kxtest::SavedDeviceProfile profile_;  // a test may play another screen
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
    // The bundle name and version used by most tests; the bare-bundle test swaps in another
    // service before building a page.
    std::shared_ptr<MQPWebService> service_ = MQPWebService::initWithBundleName("ZovodiZAD.bundle", "3.5.7");
};

// The rows show the container at x -20 when the width is from 376 to 767 and the scale is at least
// 3. Widths of 375 or 768, or scales of 2 and 2.9, give -16.
TEST_F(CashierChrome, TheBackItemMovesLeftOnWideTripleScaleScreensOnly) {
    const struct {
        double width, scale;
        double x;
    } cases[] = {
        {414, 3, -20}, {376, 3, -20}, {767, 3, -20},   {375, 3, -16},
        {768, 3, -16}, {414, 2, -16}, {414, 2.9, -16}, {428, 3.5, -20},
    };
    for (const auto& c : cases) {
        setScreen(c.width, c.scale);
        auto page = builtPage();
        // leftItem(true, …) builds a back-style item whose tap calls doClickNaviLeftAction on the
        // page.
        auto item = page->leftItem(true, "back", page, &MQPWebVC::doClickNaviLeftAction);
        EXPECT_DOUBLE_EQ(container(*item)->frame().origin.x, c.x) << c.width << "@" << c.scale;
        EXPECT_EQ(item->customView->frame(), container(*item)->frame()) << c.width << "@" << c.scale;
    }
}

// "back" and an empty text both show "返回" with the image. Any other text is shown as given, with
// no image.
TEST_F(CashierChrome, TheBackItemShowsItsImageBeforeTheWordForBackOrNoText) {
    const struct {
        std::string text;
        std::string shown;
        bool image;
    } cases[] = {
        {"back", "返回", true}, {"", "返回", true}, {"关闭", "关闭", false}, {"Back", "Back", false}};
    for (const auto& c : cases) {
        auto page = builtPage();
        auto item = page->leftItem(true, c.text, page, &MQPWebVC::doClickNaviLeftAction);
        auto box = container(*item);
        auto image = find<ui::ImageView>(*box);
        auto label = find<ui::Label>(*box);
        ASSERT_TRUE(label) << c.text;
        EXPECT_EQ(label->text(), c.shown);
        EXPECT_EQ(item->accessibilityLabel, c.shown);
        EXPECT_TRUE(item->isAccessibilityElement);
        EXPECT_EQ(label->textColor(), *MMPTools::colorWithHexStr(std::string("#108ee9")));
        // The label is centred in a 44-point bar: a label 20 high sits at y 12.
        EXPECT_DOUBLE_EQ(label->frame().origin.y, (44 - label->frame().height()) / 2) << c.text;
        ASSERT_EQ(static_cast<bool>(image), c.image) << c.text;
        if (image) {
            const ui::Size size = image->frame().size;
            EXPECT_EQ(image->frame(), (ui::Rect{15, (44 - size.height) / 2, size.width, size.height}));
            // The label starts 4 points after the image, so an image 12 wide at x 15 puts the
            // label at 15 + 12 + 4 = 31.
            EXPECT_DOUBLE_EQ(label->frame().origin.x, 15 + size.width + 4) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(label->frame().origin.x, 15) << c.text;
        }
        // The container takes no touches, so they reach the button beneath it.
        EXPECT_FALSE(box->userInteractionEnabled);
        EXPECT_FALSE(box->exclusiveTouch);
    }
}

TEST_F(CashierChrome, TheRefreshItemIsAnImageAtTheRightAndOtherRightTextsAreRightAligned) {
    auto page = builtPage();
    auto refresh = page->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->accessibilityLabel, "刷新");
    auto box = container(*refresh);
    // The refresh image's right edge at 45 is the same edge that right-aligned text items end on,
    // as the "完成" item below checks.
    EXPECT_DOUBLE_EQ(box->frame().origin.x, 15);
    EXPECT_FALSE(find<ui::Label>(*box));
    auto image = find<ui::ImageView>(*box);
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->frame().maxX(), 45);

    // With false, leftItem builds a right-side text item, whose label is right-aligned to end at
    // 45.
    auto done = page->leftItem(false, "完成", page, &MQPWebVC::doClickNaviRightAction);
    auto label = find<ui::Label>(*container(*done));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "完成");
    EXPECT_EQ(label->textAlignment, ui::TextAlignment::Right);
    EXPECT_DOUBLE_EQ(label->frame().maxX(), 45);
    EXPECT_EQ(done->accessibilityLabel, "完成");

    // The title: a bold, centred heading in the title colour, sized to its text.
    auto title = std::dynamic_pointer_cast<ui::Label>(page->navigationItem().titleView);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->textAlignment, ui::TextAlignment::Center);
    EXPECT_EQ(title->textColor(), *MMPTools::colorWithHexStr(std::string("#111111")));
    EXPECT_TRUE(title->accessibilityTraits & ui::AccessibilityTraitHeader);
    EXPECT_EQ(title->font(), ui::Font::boldSystemFontOfSize(19));
}

// Without a right text, or with an empty one, no item stands at the right.
TEST_F(CashierChrome, AnEmptyRightTextPutsNoItem) {
    auto page = builtPage();
    // An absent text and an empty one are both tried; neither yields a right item, and the left
    // item is still built.
    for (const std::optional<std::string>& right :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto vc = std::make_shared<ui::ViewController>();
        page->setupNaviBar4VC(*vc, std::string("返回"), std::string("收银台"), right);
        EXPECT_FALSE(vc->navigationItem().rightBarButtonItem()) << right.has_value();
        EXPECT_TRUE(vc->navigationItem().leftBarButtonItem());
    }
}

TEST_F(CashierChrome, TheWebViewLeavesTheStatusBarAndTheSafeAreaFreeExceptUndeterminedOrLandscapeLeft) {
    const double statusBar = ui::Application::sharedApplication().statusBarFrame().height();
    const double bottom = window_->safeAreaInsets().bottom;
    ASSERT_GT(bottom, 0);
    const struct {
        ui::InterfaceOrientation orientation;
        bool wholeView;
    } cases[] = {
        {ui::InterfaceOrientation::Unknown, true},
        {ui::InterfaceOrientation::LandscapeLeft, true},
        {ui::InterfaceOrientation::Portrait, false},
        {ui::InterfaceOrientation::PortraitUpsideDown, false},
        {ui::InterfaceOrientation::LandscapeRight, false},
    };
    for (const auto& c : cases) {
        orient(c.orientation);
        auto page = builtPage();
        const ui::Rect view = page->view()->bounds();
        // The status-bar height is read again for each row, because the orientation set for the
        // row may change it.
        const double s = ui::Application::sharedApplication().statusBarFrame().height();
        // For example, a view 812 high with a status bar of 44 and a bottom inset of 34 gives {0,
        // 44, width, 734}.
        const ui::Rect expected =
            c.wholeView ? view : ui::Rect{0, s, view.width(), view.height() - s - bottom};
        EXPECT_EQ(page->webView()->frame(), expected) << static_cast<int>(c.orientation);
    }
    EXPECT_GT(statusBar, 0);
}

TEST_F(CashierChrome, TheToolbarSitsAtTheScreensBottomAndTakesItsLongSideInLandscape) {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    // The screen is taller than wide here, so the landscape rows can show the sides swapping.
    ASSERT_LT(screen.width(), screen.height());
    const struct {
        ui::InterfaceOrientation orientation;
        ui::Rect frame;
    } cases[] = {
        {ui::InterfaceOrientation::Portrait, {0, screen.height() - 44, screen.width(), 44}},
        {ui::InterfaceOrientation::PortraitUpsideDown, {0, screen.height() - 44, screen.width(), 44}},
        {ui::InterfaceOrientation::LandscapeRight, {0, screen.width() - 44, screen.height(), 44}},
        {ui::InterfaceOrientation::LandscapeLeft, {0, screen.width() - 44, screen.height(), 44}},
    };
    for (const auto& c : cases) {
        orient(c.orientation);
        auto page = builtPage();
        page->showToolbar();
        const auto toolbar = page->toolbar();
        ASSERT_TRUE(toolbar);
        EXPECT_EQ(toolbar->frame(), c.frame) << static_cast<int>(c.orientation);
        EXPECT_EQ(toolbar->superview(), page->view());
        EXPECT_TRUE(toolbar->bgImageView()->image()) << "the bundle's bar image";
        page->hideToolbar();
        EXPECT_TRUE(toolbar->isHidden());
        // Showing the toolbar again reuses the hidden one rather than building a second.
        page->showToolbar();
        EXPECT_EQ(page->toolbar(), toolbar) << "made once";
        EXPECT_FALSE(toolbar->isHidden());
    }
}

TEST_F(CashierChrome, AnOrientationChangeLaysThePageOutAgain02sLater) {
    auto page = builtPage();
    page->showToolbar();
    const ui::Rect atOpen = page->webView()->frame();
    const ui::Rect toolbarAtOpen = page->toolbar()->frame();
    const ui::Rect window = window_->bounds();
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const double s = ui::Application::sharedApplication().statusBarFrame().height();
    const double bottom = window_->safeAreaInsets().bottom;

    orient(ui::InterfaceOrientation::LandscapeRight);
    // Just short of the delay, neither the web view nor the toolbar has moved.
    advance(MQPWebVC::kRelayoutDelay - 0.01);
    EXPECT_EQ(page->webView()->frame(), atOpen) << "not yet";
    EXPECT_EQ(page->toolbar()->frame(), toolbarAtOpen);
    advance(0.01);
    EXPECT_EQ(page->view()->frame(), window);
    // In LandscapeRight the relayout puts the web view at the top with no status-bar offset and
    // stops it above the bottom inset.
    EXPECT_EQ(page->webView()->frame(), (ui::Rect{0, 0, window.width(), window.height() - bottom}));
    // The relayout places the toolbar from the screen bounds as they stand, unswapped, unlike the
    // landscape rows of the toolbar test.
    EXPECT_EQ(page->toolbar()->frame(), (ui::Rect{0, screen.height() - 44, screen.width(), 44}));

    // Two changes within 0.2 s: two relayouts, each with the orientation current when it runs.
    orient(ui::InterfaceOrientation::LandscapeLeft);
    advance(0.1);
    orient(ui::InterfaceOrientation::Portrait);
    advance(0.1);
    const ui::Rect portrait{0, s, window.width(), window.height() - s - bottom};
    EXPECT_EQ(page->webView()->frame(), portrait);
    page->webView()->setFrame({});
    advance(0.1);
    EXPECT_EQ(page->webView()->frame(), portrait);

    // A page that is gone is still laid out by the relayout that holds it, and then released.
    std::weak_ptr<MQPWebVC> weak = page;
    orient(ui::InterfaceOrientation::LandscapeRight);
    page.reset();
    EXPECT_FALSE(weak.expired());
    advance(MQPWebVC::kRelayoutDelay);
    EXPECT_TRUE(weak.expired());
}

// A bundle that lacks the items' images gives text items: the word for back alone, and an empty
// refresh item.
TEST_F(CashierChrome, ABundleWithoutTheItemImagesShowsNoImages) {
    // Replaced before builtPage, so the page is built from the bundle without the item images.
    service_ = MQPWebService::initWithBundleName("Bare.bundle", "3.5.7");
    auto page = builtPage();
    auto back = container(*page->navigationItem().leftBarButtonItem());
    EXPECT_FALSE(find<ui::ImageView>(*back));
    auto label = find<ui::Label>(*back);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "返回");
    EXPECT_DOUBLE_EQ(label->frame().origin.x, 15);
    EXPECT_TRUE(container(*page->navigationItem().rightBarButtonItem())->subviews().empty());
}

// A screen whose bounds are already the long side across keeps its sides in landscape.
TEST_F(CashierChrome, AScreenAlreadyTurnedKeepsItsSidesForTheToolbar) {
    // A screen 812 wide and 375 high is already landscape-shaped. Every orientation, Portrait
    // included, gives {0, 375 − 44 = 331, 812, 44}.
    auto profile = dev::DeviceProfile::current();
    profile.screenWidth = 812;
    profile.screenHeight = 375;
    dev::DeviceProfile::setCurrent(profile);
    for (const auto orientation :
         {ui::InterfaceOrientation::LandscapeRight, ui::InterfaceOrientation::LandscapeLeft,
          ui::InterfaceOrientation::Portrait}) {
        orient(orientation);
        auto page = builtPage();
        page->showToolbar();
        EXPECT_EQ(page->toolbar()->frame(), (ui::Rect{0, 375 - 44, 812, 44}))
            << static_cast<int>(orientation);
    }
}

// The relayout puts a toolbar made in landscape at the bottom of the screen as it stands.
TEST_F(CashierChrome, TheRelayoutMovesAToolbarMadeInLandscape) {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    ASSERT_LT(screen.width(), screen.height());
    orient(ui::InterfaceOrientation::LandscapeRight);
    auto page = builtPage();
    page->showToolbar();
    // Built in LandscapeRight, the toolbar takes the swapped frame; after the return to Portrait
    // and the delay, the relayout gives it the portrait frame.
    EXPECT_EQ(page->toolbar()->frame(), (ui::Rect{0, screen.width() - 44, screen.height(), 44}));
    orient(ui::InterfaceOrientation::Portrait);
    advance(MQPWebVC::kRelayoutDelay);
    EXPECT_EQ(page->toolbar()->frame(), (ui::Rect{0, screen.height() - 44, screen.width(), 44}));
}

}  // namespace
}  // namespace cashiertest
