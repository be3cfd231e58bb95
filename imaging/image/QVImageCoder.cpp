/*
 * Identifies an image format from its leading bytes, maps formats to platform type identifiers,
 * and makes bitmap copies ready for display. QV_imageByDecoded builds its result with
 * QVCopyImageForDisplay. It then records the outcome in a flag attached to the image, which
 * QV_isDecodedForDisplay reads back so that later calls return the image as it is. WebP is
 * recognised by the sniffer, but the decoding side reports it as unavailable through a one-time
 * log message.
 */
#include "imaging/image/QVImageCoder.h"

#include <cstring>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/graphics/Context.h"
#include "platform/imageio/ImageSource.h"
#include "platform/runtime/Associated.h"

namespace {

constexpr std::uint32_t kDisplayAlpha = 0x2002;   // 32-bit host order, premultiplied first
constexpr std::uint32_t kDisplayOpaque = 0x2006;  // 32-bit host order, skip first
const char* const kDecodedKey = "QV_isDecodedForDisplay";

// Compares without any bounds check, so the caller must ensure that at + bytes.size() does not
// exceed d.size().
bool hasBytes(const ns::Data& d, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    return std::memcmp(d.data() + at, std::data(bytes), bytes.size()) == 0;
}

}  // namespace

QVImageFrame QVImageFrame::frameWithImage(std::shared_ptr<ui::Image> image) {
    QVImageFrame f;
    f.image = std::move(image);
    return f;
}

QVImageFormat QVSniffImageType(const ns::Data& d) {
    // The 16-byte minimum covers every read below. The deepest is the 4-byte test at offset 8,
    // which touches indexes up to 11.
    if (d.size() < 16) return QVImageFormatUnknown;
    if (hasBytes(d, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return QVImageFormatPNG;
    if (hasBytes(d, 0, {'i', 'c', 'n', 's'})) return QVImageFormatICNS;
    if (hasBytes(d, 0, {'G', 'I', 'F', '8'})) return QVImageFormatGIF;
    if (hasBytes(d, 0, {'R', 'I', 'F', 'F'}) && hasBytes(d, 8, {'W', 'E', 'B', 'P'}))
        return QVImageFormatWebP;
    if (hasBytes(d, 0, {0, 0, 1, 0}) || hasBytes(d, 0, {0, 0, 2, 0})) return QVImageFormatICO;
    if (hasBytes(d, 0, {0x49, 0x49, 0x2A, 0}) || hasBytes(d, 0, {0x4D, 0x4D, 0, 0x2A}))
        return QVImageFormatTIFF;
    // Only the first two bytes are compared against each two-letter signature.
    for (const char* bmp : {"BA", "BM", "CI", "CP", "IC", "PI"})
        if (d[0] == static_cast<std::uint8_t>(bmp[0]) && d[1] == static_cast<std::uint8_t>(bmp[1]))
            return QVImageFormatBMP;
    if (hasBytes(d, 0, {0xFF, 0x4F})) return QVImageFormatJPEG2000;
    if (hasBytes(d, 0, {0xFF, 0xD8, 0xFF})) return QVImageFormatJPEG;
    // JPEG 2000 is matched in two ways: by the two-byte start tested above, or by this signature
    // at offset 4 together with the byte at index 8.
    if (hasBytes(d, 4, {0x6A, 0x50, 0x20, 0x20}) && d[8] == 0x0D) return QVImageFormatJPEG2000;
    return QVImageFormatUnknown;
}

std::string QVUTIForImageType(QVImageFormat type) {
    // WebP and Unknown both fall to the default case and give "".
    switch (type) {
        case QVImageFormatJPEG:
            return img::TypeJPEG;
        case QVImageFormatJPEG2000:
            return img::TypeJPEG2000;
        case QVImageFormatTIFF:
            return img::TypeTIFF;
        case QVImageFormatBMP:
            return img::TypeBMP;
        case QVImageFormatICO:
            return img::TypeICO;
        case QVImageFormatICNS:
            return img::TypeICNS;
        case QVImageFormatGIF:
            return img::TypeGIF;
        case QVImageFormatPNG:
            return img::TypePNG;
        default:
            return "";
    }
}

bool QVWebPDecoderPresent() {
    return false;
}

void QVLogWebPUnavailable(const char* method, int line) {
    static std::once_flag once;
    // Only the first caller's method and line are ever logged; later calls do nothing.
    std::call_once(once, [&] {
        ns::Log(std::string("[") + method + ": " + std::to_string(line) +
                "] WebP is not available, check the documentation to see how to install WebP component: "
                "https://developers.google.com/speed/webp/docs/compiling");
    });
}

std::shared_ptr<cg::Image> QVCopyImageForDisplay(const std::shared_ptr<cg::Image>& image,
                                                 bool decodeForDisplay) {
    // A null image, or one with zero width or height, gives null in both modes.
    if (!image || image->width() == 0 || image->height() == 0) return nullptr;
    if (!decodeForDisplay) {
        // Without decoding, the image is rebuilt with the same size, row stride and format from
        // the source's bits. A zero stride gives null.
        if (image->bytesPerRow() == 0) return nullptr;
        return cg::Image::create(image->width(), image->height(), image->bytesPerRow(), image->format(),
                                 image->data());
    }
    const auto kind = static_cast<unsigned>(image->alphaInfo());
    // Alpha kinds 1 through 4 get the premultiplied 32-bit layout; every other kind gets the
    // layout that skips the alpha byte.
    const std::uint32_t info = kind >= 1 && kind <= 4 ? kDisplayAlpha : kDisplayOpaque;
    auto context =
        cg::Context::createBitmap(image->width(), image->height(), 8, 0, cg::ColorModel::RGB, info);
    if (!context) return nullptr;
    // Drawing renders the source into the context's own pixel buffer, so the image made from the
    // context holds bits in that layout.
    context->drawImage(cg::Rect(0, 0, image->width(), image->height()), *image);
    return context->makeImage();
}

namespace UIImage_QVImageCoder {

bool QV_isDecodedForDisplay(const std::shared_ptr<ui::Image>& image) {
    if (!image) return false;
    // Images holding two or more sub-images count as decoded whether or not the flag was set.
    if (image->images().size() >= 2) return true;
    const std::any flag = rt::associatedObject(image, kDecodedKey);
    // Only setQV_isDecodedForDisplay stores this key, and it always stores a bool.
    return flag.has_value() && std::any_cast<bool>(flag);
}

void setQV_isDecodedForDisplay(const std::shared_ptr<ui::Image>& image, bool decoded) {
    if (image) rt::setAssociatedObject(image, kDecodedKey, decoded);
}

std::shared_ptr<ui::Image> QV_imageByDecoded(const std::shared_ptr<ui::Image>& image) {
    // The input comes back unchanged when it is null, already marked, or has no bitmap, and also
    // when the copy below fails.
    if (!image || QV_isDecodedForDisplay(image) || !image->CGImage()) return image;
    auto copy = QVCopyImageForDisplay(image->CGImage(), true);
    if (!copy) return image;
    auto decoded = ui::Image::imageWithCGImage(copy, image->scale(), image->imageOrientation());
    // If wrapping fails, the original is marked so that later calls return it at once instead of
    // retrying.
    if (!decoded) {
        setQV_isDecodedForDisplay(image, true);
        return image;
    }
    setQV_isDecodedForDisplay(decoded, true);
    return decoded;
}

}  // namespace UIImage_QVImageCoder
