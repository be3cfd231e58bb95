// The base screen and its small categories: title, back button, image bar items, keyboard, colour
// images, log texts and device names.
#include <gtest/gtest.h>

#include "channel/screens/base/CollectionLog.h"
#include "channel/screens/base/DeveicePlatform.h"
#include "channel/screens/base/QVBaseVC.h"
#include "channel/screens/base/UIBarButtonItem_Extension.h"
#include "channel/screens/base/UIButton_FillColor.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

namespace {

// Each test puts a fresh host controller at the root of a fresh key window and presents screens
// over it, so a dismissed stack shows as the host's presentedViewController turning null.
class BaseScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock is switched on before anything is shown and ended in TearDown, so the
        // timing of one test does not carry into the next.
        ns::Clock::useManualClock();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
    }
    void TearDown() override { testkit::endManualClock(); }
    // Presents a navigation stack of base screens over the host and lets it settle.
    std::shared_ptr<ui::NavigationController> presentStack(std::size_t screens) {
        // The root counts as the first screen and each further one is pushed without animation: 2
        // gives a root with one screen above it, while 0 and 1 both give a lone root.
        auto nav = ui::NavigationController::withRootViewController(std::make_shared<QVBaseVC>());
        for (std::size_t i = 1; i < screens; ++i)
            nav->pushViewController(std::make_shared<QVBaseVC>(), false);
        host->presentViewController(nav, false);
        ui::driver::settle(1);
        return nav;
    }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> host = std::make_shared<ui::ViewController>();
};

// Gives the Button inside the left bar item's custom view, or null when the screen has no left
// item.
std::shared_ptr<ui::Button> backButton(ui::ViewController& screen) {
    auto item = screen.navigationItem().leftBarButtonItem();
    return item ? ui::driver::findView<ui::Button>(item->customView) : nullptr;
}

}  // namespace

// Setting the title fills a bold 20-point, centred 95 x 30 label used as the title view, and
// leaves the platform title unset.
TEST_F(BaseScreen, TitleGoesIntoTheBoldTitleLabel) {
    auto nav = presentStack(1);
    auto screen = std::dynamic_pointer_cast<QVBaseVC>(nav->topViewController());
    screen->setTitle("登录");
    auto label = std::dynamic_pointer_cast<ui::Label>(screen->navigationItem().titleView);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "登录");
    EXPECT_EQ(label->frame(), (ui::Rect{0, 0, 95, 30}));
    EXPECT_EQ(label->font(), ui::Font::boldSystemFontOfSize(20));
    EXPECT_EQ(label->textAlignment, ui::TextAlignment::Center);
    EXPECT_EQ(screen->title(), "") << "the platform title stays unset";
    EXPECT_FALSE(screen->automaticallyAdjustsScrollViewInsets);
}

// A screen titled before it is pushed shows the title once it appears; a title set later stays when
// the screen appears again.
TEST_F(BaseScreen, ATitleSetBeforeTheScreenAppearsShowsOnceItAppears) {
    auto nav = presentStack(1);
    auto screen = std::make_shared<QVBaseVC>();
    screen->setTitle("微信支付");
    nav->pushViewController(screen, false);
    ui::driver::settle(1);
    // Reads the title label's text, or a marker that fails the comparison when the title view is
    // not a label.
    auto title = [&] {
        auto label = std::dynamic_pointer_cast<ui::Label>(screen->navigationItem().titleView);
        return label ? label->text() : std::string("(no title label)");
    };
    EXPECT_EQ(title(), "微信支付");
    // The new title is set while the screen is on top; another screen then covers it and is
    // popped, so the screen appears a second time and must keep the latest title.
    screen->setTitle("支付结果");
    nav->pushViewController(std::make_shared<QVBaseVC>(), false);
    ui::driver::settle(1);
    nav->popViewControllerAnimated(false);
    ui::driver::settle(1);
    ASSERT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(title(), "支付结果");
}

// With two screens the top one's back button pops it; the root's own back button then dismisses
// the whole presented stack from the host.
TEST_F(BaseScreen, BackButtonPopsAboveTheRootAndClosesTheStackAtTheRoot) {
    auto nav = presentStack(2);
    auto top = nav->topViewController();
    auto back = backButton(*top);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame(), (ui::Rect{0, 2, 30, 25}));
    back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ui::driver::settle(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(host->presentedViewController(), nav) << "one pop, the stack stays";
    EXPECT_FALSE(backButton(*top)) << "the popped screen's back button was replaced by an empty item";

    backButton(*nav->topViewController())->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ui::driver::settle(1);
    EXPECT_EQ(host->presentedViewController(), nullptr) << "at the root the whole stack is dismissed";
}

