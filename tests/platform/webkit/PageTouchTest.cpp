// A finger on a web view reaches its page as a browser's pointer input, at the page's own point; a
// native view over the page keeps its own taps.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"

namespace {

// A game's canvas over the whole page; the page records each pointer, touch and click event it sees
// as "type x y kind", a touch event at its changed touch.
constexpr const char* kCanvasPage = R"(<body style='margin:0'>
<canvas id=game style='position:fixed;left:0;top:0;width:100%;height:100%'></canvas>
<script>
var seen = [];
['pointerdown', 'pointermove', 'pointerup', 'click', 'dblclick'].forEach(function (type) {
  window.addEventListener(type, function (e) {
    seen.push(type + ' ' + e.clientX + ' ' + e.clientY + ' ' + (e.pointerType || ''));
  });
});
['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (type) {
  window.addEventListener(type, function (e) {
    var t = e.changedTouches[0];
    seen.push(type + ' ' + t.clientX + ' ' + t.clientY + ' touch');
  });
});
</script></body>)";

struct PageEvent {
    std::string type;
    double x = 0, y = 0;
    std::string pointerType;
};

std::vector<PageEvent> parse(const std::string& text) {
    std::vector<PageEvent> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        PageEvent e;
        words >> e.type >> e.x >> e.y >> e.pointerType;
        events.push_back(e);
    }
    return events;
}

// Either web view in a shown window, with the canvas page loaded; reads what the page saw.
class CanvasPage {
public:
    CanvasPage(bool older, const ui::Rect& frame, const ui::EdgeInsets& inset = {}) {
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 600});
        window_->makeKeyAndVisible();
        if (older) {
            auto web = std::make_shared<ui::WebView>(frame);
            web->scrollView()->setContentInset(inset);
            view_ = web;
            web->loadHTMLString(kCanvasPage, std::nullopt);
            loaded_ = [web] { return !web->isLoading(); };
            run_ = [web](const std::string& script) -> std::optional<std::string> {
                return web->stringByEvaluatingJavaScriptFromString(script);
            };
        } else {
            auto web = std::make_shared<wk::WebView>(frame);
            web->scrollView()->setContentInset(inset);
            view_ = web;
            web->loadHTMLString(kCanvasPage, std::nullopt);
            loaded_ = [web] { return !web->isLoading(); };
            run_ = [web](const std::string& script) {
                auto answer = std::make_shared<std::optional<std::string>>();
                web->evaluateJavaScript(script,
                                        [answer](const ns::Value& v, const std::optional<ns::Error>&) {
                                            *answer = v.isString() ? v.stringValue() : std::string();
                                        });
                testkit::spinUntil([&] { return answer->has_value(); });
                return *answer;
            };
        }
        window_->addSubview(view_);
    }
    ~CanvasPage() { window_->setHidden(true); }

    bool load() {
        return testkit::spinUntil(
            [&] { return loaded_() && run_("typeof seen") == std::optional<std::string>("object"); });
    }
    // What the page saw so far.
    std::vector<PageEvent> seen() { return parse(run_("seen.join('\\n')").value_or("")); }
    // Waits until the page saw an event of that type.
    std::vector<PageEvent> seenUntil(const std::string& type) {
        std::vector<PageEvent> events;
        testkit::spinUntil([&] {
            events = seen();
            for (const PageEvent& e : events)
                if (e.type == type) return true;
            return false;
        });
        return events;
    }

    const std::shared_ptr<ui::Window>& window() const { return window_; }

private:
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::View> view_;
    std::function<bool()> loaded_;
    std::function<std::optional<std::string>(const std::string&)> run_;
};

const PageEvent* first(const std::vector<PageEvent>& events, const std::string& type) {
    for (const PageEvent& e : events)
        if (e.type == type) return &e;
    return nullptr;
}

void expectNear(const PageEvent* e, ui::Point at, const std::string& what) {
    ASSERT_NE(e, nullptr) << what;
    EXPECT_NEAR(e->x, at.x, 2) << what;
    EXPECT_NEAR(e->y, at.y, 2) << what;
}

struct TapCase {
    const char* name;
    bool older;  // the older web view
    ui::Rect frame;
    ui::EdgeInsets inset;
    ui::Point tap;     // in the window
    ui::Point inPage;  // where the page sees it
};

void PrintTo(const TapCase& c, std::ostream* os) {
    *os << c.name;
}

class WkPageTouch : public ::testing::TestWithParam<TapCase> {};

}  // namespace

