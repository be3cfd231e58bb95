// The floating assistant button: dragging, snapping to the edges, its pictures, the tap that asks for
// the user centre, and the online-time report with the cover for a minor out of play time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "channel/core/QVmsSDK.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/assistant/QVGameOverView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/ReferencePicture.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/channel/ChannelServerFixture.h"

namespace {

// A game window covering the screen, with the button on it. The button is made once per process, on
// the window on top at the time, and measures that window then: each test runs in a process of its
// own, so that the button it checks is the one its window got.
class FloatingButton : public ::testing::Test {
protected:
    void SetUp() override {
        KX_TEST_IN_OWN_PROCESS();
        ns::Clock::useManualClock();
        window->makeKeyAndVisible();
        button = CXRHelperBtn::shared();
        CXRHelperBtn::show();
    }

    // A finger on the button that moves to the point, as the platform delivers it; the button
    // follows on the clock.
    void moveFinger(ui::Point p) {
        ui::Touch touch;
        touch.phase = ui::Touch::Phase::Moved;
        touch.windowLocation = p;
        touch.view = button;
        touch.window = window;
        button->touchesMoved({touch});
        ui::driver::settle(2);
    }
    // A finger that lands on the button, moves through the points and lifts.
    void drag(const std::vector<ui::Point>& points) {
        button->touchDown();
        for (ui::Point p : points) moveFinger(p);
        button->touchUp(true);
        ui::driver::settle(1);
    }
    // Drags the button from where it is to the point and lets it go.
    void dropAt(ui::Point p) {
        const ui::Point c = button->center();
        drag({c, {c.x - 100, c.y + 100}, p});
    }
    std::string imageName() const {
        auto image = button->imageForState(ui::ControlStateNormal);
        return image ? image->source() : "";
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<CXRHelperBtn> button;
};

}  // namespace

TEST_F(FloatingButton, StartsHalfOutsideTheRightEdge) {
    EXPECT_EQ(button->superview(), window);
    EXPECT_EQ(button->frame(), (ui::Rect{375 - 30, 30, 60, 90}));
    EXPECT_EQ(button->center().x, 375) << "its centre is on the right edge";
    EXPECT_DOUBLE_EQ(button->alpha(), 0.5);
    EXPECT_EQ(button->status(), 0);
    EXPECT_EQ(button->screenFlag, 1) << "portrait";
    EXPECT_EQ(button->imageEdgeInsets, (ui::EdgeInsets{0, 0, 0, 30}));
    EXPECT_NE(imageName().find("qv_suIcon_right.png"), std::string::npos);
}

TEST_F(FloatingButton, TapAsksForTheUserCentreAndHides) {
    int requests = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        CXRHelperBtnOpenUserCenterNotification, {}, [&](const ns::Notification& n) {
            ++requests;
            EXPECT_EQ(n.object.as<CXRHelperBtn>(), button);
        });
    EXPECT_TRUE(ui::driver::tapAt(window, {360, 75})) << "a tap on the half inside the screen";
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(button->isHidden());
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FloatingButton, AShortMoveIsNoDrag) {
    int requests = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        CXRHelperBtnOpenUserCenterNotification, {}, [&](const ns::Notification&) { ++requests; });
    const ui::Point c = button->center();
    // The first move only arms the drag; the next within 30 points of the centre is still a tap.
    drag({{c.x - 100, c.y + 100}, {c.x - 29, c.y}});
    EXPECT_EQ(button->center(), c);
    EXPECT_EQ(requests, 1) << "released as a tap";
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FloatingButton, TheDragStartsAtThirtyPointsFromTheCentre) {
    const struct {
        double moved;
        bool tap;
    } cases[] = {{29, true}, {30, false}, {31, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moved);
        CXRHelperBtn::show();
        int requests = 0;
        auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
            CXRHelperBtnOpenUserCenterNotification, {}, [&](const ns::Notification&) { ++requests; });
        const ui::Point c0 = button->center();
        drag({{c0.x - 100, c0.y + 100}, {c0.x - c.moved, c0.y}});
        ns::NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(requests, c.tap ? 1 : 0) << "a tap opens the user centre, a drag does not";
        EXPECT_EQ(button->isHidden(), c.tap);
        EXPECT_EQ(button->center(), c0) << "a drag this short snaps back to the edge";
    }
}

