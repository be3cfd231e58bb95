// The payment SDK's alert, loading badge and auto-rotating views, under the manual clock.
#include <gtest/gtest.h>

#include <numbers>

#include "paysdk/views/ZorPayAlertView.h"
#include "paysdk/views/ZorPayLoadView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testkit/SavedDeviceProfile.h"

namespace {

// Records each index reported to the delegate, in order, so a test can check which index came and
// how many times.
class Recorder : public ZorPayAlertViewDelegate {
public:
    void alertView_clickedButtonAtIndex(ZorPayAlertView&, long index) override { taps.push_back(index); }
    std::vector<long> taps;
};

// Each test gets the manual clock, a fresh key window and a fresh recording delegate. TearDown
// takes down the loading badge, restores the status bar orientation and returns to the real clock.
class ViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // With the manual clock at a fixed time, each run of the tests sees the same times.
        ns::Clock::useManualClock(1700000000);
        window_ = std::make_shared<ui::Window>();
        window_->makeKeyAndVisible();
        delegate_ = std::make_shared<Recorder>();
    }
    void TearDown() override {
        // The loading badge is the process's: a test that left it shown does not leave it to the next.
        ZorPayLoadView::dismissLoading();
        // The status bar's orientation is the application's: the next test starts from this one's.
        ui::Application::sharedApplication().setStatusBarOrientation(orientation_);
        ns::Clock::useRealClock();
    }
    // The views read the system version from the current device profile, so a test sets it before
    // building the alert or calling the method under test.
    static void systemVersion(const char* version) {
        auto profile = dev::DeviceProfile::current();
        profile.systemVersion = version;
        dev::DeviceProfile::setCurrent(profile);
    }
    // Builds an alert with a cancel title and two others, so on the controller path Cancel is
    // index 0, Download 1 and Later 2.
    std::shared_ptr<ZorPayAlertView> confirm() {
        return ZorPayAlertView::initWithTitle("Pay", "Open the wallet?", delegate_, "Cancel",
                                              {"Download", "Later"});
    }

    kxtest::SavedDeviceProfile profile_;  // a test may play an older system
    // Read when the fixture object is built, before SetUp, so TearDown can put the orientation
    // back as the test found it.
    ui::InterfaceOrientation orientation_ = ui::Application::sharedApplication().statusBarOrientation();
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<Recorder> delegate_;
};

// On the controller path there is no alert view. A title-less action is refused with -1, while
// "More" is appended after the three given buttons as index 3.
TEST_F(ViewsFixture, AlertControllerNumbersButtonsAndTellsTheTappedIndex) {
    auto alert = confirm();
    ASSERT_TRUE(alert->alertContrller());
    EXPECT_FALSE(alert->alertView());
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->actionWithTitle(std::nullopt, ZorPayAlertView::ActionStyleDefault), -1);
    EXPECT_EQ(alert->actionWithTitle("More", ZorPayAlertView::ActionStyleDefault), 3);

    alert->show();
    ui::driver::settle(1);
    auto controller = alert->alertContrller();
    ASSERT_TRUE(controller->presentingViewController())
        << "presented by the clear controller on the key window";
    ASSERT_TRUE(controller->tapActionWithTitle("Download"));
    ui::driver::settle(1);
    // Tapping "Download" reports index 1, exactly once.
    EXPECT_EQ(delegate_->taps, std::vector<long>{1});

    // After a tap the alert no longer listens for the application resigning.
    ui::Application::sharedApplication().postWillResignActive();
    ui::driver::settle(1);
    EXPECT_EQ(delegate_->taps, std::vector<long>{1});
}

