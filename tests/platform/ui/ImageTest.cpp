// Images by name, by data and in sequence, and image views that play them, at the edges of their
// inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/foundation/Environment.h"
#include "platform/graphics/Context.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// A 2×2 opaque image of one colour at scale 1. GraphicsEndImageContext runs after the image is
// taken, so the context stack is left as it was.
std::shared_ptr<Image> square(const Color& color) {
    GraphicsBeginImageContextWithOptions({2, 2}, true, 1);
    RectFill(Rect{0, 0, 2, 2}, color);
    auto image = GraphicsGetImageFromCurrentImageContext();
    GraphicsEndImageContext();
    return image;
}

ns::Data pngOf(const std::shared_ptr<Image>& image) {
    // If encoding fails, this yields empty Data.
    return img::codec::encodePNG(*image->CGImage()).value_or(ns::Data{});
}

TEST(UiImage, NamesStayInsideTheBundle) {
    // Files go under KX_HOME, or the temporary directory when that variable is unset.
    const fs::path home = ns::environmentValue("KX_HOME").value_or(fs::temp_directory_path().string());
    const fs::path bundle = home / "names" / "App.bundle";
    fs::create_directories(bundle);
    const ns::Data png = pngOf(square(Color::redColor()));
    // The same PNG is written once inside the bundle and once in the directory above it. The
    // second copy is the target of the escaping names.
    for (const fs::path& file : {bundle / "inside.png", home / "names" / "outside.png"})
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    ns::Bundle::setMainBundlePath(bundle.string());
    // The name cache is cleared so that earlier lookups cannot answer these ones.
    Image::clearNamedCache();
    EXPECT_TRUE(Image::imageNamed("inside"));
    // A relative name that climbs out of the bundle finds nothing, even though the file exists.
    EXPECT_FALSE(Image::imageNamed("../outside"));
    EXPECT_FALSE(Image::imageNamed((home / "names" / "outside").string())) << "an absolute name";
    // The cache and the main bundle path are restored, so later tests do not see these files.
    Image::clearNamedCache();
    ns::Bundle::setMainBundlePath(std::nullopt);
}

TEST(UiImage, ScalesArePositiveAndSequencesSkipMissingFrames) {
    const ns::Data png = pngOf(square(Color::redColor()));
    // A non-positive scale becomes 1, so 2×2 pixels give a 2×2-point image.
    for (Float scale : {0.0, -2.0}) {
        auto image = Image::imageWithData(png, scale);
        ASSERT_TRUE(image) << scale;
        EXPECT_EQ(image->scale(), 1) << scale;
        EXPECT_EQ(image->size(), (Size{2, 2})) << scale;
    }
    // An empty list, or a list of only null frames, makes no sequence. Null entries are dropped,
    // and the size comes from the remaining frame.
    EXPECT_FALSE(Image::animatedImageWithImages({}, 1));
    EXPECT_FALSE(Image::animatedImageWithImages({nullptr}, 1));
    auto frame = square(Color::blueColor());
    auto sequence = Image::animatedImageWithImages({nullptr, frame}, 1);
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->images().size(), 1u);
    EXPECT_EQ(sequence->size(), frame->size());
}

