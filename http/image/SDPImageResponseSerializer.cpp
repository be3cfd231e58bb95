/*
 * Turns image response bodies into an SDPResponseImage. The body is decoded under a process-wide
 * lock at the serializer's scale. When inflation is on, the decoded bitmap is redrawn once into an
 * RGB bitmap context. A load-time registration lets the keyed unarchiver rebuild the serializer by
 * its class name, and encoding and copying carry the scale and inflation flag along with the base
 * validation settings.
 */
#include "http/image/SDPImageResponseSerializer.h"

#include "platform/base/Mutex.h"
#include "platform/graphics/Context.h"
#include "platform/imageio/ImageSource.h"
#include "platform/text/Format.h"
#include "platform/ui/Screen.h"

namespace {

// Pixel cap for inflation, 1024 × 1024 = 1,048,576. A 1200 × 900 image has 1,080,000 pixels, so it
// is returned as decoded.
constexpr long kMaximumInflatedPixels = 1024L * 1024L;

// Runs during static initialization. The registered name must equal className() so that archived
// serializers decode back to this type.
[[maybe_unused]] const bool registered = [] {
    ns::KeyedUnarchiver::registerClass("SDPImageResponseSerializer",
                                       [](ns::Coder& coder) -> std::shared_ptr<ns::Coding> {
                                           return SDPImageResponseSerializer::initWithCoder(coder);
                                       });
    return true;
}();

// The first frame of PNG or JPEG data as the codec gives it; a CMYK JPEG gives none.
std::shared_ptr<cg::Image> decodedBitmap(const std::optional<std::string>& mime, const ns::Data& data) {
    // Only declared PNG or JPEG goes through the codec directly. Any other or missing MIME type
    // uses the decoded image's bitmap instead.
    if (!mime || (*mime != "image/png" && *mime != "image/jpeg")) return nullptr;
    auto source = img::ImageSource::createWithData(data);
    const char* expected = *mime == "image/png" ? img::TypePNG : img::TypeJPEG;
    // The sniffed type must match the declared MIME, so a PNG served as image/jpeg yields nullptr
    // here.
    if (!source || source->type() != expected || source->count() == 0) return nullptr;
    auto bitmap = source->createImageAtIndex(0);
    // Returning nullptr for CMYK makes the caller fall back to the decoded image's bitmap.
    if (bitmap && *mime == "image/jpeg" && bitmap->colorModel() == cg::ColorModel::CMYK) return nullptr;
    return bitmap;
}

}  // namespace

std::string SDPResponseImage::description() const {
    if (!image) return "(null)";
    ui::Size size = image->size();
    return ns::format("<UIImage: %p>, {%@, %@}", static_cast<const void*>(image.get()),
                      ns::number::describeDouble(size.width), ns::number::describeDouble(size.height));
}

std::shared_ptr<ui::Image> UIImage_SDPNetworkingSafeImageLoading::SDP_safeImageWithData(
    const ns::Data& data) {
    // One decode at a time, process-wide.
    static ns::Lock imageLock;
    ns::Locker lock(imageLock);
    return ui::Image::imageWithData(data);
}

std::shared_ptr<ui::Image> SDPScaledImageFromData(const ns::Data& data, double scale) {
    auto image = UIImage_SDPNetworkingSafeImageLoading::SDP_safeImageWithData(data);
    // Animated images and failed decodes are returned as they are, without rescaling.
    if (!image || !image->images().empty()) return image;
    return ui::Image::imageWithCGImage(image->CGImage(), scale, image->imageOrientation());
}