TEST_F(FloatingButton, MovesThatAreNotTheButtonsOwnLeaveItWhereItIs) {
    const ui::Point c = button->center();
    auto other = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
    window->addSubview(other);
    button->touchDown();
    button->touchesMoved({});  // a move without touches
    auto touchOn = [&](std::shared_ptr<ui::View> view, ui::Point p) {
        ui::Touch touch;
        touch.phase = ui::Touch::Phase::Moved;
        touch.windowLocation = p;
        touch.view = view;
        touch.window = window;
        return std::vector<ui::Touch>{touch};
    };
    button->touchesMoved(touchOn(button, c));  // arms the drag
    button->touchesMoved(touchOn(other, {200, 300}));
    ui::driver::settle(2);
    EXPECT_EQ(button->center(), c) << "a finger on another view does not move the button";
    EXPECT_FALSE(button->isMoving);
    EXPECT_DOUBLE_EQ(button->alpha(), 0.5);
}

TEST_F(FloatingButton, DraggingFollowsTheFingerUndimmed) {
    const ui::Point c = button->center();
    button->touchDown();
    for (ui::Point p : {c, ui::Point{c.x - 31, c.y}, ui::Point{200, 300}}) moveFinger(p);
    EXPECT_EQ(button->center(), (ui::Point{200, 300}));
    EXPECT_FLOAT_EQ(button->alpha(), 0.51);
    EXPECT_NE(imageName().find("qv_suIcon_center.png"), std::string::npos);
    EXPECT_EQ(button->imageEdgeInsets, (ui::EdgeInsets{}));
    EXPECT_TRUE(button->isMoving);
    EXPECT_EQ(button->touchCount, 2);
}

TEST_F(FloatingButton, ReleaseSnapsByTheNearestEdge) {
    // Portrait 375 x 812; the margin is 60 points.
    const struct {
        const char* name;
        ui::Point drop;
        ui::Point rest;
        int status;
        double alpha;
        const char* image;
    } cases[] = {
        {"right edge", {375 - 59, 400}, {375, 400}, 0, 0.5, "qv_suIcon_right.png"},
        {"right margin reached", {375 - 60, 400}, {375, 400}, 0, 0.5, "qv_suIcon_right.png"},
        {"left edge", {59, 400}, {0, 400}, 0, 0.5, "qv_suIcon_left.png"},
        {"left margin reached", {60, 400}, {0, 400}, 0, 0.5, "qv_suIcon_left.png"},
        {"inside", {61, 400}, {61, 400}, 1, 0.51, "qv_suIcon_center.png"},
        {"middle", {200, 400}, {200, 400}, 1, 0.51, "qv_suIcon_center.png"},
        {"top, portrait: kept off the edge", {200, 59}, {200, 60}, 1, 0.51, "qv_suIcon_center.png"},
        {"top margin not reached", {200, 61}, {200, 61}, 1, 0.51, "qv_suIcon_center.png"},
        {"bottom edge", {200, 812 - 59}, {200, 812}, 0, 0.51, "qv_suIcon_center.png"},
        {"bottom margin not reached", {200, 812 - 61}, {200, 812 - 61}, 1, 0.51, "qv_suIcon_center.png"},
        {"bottom margin reached", {200, 812 - 60}, {200, 812 - 60}, 1, 0.51, "qv_suIcon_center.png"},
        // At an edge, a tie with the nearer of top and bottom goes to that side edge.
        {"right, as near the bottom", {345, 812 - 30}, {375, 812 - 30}, 0, 0.5, "qv_suIcon_right.png"},
        {"right, as near the top", {345, 30}, {375, 30}, 0, 0.5, "qv_suIcon_right.png"},
        {"left, as near the top", {30, 30}, {0, 30}, 0, 0.5, "qv_suIcon_left.png"},
        {"left, as near the bottom", {30, 812 - 30}, {0, 812 - 30}, 0, 0.5, "qv_suIcon_left.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropAt({200, 400});  // from a resting place inside, so each case starts alike
        dropAt(c.drop);
        EXPECT_EQ(button->center(), c.rest);
        EXPECT_EQ(button->status(), c.status);
        EXPECT_FLOAT_EQ(button->alpha(), c.alpha);
        EXPECT_NE(imageName().find(c.image), std::string::npos) << imageName();
        EXPECT_FALSE(button->isMoving);
    }
}

namespace {

// The button on a small dark game window, so that it fills enough of the picture for a missing or
// wrong image to show.
class FloatingButtonPicture : public FloatingButton {
protected:
    FloatingButtonPicture() {
        window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {150, 150}});
        window->setBackgroundColor(ui::Color::colorWithRed(0.1, 0.1, 0.12, 1));
    }
    void expectPicture(const std::string& name) {
        auto picture = window->picture(3);
        ASSERT_TRUE(picture);
        kxtest::expectMatchesReference(*picture, name);
    }
};

}  // namespace

