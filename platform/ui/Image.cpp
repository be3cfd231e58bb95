/*
 * Makes images from bitmaps, encoded data, files and bundle names, and draws them into the current
 * graphics context. Each loader ends in imageWithCGImage. imageNamed searches the bundle by scale
 * and keeps hits in a process-wide cache keyed by bundle and name. The variant methods copy an
 * Image, sharing its bitmap, and change one setting. drawInRect draws plainly, or in nine parts
 * when cap insets are set.
 */
#include "platform/ui/Image.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/graphics/Context.h"
#include "platform/imageio/ImageSource.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

// Holds only successful imageNamed results, so a missing name is searched on disk again each time.
std::map<std::string, std::shared_ptr<Image>>& namedCache() {
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}

// Missing paths and directories give nullopt, and the error_code overload keeps the check from
// throwing.
std::optional<ns::Data> readFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return ns::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the end of the stem counts: "icon@2x-dark" is scale 1.
Float scaleFromName(const std::string& stem) {
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
    return 1;
}

// 1 and any value outside 2 to 8 give Up.
ImageOrientation orientationFromExif(int exif) {
    switch (exif) {
        case 2:
            return ImageOrientation::UpMirrored;
        case 3:
            return ImageOrientation::Down;
        case 4:
            return ImageOrientation::DownMirrored;
        case 5:
            return ImageOrientation::LeftMirrored;
        case 6:
            return ImageOrientation::Right;
        case 7:
            return ImageOrientation::RightMirrored;
        case 8:
            return ImageOrientation::Left;
        default:
            return ImageOrientation::Up;
    }
}

}  // namespace

// A null bitmap gives null, and a scale of zero or less becomes 1. new is used because the
// constructor is private.
std::shared_ptr<Image> Image::imageWithCGImage(std::shared_ptr<cg::Image> image, Float scale,
                                               ImageOrientation orientation) {
    if (!image) return nullptr;
    std::shared_ptr<Image> out(new Image);
    out->cg_ = std::move(image);
    out->scale_ = scale > 0 ? scale : 1;
    out->orientation_ = orientation;
    return out;
}

std::shared_ptr<Image> Image::imageWithData(const ns::Data& data, Float scale) {
    auto source = img::ImageSource::createWithData(data);
    if (!source || source->count() == 0) return nullptr;
    // Only frame 0 and its orientation are used, so an animated GIF gives a still.
    int exif = source->propertiesAtIndex(0)[img::PropertyOrientation].intValue();
    return imageWithCGImage(source->createImageAtIndex(0), scale, orientationFromExif(exif));
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    auto data = readFile(path);
    if (!data) return nullptr;
    auto image = imageWithData(*data, scaleFromName(fs::path(path).stem().string()));
    if (image) image->source_ = path;
    return image;
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name, const std::shared_ptr<ns::Bundle>& given) {
    if (name.empty()) return nullptr;
    auto bundle = given ? given : ns::Bundle::main();
    if (!bundle) return nullptr;
    // The newline-joined key keeps the same name in different bundles apart.
    const std::string key = bundle->bundlePath() + "\n" + name;
    if (auto it = namedCache().find(key); it != namedCache().end()) return it->second;

    fs::path asked(name);
    // Names come from code, but stay inside the bundle all the same.
    if (asked.is_absolute()) return nullptr;
    for (const auto& part : asked)
        if (part == "..") return nullptr;
    std::string ext = asked.extension().string();
    std::vector<std::string> exts = ext.empty() ? std::vector<std::string>{".png", ".jpg"} : std::vector{ext};
    std::string stem = asked.stem().string();
    // A scale suffix written in the name is dropped, since the loop below adds each candidate
    // suffix itself.
    for (const char* suffix : {"@2x", "@3x"})
        if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, suffix) == 0) stem.resize(stem.size() - 3);
    // The scale is truncated, so 2.6 counts as 2. A 2x screen tries 2, then 3, then 1.
    const int screen = static_cast<int>(Screen::mainScreen().scale());
    std::vector<int> scales = screen >= 3   ? std::vector{3, 2, 1}
                              : screen == 2 ? std::vector{2, 3, 1}
                                            : std::vector{1, 2, 3};
    fs::path dir = fs::path(bundle->resourcePath()) / asked.parent_path();
    for (const std::string& e : exts) {
        for (int s : scales) {
            std::string file = stem + (s == 1 ? "" : "@" + std::to_string(s) + "x") + e;
            auto data = readFile(dir / file);
            if (!data) continue;
            auto image = imageWithData(*data, s);
            if (!image) continue;
            image->source_ = name;
            namedCache()[key] = image;
            return image;
        }
    }
    return nullptr;
}

std::shared_ptr<Image> Image::animatedImageWithImages(std::vector<std::shared_ptr<Image>> images,
                                                      double duration) {
    // Null frames are dropped. The copy of the first remaining frame supplies the bitmap, scale
    // and orientation that size and drawing use.
    std::erase(images, nullptr);
    if (images.empty()) return nullptr;
    std::shared_ptr<Image> out(new Image(*images.front()));
    out->frames_ = std::move(images);
    out->duration_ = duration;
    return out;
}