// When the application resigns active, the shown alert is dismissed and the cancel index 0 is
// reported. Its controller is dropped, and a second resign reports nothing more.
TEST_F(ViewsFixture, ResigningActiveDismissesAsCancelledOnce) {
    auto alert = confirm();
    alert->show();
    ui::driver::settle(1);
    ui::Application::sharedApplication().postWillResignActive();
    ui::driver::settle(1);
    EXPECT_EQ(delegate_->taps, std::vector<long>{0});
    EXPECT_FALSE(alert->alertContrller());
    ui::Application::sharedApplication().postWillResignActive();
    ui::driver::settle(1);
    EXPECT_EQ(delegate_->taps, std::vector<long>{0});
    EXPECT_TRUE(window_->subviews().empty()) << "the clear bottom view is gone too";
}

// With no cancel title the cancel index is -1, and resigning reports that same -1 to the delegate.
TEST_F(ViewsFixture, WithoutACancelTitleResigningTellsMinusOne) {
    auto alert = ZorPayAlertView::initWithTitle("T", "M", delegate_, std::nullopt, {"OK"});
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    alert->show();
    ui::driver::settle(1);
    ui::Application::sharedApplication().postWillResignActive();
    ui::driver::settle(1);
    EXPECT_EQ(delegate_->taps, std::vector<long>{-1});
}

// On 7.1 the alert view is built instead of the controller. actionWithTitle answers -1 there, and
// the alert view counts four buttons. The cancel index matches the alert view's own. Tapping
// "Later" reports 2, following the order Cancel, Download, Later.
TEST_F(ViewsFixture, OlderSystemsUseTheAlertView) {
    systemVersion("7.1");
    auto alert = confirm();
    ASSERT_TRUE(alert->alertView());
    EXPECT_FALSE(alert->alertContrller());
    EXPECT_EQ(alert->actionWithTitle("More", ZorPayAlertView::ActionStyleDefault), -1);
    EXPECT_EQ(alert->alertView()->numberOfButtons(), 4);
    EXPECT_EQ(alert->cancelButtonIndex(), alert->alertView()->cancelButtonIndex);
    alert->show();
    ASSERT_TRUE(alert->alertView()->isVisible());
    ASSERT_TRUE(alert->alertView()->tapButtonWithTitle("Later"));
    ui::driver::settle(1);
    EXPECT_EQ(delegate_->taps, std::vector<long>{2});
}

// The alert controller came with system 8.0: from that version on it is used, before it the alert view.
TEST_F(ViewsFixture, TheAlertControllerIsUsedFromSystem80On) {
    // The two versions straddle the boundary: 7.1 must build only the alert view, and 8.0 must
    // build only the controller.
    for (const auto& [version, controller] : {std::pair{"7.1", false}, std::pair{"8.0", true}}) {
        systemVersion(version);
        auto alert = confirm();
        EXPECT_EQ(static_cast<bool>(alert->alertContrller()), controller) << version;
        EXPECT_EQ(static_cast<bool>(alert->alertView()), !controller) << version;
    }
}

// The given index is reported as it is, even 5, which no button has, and the alert view is hidden.
// Afterwards cancelButtonIndex reads -1.
TEST_F(ViewsFixture, DismissingTellsTheGivenIndex) {
    systemVersion("7.1");
    auto alert = confirm();
    alert->show();
    auto shown = alert->alertView();
    alert->dismissWithClickedButtonIndex(5, false);
    ui::driver::settle(1);
    EXPECT_EQ(delegate_->taps, std::vector<long>{5});
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
}

// Releasing the last pointer to a shown alert must end its presentation and remove the clear view
// under it, and the delegate is told nothing.
TEST_F(ViewsFixture, ReleasingAShownAlertTakesItDown) {
    auto alert = confirm();
    alert->show();
    ui::driver::settle(1);
    auto controller = alert->alertContrller();
    ASSERT_TRUE(controller->presentingViewController());
    alert.reset();
    ui::driver::settle(1);
    EXPECT_FALSE(controller->presentingViewController());
    EXPECT_TRUE(window_->subviews().empty());
    EXPECT_TRUE(delegate_->taps.empty());
}