TEST_P(WkPageTouch, ATapReachesThePageAtTheTappedPoint) {
    const TapCase& c = GetParam();
    CanvasPage page(c.older, c.frame, c.inset);
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(ui::driver::tapAt(page.window(), c.tap));
    const std::vector<PageEvent> events = page.seenUntil("click");
    for (const char* type : {"touchstart", "touchend", "pointerdown", "pointerup", "click"})
        expectNear(first(events, type), c.inPage, type);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().type, "touchstart") << "the touch first, then what a mouse would do";
}

INSTANTIATE_TEST_SUITE_P(
    Views, WkPageTouch,
    ::testing::Values(TapCase{"AtTheWindowsOrigin", false, {0, 0, 400, 600}, {}, {40, 60}, {40, 60}},
                      TapCase{"InAMovedView", false, {30, 120, 200, 240}, {}, {130, 300}, {100, 180}},
                      TapCase{
                          "InsideTheInsets", false, {0, 0, 400, 600}, {64, 20, 0, 0}, {90, 100}, {70, 36}},
                      TapCase{"InAMovedOlderView", true, {50, 40, 250, 300}, {}, {60, 300}, {10, 260}}),
    [](const auto& info) { return std::string(info.param.name); });

// A finger dragged across the page: it begins where it went down, moves along its way in order, and
// ends where it was lifted; the page's pointer events follow it the same way. (A busy engine merges
// moves that queue up into the last, as browsers do.)
TEST(WkPageTouchDrag, ADragReachesThePageAsMoves) {
    CanvasPage page(false, {20, 50, 300, 400});
    ASSERT_TRUE(page.load());
    const ui::Point from{70, 100}, to{230, 260};  // in the window; the page sees them less (20, 50)
    ASSERT_TRUE(ui::driver::dragAt(page.window(), from, to, 8));
    const std::vector<PageEvent> events = page.seenUntil("pointerup");
    expectNear(first(events, "touchstart"), {50, 50}, "touchstart");
    expectNear(first(events, "touchend"), {210, 210}, "touchend");
    expectNear(first(events, "pointerdown"), {50, 50}, "pointerdown");
    expectNear(first(events, "pointerup"), {210, 210}, "pointerup");
    for (const char* type : {"touchmove", "pointermove"}) {
        double lastX = 0;
        int moves = 0;
        for (const PageEvent& e : events) {
            if (e.type != type) continue;
            ++moves;
            EXPECT_NEAR(e.x - 50, e.y - 50, 2) << type << " on the finger's way";
            EXPECT_GE(e.x, lastX) << type << " in the finger's order";
            lastX = e.x;
        }
        EXPECT_GE(moves, 1) << type;
        EXPECT_NEAR(lastX, 210, 2) << type << " to where the finger was lifted";
    }
}

// A native view over the page (a floating button) keeps its taps: the page sees nothing of them,
// and a tap beside it still reaches the page.
TEST(WkPageTouchOver, ANativeViewOverThePageKeepsItsTap) {
    CanvasPage page(false, {0, 0, 400, 600});
    ASSERT_TRUE(page.load());
    auto button = std::make_shared<ui::Button>(ui::Rect{300, 200, 60, 60});
    int pressed = 0;
    button->addTarget([&](ui::Control&) { ++pressed; }, ui::ControlEventTouchUpInside);
    page.window()->addSubview(button);

    ASSERT_TRUE(ui::driver::tapAt(page.window(), {330, 230}));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(page.seen().empty());

    ASSERT_TRUE(ui::driver::tapAt(page.window(), {100, 230}));
    for (const PageEvent& e : page.seenUntil("click"))
        expectNear(&e, {100, 230}, e.type + " beside the button");
}

// A finger that goes down in the margin the bars' inset keeps above the page gives the page nothing,
// even dragged onto it; a tap on the page after it is the first thing the page sees.
TEST(WkPageTouchOver, AFingerDownInTheInsetsMarginIsNotThePages) {
    CanvasPage page(false, {0, 0, 400, 600}, {64, 0, 0, 0});
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(ui::driver::dragAt(page.window(), {100, 30}, {300, 300}));
    EXPECT_TRUE(page.seen().empty());
    ASSERT_TRUE(ui::driver::tapAt(page.window(), {50, 164}));
    for (const PageEvent& e : page.seenUntil("click")) expectNear(&e, {50, 100}, e.type);
}

