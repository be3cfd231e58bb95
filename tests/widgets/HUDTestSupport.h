// What the HUD suites share: a host view on the manual clock, another system version, and drawing a
// view into a bitmap to read its pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/device/DeviceProfile.h"
#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/View.h"
#include "testkit/MainLoop.h"
#include "testkit/SavedDeviceProfile.h"

namespace hudtest {

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        ui::View::clearAnimationLog();
    }
    // The clock does not outlive the test (nor, by `device_`, the system it ran as).
    void TearDown() override { testkit::endManualClock(); }
    // Runs the system as another version (CoreFoundation number, system version).
    static void useSystem(double coreFoundation, const char* version = "13.5") {
        auto profile = dev::DeviceProfile::current();
        profile.coreFoundationVersionNumber = coreFoundation;
        profile.systemVersion = version;
        dev::DeviceProfile::setCurrent(profile);
    }
    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});

private:
    kxtest::SavedDeviceProfile device_;
};

// Draws the view's own content (drawRect) into a transparent bitmap of its size, at scale 1.
inline std::shared_ptr<cg::Context> draw(ui::View& view) {
    auto ctx = cg::Context::createImageContext(view.bounds().size, false, 1);
    ui::GraphicsPushContext(ctx.get());
    view.drawRect(view.bounds());
    ui::GraphicsPopContext();
    return ctx;
}

inline bool isColour(cg::Context& ctx, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto p = ctx.pixel(x, y);
    return p.a > 200 && p.r == r && p.g == g && p.b == b;
}

}  // namespace hudtest
