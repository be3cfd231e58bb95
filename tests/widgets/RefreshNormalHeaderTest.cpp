// The normal header's arrow and spinner: where the arrow sits beside the text, how it turns while
// pulled, and how the spinner hands back to the arrow once a refresh ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshNormalHeader.h"
#include "widgets/refresh/UILabel_QVRefresh.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

namespace {

class NormalHeader : public refreshtest::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshNormalHeader>([] {});
        UIScrollView_QVRefresh::setQV_header(table, header);
        ui::driver::settle(0);
    }
    // Refreshes and ends it; the spinner's fade has just begun.
    void endARefresh() {
        header->beginRefreshing();
        ui::driver::settle(0.3);
        ASSERT_EQ(header->state(), QVRefreshStateRefreshing);
        header->endRefreshing();
        ui::driver::settle(0);
        ASSERT_EQ(header->state(), QVRefreshStateIdle);
    }

    std::shared_ptr<QVRefreshNormalHeader> header;
};

// Notes what the arrow shows when the finger lets go (the content still where the finger left it).
class ArrowAtRelease : public refreshtest::PullBack {
public:
    ArrowAtRelease(std::shared_ptr<QVRefreshNormalHeader> header, double reached, double backTo)
        : PullBack(reached, backTo), header_(std::move(header)) {}
    void scrollViewWillEndDragging(ui::ScrollView&, ui::Point, ui::Point*) override {
        state = header_->state();
        turn = header_->arrowView()->transform();
        arrowHidden = header_->arrowView()->isHidden();
        spinning = header_->loadingView()->isAnimating();
    }
    std::optional<QVRefreshState> state;
    ui::AffineTransform turn;
    bool arrowHidden = true, spinning = true;

private:
    std::shared_ptr<QVRefreshNormalHeader> header_;
};

}  // namespace

// The arrow's centre sits the label inset left of where the widest shown line begins (the lines are
// centred across the header); with no title shown it takes the centre.
TEST_F(NormalHeader, TheArrowSitsLeftOfTheWidestShownLine) {
    enum class Widest { Title, Time, None };
    const struct Case {
        const char* what;
        std::string title, time;
        bool titleHidden, timeHidden;
        Widest widest;
    } cases[] = {
        {"a longer time line", "Pull", "Last updated a long while ago", false, false, Widest::Time},
        {"a longer title", "Pull down a long way to refresh", "Now", false, false, Widest::Title},
        {"a hidden longer time line", "Pull", "Last updated a long while ago", false, true, Widest::Title},
        {"a hidden title", "Pull", "Last updated a long while ago", true, false, Widest::None},
    };
    auto title = header->stateLabel();
    auto time = header->lastUpdatedTimeLabel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        title->setHidden(false);
        time->setHidden(false);
        header->setTitle(c.title, QVRefreshStateIdle);
        header->lastUpdatedTimeText = [&c](std::optional<ns::Date>) { return c.time; };
        header->setLastUpdatedTimeKey(QVRefreshHeaderLastUpdatedTimeKey);
        title->setHidden(c.titleHidden);
        time->setHidden(c.timeHidden);
        header->setNeedsLayout();
        header->layoutIfNeeded();
        double x = 160;
        if (c.widest != Widest::None) {
            const double width = UILabel_QVRefresh::QV_textWith(c.widest == Widest::Title ? *title : *time);
            ASSERT_GT(width, 0) << "the texts are measured";
            x -= width / 2 + header->labelLeftInset;
        }
        const ui::Point center = header->arrowView()->center();
        EXPECT_DOUBLE_EQ(center.x, x);
        EXPECT_DOUBLE_EQ(center.y, 27);
        EXPECT_EQ(header->loadingView()->center(), center);
    }
}

// The arrow turns once the content is pulled past the header's height and turns back if the finger
// brings it back before letting go.
TEST_F(NormalHeader, TheArrowTurnsOnlyWhilePulledPastTheHeader) {
    const auto turned = ui::AffineTransform::rotation(refresh_parts::ArrowTurn);
    const struct Case {
        double finger;
        std::optional<double> backTo;
        QVRefreshState state;
        bool turns;
    } cases[] = {
        {80, std::nullopt, QVRefreshStateIdle, false},     // 40 down, short of the header's 54
        {200, std::nullopt, QVRefreshStatePulling, true},  // 100 down
        {216, -54, QVRefreshStateIdle, false},             // past it, then back to exactly its height
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finger);
        auto watch = std::make_shared<ArrowAtRelease>(header, -108, c.backTo.value_or(-108));
        table->setDelegate(watch);
        table->drag(ui::Point{0, c.finger});
        ASSERT_EQ(watch->tookBack(), c.backTo.has_value());
        EXPECT_EQ(watch->state, c.state);
        EXPECT_EQ(watch->turn, c.turns ? turned : ui::AffineTransform::identity());
        EXPECT_FALSE(watch->arrowHidden);
        EXPECT_FALSE(watch->spinning);
        header->endRefreshing();
        ui::driver::settle(1);
        ASSERT_EQ(header->state(), QVRefreshStateIdle);
        table->setContentOffset(ui::Point{0, 0});
    }
}

// Once a refresh ends the spinner fades out over 0.4 s while the arrow stays hidden; only then does
// the arrow come back, unless something during the fade started a new refresh.
TEST_F(NormalHeader, TheSpinnerFadesOutBeforeTheArrowReturns) {
    const struct Case {
        const char* what;
        std::function<void(QVRefreshNormalHeader&)> duringTheFade;
        QVRefreshState after;
        bool spinsOn;
    } cases[] = {
        {"nothing", [](QVRefreshNormalHeader&) {}, QVRefreshStateIdle, false},
        {"ended again", [](QVRefreshNormalHeader& h) { h.endRefreshing(); }, QVRefreshStateIdle, false},
        {"begun again", [](QVRefreshNormalHeader& h) { h.beginRefreshing(); }, QVRefreshStateRefreshing,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto arrow = header->arrowView();
        auto spinner = header->loadingView();
        endARefresh();
        EXPECT_DOUBLE_EQ(spinner->alpha(), 0) << "fading";
        EXPECT_EQ(arrow->transform(), ui::AffineTransform::identity());
        c.duringTheFade(*header);
        ui::driver::settle(0);
        EXPECT_TRUE(arrow->isHidden());
        EXPECT_TRUE(spinner->isAnimating());
        ui::driver::settle(0.4);
        EXPECT_EQ(header->state(), c.after);
        EXPECT_DOUBLE_EQ(spinner->alpha(), 1);
        EXPECT_EQ(spinner->isAnimating(), c.spinsOn);
        EXPECT_EQ(arrow->isHidden(), c.spinsOn);
        header->endRefreshing();
        ui::driver::settle(1);
        ASSERT_EQ(header->state(), QVRefreshStateIdle);
        table->setContentOffset(ui::Point{0, 0});
    }
}
