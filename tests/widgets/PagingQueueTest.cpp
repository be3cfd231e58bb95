/*
 * Exercises a paging scroll view that shows at most three pages side by side (a centre page and
 * the neighbours its delegate supplies) and parks pages that leave under their reuse identifier,
 * so the delegate can take them back. NumberedPage records the reuse and focus calls made on it.
 * TenPages serves pages 0 to 9, asking the pool before building, counts the pages it has to make
 * and records each focus change. QueueOfTen wires a queue to such a delegate around a chosen page.
 * Later tests cover hex colour parsing, system-version and screen-size checks, inset and offset
 * geometry and two button types from the same sticker widgets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/SavedDeviceProfile.h"
#include "widgets/sticker/STKButton.h"
#include "widgets/sticker/STKQueuingScrollView.h"
#include "widgets/sticker/STKSlideLineButton.h"
#include "widgets/sticker/STKUtilities.h"

namespace {

// A page that only records what the queue does to it: prepareForReuse counts calls in reuses,
// while keep and identifier answer the queue's questions about parking.
class NumberedPage : public ui::View, public STKReusablePage {
public:
    int number = 0;
    int reuses = 0;
    bool focus = false, keep = false;
    std::string identifier = "page";
    void prepareForReuse() override { ++reuses; }
    std::string reuseIdentifier() const override { return identifier; }
    void setReuseIdentifier(const std::string& id) override { identifier = id; }
    bool nonreusable() const override { return keep; }
    void setNonreusable(bool value) override { keep = value; }
    bool focused() const override { return focus; }
    void setFocused(bool value) override { focus = value; }
};

// Ten pages, made on demand or taken from the queue's pool.
class TenPages : public STKQueuingScrollViewDelegate {
public:
    // made counts pages built because the pool had none to give.
    int made = 0;
    std::vector<int> focusChanges;
    std::shared_ptr<ui::View> page(STKQueuingScrollView& queue, int number) {
        // A number outside 0 to 9 returns null, which tells the queue there is no page on that
        // side.
        if (number < 0 || number >= 10) return nullptr;
        // Asks the pool first, so a new page is made only when the pool is empty.
        auto page = std::dynamic_pointer_cast<NumberedPage>(queue.reusableViewWithIdentifer("page"));
        if (!page) {
            page = std::make_shared<NumberedPage>();
            ++made;
        }
        page->number = number;
        return page;
    }
    std::shared_ptr<ui::View> queuingScrollView_viewBeforeView(
        STKQueuingScrollView& queue, const std::shared_ptr<ui::View>& view) override {
        return page(queue, std::dynamic_pointer_cast<NumberedPage>(view)->number - 1);
    }
    std::shared_ptr<ui::View> queuingScrollView_viewAfterView(
        STKQueuingScrollView& queue, const std::shared_ptr<ui::View>& view) override {
        return page(queue, std::dynamic_pointer_cast<NumberedPage>(view)->number + 1);
    }
    void queuingScrollViewChangedFocusView_previousFocusView(STKQueuingScrollView& queue,
                                                             const std::shared_ptr<ui::View>&) override {
        // Records the number of the page now in focus, read back from the queue rather than from
        // the arguments.
        focusChanges.push_back(std::dynamic_pointer_cast<NumberedPage>(queue.focusView())->number);
    }
};

int centre(const STKQueuingScrollView& queue) {
    return std::dynamic_pointer_cast<NumberedPage>(queue.centerView())->number;
}

// A queue of ten pages laid out around page `number`; `pages`, the queue's delegate, is held only
// weakly by the queue and lives here.
struct QueueOfTen {
    // 320 points wide, so one page slot is 320 and the middle slot starts at offset 320.
    std::shared_ptr<STKQueuingScrollView> queue =
        std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
    std::shared_ptr<TenPages> pages = std::make_shared<TenPages>();
    explicit QueueOfTen(int number) {
        // The delegate is set before the first page, so the layout that follows can ask it for
        // both neighbours.
        queue->setDelegate(pages);
        queue->displayView(pages->page(*queue, number));
        queue->layoutIfNeeded();
    }
};

}  // namespace

TEST(PagingQueue, PagesOnWithAtMostThreeViewsAndRecyclesTheRest) {
    ns::Clock::useManualClock();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
    auto pages = std::make_shared<TenPages>();
    queue->setDelegate(pages);
    window->addSubview(queue);
    queue->displayView(pages->page(*queue, 0));
    window->layoutIfNeeded();
    // location reads 1 with page 0, the first of ten, at the centre; the test later expects 3 at
    // page 9 and 2 at page 8.
    EXPECT_EQ(queue->location(), 1);
    // The centre page fills the middle 320-point slot less 15 points on each side: x = 320 + 15,
    // width = 320 − 30.
    EXPECT_EQ(queue->centerView()->frame(), (ui::Rect{320 + 15, 0, 320 - 30, 200}));

    for (int step = 1; step <= 9; ++step) {
        // Each leftward drag of one page width turns one page forward, and the queue then
        // recentres so the offset is 320 again.
        ui::driver::drag(*queue, ui::Point{-320, 0});
        window->layoutIfNeeded();
        EXPECT_EQ(centre(*queue), step);
        EXPECT_EQ(queue->contentOffset().x, 320) << "back in the middle";
        EXPECT_LE(queue->allViews().size(), 3u);
        EXPECT_LE(queue->subviews().size(), 3u) << "parked pages leave the view";
    }
    EXPECT_EQ(queue->location(), 3);
    // Nine turns with at most four pages ever built means the delegate mostly received parked
    // pages.
    EXPECT_LE(pages->made, 4) << "pages that scrolled away came back from the pool";
    EXPECT_EQ(pages->focusChanges.back(), 9);
    // The queue marks the page in focus through setFocused.
    EXPECT_TRUE(std::dynamic_pointer_cast<NumberedPage>(queue->focusView())->focus);

    // A rightward drag turns back one page.
    ui::driver::drag(*queue, ui::Point{320, 0});
    window->layoutIfNeeded();
    EXPECT_EQ(centre(*queue), 8);
    EXPECT_EQ(queue->location(), 2);
    testkit::endManualClock();
}

// The page in focus is the centre one until a side page shows more than half of itself.
TEST(PagingQueue, FocusGoesToASidePageOnlyPastHalfway) {
    // QueueOfTen is a struct with two public members, so it unpacks straight into queue and pages.
    auto [queue, pages] = QueueOfTen(5);
    ASSERT_EQ(queue->contentOffset().x, 320);
    // Offset and expected focus: below 160 the left page shows more than half of its 320 points,
    // above 480 the right page does, and at exactly 160 or 480 the centre keeps focus.
    const std::pair<double, int> cases[] = {{159, 4}, {160, 5}, {320, 5}, {480, 5}, {481, 6}};
    for (const auto& [x, focused] : cases) {
        queue->setContentOffset(ui::Point{x, 0});
        queue->setNeedsLayout();
        queue->layoutIfNeeded();
        EXPECT_EQ(std::dynamic_pointer_cast<NumberedPage>(queue->focusView())->number, focused) << x;
        // Laying out at a new offset moves focus but does not turn the page, so the centre stays
        // 5.
        EXPECT_EQ(centre(*queue), 5) << x;
    }
}

TEST(PagingQueue, NonReusablePagesAreNotParked) {
    auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
    auto first = std::make_shared<NumberedPage>();
    // keep makes nonreusable() true.
    first->keep = true;
    queue->displayView(first);
    // The second page replaces first, which leaves the view but is not parked.
    queue->displayView(std::make_shared<NumberedPage>());
    EXPECT_EQ(queue->parkedCount("page"), 0u);
    EXPECT_FALSE(first->superview());
    queue->displayView(std::make_shared<NumberedPage>());
    // A third page parks the second, which is reusable.
    EXPECT_EQ(queue->parkedCount("page"), 1u);
    auto reused = std::dynamic_pointer_cast<NumberedPage>(queue->reusableViewWithIdentifer("page"));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->reuses, 1) << "a page taken from the pool is made ready again";
    // The pool held one page, so a second request gets null.
    EXPECT_FALSE(queue->reusableViewWithIdentifer("page"));
}

TEST(PagingQueue, APageWithoutAReuseNameIsNotParked) {
    auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
    auto nameless = std::make_shared<NumberedPage>();
    // A page whose reuse identifier is empty leaves the view and is not parked.
    nameless->identifier = "";
    queue->displayView(nameless);
    queue->displayView(std::make_shared<NumberedPage>());
    EXPECT_EQ(queue->parkedCount(""), 0u);
    EXPECT_FALSE(queue->reusableViewWithIdentifer(""));
    EXPECT_FALSE(nameless->superview());
}

// A page its owner shows again while it is parked (the owner keeps its own pages and never asks the
// pool) is parked once when it leaves again: the pool never hands one page out twice.
TEST(PagingQueue, APageParkedAgainIsHandedOutOnce) {
    auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
    auto a = std::make_shared<NumberedPage>(), b = std::make_shared<NumberedPage>();
    queue->displayView(a);
    queue->displayView(b);
    queue->displayView(a);                                 // still parked, now shown
    queue->displayView(std::make_shared<NumberedPage>());  // parks it a second time
    // Two entries, not three: a is in the pool once although it left twice.
    EXPECT_EQ(queue->parkedCount("page"), 2u);
    std::vector<std::shared_ptr<ui::View>> handedOut;
    while (auto page = queue->reusableViewWithIdentifer("page")) handedOut.push_back(page);
    // The pool hands out b first and then a, each exactly once.
    EXPECT_EQ(handedOut, (std::vector<std::shared_ptr<ui::View>>{b, a}));
}

// Showing a page that is already on screen (the centre or a neighbour) must not park it: the pool
// would hand the shown page out as the next neighbour.
TEST(PagingQueue, ShowingAPageAlreadyShownLeavesItOutOfThePool) {
    using Place = std::shared_ptr<ui::View> (STKQueuingScrollView::*)() const;
    // Member-function pointers let one loop check the centre and both neighbours, each on a fresh
    // queue.
    const std::pair<const char*, Place> places[] = {{"centre", &STKQueuingScrollView::centerView},
                                                    {"left", &STKQueuingScrollView::leftView},
                                                    {"right", &STKQueuingScrollView::rightView}};
    for (const auto& [which, place] : places) {
        auto [queue, pages] = QueueOfTen(5);
        auto shown = ((*queue).*place)();
        ASSERT_TRUE(shown) << which;
        // Showing a page already on screen makes it the centre.
        queue->displayView(shown);
        EXPECT_EQ(queue->centerView(), shown) << which;
        for (auto parked = queue->reusableViewWithIdentifer("page"); parked;
             parked = queue->reusableViewWithIdentifer("page"))
            EXPECT_NE(parked, shown) << which << ": the shown page is in the pool";
    }
}

TEST(PagingQueue, LayingOutAgainWithoutMovingTellsNoFocusChange) {
    auto [queue, pages] = QueueOfTen(5);
    // The focus changes told during the first layout are the baseline.
    const auto told = pages->focusChanges.size();
    for (int i = 0; i < 2; ++i) {
        queue->setNeedsLayout();
        queue->layoutIfNeeded();
    }
    EXPECT_EQ(pages->focusChanges.size(), told);
}

// A page turn starts only from a page's resting place; halfway through a swipe it is refused.
TEST(PagingQueue, PageTurnsStartOnlyFromAPageBoundary) {
    // Each case gives a start offset, the direction and the offset expected after the turn.
    const struct Case {
        double from;
        bool next;
        double to;
    } cases[] = {
        {0, true, 320},   {320, true, 640}, {640, true, 960},
        {100, true, 100}, {320, false, 0},  {100, false, 100},
    };
    for (const auto& c : cases) {
        auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
        // A fresh queue with no pages, so only the offset rule is tried: from a multiple of 320 a
        // turn moves one page width, from 100 it moves nothing, and the previous page from 320 is
        // 0.
        queue->setContentOffset(ui::Point{c.from, 0});
        if (c.next)
            queue->scrollToNextPageAnimated(false);
        else
            queue->scrollToPreviousPageAnimated(false);
        EXPECT_EQ(queue->contentOffset().x, c.to) << c.from << (c.next ? " next" : " previous");
    }
}

// A delegate that only counts what it is asked; a page it is asked about has to exist.
class CountingPages : public STKQueuingScrollViewDelegate {
public:
    int asked = 0;
    // Null for every question means no neighbour on either side.
    std::shared_ptr<ui::View> queuingScrollView_viewBeforeView(
        STKQueuingScrollView&, const std::shared_ptr<ui::View>& view) override {
        ++asked;
        EXPECT_TRUE(view) << "asked for the page before no page";
        return nullptr;
    }
    std::shared_ptr<ui::View> queuingScrollView_viewAfterView(
        STKQueuingScrollView&, const std::shared_ptr<ui::View>& view) override {
        ++asked;
        EXPECT_TRUE(view) << "asked for the page after no page";
        return nullptr;
    }
};

TEST(PagingQueue, LayoutBeforeAnyPageIsShownLeavesTheQueueAsItWas) {
    auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
    auto pages = std::make_shared<CountingPages>();
    queue->setDelegate(pages);
    queue->setNeedsLayout();
    // With no page shown, layout must ask the delegate nothing.
    queue->layoutIfNeeded();
    EXPECT_EQ(pages->asked, 0);
    EXPECT_EQ(queue->location(), -1) << "still waiting for its first page";
    EXPECT_EQ(queue->contentOffset(), (ui::Point{0, 0}));
    EXPECT_EQ(queue->contentInset(), (ui::EdgeInsets{}));
}

TEST(PagingQueue, ALonePageCannotBeScrolledEitherWay) {
    auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
    auto pages = std::make_shared<CountingPages>();
    queue->setDelegate(pages);
    queue->displayView(std::make_shared<NumberedPage>());
    queue->layoutIfNeeded();
    EXPECT_EQ(queue->location(), 0);
    // Insets run top, left, bottom, right; −320 on both sides cuts off the two side slots, so the
    // lone page cannot be dragged either way.
    EXPECT_EQ(queue->contentInset(), (ui::EdgeInsets{0, -320, 0, -320}));
}

// Two pages in a ring: the one page is both neighbours of the other, so turning either way brings it
// to the middle, where it has to stay shown and out of the pool.
TEST(PagingQueue, APageThatIsBothNeighboursStaysShownWhenTurnedTo) {
    class TwoPageRing : public STKQueuingScrollViewDelegate {
    public:
        std::shared_ptr<ui::View> a = std::make_shared<NumberedPage>(), b = std::make_shared<NumberedPage>();
        std::shared_ptr<ui::View> other(const std::shared_ptr<ui::View>& view) const {
            // other maps a to b and any other page to a.
            return view == a ? b : a;
        }
        std::shared_ptr<ui::View> queuingScrollView_viewBeforeView(
            STKQueuingScrollView&, const std::shared_ptr<ui::View>& view) override {
            return other(view);
        }
        std::shared_ptr<ui::View> queuingScrollView_viewAfterView(
            STKQueuingScrollView&, const std::shared_ptr<ui::View>& view) override {
            return other(view);
        }
    };
    // 640 scrolls to the right slot and 0 to the left one, and b is in both.
    for (const double turnTo : {640.0, 0.0}) {
        auto queue = std::make_shared<STKQueuingScrollView>(ui::Rect{0, 0, 320, 200});
        auto ring = std::make_shared<TwoPageRing>();
        queue->setDelegate(ring);
        queue->displayView(ring->a);
        queue->layoutIfNeeded();
        // Before the turn both side slots hold the same page, b.
        ASSERT_EQ(queue->leftView(), ring->b) << turnTo;
        ASSERT_EQ(queue->rightView(), ring->b) << turnTo;

        queue->setContentOffset(ui::Point{turnTo, 0});
        queue->setNeedsLayout();
        queue->layoutIfNeeded();
        EXPECT_EQ(queue->centerView(), ring->b) << turnTo;
        EXPECT_TRUE(ring->b->superview() == queue) << turnTo;
        EXPECT_EQ(queue->parkedCount("page"), 0u) << turnTo;
        // a, the old centre, stays on the queue as b's neighbour.
        EXPECT_TRUE(ring->a->superview() == queue) << turnTo;
    }
}

TEST(StickerUtilities, ColoursFromHexText) {
    const struct Case {
        std::optional<std::string> text;
        std::optional<ui::Color> colour;
    } cases[] = {
        {"#F5A623", ui::Color::colorWithRed(0xF5 / 255.0, 0xA6 / 255.0, 0x23 / 255.0)},
        {"2196F3", ui::Color::colorWithRed(0x21 / 255.0, 0x96 / 255.0, 0xF3 / 255.0)},
        {"#12zz56", ui::Color::colorWithRed(0, 0, 0x12 / 255.0)},  // read up to the first non-hex digit
        {"12345", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The hash is optional. In "#12zz56" reading stops at the first z, and the value read, 0x12,
    // is the whole number, so it lands in the blue byte with red and green zero; five digits and a
    // missing text give no colour.
    for (const auto& c : cases)
        EXPECT_EQ(UIColor_STK::stk_colorWithRGBString(c.text), c.colour) << c.text.value_or("nil");
}

TEST(StickerUtilities, ASystemCountsFromItsOwnVersionOn) {
    kxtest::SavedDeviceProfile saved;
    auto profile = dev::DeviceProfile::current();
    profile.systemVersion = "11.0";
    // The current profile is replaced by one whose system version is 11.0.
    dev::DeviceProfile::setCurrent(profile);
    EXPECT_TRUE(STKSystemAtLeast(10.3));
    EXPECT_TRUE(STKSystemAtLeast(11));
    // 11.0 counts as at least 10.3 and at least 11, but not as at least 11.1.
    EXPECT_FALSE(STKSystemAtLeast(11.1));
}

TEST(StickerUtilities, ScreenClassesAndInsetRectangles) {
    // Each bounds with its expected screen class; 568 by 320 is matched in landscape, and
    // unmatched sizes give −1.
    const std::pair<ui::Rect, long> screens[] = {
        {{0, 0, 320, 480}, 0}, {{0, 0, 568, 320}, 1},  {{0, 0, 375, 667}, 2},  {{0, 0, 414, 736}, 3},
        {{0, 0, 375, 812}, 4}, {{0, 0, 390, 844}, -1}, {{0, 0, 414, 812}, -1},  // a known longer side alone
                                                                                // is no known screen
    };
    for (const auto& [bounds, kind] : screens) EXPECT_EQ(UIScreen_STK::zui_physicalSize(bounds), kind);
    EXPECT_EQ(STKEdgeInsetsInsetRect(ui::Rect{10, 10, 100, 50}, ui::EdgeInsets{5, 5, 5, 5}),
              (ui::Rect{15, 15, 90, 40}));
    // Insets larger than half the rectangle clamp the size at zero: 10 − 8 − 8 = −6 becomes 0,
    // while the origin still moves to (8, 8).
    EXPECT_EQ(STKEdgeInsetsInsetRect(ui::Rect{0, 0, 10, 10}, ui::EdgeInsets{8, 8, 8, 8}),
              (ui::Rect{8, 8, 0, 0}));
    ui::ScrollView scroll(ui::Rect{0, 0, 100, 100});
    scroll.setContentSize(ui::Size{300, 50});
    scroll.setContentInset(ui::EdgeInsets{10, 0, 20, 5});
    // x is content width + right inset − view width, 300 + 5 − 100 = 205; y would be 50 + 20 − 100
    // = −30 but is held at minus the top inset, −10.
    EXPECT_EQ(UIScrollView_STK::stk_maximumContentOffset(scroll), (ui::Point{205, -10}));
    scroll.setContentSize(ui::Size{50, 300});  // narrower than the view: no further left than the start
    // Now x would be 50 + 5 − 100 = −45, held at minus the left inset, 0, and y is 300 + 20 − 100
    // = 220.
    EXPECT_EQ(UIScrollView_STK::stk_maximumContentOffset(scroll), (ui::Point{0, 220}));
    scroll.setContentInset(ui::EdgeInsets{10, 15, 20, 5});
    // A left inset of 15 lowers the floor for x to −15.
    EXPECT_EQ(UIScrollView_STK::stk_maximumContentOffset(scroll), (ui::Point{-15, 220}));
}

TEST(StickerUtilities, ButtonsWidenTheirTouchAreaAndDrawTheirLines) {
    STKButton button(ui::Rect{0, 0, 32, 32});
    EXPECT_FALSE(button.pointInside(ui::Point{-5, 10}));
    // Negative insets widen the hit area: −6 on the left reaches x = −6, so −5 is inside and −7
    // outside.
    button.touchInsets = ui::EdgeInsets{-8, -6, -8, -6};
    EXPECT_TRUE(button.pointInside(ui::Point{-5, 10}));
    EXPECT_FALSE(button.pointInside(ui::Point{-7, 10}));

    auto send = std::make_shared<STKSlideLineButton>(ui::Rect{0, 0, 50, 44});
    send->layoutSubviews();
    // By default no lines are laid out.
    EXPECT_TRUE(send->lineViews().empty());
    send->setLinePosition(STKSlideLineButton::LinePositionBoth);
    send->layoutSubviews();
    ASSERT_EQ(send->lineViews().size(), 2u);
    // The left line is one pixel wide and half the button's 44-point height, centred: y = (44 −
    // 22) / 2 = 11.
    EXPECT_EQ(send->lineViews()[0]->frame(), (ui::Rect{0, 11, STKOnePixelToPoint(), 22}));
    // The right line's left edge is one pixel inside the 50-point width.
    EXPECT_EQ(send->lineViews()[1]->frame().minX(), 50 - STKOnePixelToPoint());
}

// A layout that put fresh lines in would ask for another layout, and a button in a window would
// never settle.
TEST(StickerUtilities, ASlideLineButtonKeepsItsLinesFromOneLayoutToTheNext) {
    for (unsigned position : {STKSlideLineButton::LinePositionLeft, STKSlideLineButton::LinePositionRight,
                              STKSlideLineButton::LinePositionBoth}) {
        // Failures report which line position was being laid out.
        SCOPED_TRACE(position);
        auto button = std::make_shared<STKSlideLineButton>(ui::Rect{0, 0, 50, 44});
        button->setLinePosition(position);
        button->layoutIfNeeded();
        const auto lines = button->lineViews();
        const auto subviews = button->subviews();
        button->setNeedsLayout();
        button->layoutIfNeeded();
        // The second layout must not request a third.
        EXPECT_FALSE(button->needsLayout());
        EXPECT_EQ(button->lineViews(), lines);
        EXPECT_EQ(button->subviews(), subviews);
        // Each kept line appears exactly once among the subviews.
        for (const auto& line : lines) EXPECT_EQ(std::count(subviews.begin(), subviews.end(), line), 1);
    }
}
