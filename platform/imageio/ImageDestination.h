// img::ImageDestination: encodes cg images into PNG, JPEG and JPEG 2000 (with a quality), GIF (frames
// with delays and a loop count), TIFF (one page per image), BMP or ICO data, with the platform's
// property keys. ICNS is recognised but has no writer here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace img {

// Per-image property: the lossy compression quality, 0...1 (JPEG; other formats ignore it).
inline constexpr const char* DestinationLossyCompressionQuality =
    "kCGImageDestinationLossyCompressionQuality";

class ImageDestination {
public:
    // nullptr for a type this platform cannot write (logged for ICNS) or a count of 0.
    static std::unique_ptr<ImageDestination> createWithData(const std::string& type, std::size_t count);

    // Container properties (GIF: {"{GIF}": {"LoopCount": n}}).
    void setProperties(const ns::Dictionary& properties) { properties_ = properties; }
    // Images beyond the count given at creation are ignored. GIF frames read their delay from
    // {"{GIF}": {"DelayTime": seconds}}.
    void addImage(std::shared_ptr<cg::Image> image, const ns::Dictionary& properties = {});
    // The encoded data, or none when no image was added or the encoder failed.
    std::optional<ns::Data> finalize();

private:
    ImageDestination() = default;
    std::string type_;
    std::size_t count_ = 0;
    ns::Dictionary properties_;
    std::vector<std::pair<std::shared_ptr<cg::Image>, ns::Dictionary>> images_;
};

namespace codec {
std::optional<ns::Data> encodePNG(const cg::Image& image);
std::optional<ns::Data> encodeJPEG(const cg::Image& image, double quality);
struct GifFrame {
    std::shared_ptr<cg::Image> image;
    double delay = 0;  // seconds
};
std::optional<ns::Data> encodeGIF(const std::vector<GifFrame>& frames, unsigned loopCount);
// Lossless RGB(A) pages, alpha written unassociated.
std::optional<ns::Data> encodeTIFF(const std::vector<std::shared_ptr<cg::Image>>& images);
// A 24-bit Windows bitmap (the format keeps no alpha).
std::optional<ns::Data> encodeBMP(const cg::Image& image);
// An icon file of one icon (at most 256 x 256 pixels).
std::optional<ns::Data> encodeICO(const cg::Image& image);
// A JP2 file: lossless at quality 1, lossy below.
std::optional<ns::Data> encodeJPEG2000(const cg::Image& image, double quality);
// Straight RGBA, 4 bytes a pixel, rows top to bottom: what the writers consume.
std::vector<std::uint8_t> straightRGBA(const cg::Image& image);
}  // namespace codec

}  // namespace img