void Image::clearNamedCache() {
    // Images already handed out stay alive through their own pointers.
    namedCache().clear();
}

// A 200 by 100 pixel bitmap at scale 2 with Right orientation is 50 by 100 points.
Size Image::size() const {
    if (!cg_) return {};
    Size s{cg_->width() / scale_, cg_->height() / scale_};
    switch (orientation_) {
        case ImageOrientation::Left:
        case ImageOrientation::Right:
        case ImageOrientation::LeftMirrored:
        case ImageOrientation::RightMirrored:
            return {s.height, s.width};
        default:
            return s;
    }
}

std::shared_ptr<Image> Image::imageWithRenderingMode(ImageRenderingMode mode) const {
    std::shared_ptr<Image> out(new Image(*this));
    out->rendering_ = mode;
    return out;
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(EdgeInsets insets, ImageResizingMode mode) const {
    std::shared_ptr<Image> out(new Image(*this));
    out->capInsets_ = insets;
    out->resizing_ = mode;
    return out;
}

namespace {

// Draws the bitmap upright into the rectangle.
void drawUpright(cg::Context& ctx, const cg::Image& image, const Rect& rect) {
    // Translating to the rect's bottom-left corner and flipping y maps (0, 0, w, h) onto the rect
    // with its rows reversed, so the bitmap comes out upright. Save and restore keep the transform
    // local.
    ctx.saveGState();
    ctx.translateCTM(rect.minX(), rect.maxY());
    ctx.scaleCTM(1, -1);
    ctx.drawImage(Rect{0, 0, rect.width(), rect.height()}, image);
    ctx.restoreGState();
}

// Three spans along one axis, where a resizable image's caps keep their size and the middle takes the
// rest; caps longer than the whole share it in their proportion.
std::array<Float, 4> spans(Float from, Float length, Float lead, Float trail) {
    // With length 10 and caps 8 and 4, both caps scale by 10/12, to about 6.67 and 3.33. That
    // gives {0, 6.67, 6.67, 10} and an empty middle. The second test avoids dividing by zero.
    if (lead + trail > length && lead + trail > 0) {
        const Float f = length / (lead + trail);
        lead *= f;
        trail *= f;
    }
    return {from, from + lead, from + length - trail, from + length};
}

}  // namespace

void Image::drawInRect(const Rect& rect) const {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx || !cg_) return;
    if (capInsets_ == EdgeInsets{}) {
        drawUpright(*ctx, *cg_, rect);
        return;
    }
    // Nine parts: the corners keep their size in points, the edges and the centre fill what is left,
    // stretched or tiled at the image's own size.
    const Float width = cg_->width(), height = cg_->height();
    // Source spans are in pixels and target spans in points. A 30 pixel bitmap at scale 2 with
    // side insets of 5 gives {0, 10, 20, 30}, and a 100 point rect at x 0 gives {0, 5, 95, 100}.
    const std::array<Float, 4> sourceX = spans(0, width, capInsets_.left * scale_, capInsets_.right * scale_);
    const std::array<Float, 4> sourceY =
        spans(0, height, capInsets_.top * scale_, capInsets_.bottom * scale_);
    const std::array<Float, 4> x = spans(rect.minX(), rect.width(), capInsets_.left, capInsets_.right);
    const std::array<Float, 4> y = spans(rect.minY(), rect.height(), capInsets_.top, capInsets_.bottom);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // Rounding to whole pixels makes neighbouring parts share their edges.
            const int sx = static_cast<int>(std::lround(sourceX[column]));
            const int sy = static_cast<int>(std::lround(sourceY[row]));
            const int sw = static_cast<int>(std::lround(sourceX[column + 1])) - sx;
            const int sh = static_cast<int>(std::lround(sourceY[row + 1])) - sy;
            const Rect target{x[column], y[row], x[column + 1] - x[column], y[row + 1] - y[row]};
            // A side with a zero inset yields an empty part, which is skipped here.
            if (sw <= 0 || sh <= 0 || target.width() <= 0 || target.height() <= 0) continue;
            auto piece = cg_->cropped(sx, sy, sw, sh);
            if (!piece) continue;
            // Corners are drawn once, even in Tile mode.
            if (resizing_ == ImageResizingMode::Stretch || (column != 1 && row != 1)) {
                drawUpright(*ctx, *piece, target);
                continue;
            }
            // Tiled: copies at the piece's size in points along the axes it fills, cut at the end.
            const Float tileW = column == 1 ? sw / scale_ : target.width();
            const Float tileH = row == 1 ? sh / scale_ : target.height();
            ctx->saveGState();
            ctx->clipToRect(target);
            for (Float ty = target.minY(); ty < target.maxY(); ty += tileH)
                for (Float tx = target.minX(); tx < target.maxX(); tx += tileW)
                    drawUpright(*ctx, *piece, Rect{tx, ty, tileW, tileH});
            ctx->restoreGState();
        }
}

}  // namespace ui
