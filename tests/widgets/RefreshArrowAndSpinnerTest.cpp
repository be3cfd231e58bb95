/*
 * Tests refresh_parts::place, which centres an arrow view and a spinner on one point. With a
 * picture the arrow takes that picture's size; without one it keeps its frame's size. A null arrow
 * leaves only the spinner to move, and a view carrying its own width constraint keeps the frame it
 * had. The fixture builds both views in a 320 by 54 host that all the tests share.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "widgets/refresh/NSBundle_QVRefresh.h"
#include "widgets/refresh/RefreshArrowAndSpinner.h"

// Placing the arrow and spinner the normal header and footers share, as a subclass with views of
// its own would see it.
namespace {

class ArrowAndSpinner : public ::testing::Test {
protected:
    // A size constraint of the view's own: a caller that places it by constraints.
    static void pinWidth(const std::shared_ptr<ui::View>& view) {
        // Adds a width-equals-20 constraint on the view itself, with no second item. This marks
        // the view as one laid out by constraints, which place leaves unmoved.
        view->addConstraint(ui::LayoutConstraint::constraintWithItem(
            view, ui::LayoutAttribute::Width, ui::LayoutRelation::Equal, nullptr,
            ui::LayoutAttribute::NotAnAttribute, 1, 20));
    }

    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 54});
    std::shared_ptr<ui::ImageView> arrow = refresh_parts::makeArrowView(*host);
    std::shared_ptr<ui::ActivityIndicatorView> loading = refresh_parts::makeLoadingView(*host, 2);
    // Both views are centred here: the host is 54 high, so 54 / 2 = 27 is its middle height.
    const ui::Point point{120, 27};
};

}  // namespace

TEST_F(ArrowAndSpinner, TheArrowTakesItsPictureSizeAroundThePoint) {
    // The 1200 pixels are 30 × 40, one per point, as the size check below expects.
    auto tall = ui::Image::imageWithCGImage(cg::Image::fromRGBA(30, 40, std::vector<cg::RGBA8>(1200)));
    ASSERT_EQ(tall->size(), (ui::Size{30, 40}));
    const ui::Size bundled = NSBundle_QVRefresh::QV_arrowImage()->size();
    ASSERT_GT(bundled.width, 0);
    struct Case {
        const char* name;
        std::shared_ptr<ui::Image> picture;
        ui::Size expected;
    };
    const Case cases[] = {
        {"its own arrow", NSBundle_QVRefresh::QV_arrowImage(), bundled},
        {"a picture set later", tall, {30, 40}},
        {"no picture: the size it has", nullptr, {7, 9}},
    };
    for (const auto& c : cases) {
        arrow->setImage(c.picture);
        // The frame is reset to 7 by 9 before each place. This way the picture-less case can show
        // the arrow keeps this size, and no case inherits the previous one's frame.
        arrow->setFrame({1, 2, 7, 9});
        refresh_parts::place(arrow.get(), loading.get(), point);
        EXPECT_EQ(arrow->frame().size, c.expected) << c.name;
        EXPECT_EQ(arrow->center(), point) << c.name;
        EXPECT_EQ(loading->center(), point) << c.name;
    }
}

TEST_F(ArrowAndSpinner, WithoutAnArrowOnlyTheSpinnerMoves) {
    const ui::Rect arrowFrame = arrow->frame();
    // The arrow is not passed, so the fixture's arrow must keep its earlier frame.
    refresh_parts::place(nullptr, loading.get(), point);
    EXPECT_EQ(loading->center(), point);
    EXPECT_EQ(arrow->frame(), arrowFrame);
}

TEST_F(ArrowAndSpinner, ViewsPlacedByTheirOwnConstraintsAreLeftWhereTheyAre) {
    struct Case {
        bool arrowPinned, loadingPinned;
    };
    // Only one view is pinned per case, each in a fresh host. The unpinned view shows that place
    // still centres it beside a pinned neighbour.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        auto freshHost = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 54});
        auto a = refresh_parts::makeArrowView(*freshHost);
        auto l = refresh_parts::makeLoadingView(*freshHost, 2);
        if (c.arrowPinned) pinWidth(a);
        if (c.loadingPinned) pinWidth(l);
        a->setFrame({1, 2, 7, 9});
        l->setFrame({3, 4, 20, 20});
        refresh_parts::place(a.get(), l.get(), point);
        if (c.arrowPinned) {
            EXPECT_EQ(a->frame(), (ui::Rect{1, 2, 7, 9})) << "a pinned arrow keeps its frame";
        } else {
            EXPECT_EQ(a->center(), point);
        }
        if (c.loadingPinned) {
            EXPECT_EQ(l->frame(), (ui::Rect{3, 4, 20, 20})) << "a pinned spinner keeps its frame";
        } else {
            EXPECT_EQ(l->center(), point);
        }
    }
}