// The older alert view too is taken down, without a tap, when its owner lets the alert go.
TEST_F(ViewsFixture, ReleasingAShownOlderAlertTakesItDown) {
    systemVersion("7.1");
    auto alert = confirm();
    alert->show();
    auto shown = alert->alertView();
    ASSERT_TRUE(shown->isVisible());
    alert.reset();
    ui::driver::settle(1);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(delegate_->taps.empty());
}

// The cancel button, given with the alert or added later, is the controller's cancel action; the
// others are plain ones.
TEST_F(ViewsFixture, TheCancelButtonIsTheCancelAction) {
    using Styles = std::vector<std::pair<std::string, ui::AlertActionStyle>>;
    // Lists each action of the alert's controller as a title and style pair, in the controller's
    // order.
    auto styles = [](const ZorPayAlertView& alert) {
        Styles found;
        for (const auto& action : alert.alertContrller()->actions())
            found.emplace_back(action->title(), action->style());
        return found;
    };
    EXPECT_EQ(styles(*confirm()), (Styles{{"Cancel", ui::AlertActionStyle::Cancel},
                                          {"Download", ui::AlertActionStyle::Default},
                                          {"Later", ui::AlertActionStyle::Default}}));
    // Added later with the cancel style, "Back" takes index 1 after "OK" and becomes the cancel
    // button, though no cancel title was given.
    auto later = ZorPayAlertView::initWithTitle("T", "M", delegate_, std::nullopt, {"OK"});
    EXPECT_EQ(later->actionWithTitle("Back", ZorPayAlertView::ActionStyleCancel), 1);
    EXPECT_EQ(later->cancelButtonIndex(), 1);
    EXPECT_EQ(styles(*later),
              (Styles{{"OK", ui::AlertActionStyle::Default}, {"Back", ui::AlertActionStyle::Cancel}}));
}

// Shown twice, the alert keeps one clear view under it, and taking it down leaves the window bare.
TEST_F(ViewsFixture, ShowingTwiceKeepsOneViewUnderTheAlert) {
    auto alert = confirm();
    alert->show();
    ui::driver::settle(1);
    // The subview count after the first show is the reference that the second show must not
    // change.
    const std::size_t shown = window_->subviews().size();
    alert->show();
    ui::driver::settle(1);
    EXPECT_EQ(window_->subviews().size(), shown);
    alert->dismissWithClickedButtonIndex(0, false);
    ui::driver::settle(1);
    EXPECT_TRUE(window_->subviews().empty());
}

// Two calls before settling give one badge, 93 by 34, centred on the window. Its label starts at x
// 35 and ends at 35 + 55 = 90, inside the 93-point width. The indicator's centre y of 17 is half
// the badge's height of 34.
TEST_F(ViewsFixture, LoadingBadgeShowsOnceAndGoesAway) {
    ZorPayLoadView::showLoading();
    ZorPayLoadView::showLoading();
    ui::driver::settle(0.1);
    auto badges = ui::driver::findViews<ZorPayLoadView>(window_);
    ASSERT_EQ(badges.size(), 1u);
    auto badge = badges.front();
    EXPECT_EQ(badge->bounds().size, (ui::Size{93, 34}));
    EXPECT_EQ(badge->center(), window_->center());
    EXPECT_FLOAT_EQ(badge->alpha(), 0.8f);
    EXPECT_EQ(badge->layer().cornerRadius, 4);
    EXPECT_TRUE(badge->clipsToBounds());
    auto label = ui::driver::findView<ui::Label>(badge);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "加载中");
    EXPECT_EQ(label->frame(), (ui::Rect{{35, 5}, {55, 25}}));
    auto indicator = ui::driver::findView<ui::ActivityIndicatorView>(badge);
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->center(), (ui::Point{20, 17}));
    EXPECT_EQ(window_->subviews().size(), 2u) << "the mask and the badge";

    ZorPayLoadView::dismissLoading();
    ui::driver::settle(0.1);
    EXPECT_TRUE(window_->subviews().empty());
    // After dismissal no badge is kept, so the second dismissLoading below finds nothing to
    // remove.
    EXPECT_FALSE(ZorPayLoadView::shownBadge());
    ZorPayLoadView::dismissLoading();  // when hidden: nothing
    ui::driver::settle(0.1);
}

