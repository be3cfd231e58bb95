// ui::Image: an immutable picture (a cg image with a scale and an orientation), from the bundle
// by name (choosing @2x/@3x files for the screen), from a file, from data through the codecs, or
// from frames; with template rendering and cap insets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Geometry.h"

namespace ns {
class Bundle;
}

namespace ui {

enum class ImageOrientation {
    Up = 0,
    Down,
    Left,
    Right,
    UpMirrored,
    DownMirrored,
    LeftMirrored,
    RightMirrored
};
enum class ImageRenderingMode { Automatic = 0, AlwaysOriginal, AlwaysTemplate };
enum class ImageResizingMode { Tile = 0, Stretch };

class Image {
public:
    // A bundle image (the main bundle when none is given): "name" or "dir/name", with or without
    // an extension (png, then jpg, when none). The file for the screen's scale is preferred, then
    // the nearest other scale. Kept in a cache until a memory warning.
    static std::shared_ptr<Image> imageNamed(const std::string& name,
                                             const std::shared_ptr<ns::Bundle>& bundle = {});
    // A file's image, its scale read from an "@2x"/"@3x" suffix; none when missing or undecodable.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
    // Data through the image codecs (PNG, JPEG, GIF: the first frame); the EXIF orientation is kept.
    static std::shared_ptr<Image> imageWithData(const ns::Data& data, Float scale = 1);
    static std::shared_ptr<Image> imageWithCGImage(std::shared_ptr<cg::Image> image, Float scale = 1,
                                                   ImageOrientation orientation = ImageOrientation::Up);
    static std::shared_ptr<Image> animatedImageWithImages(std::vector<std::shared_ptr<Image>> images,
                                                          double duration);
    // Drops the named-image cache (what a memory warning does).
    static void clearNamedCache();

    // The size in points (pixels divided by scale; width and height swap for left/right).
    Size size() const;
    Float scale() const { return scale_; }
    ImageOrientation imageOrientation() const { return orientation_; }
    std::shared_ptr<cg::Image> CGImage() const { return cg_; }
    ImageRenderingMode renderingMode() const { return rendering_; }
    std::shared_ptr<Image> imageWithRenderingMode(ImageRenderingMode mode) const;
    EdgeInsets capInsets() const { return capInsets_; }
    ImageResizingMode resizingMode() const { return resizing_; }
    std::shared_ptr<Image> resizableImageWithCapInsets(
        EdgeInsets insets, ImageResizingMode mode = ImageResizingMode::Tile) const;
    const std::vector<std::shared_ptr<Image>>& images() const { return frames_; }
    double duration() const { return duration_; }
    // The bundle name or file it was loaded from ("" otherwise), for messages and tests.
    const std::string& source() const { return source_; }

    // Draws into the current context (ui::GraphicsGetCurrentContext), upright.
    void drawInRect(const Rect& rect) const;
    void drawAtPoint(Point point) const { drawInRect(Rect{point, size()}); }

private:
    Image() = default;
    std::shared_ptr<cg::Image> cg_;
    Float scale_ = 1;
    ImageOrientation orientation_ = ImageOrientation::Up;
    ImageRenderingMode rendering_ = ImageRenderingMode::Automatic;
    EdgeInsets capInsets_;
    ImageResizingMode resizing_ = ImageResizingMode::Tile;
    std::vector<std::shared_ptr<Image>> frames_;
    double duration_ = 0;
    std::string source_;
};

}  // namespace ui
