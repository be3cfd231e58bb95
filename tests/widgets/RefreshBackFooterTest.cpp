#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Driver.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshBackNormalFooter.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

namespace {

class BackFooter : public refreshtest::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshBackNormalFooter>([this] { ++loads; });
        setQV_footer(table, footer);
        ui::driver::settle(0);
    }
    std::shared_ptr<QVRefreshBackNormalFooter> footer;
    int loads = 0;
};

}  // namespace

TEST_F(BackFooter, PulledUpPastItsHeightItLoadsAndHoldsTheBottomInset) {
    EXPECT_EQ(footer->frame().minY(), 880);
    EXPECT_EQ(table->contentInset().bottom, 0) << "no inset until it loads";
    EXPECT_EQ(footer->stateLabel()->text(), "Pull up to load more");
    table->drag(ui::Point{0, -700});  // 400 to the end, then 150 past it at half pace
    EXPECT_EQ(footer->state(), QVRefreshStatePulling);
    EXPECT_EQ(footer->stateLabel()->text(), "Release to load more");
    // The platform's scroll comes to rest at once; a device's bounce back passes through offsets
    // still past the end, the first of which starts the load.
    table->setContentOffset(ui::Point{0, 540});
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing);
    EXPECT_EQ(footer->stateLabel()->text(), "Loading more ...");
    EXPECT_TRUE(footer->arrowView()->isHidden());
    EXPECT_EQ(table->contentInset().bottom, 44);
    EXPECT_EQ(footer->lastBottomDelta(), 44);
    EXPECT_EQ(footer->lastRefreshCount(), 20);
    EXPECT_EQ(table->contentOffset().y, 444);
    ui::driver::settle(0.25);
    EXPECT_EQ(loads, 1);

    showRows(40);
    footer->endRefreshing();
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing) << "queued";
    ui::driver::settle(0);
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(table->contentInset().bottom, 0);
    EXPECT_EQ(footer->frame().minY(), 40 * 44);
}

TEST_F(BackFooter, AShortPullStartsNothing) {
    table->drag(ui::Point{0, -480});  // 40 past the end: less than the footer
    table->setContentOffset(ui::Point{0, 420});
    ui::driver::settle(1);
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(loads, 0);
}

TEST_F(BackFooter, OverShortContentItSitsAtTheBottomOfTheView) {
    showRows(5);
    EXPECT_EQ(footer->frame().minY(), 480);
}

TEST_F(BackFooter, NoMoreDataIsQueuedAndHidesTheArrow) {
    footer->beginRefreshing();
    ui::driver::settle(0.3);
    footer->endRefreshingWithNoMoreData();
    ui::driver::settle(0);
    EXPECT_EQ(footer->state(), QVRefreshStateNoMoreData);
    EXPECT_EQ(footer->stateLabel()->text(), "No more data");
    EXPECT_TRUE(footer->arrowView()->isHidden());
    EXPECT_FALSE(footer->loadingView()->isAnimating());
    table->drag(ui::Point{0, -700});
    table->setContentOffset(ui::Point{0, 540});
    ui::driver::settle(1);
    EXPECT_EQ(footer->state(), QVRefreshStateNoMoreData);
    EXPECT_EQ(loads, 1);
}