// A non-empty "zor_paymenttype" in the standard defaults switches the badge text to "loading". An
// empty value gives the default text.
TEST_F(ViewsFixture, BadgeReadsLoadingWithAPaymentType) {
    ns::UserDefaults::standardUserDefaults().setObject("urlpay", "zor_paymenttype");
    ZorPayLoadView::showLoading();
    ui::driver::settle(0.1);
    EXPECT_TRUE(ui::driver::findViewWithText("loading"));
    // An empty payment type is none.
    ZorPayLoadView::dismissLoading();
    ns::UserDefaults::standardUserDefaults().setObject("", "zor_paymenttype");
    ZorPayLoadView::showLoading();
    ui::driver::settle(0.1);
    EXPECT_TRUE(ui::driver::findViewWithText("加载中"));
    // The key is removed so the payment type does not reach later tests, as the standard defaults
    // outlive this one.
    ns::UserDefaults::standardUserDefaults().removeObjectForKey("zor_paymenttype");
}

// With no key window, showLoading keeps neither a badge nor a mask. A later show therefore is not
// taken for one already shown, and it adds the badge once a window exists.
TEST_F(ViewsFixture, WithoutAKeyWindowNothingIsKeptSoALaterShowWorks) {
    window_->setHidden(true);
    window_.reset();
    ZorPayLoadView::showLoading();
    ui::driver::settle(0.1);
    EXPECT_FALSE(ZorPayLoadView::shownBadge());
    EXPECT_FALSE(ZorPayLoadView::shownMask());

    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    ZorPayLoadView::showLoading();
    ui::driver::settle(0.1);
    EXPECT_EQ(ui::driver::findViews<ZorPayLoadView>(window).size(), 1u);
}

// On the profile's own system version, a status bar change only re-centres the badge and leaves it
// unturned. On 7.1 the badge turns with the status bar instead.
TEST_F(ViewsFixture, BadgeStaysCentredOrRotatesWithTheStatusBar) {
    auto& application = ui::Application::sharedApplication();
    ZorPayLoadView::showLoading();
    ui::driver::settle(0.1);
    auto badge = ZorPayLoadView::shownBadge();
    ASSERT_TRUE(badge);
    badge->setCenter({10, 10});
    application.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(badge->center(), window_->center());
    EXPECT_EQ(badge->transform(), ui::AffineTransform::identity());

    systemVersion("7.1");
    const std::pair<ui::InterfaceOrientation, double> cases[] = {
        {ui::InterfaceOrientation::PortraitUpsideDown, std::numbers::pi},
        {ui::InterfaceOrientation::LandscapeRight, std::numbers::pi / 2},
        {ui::InterfaceOrientation::LandscapeLeft, std::numbers::pi * 3 / 2},
        {ui::InterfaceOrientation::Portrait, 0},
    };
    for (const auto& [orientation, angle] : cases) {
        application.setStatusBarOrientation(orientation);
        EXPECT_EQ(badge->transform(), ui::AffineTransform::rotation(angle)) << static_cast<int>(orientation);
    }
    // With auto-rotation off, a later change leaves the transform where the last, portrait case
    // put it, which is the identity.
    badge->enableAutoRotate(false);
    application.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(badge->transform(), ui::AffineTransform::identity());
}

