#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/ui/Driver.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshBackNormalFooter.h"
#include "widgets/refresh/RefreshArrowAndSpinner.h"
#include "widgets/refresh/UILabel_QVRefresh.h"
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

// Notes each new title the footer shows while the table scrolls.
class TitleWatcher : public ui::TableViewDelegate {
public:
    explicit TitleWatcher(std::shared_ptr<QVRefreshBackNormalFooter> footer) : footer_(std::move(footer)) {}
    void scrollViewDidScroll(ui::ScrollView&) override {
        const std::string now = footer_->stateLabel()->text();
        if (titles.empty() || titles.back() != now) titles.push_back(now);
    }
    std::vector<std::string> titles;

private:
    std::shared_ptr<QVRefreshBackNormalFooter> footer_;
};

}  // namespace

TEST_F(BackFooter, PulledUpPastItsHeightItLoadsAndHoldsTheBottomInset) {
    EXPECT_EQ(footer->frame().minY(), 880);
    EXPECT_EQ(table->contentInset().bottom, 0) << "no inset until it loads";
    EXPECT_EQ(footer->stateLabel()->text(), "Pull up to load more");
    auto watcher = std::make_shared<TitleWatcher>(footer);
    table->setDelegate(watcher);
    table->drag(ui::Point{0, -700});  // 400 to the end, then 150 past it at half pace
    // Pulled past its height it asks to be let go; the bounce back passes through offsets still past
    // the end, the first of which starts the load.
    EXPECT_EQ(watcher->titles,
              (std::vector<std::string>{"Pull up to load more", "Release to load more", "Loading more ..."}));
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

// A finger drag from the driver: the content bounces back toward the end through the offsets between,
// and the first of them, still past the footer, starts the load.
TEST_F(BackFooter, ARealDragReleasedPastTheFooterLoads) {
    ui::driver::drag(*table, ui::Point{0, -700});  // 150 past the end at half pace
    EXPECT_EQ(footer->state(), QVRefreshStateRefreshing);
    EXPECT_EQ(table->contentInset().bottom, 44);
    EXPECT_EQ(table->contentOffset().y, 444) << "the footer stays in view while it loads";
    EXPECT_FALSE(table->isDecelerating());
    ui::driver::settle(0.25);
    EXPECT_EQ(loads, 1);
    footer->endRefreshing();
    ui::driver::settle(0.4);
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(table->contentInset().bottom, 0);

    table->setContentOffset(ui::Point{0, 400});
    ui::driver::drag(*table, ui::Point{0, -80});  // from the end: 40 past it, short of the footer
    ui::driver::settle(1);
    EXPECT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(table->contentOffset().y, 400);
}

TEST_F(BackFooter, OnlyAPullPastTheWholeFooterLoads) {
    // The finger's distance up (400 to the end, then half pace) and where the finger takes the
    // content back to before letting go.
    const struct Case {
        double finger;
        std::optional<double> backTo;
        bool loads;
    } cases[] = {
        {486, std::nullopt, false}, {488, std::nullopt, false},  // exactly the footer's 44 past the end
        {490, std::nullopt, true},  {600, 444, false},           // past it, then back to exactly its height
        {600, 446, true},
    };
    for (const auto& c : cases) {
        auto back = std::make_shared<refreshtest::PullBack>(500, c.backTo.value_or(500));
        table->setDelegate(back);
        const int before = loads;
        table->drag(ui::Point{0, -c.finger});
        EXPECT_EQ(back->tookBack(), c.backTo.has_value()) << c.finger;
        ui::driver::settle(0.3);
        EXPECT_EQ(loads - before, c.loads ? 1 : 0) << c.finger << " back to " << c.backTo.value_or(0);
        footer->endRefreshing();
        ui::driver::settle(1);
        ASSERT_EQ(footer->state(), QVRefreshStateIdle);
        EXPECT_EQ(table->contentInset().bottom, 0);
        table->setContentOffset(ui::Point{0, 0});
    }
}

TEST_F(BackFooter, ScrolledWhileLoadingOverShortContentItStaysAtTheBottom) {
    showRows(5);
    footer->beginRefreshing();
    ui::driver::settle(0.3);
    ASSERT_EQ(footer->state(), QVRefreshStateRefreshing);
    table->setContentOffset(ui::Point{0, 10});  // the loading inset is not the table's own
    showRows(6);
    EXPECT_EQ(footer->frame().minY(), 480);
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

// With 20 rows the content ends at offset 880 - 480 = 400; the footer is 44 high.
TEST_F(BackFooter, AFadingFooterFollowsOnlyOffsetsPastTheEnd) {
    footer->setAutomaticallyChangeAlpha(true);
    table->setContentOffset(ui::Point{0, 422});
    EXPECT_DOUBLE_EQ(footer->alpha(), 0.5);
    table->setContentOffset(ui::Point{0, 444});
    EXPECT_DOUBLE_EQ(footer->alpha(), 0.5) << "scrolled by code to the whole height: left as it was";
    table->setContentOffset(ui::Point{0, 400});
    EXPECT_DOUBLE_EQ(footer->alpha(), 0.5) << "back at the end: left as it was";
    table->setContentOffset(ui::Point{0, 100});
    EXPECT_DOUBLE_EQ(footer->alpha(), 0.5) << "above the end: left as it was";
}

TEST_F(BackFooter, WithNoMoreDataAPullShowsTheFooterButLoadsNothing) {
    footer->setAutomaticallyChangeAlpha(true);
    footer->endRefreshingWithNoMoreData();
    ui::driver::settle(0);
    table->setContentOffset(ui::Point{0, 422});
    EXPECT_DOUBLE_EQ(footer->alpha(), 0.5);
    table->setContentOffset(ui::Point{0, 488});
    EXPECT_DOUBLE_EQ(footer->alpha(), 1.0) << "pulled past its height it is shown whole";
    table->drag(ui::Point{0, -700});
    ui::driver::settle(1);
    EXPECT_EQ(footer->state(), QVRefreshStateNoMoreData);
    EXPECT_EQ(loads, 0);
}

TEST_F(BackFooter, PlacedInAViewThatDoesNotScrollItStaysPut) {
    auto alone = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshBackNormalFooter>([] {});
    auto plain = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 100});
    window->addSubview(plain);
    plain->addSubview(alone);
    EXPECT_EQ(alone->frame().minY(), 0);
}