// Its pictures, each compared with its reference (data/reference/, see testkit/ReferencePicture.h): at
// rest half outside the right edge, whole while dragged, and half outside the left edge once let go.
TEST_F(FloatingButtonPicture, AtEachEdgeAndDraggedItLooksAsItsReferences) {
    expectPicture("floating-button-right-edge");
    button->touchDown();
    for (ui::Point p : {ui::Point{150, 75}, ui::Point{110, 75}, ui::Point{75, 75}}) moveFinger(p);
    expectPicture("floating-button-dragged");
    moveFinger({40, 75});
    button->touchUp(true);
    ui::driver::settle(1);
    ASSERT_EQ(button->center(), (ui::Point{0, 75}));
    expectPicture("floating-button-left-edge");
}

// At rest the button is drawn at half opacity over the game: each of its pixels halfway between the
// game's colour and the button as drawn whole.
TEST_F(FloatingButtonPicture, AtRestItIsDrawnAtHalfOpacity) {
    ASSERT_DOUBLE_EQ(button->alpha(), 0.5);
    auto rest = window->picture(1);
    button->setAlpha(1);
    auto whole = window->picture(1);
    ASSERT_TRUE(rest && whole);
    const cg::RGBA8 game = whole->pixel(0, 0);
    // The pixel of the button that stands out most from the game.
    int bestX = 0, bestY = 0, most = 0;
    for (int y = 0; y < whole->height(); ++y)
        for (int x = 0; x < whole->width(); ++x) {
            const cg::RGBA8 p = whole->pixel(x, y);
            const int d = std::abs(p.r - game.r) + std::abs(p.g - game.g) + std::abs(p.b - game.b);
            if (d > most) most = d, bestX = x, bestY = y;
        }
    ASSERT_GT(most, 300) << "the button shows";
    const cg::RGBA8 p = whole->pixel(bestX, bestY), q = rest->pixel(bestX, bestY);
    EXPECT_NEAR(q.r, (p.r + game.r) / 2.0, 3);
    EXPECT_NEAR(q.g, (p.g + game.g) / 2.0, 3);
    EXPECT_NEAR(q.b, (p.b + game.b) / 2.0, 3);
}

namespace {

// An 812 x 375 landscape screen with a notch at each side and that bottom inset, its key window, and
// the button made on it.
struct Landscape {
    explicit Landscape(double bottomInset) {
        ns::Clock::useManualClock();
        auto profile = dev::DeviceProfile::current();
        profile.screenWidth = 812;
        profile.screenHeight = 375;
        profile.safeAreaInsets = {0, 44, bottomInset, 44};
        dev::DeviceProfile::setCurrent(profile);
        window = std::make_shared<ui::Window>();  // measured on the landscape screen
        window->makeKeyAndVisible();
        button = CXRHelperBtn::shared();
    }
    kxtest::SavedDeviceProfile savedProfile;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<CXRHelperBtn> button;
};

}  // namespace

// In a process of its own, as above: the button measures the landscape window when it is made.
TEST(FloatingButtonLandscape, EdgesWithASafeArea) {
    KX_TEST_IN_OWN_PROCESS();
    Landscape screen(21);
    auto button = screen.button;
    EXPECT_EQ(button->keyWindowWidth, 812);
    EXPECT_EQ(button->screenFlag, 0);
    const struct {
        ui::Point at;
        ui::Point rest;
        int status;
    } cases[] = {
        {{40, 200}, {60, 200}, 1},    // left: kept clear of the rounded corner
        {{400, 40}, {400, 0}, 0},     // top, in landscape: onto the edge
        {{790, 200}, {812, 200}, 0},  // right
        {{400, 360}, {400, 375}, 0},  // bottom
        {{400, 60}, {400, 60}, 1},    // the top margin itself is no edge
    };
    for (const auto& c : cases) {
        button->setCenter(c.at);
        button->startAnimation(button->checkingDirection());
        ui::driver::settle(1);
        EXPECT_EQ(button->center(), c.rest) << c.at.x << "," << c.at.y;
        EXPECT_EQ(button->status(), c.status) << c.at.x << "," << c.at.y;
    }
}

