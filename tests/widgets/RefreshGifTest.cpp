/*
 * Checks the gif header and the automatic gif footer on the fixture's 320-wide table. Frames are
 * stored per state; the first idle or refreshing frame's height can raise the header above its 54
 * points. The idle frames are picked by how far the header is pulled, while other states show
 * their frames still or animated. The picture is laid out left of the shown text lines, or across
 * the whole width when none show. frameOfHeight builds blank images whose only meaningful property
 * is their height.
 */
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

// Each call draws a blank image 30 wide and the given height, paired begin and end so no context
// stays open.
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
    // 54 is the header's default height, and 40-high frames are lower than that.
    EXPECT_EQ(header->frame().height(), 54) << "frames lower than the header leave it";
    // A duration of 0.5 is passed to the picture when refreshing starts.
    header->setImages(refresh_parts::Frames{frameOfHeight(60), frameOfHeight(60)}, 0.5,
                      QVRefreshStateRefreshing);
    EXPECT_EQ(header->frame().height(), 60) << "a taller first frame makes the header taller";
    // Giving no frames clears what the pulling state had.
    header->setImages(std::nullopt, QVRefreshStatePulling);
    EXPECT_FALSE(header->frames().framesFor(QVRefreshStatePulling));
    UIScrollView_QVRefresh::setQV_header(table, header);

    // With 4 idle frames the index is the percent times 4 rounded down and kept within 0 to 3:
    // 0.24 gives 0.96, so 0; 0.25 gives 1; 0.99 gives 3.96, so 3; -0.5 and 1.5 end at 0 and 3.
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
    // Half a second lets the ending finish before the animation is checked.
    ui::driver::settle(0.5);
    EXPECT_FALSE(header->gifView()->isAnimating());
}

TEST_F(GifWidgets, AnAutomaticFooterShowsItsFramesOnlyWhileLoading) {
    auto footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoGifFooter>([] {});
    footer->setImages(refresh_parts::Frames{frameOfHeight(20)}, QVRefreshStateRefreshing);
    UIScrollView_QVRefresh::setQV_footer(table, footer);
    footer->beginRefreshing();
    EXPECT_FALSE(footer->gifView()->isHidden());
    // A single frame cannot animate, so it shows still but visible.
    EXPECT_FALSE(footer->gifView()->isAnimating()) << "one frame shows still";
    footer->endRefreshingWithNoMoreData();
    EXPECT_TRUE(footer->gifView()->isHidden());
}

TEST_F(GifWidgets, FramesWithoutAFirstPictureLeaveTheHeight) {
    // An empty list, a lone null, and a null before an 80-high frame: none has a first picture, so
    // the height stays 54. Only the empty list is stored as no frames.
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
    // Indexed so each failure message names its case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
        header->setImages(c.idle, QVRefreshStateIdle);
        header->setImages(c.refreshing, QVRefreshStateRefreshing);
        UIScrollView_QVRefresh::setQV_header(table, header);
        // With two idle frames, 0.5 picks the second (0.5 × 2 = 1); with no idle frames nothing is
        // shown.
        header->setPullingPercent(0.5);
        EXPECT_EQ(header->gifView()->image(), c.whilePulled) << i;
        header->beginRefreshing();
        ASSERT_EQ(header->state(), QVRefreshStateRefreshing) << i;
        // One refreshing frame shows still; with none, the picture keeps what the pull left.
        EXPECT_EQ(header->gifView()->image(), c.whileRefreshing) << i;
        EXPECT_FALSE(header->gifView()->isAnimating()) << i;
        header->endRefreshing();
        // Settling lets the end finish before the next case places a new header.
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
    // The wider of the two lines decides where the picture must end.
    const double text = std::max(UILabel_QVRefresh::QV_textWith(*header->stateLabel()),
                                 UILabel_QVRefresh::QV_textWith(*header->lastUpdatedTimeLabel()));
    // The centred text starts at 160 - text / 2; the picture ends 20 points before it.
    EXPECT_EQ(gif->frame(), (ui::Rect{0, 0, 160 - text / 2 - 20, 54}));
    EXPECT_EQ(gif->contentMode, ui::ContentMode::Right);

    header->stateLabel()->setHidden(true);
    header->lastUpdatedTimeLabel()->setHidden(true);
    layOut();
    // With both lines hidden the picture spans the 320 by 54 header and draws centred.
    EXPECT_EQ(gif->frame(), (ui::Rect{0, 0, 320, 54}));
    EXPECT_EQ(gif->contentMode, ui::ContentMode::Center);

    // A picture placed by constraints is left where they put it.
    gif->addConstraint(ui::LayoutConstraint::constraintWithItem(gif, ui::LayoutAttribute::Width,
                                                                ui::LayoutRelation::Equal, nullptr,
                                                                ui::LayoutAttribute::NotAnAttribute, 1, 30));
    // A width constraint was added just above, so this frame must survive the next layout.
    gif->setFrame(ui::Rect{5, 5, 30, 30});
    header->stateLabel()->setHidden(false);
    layOut();
    EXPECT_EQ(gif->frame(), (ui::Rect{5, 5, 30, 30}));
    // Layout leaves a constraint-placed picture's content mode as the last layout set it.
    EXPECT_EQ(gif->contentMode, ui::ContentMode::Center);
}