TEST_F(BackFooter, BeginningTwiceStillGivesTheWholeInsetBack) {
    int ended = 0;
    footer->endRefreshingCompletionBlock = [&] { ++ended; };
    footer->beginRefreshing();
    footer->beginRefreshing();
    ui::driver::settle(0.3);
    EXPECT_EQ(table->contentInset().bottom, 44);
    footer->endRefreshing();
    ui::driver::settle(1);
    EXPECT_EQ(table->contentInset().bottom, 0);
    EXPECT_EQ(ended, 1) << "the end completion runs once the load ends";
    EXPECT_DOUBLE_EQ(footer->alpha(), 1.0) << "a footer that does not fade stays shown";
}

TEST_F(BackFooter, LoadingOverShortContentHoldsTheGapBelowItAsInset) {
    showRows(5);  // 220 high: 260 short of the view
    footer->beginRefreshing();
    ui::driver::settle(0.3);
    EXPECT_EQ(table->contentInset().bottom, 44 + 260);
}

TEST_F(BackFooter, TurningFadingOnShowsTheFooterAsFarAsItIsPulled) {
    table->setContentOffset(ui::Point{0, 422});  // half the footer's height past the end
    EXPECT_DOUBLE_EQ(footer->alpha(), 1.0);
    footer->setAutomaticallyChangeAlpha(true);
    EXPECT_DOUBLE_EQ(footer->alpha(), 0.5);
    footer->setAutomaticallyChangeAlpha(false);
    EXPECT_DOUBLE_EQ(footer->alpha(), 1.0);
}

