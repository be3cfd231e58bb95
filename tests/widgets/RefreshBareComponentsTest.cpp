/*
 * Checks that the plain auto footer, back footer and header each run their refreshing block once
 * when beginRefreshing is called twice. The back footer and header must also give back the whole
 * inset they took, and each runs its end completion once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Driver.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshAutoFooter.h"
#include "widgets/refresh/QVRefreshBackFooter.h"
#include "widgets/refresh/QVRefreshHeader.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

// The plain refresh components, as a subclass with its own look would use them: without the state
// and normal layers, which filter repeated states on their own.
namespace {

class BareComponents : public refreshtest::TableFixture {
protected:
    // Counts of refreshing-block and end-completion calls, bumped by the lambdas each test
    // installs.
    int loads = 0;
    int ended = 0;
};

}  // namespace

TEST_F(BareComponents, AnAutomaticFooterBegunTwiceLoadsOnce) {
    auto footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoFooter>([this] { ++loads; });
    setQV_footer(table, footer);
    footer->beginRefreshing();
    footer->beginRefreshing();
    ui::driver::settle(1);
    EXPECT_EQ(loads, 1);
}

TEST_F(BareComponents, ABackFooterBegunTwiceGivesTheWholeInsetBack) {
    auto footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshBackFooter>([this] { ++loads; });
    setQV_footer(table, footer);
    footer->endRefreshingCompletionBlock = [this] { ++ended; };
    footer->beginRefreshing();
    footer->beginRefreshing();
    ui::driver::settle(0.3);
    // While loading, the bottom inset equals the footer's own height. After the end settles it
    // must be 0 again, so the second begin added nothing extra.
    EXPECT_EQ(table->contentInset().bottom, footer->frame().height());
    footer->endRefreshing();
    ui::driver::settle(1);
    EXPECT_EQ(table->contentInset().bottom, 0);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(ended, 1);
}

TEST_F(BareComponents, AHeaderBegunTwiceRefreshesOnceAndGivesTheInsetBack) {
    auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshHeader>([this] { ++loads; });
    setQV_header(table, header);
    header->endRefreshingCompletionBlock = [this] { ++ended; };
    header->beginRefreshing();
    header->beginRefreshing();
    ui::driver::settle(0.3);
    // The header holds 54 of top inset while refreshing; after the end settles, the top inset must
    // be 0 again.
    EXPECT_EQ(table->contentInset().top, 54);
    header->endRefreshing();
    ui::driver::settle(1);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_DOUBLE_EQ(header->alpha(), 1.0) << "a header that does not fade stays shown";
}
