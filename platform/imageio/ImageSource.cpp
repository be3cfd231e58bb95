/*
 * Detects an image's format from its leading bytes, hands the data to that format's decoder, and
 * keeps the resulting frames, errors and properties. withinPixelBudget is the size check that
 * decoders apply before allocating. rgbFrame wraps decoded 8-bit RGB or RGBA rows as a frame. A
 * source keeps its frames, which are either ready images or draw functions called on demand.
 */
#include "platform/imageio/ImageSource.h"

#include <cstring>
#include <string>

namespace img {

bool withinPixelBudget(std::uint64_t width, std::uint64_t height, const PixelBudget& budget,
                       std::string& error) {
    if (width == 0 || height == 0) {
        error = "The image has no pixels.";
        return false;
    }
    // Checks width * height against the budget without multiplying, using integer division. With
    // the default budget of 67108864 and a width of 10000, the quotient is 6710, so a height of
    // 6711 is refused.
    if (width > budget.image || height > budget.image / width) {
        error = "The image has " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than the pixel budget.";
        return false;
    }
    return true;
}

bool withinPixelBudget(std::uint64_t width, std::uint64_t height, std::string& error) {
    return withinPixelBudget(width, height, PixelBudget{}, error);
}

// Signatures are tested in this order and the first match wins. Data matching none of them gives
// "", which createWithData turns into nullptr.
std::string typeOfData(const ns::Data& d) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() >= 8 && std::memcmp(d.data(), png, 8) == 0) return TypePNG;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return TypeJPEG;
    if (d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0))
        return TypeGIF;
    if (d.size() >= 4 && (std::memcmp(d.data(), "II*\0", 4) == 0 || std::memcmp(d.data(), "MM\0*", 4) == 0))
        return TypeTIFF;
    if (d.size() >= 4 && std::memcmp(d.data(), "icns", 4) == 0) return TypeICNS;
    if (d.size() >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) return TypeICO;
    if (d.size() >= 2)
        for (const char* bmp : {"BA", "BM", "CI", "CP", "IC", "PI"})
            if (d[0] == static_cast<std::uint8_t>(bmp[0]) && d[1] == static_cast<std::uint8_t>(bmp[1]))
                return TypeBMP;
    static const std::uint8_t jp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
    if (d.size() >= 12 && std::memcmp(d.data(), jp2, 12) == 0) return TypeJPEG2000;
    if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51) return TypeJPEG2000;
    return "";
}

std::shared_ptr<ImageSource> ImageSource::createWithData(const ns::Data& data) {
    std::string type = typeOfData(data);
    if (type.empty()) return nullptr;
    std::shared_ptr<ImageSource> source(new ImageSource);
    source->type_ = type;
    bool ok = false;
    if (type == TypePNG) ok = codec::decodePNG(data, source->frames_, source->error_);
    if (type == TypeJPEG) ok = codec::decodeJPEG(data, source->frames_, source->error_);
    if (type == TypeGIF) ok = codec::decodeGIF(data, source->frames_, source->properties_, source->error_);
    if (type == TypeTIFF) ok = codec::decodeTIFF(data, source->frames_, source->error_);
    if (type == TypeBMP) ok = codec::decodeBMP(data, source->frames_, source->error_);
    if (type == TypeICO) ok = codec::decodeICO(data, source->frames_, source->error_);
    if (type == TypeICNS) ok = codec::decodeICNS(data, source->frames_, source->error_);
    if (type == TypeJPEG2000) ok = codec::decodeJPEG2000(data, source->frames_, source->error_);
    // A failed decoder may have pushed some frames already. They are all dropped, but the source
    // is still returned with the decoder's error.
    if (!ok) source->frames_.clear();
    // Set after decoding, so this file size replaces any value a decoder put under the same key.
    source->properties_.set(PropertyFileSize, static_cast<long long>(data.size()));
    return source;
}

std::shared_ptr<cg::Image> ImageSource::createImageAtIndex(std::size_t index) const {
    if (index >= frames_.size()) return nullptr;
    const Frame& frame = frames_[index];
    // A ready image is returned when present. Otherwise the frame is drawn on request, and a frame
    // with neither gives nullptr.
    return frame.image || !frame.draw ? frame.image : frame.draw();
}

ns::Dictionary ImageSource::propertiesAtIndex(std::size_t index) const {
    return index < frames_.size() ? frames_[index].properties : ns::Dictionary{};
}

namespace codec {

std::optional<ImageSource::Frame> rgbFrame(int width, int height, bool alpha,
                                           std::vector<std::uint8_t> pixels) {
    const int channels = alpha ? 4 : 3;
    cg::ImageFormat f;
    f.bitsPerComponent = 8;
    f.bitsPerPixel = 8 * channels;
    f.bitmapInfo = static_cast<std::uint32_t>(alpha ? cg::AlphaInfo::Last : cg::AlphaInfo::None);
    f.colorModel = cg::ColorModel::RGB;
    // The stride is width * channels, so the rows must be tightly packed. A pixel buffer that does
    // not fit the size makes create fail, which gives no frame.
    auto image = cg::Image::create(width, height, width * channels, f, std::move(pixels));
    if (!image) return std::nullopt;
    ns::Dictionary props{{PropertyPixelWidth, width},
                         {PropertyPixelHeight, height},
                         {PropertyDepth, 8},
                         {PropertyHasAlpha, alpha},
                         {PropertyColorModel, "RGB"}};
    return ImageSource::Frame{image, std::move(props), {}};
}

}  // namespace codec

}  // namespace img