std::shared_ptr<ui::Image> SDPInflatedImageFromResponseWithDataAtScale(
    const std::shared_ptr<ns::URLResponse>& response, const ns::Data& data, double scale) {
    // Empty data returns nullptr before any decode is attempted.
    if (data.empty()) return nullptr;
    std::shared_ptr<cg::Image> bitmap = decodedBitmap(response ? response->MIMEType() : std::nullopt, data);
    std::shared_ptr<ui::Image> image = SDPScaledImageFromData(data, scale);
    if (!bitmap) {
        if (!image || !image->images().empty()) return image;
        bitmap = image->CGImage();
        if (!bitmap) return nullptr;
    }

    const int width = bitmap->width();
    const int height = bitmap->height();
    const int bitsPerComponent = bitmap->bitsPerComponent();
    // Large or deep images, such as 16-bit PNGs, skip inflation and keep the decoded image.
    if (static_cast<long>(width) * height > kMaximumInflatedPixels || bitsPerComponent > 8) return image;

    // The device's RGB space is an RGB model: opaque images skip their alpha byte, the others get
    // premultiplied alpha first.
    std::uint32_t bitmapInfo = bitmap->bitmapInfo();
    // For example, an image with no alpha becomes NoneSkipFirst, a skip-alpha layout stays as it
    // is, and any other alpha info becomes PremultipliedFirst.
    const auto alpha = static_cast<cg::AlphaInfo>(bitmapInfo & cg::BitmapAlphaInfoMask);
    if (alpha == cg::AlphaInfo::None) {
        bitmapInfo = (bitmapInfo & ~cg::BitmapAlphaInfoMask) |
                     static_cast<std::uint32_t>(cg::AlphaInfo::NoneSkipFirst);
    } else if (alpha != cg::AlphaInfo::NoneSkipFirst && alpha != cg::AlphaInfo::NoneSkipLast) {
        bitmapInfo = (bitmapInfo & ~cg::BitmapAlphaInfoMask) |
                     static_cast<std::uint32_t>(cg::AlphaInfo::PremultipliedFirst);
    }

    auto context =
        cg::Context::createBitmap(width, height, bitsPerComponent, 0, cg::ColorModel::RGB, bitmapInfo);
    if (!context) return image;
    context->drawImage(cg::Rect{{0, 0}, {static_cast<cg::Float>(width), static_cast<cg::Float>(height)}},
                       *bitmap);
    auto inflated = context->makeImage();
    if (!inflated) return image;
    // Orientation comes from the decoded image, or Up when only the codec bitmap exists.
    return ui::Image::imageWithCGImage(inflated, scale,
                                       image ? image->imageOrientation() : ui::ImageOrientation::Up);
}

std::shared_ptr<SDPImageResponseSerializer> SDPImageResponseSerializer::serializer() {
    return std::make_shared<SDPImageResponseSerializer>();
}

SDPImageResponseSerializer::SDPImageResponseSerializer() : imageScale_(ui::Screen::mainScreen().scale()) {
    setAcceptableContentTypes(SDPContentTypeSet{"image/tiff", "image/jpeg", "image/gif", "image/png",
                                                "image/ico", "image/x-icon", "image/bmp", "image/x-bmp",
                                                "image/x-xbitmap", "image/x-win-bitmap"});
}

ns::Value SDPImageResponseSerializer::responseObjectForResponse(
    const std::shared_ptr<ns::URLResponse>& response, const std::optional<ns::Data>& data,
    std::optional<ns::Error>* error) const {
    // A response rejected by the base validation yields nil, and a missing body yields nil without
    // touching error.
    if (!passesGate(response, data, error)) return {};
    if (!data) return {};
    std::shared_ptr<ui::Image> image =
        automaticallyInflatesResponseImage_
            ? SDPInflatedImageFromResponseWithDataAtScale(response, *data, imageScale_)
            : SDPScaledImageFromData(*data, imageScale_);
    if (!image) return {};
    return ns::Value(std::static_pointer_cast<ns::Object>(std::make_shared<SDPResponseImage>(image)));
}

std::shared_ptr<SDPURLResponseSerialization> SDPImageResponseSerializer::copy() const {
    // The copy starts with the main screen's scale, which the assignment below then overwrites.
    auto out = std::make_shared<SDPImageResponseSerializer>();
    copyValidationTo(*out);
    out->imageScale_ = imageScale_;
    out->automaticallyInflatesResponseImage_ = automaticallyInflatesResponseImage_;
    return out;
}

void SDPImageResponseSerializer::encodeWithCoder(ns::Coder& coder) const {
    SDPHTTPResponseSerializer::encodeWithCoder(coder);
    coder.encodeObject(ns::Value(imageScale_), "imageScale");
    coder.encodeBool(automaticallyInflatesResponseImage_, "automaticallyInflatesResponseImage");
}

std::shared_ptr<SDPImageResponseSerializer> SDPImageResponseSerializer::initWithCoder(ns::Coder& coder) {
    auto out = std::make_shared<SDPImageResponseSerializer>();
    out->decodeValidation(coder);
    out->imageScale_ = coder.decodeObjectForKey("imageScale").doubleValue();
    out->automaticallyInflatesResponseImage_ = coder.decodeBoolForKey("automaticallyInflatesResponseImage");
    return out;
}
