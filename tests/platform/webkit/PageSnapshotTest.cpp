#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/device/DeviceProfile.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"

// A window's picture shows the pages of its web views, where the views are.
TEST(WkPageSnapshot, AWindowsPictureShowsTheWebViewsPage) {
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 200, 300});
    window->setBackgroundColor(ui::Color::whiteColor());
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 100, 200, 200});
    window->addSubview(web);
    window->makeKeyAndVisible();
    web->loadHTMLString("<body style='margin:0;background:rgb(255,0,0)'></body>", std::nullopt);
    ASSERT_TRUE(testkit::spinUntil([&] { return !web->isLoading(); }));
    // The engine paints after the load ends: take pictures until the page shows.
    std::shared_ptr<cg::Image> picture;
    const bool red = testkit::spinUntil([&] {
        picture = window->picture(1);
        const cg::RGBA8 p = picture->pixel(100, 200);
        return p.r > 200 && p.g < 60 && p.b < 60;
    });
    ASSERT_TRUE(picture);
    EXPECT_TRUE(red) << "the page, inside the web view";
    EXPECT_EQ(picture->pixel(100, 50), (cg::RGBA8{255, 255, 255, 255})) << "the window above the view";
    window->setHidden(true);
}

// Pages are drawn at the screen's scale (the default profile's 3): a line one point wide covers three
// whole pixels of a picture at that scale, with sharp edges, and scripts see that pixel ratio.
TEST(WkPageSnapshot, PagesAreDrawnAtTheScreensScale) {
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 100, 100});
    window->setBackgroundColor(ui::Color::whiteColor());
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 100, 100});
    window->addSubview(web);
    window->makeKeyAndVisible();
    web->loadHTMLString(
        "<body style='margin:0;background:#fff'>"
        "<div style='position:absolute;left:10px;top:0;width:1px;height:100px;background:#000'>"
        "</div></body>",
        std::nullopt);
    ASSERT_TRUE(testkit::spinUntil([&] { return !web->isLoading(); }));
    std::shared_ptr<cg::Image> picture;
    ASSERT_TRUE(testkit::spinUntil([&] {
        picture = window->picture(3);
        return picture && picture->pixel(31, 150).g < 128;
    }));
    for (int x : {30, 31, 32}) EXPECT_LT(picture->pixel(x, 150).g, 16) << x;
    for (int x : {29, 33}) EXPECT_GT(picture->pixel(x, 150).g, 239) << x;
    std::optional<ns::Value> ratio;
    web->evaluateJavaScript("window.devicePixelRatio",
                            [&](const ns::Value& v, const std::optional<ns::Error>&) { ratio = v; });
    ASSERT_TRUE(testkit::spinUntil([&] { return ratio.has_value(); }));
    EXPECT_EQ(ratio->doubleValue(), 3);
    window->setHidden(true);
}

// The engine starts at the screen's scale, rounded to a whole number of at least one. Each case runs
// in a process of its own: the engine keeps the scale it started with.
class WkPagePixelRatio : public ::testing::TestWithParam<std::pair<double, double>> {};

TEST_P(WkPagePixelRatio, ScriptsSeeTheScreensWholeScale) {
    KX_TEST_IN_OWN_PROCESS();
    auto profile = dev::DeviceProfile::current();
    profile.screenScale = GetParam().first;
    dev::DeviceProfile::setCurrent(profile);
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 50, 50});
    web->loadHTMLString("<body></body>", std::nullopt);
    ASSERT_TRUE(testkit::spinUntil([&] { return !web->isLoading(); }));
    std::optional<ns::Value> ratio;
    web->evaluateJavaScript("window.devicePixelRatio",
                            [&](const ns::Value& v, const std::optional<ns::Error>&) { ratio = v; });
    ASSERT_TRUE(testkit::spinUntil([&] { return ratio.has_value(); }));
    EXPECT_EQ(ratio->doubleValue(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Scales, WkPagePixelRatio,
                         ::testing::Values(std::pair{2.0, 2.0}, std::pair{2.6, 3.0}, std::pair{0.4, 1.0}));
