#include "platform/ui/Image.h"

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

std::map<std::string, std::shared_ptr<Image>>& namedCache() {
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}

std::optional<ns::Data> readFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return ns::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Float scaleFromName(const std::string& stem) {
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
    return 1;
}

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
    for (const char* suffix : {"@2x", "@3x"})
        if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, suffix) == 0) stem.resize(stem.size() - 3);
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
    std::erase(images, nullptr);
    if (images.empty()) return nullptr;
    std::shared_ptr<Image> out(new Image(*images.front()));
    out->frames_ = std::move(images);
    out->duration_ = duration;
    return out;
}

void Image::clearNamedCache() {
    namedCache().clear();
}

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

void Image::drawInRect(const Rect& rect) const {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx || !cg_) return;
    ctx->saveGState();
    ctx->translateCTM(rect.minX(), rect.maxY());
    ctx->scaleCTM(1, -1);
    ctx->drawImage(Rect{0, 0, rect.width(), rect.height()}, *cg_);
    ctx->restoreGState();
}

}  // namespace ui
