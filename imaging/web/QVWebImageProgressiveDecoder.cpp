/*
 * Turns the bytes of one download received so far into a partial image: either the first frame as
 * decoded so far or, when blurring, a blurred copy made only for progressive JPEG or interlaced
 * PNG. partialImage drives everything. It feeds all the data to a decoder it makes lazily, checks
 * the format, and, when blurring, asks isProgressive (remembered in detected_) and, for JPEG,
 * newScanArrived (which keeps scannedLength_ so that each call searches only new bytes). giveUp
 * drops the decoder and sets ignored_, after which every call answers null at once. The blur
 * radius shrinks as more of the expected bytes arrive.
 */
#include "imaging/web/QVWebImageProgressiveDecoder.h"

#include <algorithm>
#include <array>

#include "imaging/image/QVImageEffects.h"
#include "platform/imageio/ImageSource.h"

namespace {

// The two-byte marker that newScanArrived looks for among bytes not searched before.
constexpr std::array<std::uint8_t, 2> kStartOfScan = {0xFF, 0xDA};

}  // namespace

// This is permanent: ignored_ is never cleared, so partialImage returns null at its first check
// from here on, and the dropped decoder is never made again.
void QVWebImageProgressiveDecoder::giveUp() {
    decoder_.reset();
    ignored_ = true;
}

// Frame 0's properties say whether the picture arrives in passes.
bool QVWebImageProgressiveDecoder::isProgressive(QVImageFormat type) {
    // detected_ only ever turns true, so a positive answer is read from the frame properties once
    // and then reused.
    if (detected_) return true;
    const auto properties = decoder_->framePropertiesAtIndex(0);
    bool progressive = false;
    if (properties && type == QVImageFormatJPEG) {
        progressive = (*properties)[img::PropertyJFIFDictionary][img::PropertyJFIFIsProgressive].boolValue();
    } else if (properties && type == QVImageFormatPNG) {
        // Any non-zero interlace type counts as progressive.
        progressive =
            (*properties)[img::PropertyPNGDictionary][img::PropertyPNGInterlaceType].integerValue() != 0;
    }
    if (!progressive) return false;
    detected_ = true;
    return true;
}

// Looks only at bytes not searched before.
bool QVWebImageProgressiveDecoder::newScanArrived(const ns::Data& data) {
    // With fewer than seven bytes beyond the last search, the answer is no and scannedLength_
    // stays put, so these bytes are searched next time. Example: with scannedLength_ 100, 105
    // bytes give false, while 107 bytes search for a marker starting at index 100 or 101 (the
    // range stops at index 103) and then record 107.
    if (data.size() < scannedLength_ + 7) return false;
    const auto from = data.begin() + static_cast<std::ptrdiff_t>(scannedLength_);
    const auto to = data.end() - 4;
    const bool found = std::search(from, to, kStartOfScan.begin(), kStartOfScan.end()) != to;
    // Everything up to the end is marked as searched, including the last four bytes that the
    // search range left out.
    scannedLength_ = data.size();
    return found;
}

std::shared_ptr<ui::Image> QVWebImageProgressiveDecoder::partialImage(
    const ns::Data& data, std::int64_t expectedSize, bool blur, const std::function<bool()>& cancelled) {
    if (ignored_) return nullptr;
    // The decoder is made on first use and is given the whole data on every call, not just the new
    // bytes.
    if (!decoder_) decoder_ = std::make_unique<QVImageDecoder>(scale_);
    decoder_->updateData(data, false);
    if (cancelled()) return nullptr;

    const QVImageFormat type = decoder_->type();
    // Unknown types, types at or after WebP in the enum's order, and, when blurring, anything
    // other than JPEG and PNG end partial decoding for this download.
    if (type == QVImageFormatUnknown || type >= QVImageFormatWebP ||
        (blur && type != QVImageFormatJPEG && type != QVImageFormatPNG)) {
        giveUp();
        return nullptr;
    }
    // Having no frame yet is not a failure: the next call, with more data, tries again.
    if (decoder_->frameCount() == 0) return nullptr;

    // Without blur, the first frame of any accepted format is answered as decoded so far, with no
    // progressive check.
    if (!blur) {
        const auto frame = decoder_->frameAtIndex(0, true);
        return frame ? frame->image : nullptr;
    }

    if (!isProgressive(type)) {
        giveUp();
        return nullptr;
    }
    // For JPEG, a new blurred image is made only when the newly arrived bytes contain the marker;
    // otherwise the call answers null.
    if (type == QVImageFormatJPEG && (!newScanArrived(data) || cancelled())) return nullptr;

    const auto frame = decoder_->frameAtIndex(0, true);
    if (!frame || !frame->image || cancelled()) return nullptr;
    const auto bitmap = frame->image->CGImage();
    if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return nullptr;
    // Rows not decoded yet are transparent: wait until the bottom-right pixel has arrived.
    if (bitmap->pixel(bitmap->width() - 1, bitmap->height() - 1).a == 0) return nullptr;

    // Counts only the images that reach the blur step; the radius below uses this count when the
    // size is unknown.
    ++displayCount_;
    // With a known size, the radius falls as the received fraction r grows: r 0 gives (1/0.6 −
    // 0.25)·32 ≈ 45.3, r 0.5 gives (1/2.1 − 0.25)·32 ≈ 7.2, and r 1 gives (1/3.6 − 0.25)·32 ≈ 0.9.
    // Without a known size, the radius is 32 divided by the count: 32, 16, then about 10.7.
    const double radius =
        expectedSize >= 1
            ? (1 / (3 * static_cast<double>(data.size()) / static_cast<double>(expectedSize) + 0.6) - 0.25) *
                  32
            : 32.0 / static_cast<double>(displayCount_);
    return UIImage_QVWebImage::QV_imageByBlurRadius(frame->image, radius, std::nullopt, cg::BlendMode::Normal,
                                                    1.0, nullptr);
}
