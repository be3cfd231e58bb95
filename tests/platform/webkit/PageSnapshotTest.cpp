#include <gtest/gtest.h>

#include <memory>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"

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
