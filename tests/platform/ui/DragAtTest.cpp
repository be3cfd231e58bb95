// ui::driver::dragAt: a finger down at a point of a window, moved in steps and lifted, as touches to
// the view hit-tested where it went down.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Records each touch it gets as "phase x,y" in its own coordinates.
class TouchLog : public View {
public:
    using View::View;
    std::vector<std::string> seen;
    void touchesBegan(const std::vector<Touch>& t) override { record("began", t); }
    void touchesMoved(const std::vector<Touch>& t) override { record("moved", t); }
    void touchesEnded(const std::vector<Touch>& t) override { record("ended", t); }

private:
    void record(const std::string& phase, const std::vector<Touch>& touches) {
        for (const Touch& t : touches) {
            const Point p = t.locationInView(this);
            seen.push_back(phase + " " + std::to_string(static_cast<int>(p.x)) + "," +
                           std::to_string(static_cast<int>(p.y)));
        }
    }
};

}  // namespace

TEST(UiDragAt, TheViewWhereTheFingerWentDownFollowsItInSteps) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto under = std::make_shared<TouchLog>(Rect{20, 40, 200, 200});
    auto over = std::make_shared<TouchLog>(Rect{150, 150, 100, 100});
    window->addSubview(under);
    window->addSubview(over);

    // The finger leaves the view on its way: the view it went down in still follows it.
    EXPECT_TRUE(driver::dragAt(window, Point{30, 50}, Point{270, 290}, 3));
    EXPECT_EQ(under->seen, (std::vector<std::string>{"began 10,10", "moved 90,90", "moved 170,170",
                                                     "moved 250,250", "ended 250,250"}));
    EXPECT_TRUE(over->seen.empty());

    EXPECT_TRUE(driver::dragAt(window, Point{160, 160}, Point{100, 100}, 1));
    EXPECT_EQ(over->seen, (std::vector<std::string>{"began 10,10", "moved -50,-50", "ended -50,-50"}));
    window->setHidden(true);
}

TEST(UiDragAt, NoWindowOrNoViewThereTakesNoDrag) {
    EXPECT_FALSE(driver::dragAt(nullptr, Point{10, 10}, Point{20, 20}));
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 100});
    window->makeKeyAndVisible();
    EXPECT_FALSE(driver::dragAt(window, Point{150, 10}, Point{20, 20})) << "outside the window";
    window->setHidden(true);
}