TEST(UiImageView, PlaysOnlyWithFramesAndStopsAfterItsRepeats) {
    // The manual clock lets frames advance only through Clock::advance.
    ns::Clock::useManualClock();
    auto red = square(Color::redColor()), blue = square(Color::blueColor());
    auto view = std::make_shared<ImageView>(Rect{0, 0, 2, 2});
    // Starting with no frames does nothing. Frame −1 means no frame is showing.
    view->startAnimating();
    EXPECT_FALSE(view->isAnimating()) << "no frames";
    EXPECT_EQ(view->currentAnimationFrame(), -1);

    view->animationImages = {red, blue};  // no duration: a thirtieth of a second a frame
    view->startAnimating();
    EXPECT_EQ(view->currentAnimationFrame(), 0);
    // Just past one thirtieth of a second, the second frame, index 1, is showing.
    ns::Clock::advance(1.0 / 30 + 0.001);
    EXPECT_EQ(view->currentAnimationFrame(), 1);
    view->animationImages.clear();
    EXPECT_EQ(view->currentAnimationFrame(), -1) << "the frames went away";
    view->stopAnimating();

    view->animationImages = {red, blue};
    view->animationDuration = 1;
    view->startAnimating();
    // Five one-second cycles pass, and the run loop drains, but with no repeat count set the view
    // keeps animating.
    ns::Clock::advance(5);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(view->isAnimating()) << "no repeat count: for ever";
    view->stopAnimating();

    // With one repeat, the first run is stopped at 0.5 seconds and restarted. 0.6 seconds later,
    // 1.1 seconds after the first start, the second run is still going. Another 0.5 seconds, 1.1
    // after the restart, ends it.
    view->animationRepeatCount = 1;
    view->startAnimating();
    ns::Clock::advance(0.5);
    view->stopAnimating();
    view->startAnimating();
    ns::Clock::advance(0.6);
    EXPECT_TRUE(view->isAnimating()) << "the first run's end does not stop the second";
    ns::Clock::advance(0.5);
    EXPECT_FALSE(view->isAnimating());

    view->setImage(red);
    view->highlighted = true;
    // While highlighted, the view shows the highlighted image if one is set, and otherwise the
    // plain image.
    EXPECT_EQ(view->displayedImage(), red) << "no highlighted image: the image";
    view->highlightedImage = blue;
    EXPECT_EQ(view->displayedImage(), blue);
}

}  // namespace

// A resizable image keeps its caps at their size in points, at any scale, and stretches (or tiles)
// the rest: a 30-point image with a red left cap of 10 and a blue right cap of 10, drawn 100 wide.
TEST(UiImage, AResizableImageKeepsItsCapsAndFillsTheMiddle) {
    for (const Float scale : {1.0, 3.0}) {
        for (const ImageResizingMode mode : {ImageResizingMode::Stretch, ImageResizingMode::Tile}) {
            SCOPED_TRACE(scale);
            // The art is 30×4 points: red, green and blue thirds of 10 points each. It is not
            // opaque, and at scale 3 it is 90 pixels wide.
            auto art = cg::Context::createImageContext(Size{30, 4}, false, scale);
            art->setFillColor(cg::Color{1, 0, 0, 1});
            art->fillRect(Rect{0, 0, 10, 4});
            art->setFillColor(cg::Color{0, 1, 0, 1});
            art->fillRect(Rect{10, 0, 10, 4});
            art->setFillColor(cg::Color{0, 0, 1, 1});
            art->fillRect(Rect{20, 0, 10, 4});
            auto image = Image::imageWithCGImage(art->makeImage(), scale)
                             ->resizableImageWithCapInsets({0, 10, 0, 10}, mode);
            auto canvas = cg::Context::createImageContext(Size{100, 4}, true, 1);
            GraphicsPushContext(canvas.get());
            image->drawInRect(Rect{0, 0, 100, 4});
            GraphicsPopContext();
            auto picture = canvas->makeImage();
            auto at = [&](int x) { return picture->pixel(x, 2); };
            // Drawn 100 wide, the left cap covers 0 to 10 and the right cap 90 to 100. The middle
            // fills 10 to 90, which columns 15 and 84 sample.
            EXPECT_GT(at(5).r, 200);
            EXPECT_GT(at(15).g, 200) << "the middle starts after the left cap's 10 points";
            EXPECT_GT(at(84).g, 200);
            EXPECT_GT(at(95).b, 200) << "the right cap's 10 points end the picture";
            // Narrower than its caps: they share the width in their proportion.
            canvas->setFillColor(cg::Color{1, 1, 1, 1});
            canvas->fillRect(Rect{0, 0, 100, 4});
            GraphicsPushContext(canvas.get());
            // At 12 points, narrower than the caps' 20, the 10:10 caps each take 6 points. So
            // column 2 is red, column 9 is blue, and column 14 keeps the white just painted.
            image->drawInRect(Rect{0, 0, 12, 4});
            GraphicsPopContext();
            picture = canvas->makeImage();
            EXPECT_GT(at(2).r, 200);
            EXPECT_GT(at(9).b, 200);
            EXPECT_GT(at(14).g + at(14).b, 400) << "nothing beyond the rectangle";
        }
    }
}

}  // namespace ui
