// The screen's safe-area bands, the keyboard's frames and where content of a size goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GeometryValue.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "testkit/SavedDeviceProfile.h"

using namespace ui;

// saved is taken before the device profile changes to a 375×812 screen with bands of 44 at the top
// and 34 at the bottom.
TEST(UiScreen, SafeAreaInsetsCoverOnlyTheBandsAWindowOverlaps) {
    kxtest::SavedDeviceProfile saved;
    auto profile = dev::DeviceProfile::current();
    profile.screenWidth = 375;
    profile.screenHeight = 812;
    profile.safeAreaInsets = {44, 0, 34, 0};
    dev::DeviceProfile::setCurrent(profile);
    struct Case {
        Rect frame;
        EdgeInsets insets;
    };
    // The insets run from the frame's own edges: top = 44 − minY and bottom = maxY − 778, each at
    // least zero. For the frame from 30 to 802 that gives 44 − 30 = 14 and 802 − 778 = 24.
    const std::vector<Case> cases = {
        {{0, 0, 375, 812}, {44, 0, 34, 0}},    // the whole screen
        {{0, -20, 375, 852}, {44, 0, 34, 0}},  // past both edges
        {{0, 30, 375, 772}, {14, 0, 24, 0}},   // part of each band
        {{0, 100, 375, 600}, {0, 0, 0, 0}},    // clear of both
        {{0, 44, 375, 734}, {0, 0, 0, 0}},     // just inside both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(cg::toString(c.frame));
        EXPECT_EQ(screenSafeAreaInsets(c.frame), c.insets);
    }
}

TEST(UiKeyboard, FramesRiseFromBelowTheScreenAndGoBackDown) {
    // Every keyboard frame below is measured against this bottom edge.
    const Float bottom = Screen::mainScreen().bounds().maxY();
    std::vector<std::string> seen;
    auto& center = ns::NotificationCenter::defaultCenter();
    auto record = [&](const ns::Notification& n) {
        Rect begin = rectValue(n.userInfo[KeyboardFrameBeginUserInfoKey]);
        Rect end = rectValue(n.userInfo[KeyboardFrameEndUserInfoKey]);
        seen.push_back(n.name + " " + cg::toString(begin) + " " + cg::toString(end));
    };
    auto onShow = center.addObserverForName(KeyboardWillShowNotification, {}, record);
    auto onHide = center.addObserverForName(KeyboardWillHideNotification, {}, record);
    // keyboardFrame(h) gives a frame h tall whose bottom sits on the screen's bottom edge, as the
    // next line checks.
    const Rect tall = keyboardFrame(300), short_ = keyboardFrame(250);
    EXPECT_EQ(tall.maxY(), bottom);
    // The first show starts one height lower than its end frame. A second show starts from the
    // frame shown before it, and a hide slides the last shown frame down by its own height.
    postKeyboardWillShow(tall);
    postKeyboardWillShow(short_);
    postKeyboardWillHide();
    postKeyboardWillHide();  // already down: the default keyboard's frames
    // The observers are removed before the check, so no later post can add lines to seen.
    center.removeObserver(onShow);
    center.removeObserver(onHide);
    const Rect usual = keyboardFrame();
    auto line = [](const char* name, const Rect& begin, const Rect& end) {
        return std::string(name) + " " + cg::toString(begin) + " " + cg::toString(end);
    };
    EXPECT_EQ(seen, (std::vector<std::string>{
                        line(KeyboardWillShowNotification, tall.offsetBy(0, 300), tall),
                        line(KeyboardWillShowNotification, tall, short_),
                        line(KeyboardWillHideNotification, short_, short_.offsetBy(0, 250)),
                        line(KeyboardWillHideNotification, usual, usual.offsetBy(0, usual.height())),
                    }));
}

TEST(UiGeometry, ContentWithoutAnAreaFillsTheBounds) {
    const Rect bounds{0, 0, 100, 50};
    for (ContentMode mode : {ContentMode::ScaleAspectFit, ContentMode::ScaleAspectFill, ContentMode::Center,
                             ContentMode::BottomRight}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // A size of zero in either direction gives the whole bounds in every mode.
        EXPECT_EQ(contentRect(mode, bounds, Size{0, 10}), bounds);
        EXPECT_EQ(contentRect(mode, bounds, Size{10, 0}), bounds);
    }
    // Centered: (100 − 10) / 2 = 45 and (50 − 10) / 2 = 20. Fitted: the scale is min(100/10,
    // 50/10) = 5, which gives 50×50 centred at x 25.
    EXPECT_EQ(contentRect(ContentMode::Center, bounds, Size{10, 10}), (Rect{45, 20, 10, 10}));
    EXPECT_EQ(contentRect(ContentMode::ScaleAspectFit, bounds, Size{10, 10}), (Rect{25, 0, 50, 50}));
}
