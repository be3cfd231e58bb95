/*
 * Tests for saving an image to the photo album: the handler comes back on the main thread with the
 * image it was given and an optional error, and a successful save leaves one ".PNG" file in the
 * album directory. redSquare draws a 4×4 opaque red image at scale 1. save starts the write and
 * turns the run loop until the handler has answered or kWait runs out. Failures are caused by a
 * null image and by a plain file standing where the album directory should be.
 */
#include "platform/ui/PhotoAlbum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/Queue.h"
#include "platform/imageio/AssetsLibrary.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "testkit/MainLoop.h"

namespace ui {
namespace {

std::shared_ptr<Image> redSquare() {
    // Every begin needs its matching end, and the image has to be taken from the context before
    // the context is ended.
    GraphicsBeginImageContextWithOptions({4, 4}, true, 1);
    RectFill({{0, 0}, {4, 4}}, Color::redColor());
    auto image = GraphicsGetImageFromCurrentImageContext();
    GraphicsEndImageContext();
    return image;
}

struct Saved {
    bool answered = false;
    bool onMain = false;
    std::optional<ns::Error> error;
};

Saved save(const std::shared_ptr<Image>& image) {
    Saved saved;
    // The handler writes into the local saved, so the run loop is turned below until it has
    // answered, before saved is returned.
    ImageWriteToSavedPhotosAlbum(
        image, [&](const std::shared_ptr<Image>& handed, const std::optional<ns::Error>& error) {
            saved.answered = true;
            saved.onMain = dispatch::Queue::current()->isMain();
            saved.error = error;
            EXPECT_EQ(handed, image);
        });
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return saved.answered; }, testkit::kWait));
    return saved;
}

std::size_t pictures() {
    const std::string dir = img::AssetsLibrary::albumDirectory();
    if (!std::filesystem::is_directory(dir)) return 0;
    std::size_t n = 0;
    // The extension match is exact and case-sensitive, and each match adds the bool as 0 or 1.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        n += entry.path().extension() == ".PNG";
    return n;
}

TEST(PhotoAlbum, SavesAPictureAsPngAndAnswersOnTheMainThread) {
    Saved saved = save(redSquare());
    EXPECT_TRUE(saved.onMain);
    EXPECT_FALSE(saved.error);
    EXPECT_EQ(pictures(), 1u);
}

TEST(PhotoAlbum, AnswersTheReasonWhenNothingIsSaved) {
    // A null image fails with the encoding error.
    Saved none = save(nullptr);
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code, img::AssetsLibraryWriteDataEncodingError);

    // An album the device cannot write to.
    const std::string dir = img::AssetsLibrary::albumDirectory();
    // A regular file takes the album directory's place, and its parent is recreated so that only
    // the album path itself is wrong.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
    std::ofstream(dir) << "not a folder";
    Saved refused = save(redSquare());
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, img::AssetsLibraryWriteFailedError);
    EXPECT_TRUE(refused.onMain);
    // The file is removed so that the album path is clear again.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ui