// The image view turns with the status bar even on the profile's own version, where the badge
// above only re-centres.
TEST_F(ViewsFixture, ImageViewAlwaysRotatesAndMainViewRectOrdersSides) {
    auto& application = ui::Application::sharedApplication();
    auto image = std::make_shared<ZorPayAutoRotateImageView>(ui::Rect{{0, 0}, {10, 10}});
    application.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(image->transform(), ui::AffineTransform::rotation(std::numbers::pi * 3 / 2));
    application.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);

    auto holder = std::make_shared<ui::View>(ui::Rect{{5, 6}, {812, 375}});
    auto view = std::make_shared<ZorPayAutoRotateView>();
    holder->addSubview(view);
    // The origin is the holder's (5, 6), and the sides are ordered by the orientation asked for,
    // whatever the holder's own shape.
    EXPECT_EQ(view->getMainViewRect(ui::InterfaceOrientation::Portrait), (ui::Rect{{5, 6}, {375, 812}}));
    EXPECT_EQ(view->getMainViewRect(ui::InterfaceOrientation::LandscapeLeft), (ui::Rect{{5, 6}, {812, 375}}));
    systemVersion("6.1");
    // Before 7.0 the width gains 64 points: 375 + 64 = 439.
    EXPECT_EQ(view->getMainViewRect(ui::InterfaceOrientation::Portrait), (ui::Rect{{5, 6}, {439, 812}}));
}

// The main view's rectangle: the longer side across in either landscape, and 64 points more width
// before system 7.0.
TEST_F(ViewsFixture, MainViewRectBySystemAndOrientation) {
    // For example, 6.1 in landscape right gives a width of 812 + 64 = 876, and 8.0 upside down
    // keeps portrait sides.
    const struct {
        const char* version;
        ui::InterfaceOrientation orientation;
        ui::Size size;
    } cases[] = {
        {"8.0", ui::InterfaceOrientation::LandscapeRight, {812, 375}},
        {"8.0", ui::InterfaceOrientation::PortraitUpsideDown, {375, 812}},
        {"7.0", ui::InterfaceOrientation::Portrait, {375, 812}},
        {"6.1", ui::InterfaceOrientation::LandscapeRight, {876, 375}},
    };
    auto holder = std::make_shared<ui::View>(ui::Rect{{5, 6}, {375, 812}});
    auto view = std::make_shared<ZorPayAutoRotateView>();
    holder->addSubview(view);
    for (const auto& c : cases) {
        systemVersion(c.version);
        EXPECT_EQ(view->getMainViewRect(c.orientation), (ui::Rect{{5, 6}, c.size}))
            << c.version << " " << static_cast<int>(c.orientation);
    }
}

// Laid out, a rotating view is centred on the key window from system 8.0 on and turned with the status
// bar before it; with rotation off it is left as it is.
TEST_F(ViewsFixture, LayoutCentresOrTurnsOnlyARotatingView) {
    const struct {
        const char* version;
        bool enabled;
        bool centred;
        ui::AffineTransform transform;
    } cases[] = {
        {"8.0", true, true, ui::AffineTransform::identity()},
        {"8.0", false, false, ui::AffineTransform::identity()},
        {"7.1", true, false, ui::AffineTransform::rotation(std::numbers::pi / 2)},
        {"7.1", false, false, ui::AffineTransform::identity()},
    };
    // Landscape right is why the rotating 7.1 case expects a turn of pi / 2.
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.enabled ? " on" : " off"));
        systemVersion(c.version);
        auto view = std::make_shared<ZorPayAutoRotateView>(ui::Rect{{0, 0}, {100, 50}});
        view->enableAutoRotate(c.enabled);
        window_->addSubview(view);
        // The centre is moved off the window's centre so that re-centring by layoutSubviews shows
        // in the check.
        view->setCenter({10, 10});
        view->layoutSubviews();
        EXPECT_EQ(view->center(), (c.centred ? window_->center() : ui::Point{10, 10}));
        EXPECT_EQ(view->transform(), c.transform);
        // Each case removes its view so that the next case starts with the window bare.
        view->removeFromSuperview();
    }
}

}  // namespace
