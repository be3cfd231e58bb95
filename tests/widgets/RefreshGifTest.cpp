#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/ui/Graphics.h"
#include "platform/ui/LayoutConstraint.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshAutoGifFooter.h"
#include "widgets/refresh/QVRefreshGifHeader.h"
#include "widgets/refresh/UILabel_QVRefresh.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

namespace {

std::shared_ptr<ui::Image> frameOfHeight(double height) {
    ui::GraphicsBeginImageContext(ui::Size{30, height});
    auto image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    return image;
}

class GifWidgets : public refreshtest::TableFixture {};

}  // namespace

TEST_F(GifWidgets, AHeaderShowsThePullFrameThenAnimatesWhileRefreshing) {
    auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
    const refresh_parts::Frames idle{frameOfHeight(40), frameOfHeight(40), frameOfHeight(40),
                                     frameOfHeight(40)};
    header->setImages(idle, QVRefreshStateIdle);
    EXPECT_EQ(header->frame().height(), 54) << "frames lower than the header leave it";
    header->setImages(refresh_parts::Frames{frameOfHeight(60), frameOfHeight(60)}, 0.5,
                      QVRefreshStateRefreshing);
    EXPECT_EQ(header->frame().height(), 60) << "a taller first frame makes the header taller";
    header->setImages(std::nullopt, QVRefreshStatePulling);
    EXPECT_FALSE(header->frames().framesFor(QVRefreshStatePulling));
    UIScrollView_QVRefresh::setQV_header(table, header);

    const std::pair<double, std::size_t> pulls[] = {{-0.5, 0}, {0, 0},    {0.24, 0},
                                                    {0.25, 1}, {0.99, 3}, {1.5, 3}};
    for (const auto& [percent, index] : pulls) {
        header->setPullingPercent(percent);
        EXPECT_EQ(header->gifView()->image(), idle[index]) << percent;
    }
    header->beginRefreshing();
    EXPECT_TRUE(header->gifView()->isAnimating());
    EXPECT_EQ(header->gifView()->animationDuration, 0.5);
    header->endRefreshing();
    ui::driver::settle(0.5);
    EXPECT_FALSE(header->gifView()->isAnimating());
}

TEST_F(GifWidgets, AnAutomaticFooterShowsItsFramesOnlyWhileLoading) {
    auto footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoGifFooter>([] {});
    footer->setImages(refresh_parts::Frames{frameOfHeight(20)}, QVRefreshStateRefreshing);
    UIScrollView_QVRefresh::setQV_footer(table, footer);
    footer->beginRefreshing();
    EXPECT_FALSE(footer->gifView()->isHidden());
    EXPECT_FALSE(footer->gifView()->isAnimating()) << "one frame shows still";
    footer->endRefreshingWithNoMoreData();
    EXPECT_TRUE(footer->gifView()->isHidden());
}

TEST_F(GifWidgets, FramesWithoutAFirstPictureLeaveTheHeight) {
    const refresh_parts::Frames cases[] = {{}, {nullptr}, {nullptr, frameOfHeight(80)}};
    for (const auto& idle : cases) {
        auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
        header->setImages(idle, QVRefreshStateIdle);
        EXPECT_EQ(header->frame().height(), 54) << idle.size();
        EXPECT_EQ(header->frames().framesFor(QVRefreshStateIdle) != nullptr, !idle.empty())
            << "an empty list counts as none";
    }
}

// A state without frames (none given, or an empty list) leaves the picture as the state before
// showed it.
TEST_F(GifWidgets, AStateWithoutFramesLeavesThePictureAsItWas) {
    const auto still = frameOfHeight(40), pulled = frameOfHeight(40);
    const struct Case {
        std::optional<refresh_parts::Frames> idle, refreshing;
        std::shared_ptr<ui::Image> whilePulled, whileRefreshing;
    } cases[] = {
        {std::nullopt, refresh_parts::Frames{still}, nullptr, still},
        {refresh_parts::Frames{still, pulled}, std::nullopt, pulled, pulled},
        {refresh_parts::Frames{}, refresh_parts::Frames{}, nullptr, nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
        header->setImages(c.idle, QVRefreshStateIdle);
        header->setImages(c.refreshing, QVRefreshStateRefreshing);
        UIScrollView_QVRefresh::setQV_header(table, header);
        header->setPullingPercent(0.5);
        EXPECT_EQ(header->gifView()->image(), c.whilePulled) << i;
        header->beginRefreshing();
        ASSERT_EQ(header->state(), QVRefreshStateRefreshing) << i;
        EXPECT_EQ(header->gifView()->image(), c.whileRefreshing) << i;
        EXPECT_FALSE(header->gifView()->isAnimating()) << i;
        header->endRefreshing();
        ui::driver::settle(1);
    }
}

TEST_F(GifWidgets, ThePictureEndsLeftOfTheTextOrIsCentredWithoutIt) {
    auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
    UIScrollView_QVRefresh::setQV_header(table, header);
    auto layOut = [&] {
        header->setNeedsLayout();
        header->layoutIfNeeded();
    };
    layOut();
    auto gif = header->gifView();
    const double text = std::max(UILabel_QVRefresh::QV_textWith(*header->stateLabel()),
                                 UILabel_QVRefresh::QV_textWith(*header->lastUpdatedTimeLabel()));
    // The centred text starts at 160 - text / 2; the picture ends 20 points before it.
    EXPECT_EQ(gif->frame(), (ui::Rect{0, 0, 160 - text / 2 - 20, 54}));
    EXPECT_EQ(gif->contentMode, ui::ContentMode::Right);

    header->stateLabel()->setHidden(true);
    header->lastUpdatedTimeLabel()->setHidden(true);
    layOut();
    EXPECT_EQ(gif->frame(), (ui::Rect{0, 0, 320, 54}));
    EXPECT_EQ(gif->contentMode, ui::ContentMode::Center);

    // A picture placed by constraints is left where they put it.
    gif->addConstraint(ui::LayoutConstraint::constraintWithItem(gif, ui::LayoutAttribute::Width,
                                                                ui::LayoutRelation::Equal, nullptr,
                                                                ui::LayoutAttribute::NotAnAttribute, 1, 30));
    gif->setFrame(ui::Rect{5, 5, 30, 30});
    header->stateLabel()->setHidden(false);
    layOut();
    EXPECT_EQ(gif->frame(), (ui::Rect{5, 5, 30, 30}));
    EXPECT_EQ(gif->contentMode, ui::ContentMode::Center);
}
