#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Driver.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshAutoNormalFooter.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

namespace {

class AutoFooter : public refreshtest::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([this] { ++loads; });
        setQV_footer(table, footer);
        ui::driver::settle(0);
    }
    // Moves the content up by the finger's distance and lets go.
    void pushUp(double finger) { table->drag(ui::Point{0, -finger}); }

    std::shared_ptr<QVRefreshAutoNormalFooter> footer;
    int loads = 0;
};

}  // namespace

TEST_F(AutoFooter, SitsBelowTheContentAndKeepsAStripOfInset) {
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
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    table->setContentOffset(ui::Point{0, 444});
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing);
    EXPECT_TRUE(footer->loadingView()->isAnimating());
    EXPECT_EQ(footer->stateLabel()->text(), "Loading more ...");
    ui::driver::settle(0.49);
    EXPECT_EQ(loads, 0) << "the load starts half a second later";
    ui::driver::settle(0.01);
    EXPECT_EQ(loads, 1);
    showRows(40);
    footer->endRefreshing();
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_FALSE(footer->loadingView()->isAnimating());
    ui::driver::settle(1);
    EXPECT_EQ(loads, 1);
}

TEST_F(AutoFooter, ScrollingBackTowardTheTopPastTheThresholdLoadsNothing) {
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
    showRows(5);  // 220 high in a 480 view
    table->setContentOffset(ui::Point{0, 30});
    EXPECT_EQ(footer->state(), QVRefreshStateIdle) << "scrolling alone loads nothing";
    table->setContentOffset(ui::Point{0, 0});
    table->drag(ui::Point{0, 100});  // pulled down: released above the resting top
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    ui::driver::settle(1);
    table->drag(ui::Point{0, -60});
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing);
}

TEST_F(AutoFooter, HidingGivesTheStripBackAndEndsTheLoad) {
    footer->beginRefreshing();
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
    EXPECT_EQ(footer->loadingView()->center(), (ui::Point{160, 22}));
}

TEST_F(AutoFooter, EndingRunsTheEndCompletionOnlyFromRefreshing) {
    int ended = 0;
    footer->endRefreshingCompletionBlock = [&] { ++ended; };
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(ended, 0);
    footer->resetNoMoreData();
    footer->beginRefreshing();
    footer->endRefreshing();
    EXPECT_EQ(ended, 1);
}
