#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Graphics.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshAutoGifFooter.h"
#include "widgets/refresh/QVRefreshGifHeader.h"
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