// Only an idle header shows the frame for how far it is pulled: pulled past the threshold it shows the
// pulling frames, and refreshing it keeps animating, however the pull goes on.
TEST_F(GifWidgets, OnlyAnIdleHeaderFollowsThePull) {
    auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
    const refresh_parts::Frames idle{frameOfHeight(40), frameOfHeight(40)}, pulling{frameOfHeight(40)},
        refreshing{frameOfHeight(40), frameOfHeight(40)};
    header->setImages(idle, QVRefreshStateIdle);
    header->setImages(pulling, QVRefreshStatePulling);
    header->setImages(refreshing, QVRefreshStateRefreshing);
    UIScrollView_QVRefresh::setQV_header(table, header);
    auto gif = header->gifView();

    // 0.6 with two idle frames gives 1.2, so the second frame.
    header->setPullingPercent(0.6);
    EXPECT_EQ(gif->image(), idle[1]);
    header->setState(QVRefreshStatePulling);
    EXPECT_EQ(gif->image(), pulling[0]);
    header->setPullingPercent(0.2);
    // Once pulling, a smaller percent no longer brings back the idle frames.
    EXPECT_EQ(gif->image(), pulling[0]) << "pulled on past the threshold";
    header->beginRefreshing();
    ASSERT_EQ(header->state(), QVRefreshStateRefreshing);
    // A pull while refreshing must not interrupt the refreshing animation.
    header->setPullingPercent(0.2);
    EXPECT_TRUE(gif->isAnimating());
    EXPECT_EQ(gif->animationImages, refreshing);
    header->endRefreshing();
    ui::driver::settle(1);
}

// The picture ends left of the widest shown line: a hidden time line neither counts as text nor
// narrows the picture, and either line shown alone is text beside it.
TEST_F(GifWidgets, ThePictureMakesRoomForTheShownLinesOnly) {
    auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
    UIScrollView_QVRefresh::setQV_header(table, header);
    auto title = header->stateLabel(), time = header->lastUpdatedTimeLabel();
    title->setText("Pull");
    time->setText("Last updated: 06-14 23:59");
    const double titleWidth = UILabel_QVRefresh::QV_textWith(*title);
    const double timeWidth = UILabel_QVRefresh::QV_textWith(*time);
    ASSERT_GT(timeWidth, titleWidth);
    // At 280 the picture would be 160 - 140 - 20 = 0 wide, so the cases need a narrower time line.
    ASSERT_LT(timeWidth, 280) << "the picture keeps some width";
    const struct Case {
        bool titleHidden, timeHidden;
        double width;
    } cases[] = {
        {false, true, 160 - titleWidth / 2 - 20},
        {true, false, 160 - timeWidth / 2 - 20},
        {false, false, 160 - timeWidth / 2 - 20},
    };
    // Each case sets both lines' visibility, so nothing carries over from the case before.
    for (const auto& c : cases) {
        title->setHidden(c.titleHidden);
        time->setHidden(c.timeHidden);
        header->setNeedsLayout();
        header->layoutIfNeeded();
        EXPECT_EQ(header->gifView()->frame(), (ui::Rect{0, 0, c.width, 54})) << c.titleHidden << c.timeHidden;
        EXPECT_EQ(header->gifView()->contentMode, ui::ContentMode::Right) << c.titleHidden << c.timeHidden;
    }
}

// The refreshing animation stops as soon as the refresh ends, whether or not idle frames follow.
TEST_F(GifWidgets, TheAnimationStopsAsTheRefreshEnds) {
    // The refresh ends once with no idle frames and once with a single idle frame.
    const std::optional<refresh_parts::Frames> idles[] = {std::nullopt,
                                                          refresh_parts::Frames{frameOfHeight(40)}};
    for (const auto& idle : idles) {
        auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
        header->setImages(idle, QVRefreshStateIdle);
        header->setImages(refresh_parts::Frames{frameOfHeight(40), frameOfHeight(40)},
                          QVRefreshStateRefreshing);
        UIScrollView_QVRefresh::setQV_header(table, header);
        header->beginRefreshing();
        ASSERT_TRUE(header->gifView()->isAnimating());
        header->endRefreshing();
        // settle(0) is enough for the ending to reach idle.
        ui::driver::settle(0);
        ASSERT_EQ(header->state(), QVRefreshStateIdle);
        EXPECT_FALSE(header->gifView()->isAnimating()) << idle.has_value();
        // A further second shows that nothing starts the animation again.
        ui::driver::settle(1);
        EXPECT_FALSE(header->gifView()->isAnimating()) << idle.has_value();
    }
}
