/*
 * Exercises the automatic footer on the fixture's table, 320 by 480 with 20 rows of 44 (880 high).
 * Placing it puts it under the content and adds a 44-point bottom inset strip; scrolling or
 * dragging past the end moves it to refreshing, and its block runs half a second later. The
 * fixture's footer counts each run of its block in loads, so tests drive offsets, drags, taps and
 * settles and then compare loads and state. Later tests cover no-more-data and reset, hiding, the
 * end completion, and a parameterised table of where a release with automatic loading off still
 * loads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/Driver.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshAutoNormalFooter.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

namespace {

class AutoFooter : public refreshtest::TableFixture {
protected:
    void SetUp() override {
        // The base setup must run first so the table exists before the footer is attached.
        TableFixture::SetUp();
        footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([this] { ++loads; });
        setQV_footer(table, footer);
        // Settling lets work queued by placing the footer finish, so each test starts idle with
        // loads at 0.
        ui::driver::settle(0);
    }
    // Moves the content up by the finger's distance and lets go.
    void pushUp(double finger) { table->drag(ui::Point{0, -finger}); }

    std::shared_ptr<QVRefreshAutoNormalFooter> footer;
    int loads = 0;
};

}  // namespace

TEST_F(AutoFooter, SitsBelowTheContentAndKeepsAStripOfInset) {
    // 20 rows of 44 put the footer's top at 880, and the strip it adds equals its height.
    EXPECT_EQ(footer->frame(), (ui::Rect{0, 20 * 44, 320, 44}));
    EXPECT_EQ(table->contentInset().bottom, 44);
    EXPECT_EQ(footer->stateLabel()->text(), "Tap or pull up to load more");
    showRows(40);
    EXPECT_EQ(footer->frame().minY(), 40 * 44) << "follows the content size";
    setQV_footer(table, nullptr);
    EXPECT_EQ(table->contentInset().bottom, 0) << "gives the strip back when removed";
}

TEST_F(AutoFooter, ScrollingToTheEndLoadsTheNextPageOnce) {
    // The threshold: content 880 - view 480 + footer 44 + inset 44 - footer 44 = 444.
    table->setContentOffset(ui::Point{0, 443});
    // 443 is one point short of the 444 threshold, so the footer stays idle.
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    table->setContentOffset(ui::Point{0, 444});
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing);
    EXPECT_TRUE(footer->loadingView()->isAnimating());
    EXPECT_EQ(footer->stateLabel()->text(), "Loading more ...");
    // The block runs half a second after refreshing begins: 0.49 is not yet enough, and 0.01 more
    // is.
    ui::driver::settle(0.49);
    EXPECT_EQ(loads, 0) << "the load starts half a second later";
    ui::driver::settle(0.01);
    EXPECT_EQ(loads, 1);
    showRows(40);
    footer->endRefreshing();
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_FALSE(footer->loadingView()->isAnimating());
    // A further second with more rows and the footer idle runs the block no more.
    ui::driver::settle(1);
    EXPECT_EQ(loads, 1);
}

TEST_F(AutoFooter, ScrollingBackTowardTheTopPastTheThresholdLoadsNothing) {
    // Automatic loading is off while the offset passes the threshold, then on while moving back up
    // to 450, still past 444; moving toward the top must load nothing.
    footer->setAutomaticallyRefresh(false);
    table->setContentOffset(ui::Point{0, 460});
    footer->setAutomaticallyRefresh(true);
    table->setContentOffset(ui::Point{0, 450});
    ui::driver::settle(1);
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(loads, 0);
}

TEST_F(AutoFooter, DraggingToTheEndLoads) {
    ui::driver::drag(*table, ui::Point{0, -600});
    // Half a second covers the delay before the block runs.
    ui::driver::settle(0.5);
    EXPECT_EQ(loads, 1);
}

TEST_F(AutoFooter, NoMoreDataStopsLoadingUntilReset) {
    footer->beginRefreshing();
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->state(), QVRefreshStateNoMoreData);
    EXPECT_EQ(footer->stateLabel()->text(), "No more data");
    EXPECT_FALSE(footer->loadingView()->isAnimating());
    ui::driver::settle(1);
    const int before = loads;
    ui::driver::drag(*table, ui::Point{0, -600});
    // With no more data, neither the drag nor a tap on the title runs the block.
    EXPECT_TRUE(ui::driver::tap(footer->stateLabel()));
    ui::driver::settle(1);
    EXPECT_EQ(loads, before);
    EXPECT_EQ(footer->state(), QVRefreshStateNoMoreData);
    footer->resetNoMoreData();
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(footer->stateLabel()->text(), "Tap or pull up to load more");
    EXPECT_TRUE(ui::driver::tap(footer->stateLabel()));
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing) << "a tap on the title loads";
}

TEST_F(AutoFooter, AShortListLoadsOnReleaseNotOnScrolling) {
    // A list this short never reaches the threshold by scrolling, so only a release can load it.
    showRows(5);  // 220 high in a 480 view
    table->setContentOffset(ui::Point{0, 30});
    EXPECT_EQ(footer->state(), QVRefreshStateIdle) << "scrolling alone loads nothing";
    table->setContentOffset(ui::Point{0, 0});
    // A release above the resting top, as after pulling down, loads nothing.
    table->drag(ui::Point{0, 100});  // pulled down: released above the resting top
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    ui::driver::settle(1);
    table->drag(ui::Point{0, -60});
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing);
}

TEST_F(AutoFooter, HidingGivesTheStripBackAndEndsTheLoad) {
    footer->beginRefreshing();
    // Hiding while refreshing ends the load and gives back the strip.
    footer->setHidden(true);
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(table->contentInset().bottom, 0);
    showRows(30);
    EXPECT_EQ(footer->frame().minY(), 30 * 44) << "a hidden footer still follows the content size";
    table->setContentOffset(ui::Point{0, 2000});
    EXPECT_EQ(footer->state(), QVRefreshStateIdle) << "but ignores offsets";
    footer->setHidden(false);
    EXPECT_EQ(table->contentInset().bottom, 44);
}

TEST_F(AutoFooter, AHiddenRefreshingTitleCentresTheSpinner) {
    footer->refreshingTitleHidden = true;
    footer->beginRefreshing();
    EXPECT_EQ(footer->stateLabel()->text(), "");
    footer->setNeedsLayout();
    footer->layoutIfNeeded();
    // 160 by 22 is the middle of the 320 by 44 footer, used once the refreshing title is blank.
    EXPECT_EQ(footer->loadingView()->center(), (ui::Point{160, 22}));
}

TEST_F(AutoFooter, EndingRunsTheEndCompletionOnlyFromRefreshing) {
    int ended = 0;
    footer->endRefreshingCompletionBlock = [&] { ++ended; };
    // From idle, no-more-data does not count as ending a refresh.
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(ended, 0);
    footer->resetNoMoreData();
    footer->beginRefreshing();
    footer->endRefreshing();
    EXPECT_EQ(ended, 1);
}

TEST_F(AutoFooter, AFooterHiddenWhilePlacedOrRemovedLeavesTheInsetAlone) {
    setQV_footer(table, nullptr);
    EXPECT_EQ(table->contentInset().bottom, 0);
    auto hidden = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([] {});
    hidden->setHidden(true);
    setQV_footer(table, hidden);
    // A footer hidden before it is placed takes no strip, so removing it hidden must give none
    // back.
    EXPECT_EQ(table->contentInset().bottom, 0) << "hidden before it was placed: no strip taken";
    hidden->setHidden(false);
    EXPECT_EQ(table->contentInset().bottom, 44);
    hidden->setHidden(true);
    setQV_footer(table, nullptr);
    EXPECT_EQ(table->contentInset().bottom, 0) << "hidden when removed: nothing more given back";
}

TEST_F(AutoFooter, MovedIntoAPlainViewItLeavesItsListsInsetAlone) {
    // Moving the footer into a plain view leaves the table's strip and the footer's frame where
    // they were.
    auto plain = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 100});
    window->addSubview(plain);
    plain->addSubview(footer);
    EXPECT_EQ(table->contentInset().bottom, 44);
    EXPECT_EQ(footer->frame().minY(), 20 * 44);
}

TEST_F(AutoFooter, BeginningTwiceLoadsOnce) {
    footer->beginRefreshing();
    // The second begin while already refreshing adds no run of the block.
    footer->beginRefreshing();
    ui::driver::settle(1);
    EXPECT_EQ(loads, 1);
}

TEST_F(AutoFooter, AnEmptyListUnderATallTopInsetLoadsNothingOnScrolling) {
    showRows(0);
    // A 500-point top inset on an empty list puts the list's end above these offsets, yet
    // scrolling must not load.
    table->setContentInset(ui::EdgeInsets{500, 0, 44, 0});
    table->setContentOffset(ui::Point{0, -400});
    table->setContentOffset(ui::Point{0, -300});
    ui::driver::settle(1);
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(loads, 0);
}

// Where a release loads: a short list (content and top inset no taller than the view) anywhere at or
// below its resting top, a long one only at its end. Automatic loading is off so that only the
// release decides.
struct ReleaseCase {
    const char* name;
    // Rows of 44 points each, placed before the offset is set.
    long rows;
    // Set with the bottom strip kept, so only the top changes.
    double topInset;
    double startOffset;
    double finger;  // upward
    // Whether the footer is refreshing right after the release.
    bool loads;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoFooterRelease : public AutoFooter, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(AutoFooterRelease, LoadsOnlyWhereTheListEnds) {
    const ReleaseCase& c = GetParam();
    // Automatic loading is off so only the release can move the footer to refreshing.
    footer->setAutomaticallyRefresh(false);
    showRows(c.rows);
    // The bottom inset is kept as is so the footer's strip stays in place.
    table->setContentInset(ui::EdgeInsets{c.topInset, 0, table->contentInset().bottom, 0});
    table->setContentOffset(ui::Point{0, c.startOffset});
    table->drag(ui::Point{0, -c.finger});
    EXPECT_EQ(footer->state(), c.loads ? QVRefreshStateRefreshing : QVRefreshStateIdle)
        << "offset at release " << table->contentOffset().y;
}

// 10 rows are 440 high: with a top inset of 40 the list exactly fills the 480 view. 20 rows end at
// 880 + 44 - 480 = 444.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoFooterRelease,
    ::testing::Values(ReleaseCase{"ExactlyFullIsShortAndLoadsNearItsTop", 10, 40, 0, 2, true},
                      ReleaseCase{"ShortReleasedAtItsRestingTop", 5, 0, 0, 0, true},
                      ReleaseCase{"LongReleasedMidway", 20, 0, 0, 50, false},
                      ReleaseCase{"LongReleasedExactlyAtItsEnd", 20, 0, 440, 4, true},
                      ReleaseCase{"LongReleasedJustBeforeItsEnd", 20, 0, 440, 3, false}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST_F(AutoFooter, AListExactlyFullLoadsNothingOnScrolling) {
    // 10 rows are 440 and the top inset 40, exactly the 480 view; scrolling such a list must not
    // load.
    showRows(10);
    table->setContentInset(ui::EdgeInsets{40, 0, 44, 0});
    table->setContentOffset(ui::Point{0, 5});
    table->setContentOffset(ui::Point{0, 10});
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
}

TEST_F(AutoFooter, EndingWithNoMoreDataRunsTheEndCompletion) {
    int ended = 0;
    // Unlike from idle, ending with no more data while refreshing does run the completion.
    footer->endRefreshingCompletionBlock = [&] { ++ended; };
    footer->beginRefreshing();
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(ended, 1);
}

TEST_F(AutoFooter, HidingOrShowingTwiceMovesTheInsetOnce) {
    // A second hide or show in a row must not move the inset again.
    footer->setHidden(true);
    footer->setHidden(true);
    EXPECT_EQ(table->contentInset().bottom, 0);
    footer->setHidden(false);
    footer->setHidden(false);
    EXPECT_EQ(table->contentInset().bottom, 44);
}

TEST_F(AutoFooter, AFooterOutsideAListHidesAndShows) {
    // A footer never placed in a list can still be hidden and shown.
    auto alone = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([] {});
    alone->setHidden(true);
    EXPECT_TRUE(alone->isHidden());
    alone->setHidden(false);
    EXPECT_FALSE(alone->isHidden());
}