// The left edge keeps its margin only where the system has safe areas and the screen a bottom inset.
TEST(FloatingButtonLandscape, TheLeftMarginFollowsTheSystemAndTheBottomInset) {
    KX_TEST_IN_OWN_PROCESS();
    Landscape screen(0);
    auto button = screen.button;
    ASSERT_EQ(button->screenFlag, 0);
    auto profile = dev::DeviceProfile::current();
    const struct {
        const char* system;
        double bottomInset;
        double restX;
        int status;
    } cases[] = {
        {"13.5", 21, 60, 1},
        {"11.0", 21, 60, 1},
        {"10.3", 21, 0, 0},
        {"13.5", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " / " + std::to_string(c.bottomInset));
        profile.systemVersion = c.system;
        profile.safeAreaInsets = {0, 44, c.bottomInset, 44};
        dev::DeviceProfile::setCurrent(profile);
        button->setCenter({40, 200});
        button->startAnimation(button->checkingDirection());
        ui::driver::settle(1);
        EXPECT_EQ(button->center(), (ui::Point{c.restX, 200}));
        EXPECT_EQ(button->status(), c.status);
    }
}

TEST_F(FloatingButton, RestingInsideIsNeverLeftOnAnEdgeLine) {
    const struct {
        ui::Point at;
        ui::Point moved;
    } cases[] = {
        {{0, 300}, {60, 300}}, {{375, 300}, {315, 300}}, {{200, 812}, {200, 752}},
        {{200, 0}, {200, 60}}, {{200, 300}, {200, 300}},
    };
    for (const auto& c : cases) {
        button->setCenter(c.at);
        button->setStatus(1);
        ui::driver::settle(1);
        EXPECT_EQ(button->center(), c.moved);
    }
    button->setCenter({0, 300});
    button->setStatus(0);
    ui::driver::settle(1);
    EXPECT_EQ(button->center(), (ui::Point{0, 300})) << "at rest on an edge, nothing moves";
}

TEST_F(FloatingButton, LogoutHidesTheButton) {
    ASSERT_FALSE(button->isHidden());
    QVmsSDK::LoginOut();
    EXPECT_TRUE(button->isHidden());
}

TEST_F(FloatingButton, UserCentreLogoutReportsOnce) {
    std::vector<std::pair<std::string, std::string>> failures;
    button->setFailedBlock([&](const std::string& m, const std::string& c) { failures.emplace_back(m, c); });
    button->userCenterLogoutBlock()();
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
}

// The user centre may keep its logout closure longer than the button lives.
TEST(FloatingButtonLogout, AClosureThatOutlivesItsButtonDoesNothing) {
    int heard = 0;
    auto button = std::make_shared<CXRHelperBtn>();
    button->setFailedBlock([&](const std::string&, const std::string&) { ++heard; });
    auto logout = button->userCenterLogoutBlock();
    button.reset();
    logout();
    EXPECT_EQ(heard, 0);
}

TEST(GameOverCover, CoversTheScreenWithTheNotice) {
    auto coverPtr = QVGameOverView::initWithFrame({{0, 0}, {375, 812}});
    QVGameOverView& cover = *coverPtr;
    EXPECT_EQ(cover.backgroundColor(), ui::Color::colorWithWhite(0, 0.2));
    ASSERT_EQ(cover.subviews().size(), 1u);
    auto card = cover.subviews().front();
    EXPECT_EQ(card->frame(), (ui::Rect{37.5, 256, 300, 300}));
    EXPECT_EQ(card->layer().cornerRadius, 8);
    EXPECT_FALSE(ui::driver::findViewsWithText(card, QVGameOverView::kTitle).empty());
    auto body = std::dynamic_pointer_cast<ui::Label>(
        ui::driver::findViewsWithText(card, QVGameOverView::kMessage).front());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->frame(), (ui::Rect{25, 100, 250, 100}));
    EXPECT_EQ(body->textColor(), ui::Color::redColor());
    EXPECT_EQ(body->numberOfLines(), 0);
    EXPECT_TRUE(
        ui::driver::findViews<ui::Button>(std::make_shared<QVGameOverView>(ui::Rect{0, 0, 375, 812})).empty())
        << "no way out";
}