TEST_F(BackFooter, WhileLoadingItStaysShownWhateverThePull) {
    footer->beginRefreshing();
    footer->setPullingPercent(0.3);
    footer->setAutomaticallyChangeAlpha(true);
    EXPECT_DOUBLE_EQ(footer->alpha(), 1.0);
    footer->setPullingPercent(0.2);
    EXPECT_DOUBLE_EQ(footer->alpha(), 1.0);
}

// The table is flung back up while the footer loads. When the load brings new rows, its end stops the
// coast where it is, so that the rows show where the footer was; with no new rows the coast goes on.
TEST_F(BackFooter, NewRowsAtTheEndOfALoadStopACoastWhereItIs) {
    const struct {
        long rowsAfter;
        bool coasts;
    } cases[] = {{40, false}, {20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowsAfter);
        showRows(20);
        table->setContentOffset(ui::Point{0, 0});
        footer->beginRefreshing();
        ui::driver::settle(0.3);
        ASSERT_EQ(footer->state(), QVRefreshStateRefreshing);
        showRows(c.rowsAfter);
        table->drag(ui::Point{0, 100}, 4, ui::Point{0, 1000});
        ASSERT_TRUE(table->isDecelerating());
        const double during = table->contentOffset().y;
        footer->endRefreshing();
        ui::driver::settle(0);
        ASSERT_EQ(footer->state(), QVRefreshStateIdle);
        EXPECT_EQ(table->isDecelerating(), c.coasts);
        ui::driver::settle(1);
        if (c.coasts)
            EXPECT_LT(table->contentOffset().y, during);
        else
            EXPECT_EQ(table->contentOffset().y, during);
    }
}

TEST_F(BackFooter, TheArrowSitsLeftOfAShownTitleOrInTheMiddle) {
    footer->layoutIfNeeded();
    const double text = UILabel_QVRefresh::QV_textWith(*footer->stateLabel());
    ASSERT_GT(text, 0);
    EXPECT_EQ(footer->arrowView()->center(), (ui::Point{160 - 25 - text / 2, 22}));
    footer->stateLabel()->setHidden(true);
    footer->setNeedsLayout();
    footer->layoutIfNeeded();
    EXPECT_EQ(footer->arrowView()->center(), (ui::Point{160, 22}));
}

// Once a load ends the spinner fades out over 0.4 s, the arrow turned down and still hidden; only then
// is the arrow back. Idle again meanwhile hurries nothing.
TEST_F(BackFooter, AfterALoadTheSpinnerFadesOutBeforeTheArrowReturns) {
    const auto turned = ui::AffineTransform::rotation(refresh_parts::ArrowTurn);
    footer->beginRefreshing();
    ui::driver::settle(0.3);
    footer->endRefreshing();
    ui::driver::settle(0);
    ASSERT_EQ(footer->state(), QVRefreshStateIdle);
    EXPECT_TRUE(footer->arrowView()->isHidden());
    EXPECT_EQ(footer->arrowView()->transform(), turned);
    EXPECT_TRUE(footer->loadingView()->isAnimating());
    EXPECT_DOUBLE_EQ(footer->loadingView()->alpha(), 0);
    footer->resetNoMoreData();
    EXPECT_TRUE(footer->arrowView()->isHidden());
    EXPECT_TRUE(footer->loadingView()->isAnimating());
    ui::driver::settle(0.4);
    EXPECT_FALSE(footer->arrowView()->isHidden());
    EXPECT_FALSE(footer->loadingView()->isAnimating());
    EXPECT_DOUBLE_EQ(footer->loadingView()->alpha(), 1);
}

TEST_F(BackFooter, PulledPastItsHeightTheArrowTurnsBackUp) {
    const auto turned = ui::AffineTransform::rotation(refresh_parts::ArrowTurn);
    const QVRefreshState states[] = {QVRefreshStatePulling, QVRefreshStateIdle, QVRefreshStatePulling};
    for (QVRefreshState state : states) {
        footer->setState(state);
        EXPECT_EQ(footer->arrowView()->transform(),
                  state == QVRefreshStatePulling ? ui::AffineTransform::identity() : turned)
            << state;
        EXPECT_FALSE(footer->arrowView()->isHidden());
    }
}
