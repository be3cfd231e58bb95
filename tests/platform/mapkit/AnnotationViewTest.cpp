#include "platform/mapkit/AnnotationView.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/Image.h"

namespace mk {
namespace {

// The view takes its image's size and keeps its place; taking the image away keeps the frame.
TEST(AnnotationView, TakesTheImagesSizeAndKeepsItsFrameWithoutOne) {
    auto view = std::make_shared<AnnotationView>(ui::Rect{10, 20, 5, 5});
    auto pixels = cg::Image::fromRGBA(6, 4, std::vector<cg::RGBA8>(24, cg::RGBA8{255, 0, 0, 255}));
    view->setImage(ui::Image::imageWithCGImage(pixels, 2));
    EXPECT_EQ(view->frame(), (ui::Rect{10, 20, 3, 2}));
    view->setImage(nullptr);
    EXPECT_FALSE(view->image());
    EXPECT_EQ(view->frame(), (ui::Rect{10, 20, 3, 2}));
}

}  // namespace
}  // namespace mk