// The page follows one finger: a second one that goes down meanwhile neither presses nor moves it (nor
// does a call with no finger).
TEST(WkPageTouchOver, ASecondFingerIsNotThePages) {
    CanvasPage page(false, {0, 0, 400, 600});
    ASSERT_TRUE(page.load());
    auto web = ui::driver::findView<wk::WebView>(page.window());
    ASSERT_TRUE(web);
    auto touchAt = [&](ui::Point at) {
        ui::Touch touch;
        touch.windowLocation = touch.previousWindowLocation = at;
        touch.view = web;
        touch.window = page.window();
        return touch;
    };
    web->touchesBegan({});
    web->touchesBegan({touchAt({50, 60})});
    web->touchesBegan({touchAt({250, 400})});
    web->touchesMoved({});
    web->touchesEnded({});
    for (const PageEvent& e : page.seenUntil("click")) expectNear(&e, {50, 60}, e.type);
}

// A touch the toolkit cancels ends on the page where the finger last was (the engine has no cancel
// for it), and the next finger is the page's again.
TEST(WkPageTouchOver, ACancelledTouchEndsWhereItWas) {
    CanvasPage page(false, {0, 0, 400, 600});
    ASSERT_TRUE(page.load());
    auto web = ui::driver::findView<wk::WebView>(page.window());
    ASSERT_TRUE(web);
    ui::Touch touch;
    touch.windowLocation = touch.previousWindowLocation = {80, 90};
    touch.view = web;
    touch.window = page.window();
    web->touchesBegan({touch});
    touch.phase = ui::Touch::Phase::Cancelled;
    web->touchesCancelled({touch});
    ASSERT_TRUE(ui::driver::tapAt(page.window(), {200, 300}));
    std::vector<PageEvent> events;
    ASSERT_TRUE(testkit::spinUntil([&] {
        events = page.seen();
        return !events.empty() && events.back().type == "click" && events.back().x == 200;
    }));
    expectNear(first(events, "touchend"), {80, 90}, "the cancelled touch's end");
    int starts = 0;
    for (const PageEvent& e : events) starts += e.type == "touchstart";
    EXPECT_EQ(starts, 2);
}

// A web view that has shown no page yet takes touches and does nothing with them.
TEST(WkPageTouchOver, AViewWithoutAPageTakesTouches) {
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 200, 200});
    window->makeKeyAndVisible();
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 200, 200});
    window->addSubview(web);
    EXPECT_TRUE(ui::driver::tapAt(window, {50, 50}));
    EXPECT_TRUE(ui::driver::dragAt(window, {50, 50}, {100, 100}));
    window->setHidden(true);
}

// Two taps at one point are a double tap only when they come close together by the platform's clock.
TEST(WkPageTouchTime, TapsADoubleTapApartAreTwoTaps) {
    testkit::ManualClockScope manualClock;
    CanvasPage page(false, {0, 0, 400, 600});
    ASSERT_TRUE(page.load());
    auto clicks = [&] {
        int n = 0;
        for (const PageEvent& e : page.seen()) n += e.type == "click";
        return n;
    };
    ASSERT_TRUE(ui::driver::tapAt(page.window(), {60, 60}));
    ASSERT_TRUE(testkit::spinUntil([&] { return clicks() == 1; }));
    ns::Clock::advance(2);
    ASSERT_TRUE(ui::driver::tapAt(page.window(), {60, 60}));
    ASSERT_TRUE(testkit::spinUntil([&] { return clicks() == 2; }));
    EXPECT_EQ(first(page.seen(), "dblclick"), nullptr) << "two seconds apart";
    ASSERT_TRUE(ui::driver::tapAt(page.window(), {60, 60}));
    expectNear(first(page.seenUntil("dblclick"), "dblclick"), {60, 60}, "at once after the second");
}

// Without an engine (no display to run it on), a web view takes touches and gives them to nothing.
TEST(WkPageTouchNoEngine, AViewWhosePageHasNoEngineTakesTouches) {
    KX_TEST_IN_OWN_PROCESS();
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // A call on the missing engine's objects would be a critical warning of the toolkit's: fatal here.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 200, 200});
    window->makeKeyAndVisible();
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 200, 200});
    window->addSubview(web);
    web->loadHTMLString(kCanvasPage, std::nullopt);
    EXPECT_TRUE(ui::driver::tapAt(window, {50, 50}));
    EXPECT_TRUE(ui::driver::dragAt(window, {50, 50}, {100, 100}));
    window->setHidden(true);
}