namespace {

class OnlineTimeReport : public ChannelServerFixture {
protected:
    void SetUp() override {
        ChannelServerFixture::SetUp();
        ns::Clock::useManualClock();
        window->makeKeyAndVisible();
        // The one button of the process, on this test's game window wherever an earlier test left it.
        button = CXRHelperBtn::shared();
        window->addSubview(button);
    }
    void TearDown() override {
        // The report stops before the clock drains, so no report falls due for the next test.
        button->setFailedBlock(nullptr);
        button->stopTimer();
        button->removeFromSuperview();
        testkit::endManualClock();
        ChannelServerFixture::TearDown();
    }
    // Moves the clock and waits for the reports that fall due to be answered.
    void advance(double seconds, std::size_t reportsExpected) {
        ns::Clock::advance(seconds);
        EXPECT_TRUE(ns::RunLoop::runUntil(
            [&] { return server.onlineTimeReports().size() >= reportsExpected; }, testkit::kWait));
        ns::RunLoop::runUntil([&] { return finished_ >= static_cast<int>(reportsExpected); }, testkit::kWait);
    }
    std::shared_ptr<QVGameOverView> cover() const { return ui::driver::findView<QVGameOverView>(window); }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<CXRHelperBtn> button;
};

}  // namespace

TEST_F(OnlineTimeReport, FirstReportAfter120SecondsThenEvery120) {
    button->startTimer();
    const struct {
        double step;
        std::size_t reports;
    } steps[] = {{0, 0}, {119, 0}, {1, 1}, {119, 1}, {1, 2}, {120, 3}};
    for (const auto& s : steps) {
        advance(s.step, s.reports);
        EXPECT_EQ(server.onlineTimeReports().size(), s.reports) << "after +" << s.step;
    }
    EXPECT_EQ(server.onlineTimeReports().front(), testkit::ChannelServer::kSeedUser);
    EXPECT_FALSE(cover());
}

TEST_F(OnlineTimeReport, RestartingReplacesTheEarlierTimer) {
    button->startTimer();
    advance(60, 0);
    button->startTimer();
    advance(60, 0);
    EXPECT_EQ(server.onlineTimeReports().size(), 0u) << "the first timer's report would be due now";
    advance(60, 1);
    advance(120, 2);
    EXPECT_EQ(server.onlineTimeReports().size(), 2u) << "one timer reports";
}

TEST_F(OnlineTimeReport, StopsOnLogoutAndWhenTheButtonGoesAway) {
    button->startTimer();
    advance(120, 1);
    QVmsSDK::LoginOut();
    EXPECT_FALSE(button->isTimerRunning());
    advance(480, 1);
    EXPECT_EQ(server.onlineTimeReports().size(), 1u) << "no report for a logged-out user";

    button->startTimer();
    button->removeFromSuperview();
    EXPECT_FALSE(button->isTimerRunning());
}

TEST_F(OnlineTimeReport, AUserCentreLogoutStopsTheReportWithOrWithoutAFailureCallback) {
    for (bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback);
        int heard = 0;
        button->setFailedBlock(withCallback ? CXRHelperBtn::FailedBlockType(
                                                  [&](const std::string&, const std::string&) { ++heard; })
                                            : nullptr);
        button->startTimer();
        button->userCenterLogoutBlock()();
        EXPECT_EQ(heard, withCallback ? 1 : 0);
        EXPECT_FALSE(button->isTimerRunning());
    }
    advance(360, 0);
    EXPECT_EQ(server.onlineTimeReports().size(), 0u) << "no report after the logout";
}

TEST_F(OnlineTimeReport, ALogoutWhileTheReportIsOnItsWayShowsNoCover) {
    server.updateAccount(testkit::ChannelServer::kSeedUser,
                         [](testkit::ChannelAccount& a) { a.playTimeExhausted = true; });
    // The user logs out in the user centre as soon as the report has gone out; its reply comes later.
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        SDPNetworkingTaskDidResumeNotification, {},
        [this](const ns::Notification&) { button->userCenterLogoutBlock()(); });
    button->setFailedBlock(nullptr);
    button->startTimer();
    advance(120, 1);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(server.onlineTimeReports().size(), 1u);
    EXPECT_FALSE(cover()) << "the reply of a report stopped meanwhile changes nothing";
    EXPECT_FALSE(button->isTimerRunning());
}

TEST_F(OnlineTimeReport, ExhaustedMinorGetsTheCoverAndReportsStop) {
    server.updateAccount(testkit::ChannelServer::kSeedUser,
                         [](testkit::ChannelAccount& a) { a.playTimeExhausted = true; });
    button->startTimer();
    advance(120, 1);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return cover() != nullptr; }, testkit::kWait));
    EXPECT_EQ(cover()->frame(), ui::Screen::mainScreen().bounds());
    EXPECT_FALSE(ui::driver::findViewsWithText(cover(), QVGameOverView::kMessage).empty())
        << "the notice shows";
    EXPECT_FALSE(button->isTimerRunning());
    advance(240, 1);
    EXPECT_EQ(server.onlineTimeReports().size(), 1u);
    EXPECT_TRUE(cover()) << "never removed";
}