// The custom bar title is a 120 x 30 view tagged kBarTitleViewTag and centred in the bar, holding
// a 95-point label from x = 25 (25 + 95 = 120, so it ends at the right edge) and a 20 x 20 image
// level with the label.
TEST_F(BaseScreen, BackButtonRemovesTheCustomBarTitle) {
    auto nav = presentStack(2);
    auto screen = std::dynamic_pointer_cast<QVBaseVC>(nav->topViewController());
    screen->SetBarTitleViewWithTitle("实名认证", UIImage_QVColor::imageWithColor(ui::Color::redColor()));
    auto titleView = screen->navigationItem().titleView;
    ASSERT_TRUE(titleView);
    EXPECT_EQ(titleView->tag, QVBaseVC::kBarTitleViewTag);
    EXPECT_EQ(titleView->bounds().size, (ui::Size{120, 30}));
    auto bar = nav->navigationBar();
    EXPECT_EQ(titleView->center(), (ui::Point{bar->bounds().width() / 2, bar->bounds().height() / 2}));
    auto label = ui::driver::findView<ui::Label>(titleView);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame(), (ui::Rect{25, 0, 95, 30}));
    auto image = ui::driver::findView<ui::ImageView>(titleView);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frame().size, (ui::Size{20, 20}));
    EXPECT_EQ(image->center().y, label->center().y);

    // Laying the bar out puts the title view among the bar's views so viewWithTag finds it;
    // popAction must then take it out of the bar at once, before any settle.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    ASSERT_TRUE(bar->viewWithTag(QVBaseVC::kBarTitleViewTag));
    screen->popAction();
    EXPECT_FALSE(bar->viewWithTag(QVBaseVC::kBarTitleViewTag));
}

