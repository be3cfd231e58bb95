/*
 * Gathers up to a fixed number of images for one output type and encodes them when finalize is
 * called. createWithData fixes the type and count. addImage keeps each non-null image with its own
 * properties. finalize picks the encoder by type: PNG, JPEG, JPEG 2000, BMP and ICO use only the
 * first image, TIFF makes a page of each image, and GIF makes a frame of each.
 */
#include "platform/imageio/ImageDestination.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/imageio/ImageSource.h"

namespace img {

std::unique_ptr<ImageDestination> ImageDestination::createWithData(const std::string& type,
                                                                   std::size_t count) {
    if (type == TypeICNS) {
        ns::Log("ImageDestination: cannot write com.apple.icns: no ICNS encoder is installed");
        return nullptr;
    }
    // Any type outside the seven writable ones gives nullptr, so finalize's final GIF branch can
    // only be reached by a GIF destination.
    if (count == 0 || (type != TypePNG && type != TypeJPEG && type != TypeGIF && type != TypeTIFF &&
                       type != TypeBMP && type != TypeICO && type != TypeJPEG2000))
        return nullptr;
    std::unique_ptr<ImageDestination> d(new ImageDestination);
    d->type_ = type;
    d->count_ = count;
    return d;
}

void ImageDestination::addImage(std::shared_ptr<cg::Image> image, const ns::Dictionary& properties) {
    // Images past count_ are dropped without notice, so only the first count_ non-null images are
    // ever encoded.
    if (!image || images_.size() >= count_) return;
    images_.emplace_back(std::move(image), properties);
}

std::optional<ns::Data> ImageDestination::finalize() {
    if (images_.empty()) return std::nullopt;
    if (type_ == TypePNG) return codec::encodePNG(*images_.front().first);
    // Quality is read only from the first image's properties. A missing or non-numeric value gives
    // 0.9, and 1.7 is clamped to 1.
    const ns::Value& q = images_.front().second[DestinationLossyCompressionQuality];
    const double quality = q.isNumber() ? std::clamp(q.doubleValue(), 0.0, 1.0) : 0.9;
    if (type_ == TypeJPEG) return codec::encodeJPEG(*images_.front().first, quality);
    if (type_ == TypeJPEG2000) return codec::encodeJPEG2000(*images_.front().first, quality);
    if (type_ == TypeBMP) return codec::encodeBMP(*images_.front().first);
    if (type_ == TypeICO) return codec::encodeICO(*images_.front().first);
    if (type_ == TypeTIFF) {
        std::vector<std::shared_ptr<cg::Image>> pages;
        for (auto& entry : images_) pages.push_back(entry.first);
        return codec::encodeTIFF(pages);
    }
    std::vector<codec::GifFrame> frames;
    for (auto& [image, props] : images_) {
        const ns::Value& delay = props[PropertyGIFDictionary][PropertyGIFDelayTime];
        frames.push_back({image, delay.isNumber() ? delay.doubleValue() : 0});
    }
    // The loop count comes from the container properties given to setProperties, not from any
    // image's, and is 0 when absent.
    const ns::Value& loop = properties_[PropertyGIFDictionary][PropertyGIFLoopCount];
    return codec::encodeGIF(frames, loop.isNumber() ? static_cast<unsigned>(loop.integerValue()) : 0);
}

}  // namespace img
