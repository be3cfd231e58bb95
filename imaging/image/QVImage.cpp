/*
 * Loads images from the bundle, files or data and wraps the first decoded frame as the still
 * image. When the decoder reports two or more frames, the image also keeps the decoder, so the
 * animated-image calls decode frames on demand or serve a preloaded list. Helpers split paths into
 * base and extension and read a scale from an "@Nx" suffix, and imageNamed tries the screen's
 * preferred scales in turn. The data representation feeds album saving and keyed archiving, whose
 * registered factory rebuilds the image through imageWithData.
 */
#include "imaging/image/QVImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "platform/dispatch/Queue.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/ui/Screen.h"

namespace {

std::string withoutExtension(const std::string& path) {
    // Only a dot after the last slash, and not first in its component, starts an extension. So
    // "dir/a.png" gives "dir/a", while "dir/.hidden" and "a.b/c" stay whole.
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path;
    return path.substr(0, dot);
}

std::string extensionOf(const std::string& path) {
    // The extension is the text after the dot that withoutExtension cut at, or empty when nothing
    // was cut.
    const std::string base = withoutExtension(path);
    return base.size() < path.size() ? path.substr(base.size() + 1) : "";
}

const std::vector<double>& preferredScales() {
    // Computed once, with the screen's own scale first. For example, a scale-2 screen tries 2,
    // then 3, then 1.
    static const std::vector<double> scales = [] {
        const double s = ui::Screen::mainScreen().scale();
        if (s <= 1) return std::vector<double>{1, 2, 3};
        if (s <= 2) return std::vector<double>{2, 3, 1};
        return std::vector<double>{3, 2, 1};
    }();
    return scales;
}

std::string scaleText(double s) {
    // to_string prints six decimals, so trailing zeros and a bare point are stripped: 2 gives "2"
    // and 1.5 gives "1.5".
    std::string text = std::to_string(s);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

double QVImageScaleFromPath(const std::string& path) {
    if (path.empty() || path.back() == '/') return 1;
    const std::string base = withoutExtension(path);
    // "@[0-9]+\.?[0-9]*x" at the end, starting at character 3 or later.
    if (base.size() < 3 || base.back() != 'x') return 1;
    const std::size_t at = base.rfind('@');
    if (at == std::string::npos || at < 3) return 1;
    const std::string number = base.substr(at + 1, base.size() - at - 2);
    std::size_t i = 0;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
    if (i == 0) return 1;
    if (i < number.size() && number[i] == '.') ++i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
    if (i != number.size()) return 1;
    return std::stod(number);
}

std::shared_ptr<QVImage> QVImage::imageNamed(const std::string& name) {
    if (name.empty() || name.back() == '/') return nullptr;
    const std::string base = withoutExtension(name), ext = extensionOf(name);
    const std::vector<std::string> exts =
        ext.empty() ? std::vector<std::string>{"", "png", "jpeg", "jpg", "gif", "webp", "apng"}
                    : std::vector{ext};
    auto bundle = ns::Bundle::main();
    for (double scale : preferredScales()) {
        // Scale 1, or a base that is empty or ends in a slash, uses the plain name. For example,
        // "btn" on a scale-3 screen looks for "btn@3x", then "btn@2x", then "btn".
        const bool plain = std::fabs(scale - 1) <= std::numeric_limits<float>::epsilon() || base.empty() ||
                           base.back() == '/';
        const std::string resource = plain ? base : base + "@" + scaleText(scale) + "x";
        for (const std::string& e : exts) {
            auto path = bundle->pathForResource(resource, e);
            // The first path that exists ends the search. An unreadable or empty file then gives
            // nullptr instead of trying further candidates.
            if (!path) continue;
            auto data = ns::dataWithContentsOfFile(*path);
            if (!data || data->empty()) return nullptr;
            // The scale passed is the one being tried, not one read from the found file's name.
            return imageWithData(*data, scale);
        }
    }
    return nullptr;
}

std::shared_ptr<QVImage> QVImage::imageWithContentsOfFile(const std::string& path) {
    auto data = ns::dataWithContentsOfFile(path);
    return data ? imageWithData(*data, QVImageScaleFromPath(path)) : nullptr;
}

std::shared_ptr<QVImage> QVImage::imageWithData(const ns::Data& data, double scale) {
    if (data.empty()) return nullptr;
    if (scale <= 0) scale = ui::Screen::mainScreen().scale();
    auto decoder = QVImageDecoder::decoderWithData(data, scale);
    if (!decoder) return nullptr;
    // The first frame is decoded at once to serve as the still image, and failing to get it fails
    // the whole call.
    auto frame = decoder->frameAtIndex(0, true);
    if (!frame || !frame->image) return nullptr;
    std::shared_ptr<QVImage> image(new QVImage);
    image->image_ = ui::Image::imageWithCGImage(frame->image->CGImage(), decoder->scale(),
                                                frame->image->imageOrientation());
    image->type_ = decoder->type();
    // Only images with two or more frames keep their decoder, so a still image reports zero frames
    // and has no animated data.
    if (decoder->frameCount() >= 2) {
        image->decoder_ = decoder;
        const auto& bitmap = *frame->image->CGImage();
        std::size_t bytes = static_cast<std::size_t>(bitmap.bytesPerRow()) * bitmap.height();
        // Frames may differ in size (an icon file's icons, each within the pixel budget): the frame
        // buffer is sized for the largest, so that later frames cannot outgrow it.
        for (std::size_t i = 1; i < decoder->frameCount(); ++i) {
            const auto properties = decoder->framePropertiesAtIndex(i);
            if (!properties) break;  // frames drawn on one canvas, all of its size
            const long long w = (*properties)[img::PropertyPixelWidth].longLongValue(),
                            h = (*properties)[img::PropertyPixelHeight].longLongValue();
            // For example, a first frame of 16 rows of 64 bytes gives 1024, a later 32×32 frame
            // raises it to 4096, and the memory size is that times the frame count.
            if (w > 0 && h > 0)
                bytes = std::max(bytes, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        }
        image->bytesPerFrame_ = bytes;
        image->memorySize_ = bytes * decoder->frameCount();
    }
    UIImage_QVImageCoder::setQV_isDecodedForDisplay(image->image_, true);
    return image;
}

std::size_t QVImage::animatedImageFrameCount() {
    return decoder_ ? decoder_->frameCount() : 0;
}
std::size_t QVImage::animatedImageLoopCount() {
    return decoder_ ? decoder_->loopCount() : 0;
}

std::shared_ptr<ui::Image> QVImage::animatedImageFrameAtIndex(std::size_t index) {
    // Preloaded frames, when present, are served under their lock. Otherwise each call decodes the
    // frame anew.
    if (index >= animatedImageFrameCount()) return nullptr;
    {
        ns::Locker guard(preloadedLock_);
        if (preloaded_) return index < preloaded_->size() ? (*preloaded_)[index] : nullptr;
    }
    auto frame = decoder_->frameAtIndex(index, true);
    return frame ? frame->image : nullptr;
}

double QVImage::animatedImageDurationAtIndex(std::size_t index) {
    const double duration = decoder_ ? decoder_->frameDurationAtIndex(index) : 0;
    // Durations under 0.011 s play as 0.1 s, including the 0 returned without a decoder. For
    // example, 0 becomes 0.1 while 0.05 stays.
    return duration < static_cast<double>(0.011f) ? static_cast<double>(0.1f) : duration;
}

void QVImage::setPreloadAllAnimatedImageFrames(bool preload) {
    if (preload == preloadAll_) return;
    preloadAll_ = preload;
    // Every frame is decoded on the calling thread before the list is published. The loop runs
    // outside preloadedLock_, which animatedImageFrameAtIndex itself takes.
    if (preload && animatedImageFrameCount() > 0) {
        std::vector<std::shared_ptr<ui::Image>> frames;
        for (std::size_t i = 0; i < animatedImageFrameCount(); ++i)
            frames.push_back(animatedImageFrameAtIndex(i));
        ns::Locker guard(preloadedLock_);
        preloaded_ = std::move(frames);
    } else {
        ns::Locker guard(preloadedLock_);
        preloaded_.reset();
    }
}

std::optional<ns::Data> QVImage::animatedImageData() const {
    if (!decoder_) return std::nullopt;
    return decoder_->data();
}

std::optional<ns::Data> QVImage::dataRepresentation(bool forSystem) const {
    if (decoder_ && (!forSystem || type_ == QVImageFormatGIF || type_ == QVImageFormatPNG))
        return decoder_->data();
    return UIImage_QVImageCoder::QV_imageDataRepresentation(image_);
}

void QVImage::saveToAlbumWithCompletionBlock(UIImage_QVImageCoder::QVAlbumCompletion completion) const {
    // The captured shared pointer keeps the image alive until the background encode finishes, so
    // the image must be owned by a shared_ptr.
    auto self = shared_from_this();
    dispatch::Queue::global(dispatch::Priority::Default)->async([self, completion] {
        UIImage_QVImageCoder::QV_saveDataToAlbum(self->dataRepresentation(true), completion);
    });
}

void QVImage::encodeWithCoder(ns::Coder& coder) const {
    // A still image is archived through its stored bytes, so that it too comes back as a QVImage.
    auto data = dataRepresentation();
    // The scale is written even when there is no data, and the factory then returns nullptr.
    coder.encodeObject(image_->scale(), "QVImageScale");
    if (data) coder.encodeObject(*data, "QVImageData");
}

void QVImage::registerArchiving() {
    ns::KeyedUnarchiver::registerClass("QVImage", [](ns::Coder& coder) -> std::shared_ptr<ns::Coding> {
        const ns::Value scale = coder.decodeObjectForKey("QVImageScale");
        const ns::Value data = coder.decodeObjectForKey("QVImageData");
        // Without data nothing is rebuilt. The decoded scale goes to imageWithData, where a scale
        // of 0 or below means the screen's scale.
        if (!data.isData() || data.data().empty()) return nullptr;
        return imageWithData(data.data(), scale.doubleValue());
    });
}