// At the root popAction dismisses the stack, yet the tagged title leaves the bar straight away
// rather than once the dismissal has finished.
TEST_F(BaseScreen, AtTheRootBackTakesTheCustomBarTitleAwayAsTheStackLeaves) {
    auto nav = presentStack(1);
    auto screen = std::dynamic_pointer_cast<QVBaseVC>(nav->topViewController());
    screen->SetBarTitleViewWithTitle("实名认证", UIImage_QVColor::imageWithColor(ui::Color::redColor()));
    auto bar = nav->navigationBar();
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    ASSERT_TRUE(bar->viewWithTag(QVBaseVC::kBarTitleViewTag));
    screen->popAction();
    EXPECT_FALSE(bar->viewWithTag(QVBaseVC::kBarTitleViewTag)) << "gone while the stack slides away";
    ui::driver::settle(1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

// Presented without a navigation controller, the screen builds its title view only when it
// appears, and popAction dismisses it instead of popping.
TEST_F(BaseScreen, AScreenShownWithoutAStack) {
    auto screen = std::make_shared<QVBaseVC>();
    screen->setTitle("登录");  // before it first appears: its title label shows it once it appears
    EXPECT_FALSE(screen->navigationItem().titleView);
    host->presentViewController(screen, false);
    ui::driver::settle(1);
    ASSERT_EQ(host->presentedViewController(), screen);
    auto label = std::dynamic_pointer_cast<ui::Label>(screen->navigationItem().titleView);
    ASSERT_TRUE(label);
    EXPECT_EQ(label, screen->titleLabel());
    EXPECT_EQ(label->text(), "登录");
    screen->popAction();
    ui::driver::settle(1);
    EXPECT_EQ(host->presentedViewController(), nullptr) << "back dismisses it";
}

// With the screen as its delegate the field refuses the return key: typeText reports false for the
// newline, the text stays "ab" and the field gives up first responder.
TEST_F(BaseScreen, ReturnKeyHidesTheKeyboardAndInsertsNoLineBreak) {
    auto nav = presentStack(1);
    auto screen = std::dynamic_pointer_cast<QVBaseVC>(nav->topViewController());
    auto field = std::make_shared<ui::TextField>(ui::Rect{10, 100, 200, 30});
    field->delegate = screen;
    screen->view()->addSubview(field);
    EXPECT_TRUE(ui::driver::typeText(field, "ab"));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(ui::driver::typeText(field, "\n"));
    EXPECT_EQ(field->text(), "ab");
    EXPECT_FALSE(field->isFirstResponder());
}

// A touch on the screen, even with an empty touch set, ends editing in the views under it.
TEST_F(BaseScreen, TouchOnTheBackgroundEndsEditing) {
    auto nav = presentStack(1);
    auto screen = std::dynamic_pointer_cast<QVBaseVC>(nav->topViewController());
    auto field = std::make_shared<ui::TextField>(ui::Rect{10, 100, 200, 30});
    screen->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    screen->touchesBegan({});
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(BaseScreen, HiddenNavBarSwitchesTheBar) {
    auto nav = presentStack(1);
    auto screen = std::dynamic_pointer_cast<QVBaseVC>(nav->topViewController());
    screen->hiddenNavBar(true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    screen->hiddenNavBar(false);
    EXPECT_FALSE(nav->isNavigationBarHidden());
}

// An image bar item is a button as large as asked, or as its image when asked no width; a missing
// image leaves it empty rather than failing.
TEST(ChannelImageBarItems, TakeTheAskedSizeOrTheirImages) {
    // 24 x 44 pixels at scale 2 is 12 x 22 points, the size used whenever no width is asked, even
    // with a height; an asked width is kept as asked, a zero height included.
    const std::string back = "ZovodiZAD.bundle/zorare_msp_back";  // 24x44 pixels at 2x
    const struct {
        const char* what;
        std::string image;
        ui::Size asked;
        ui::Size size;
    } cases[] = {
        {"no size", back, {0, 0}, {12, 22}},
        {"a height without a width", back, {0, 30}, {12, 22}},
        {"a size", back, {40, 30}, {40, 30}},
        {"a width without a height", back, {40, 0}, {40, 0}},
        {"no image, no size", "no-such-image", {0, 0}, {0, 0}},
        {"no image, a size", "no-such-image", {40, 30}, {40, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int taps = 0;
        // Each case builds its own item whose action counts taps, so one tap must run the closure
        // exactly once; the highlighted background always comes from the second image name.
        auto item = UIBarButtonItem_Extension::itemWithTarget([&](ui::Control&) { ++taps; }, c.image,
                                                              "ZovodiZAD.bundle/refresh_click", c.asked);
        ASSERT_TRUE(item);
        auto button = std::dynamic_pointer_cast<ui::Button>(item->customView);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->frame(), (ui::Rect{{0, 0}, c.size}));
        // Compared with whatever imageNamed gives for the same name, so the no-image cases expect
        // the same from both sides.
        EXPECT_EQ(button->backgroundImageForState(ui::ControlStateNormal), ui::Image::imageNamed(c.image));
        EXPECT_EQ(button->backgroundImageForState(ui::ControlStateHighlighted),
                  ui::Image::imageNamed("ZovodiZAD.bundle/refresh_click"));
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_EQ(taps, 1);
    }
}

// A solid colour image is 1 x 1; red 1.0 reads back as 255 in the 8-bit pixel, fully opaque.
TEST(ChannelColourImages, SolidImageIsOnePixelOfTheColour) {
    auto image = UIImage_QVColor::imageWithColor(ui::Color::colorWithRed(1, 0, 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{1, 1}));
    EXPECT_EQ(image->CGImage()->pixel(0, 0), (cg::RGBA8{255, 0, 0, 255}));

    ui::Button button;
    // setBackgroundColor gives the button a solid image of the colour for the highlighted state
    // only.
    UIButton_FillColor::setBackgroundColor(button, ui::Color::blueColor(), ui::ControlStateHighlighted);
    auto background = button.backgroundImageForState(ui::ControlStateHighlighted);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->CGImage()->pixel(0, 0), (cg::RGBA8{0, 0, 255, 255}));
}

// The first colour sits at the gradient's start, the second at its end. By the table, type 0 runs
// top to bottom, 1 left to right, 2 from top left to bottom right and 3 from top right to bottom
// left, while a type outside these, such as 7, draws like 0.
TEST(ChannelColourImages, GradientRunsByType) {
    const std::vector<ui::Color> colours{ui::Color::colorWithRed(1, 0, 0), ui::Color::colorWithRed(0, 0, 1)};
    const struct {
        int type;
        int startX, startY, endX, endY;  // pixels nearest the gradient's start and end
        int midX, midY;                  // a pixel halfway along it, at an edge another type ends on
    } cases[] = {
        {0, 5, 0, 5, 9, 0, 5}, {1, 0, 5, 9, 5, 5, 0}, {2, 0, 0, 9, 9, 9, 0},
        {3, 9, 0, 0, 9, 0, 0}, {7, 5, 0, 5, 9, 0, 5},
    };
    for (const auto& c : cases) {
        auto image = UIImage_QVColor::gradientColorImageFromColors(colours, c.type, {10, 10});
        ASSERT_TRUE(image) << c.type;
        EXPECT_EQ(image->size(), (ui::Size{10, 10}));
        // Scale 1 makes pixels equal points, so the coordinates in the table address a 10 x 10
        // pixel grid.
        EXPECT_EQ(image->scale(), 1);
        auto start = image->CGImage()->pixel(c.startX, c.startY);
        auto end = image->CGImage()->pixel(c.endX, c.endY);
        EXPECT_GT(start.r, 200) << c.type;
        EXPECT_LT(start.b, 55) << c.type;
        EXPECT_GT(end.b, 200) << c.type;
        EXPECT_LT(end.r, 55) << c.type;
        EXPECT_EQ(start.a, 255) << "opaque";
        // The mid pixel must mix both colours, red and blue each between 80 and 175 of 255; for
        // type 0 it is the left-edge pixel at (0, 5).
        auto mid = image->CGImage()->pixel(c.midX, c.midY);
        EXPECT_TRUE(mid.r > 80 && mid.r < 175 && mid.b > 80 && mid.b < 175)
            << c.type << ": " << int(mid.r) << "," << int(mid.b);
    }
    // Nothing to draw with, or nothing to draw on: no image.
    EXPECT_FALSE(UIImage_QVColor::gradientColorImageFromColors({}, 0, {10, 10}));
    // A zero width or a zero height gives no image.
    EXPECT_FALSE(UIImage_QVColor::gradientColorImageFromColors(colours, 0, {0, 10}));
    EXPECT_FALSE(UIImage_QVColor::gradientColorImageFromColors(colours, 0, {10, 0}));
}

// One colour is no gradient: the image is that colour throughout, whatever the type.
TEST(ChannelColourImages, OneColourGradientIsThatColour) {
    // With a single colour every corner of a 4 x 4 image is that colour, for each of types 0 to 3.
    for (const int type : {0, 1, 2, 3}) {
        auto image =
            UIImage_QVColor::gradientColorImageFromColors({ui::Color::colorWithRed(0, 1, 0)}, type, {4, 4});
        ASSERT_TRUE(image) << type;
        for (const auto& [x, y] : {std::pair{0, 0}, {3, 0}, {0, 3}, {3, 3}})
            EXPECT_EQ(image->CGImage()->pixel(x, y), (cg::RGBA8{0, 255, 0, 255}))
                << type << " " << x << "," << y;
    }
}

// Each entry goes on its own line after a tab, with a comma between entries and none after the
// last; a nested collection indents its entries by one tab too and puts its closing bracket at the
// line start. A comma inside a value, as in "x,y", stays.
TEST(ChannelLogTexts, CollectionsPrintOneEntryALineWithoutTheLastComma) {
    const struct {
        ns::Value value;
        std::string text;
    } cases[] = {
        {ns::Value(ns::Dictionary{}), "{\n}"},
        {ns::Value(ns::Array{}), "[\n]"},
        {ns::Value::dictionary({{"code", 1}, {"msg", "成功"}}), "{\n\tcode : 1,\n\tmsg : 成功\n}"},
        {ns::Value::array({"a", 2.5}), "[\n\ta,\n\t2.5\n]"},
        {ns::Value::dictionary({{"list", ns::Value::array({1, 2})}, {"n", 0}}),
         "{\n\tlist : [\n\t1,\n\t2\n],\n\tn : 0\n}"},
        {ns::Value::array({"x,y"}), "[\n\tx,y\n]"},
        {ns::Value::dictionary({{"data", ns::Value::dictionary({{"id", 7}})}}),
         "{\n\tdata : {\n\tid : 7\n}\n}"},
    };
    for (const auto& c : cases) {
        // Dictionaries and arrays each have their own descriptionWithLocale, chosen here by the
        // value's kind.
        std::string text = c.value.isDictionary()
                               ? NSDictionary_Log::descriptionWithLocale(c.value.dictionary())
                               : NSArray_Log::descriptionWithLocale(c.value.array());
        EXPECT_EQ(text, c.text);
    }
}

// Listed identifiers map to names; any identifier not in the table, the empty one included, comes
// back unchanged.
TEST(ChannelDevicePlatform, MachineIdentifiersByTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPhone4,2", "iPhone4,2"},
        {"iPhone5,1", "iPhone 5"},
        {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5C"},
        {"iPhone5,4", "iPhone 5C"},
        {"iPhone5,5", "iPhone5,5"},
        {"iPhone6,2", "iPhone 5S"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone7,2", "iPhone 6"},
        {"iPhone7,3", "iPhone7,3"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
        {"iPhone10,3", "iPhone10,3"},
        {"", ""},
    };
    for (const auto& [machine, name] : cases)
        EXPECT_EQ(DeveicePlatform::platformForMachine(machine), name) << machine;

    // platform() reads the machine identifier of the current device profile, so setting it to
    // "iPhone7,2" gives the table's name for that identifier.
    auto profile = dev::DeviceProfile::current();
    profile.machine = "iPhone7,2";
    dev::DeviceProfile::setCurrent(profile);
    EXPECT_EQ(DeveicePlatform::platform(), "iPhone 6");
}
