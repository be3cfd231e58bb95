// cg::Image: an immutable bitmap (width, height, component layout, colour model and pixel bytes)
// with the platform's bitmap-info encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace cg {

// Low five bits of the bitmap info.
enum class AlphaInfo : std::uint32_t {
    None = 0,
    PremultipliedLast = 1,
    PremultipliedFirst = 2,
    Last = 3,
    First = 4,
    NoneSkipLast = 5,
    NoneSkipFirst = 6,
    Only = 7,
};

inline constexpr std::uint32_t BitmapAlphaInfoMask = 0x1F;
inline constexpr std::uint32_t BitmapByteOrderMask = 0x7000;
inline constexpr std::uint32_t BitmapByteOrderDefault = 0;
inline constexpr std::uint32_t BitmapByteOrder16Little = 1 << 12;
inline constexpr std::uint32_t BitmapByteOrder32Little = 2 << 12;
inline constexpr std::uint32_t BitmapByteOrder16Big = 3 << 12;
inline constexpr std::uint32_t BitmapByteOrder32Big = 4 << 12;

enum class ColorModel { Monochrome, RGB, CMYK, Indexed };

struct ImageFormat {
    int bitsPerComponent = 8;
    int bitsPerPixel = 32;
    std::uint32_t bitmapInfo =
        static_cast<std::uint32_t>(AlphaInfo::PremultipliedFirst) | BitmapByteOrder32Little;
    ColorModel colorModel = ColorModel::RGB;

    AlphaInfo alphaInfo() const { return static_cast<AlphaInfo>(bitmapInfo & BitmapAlphaInfoMask); }
    std::uint32_t byteOrder() const { return bitmapInfo & BitmapByteOrderMask; }
    int components() const;  // colour components plus alpha (or the skipped byte)
    bool hasAlpha() const;   // a real alpha channel, premultiplied or not
    bool operator==(const ImageFormat&) const = default;
};

// One pixel in straight (not premultiplied) 8-bit RGBA.
struct RGBA8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA8&) const = default;
};

class Image {
public:
    // Pixels must hold height rows of bytesPerRow bytes; a short buffer is refused (nullptr).
    static std::shared_ptr<Image> create(int width, int height, int bytesPerRow, ImageFormat format,
                                         std::vector<std::uint8_t> pixels);
    // From straight RGBA rows (4 bytes a pixel); stored as 8-bit premultiplied ARGB, little-endian.
    static std::shared_ptr<Image> fromRGBA(int width, int height, const std::vector<RGBA8>& pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return bytesPerRow_; }
    int bitsPerComponent() const { return format_.bitsPerComponent; }
    int bitsPerPixel() const { return format_.bitsPerPixel; }
    std::uint32_t bitmapInfo() const { return format_.bitmapInfo; }
    AlphaInfo alphaInfo() const { return format_.alphaInfo(); }
    ColorModel colorModel() const { return format_.colorModel; }
    const ImageFormat& format() const { return format_; }
    const std::vector<std::uint8_t>& data() const { return pixels_; }

    // A pixel in straight RGBA whatever the stored layout (CMYK is converted naively).
    RGBA8 pixel(int x, int y) const;
    // The whole image as native-endian premultiplied ARGB32 rows (cairo's layout), stride width*4.
    std::vector<std::uint32_t> premultipliedARGB() const;
    // A sub-rectangle in pixels, clipped to the image; nullptr when nothing remains.
    std::shared_ptr<Image> cropped(int x, int y, int width, int height) const;

private:
    Image() = default;
    int width_ = 0, height_ = 0, bytesPerRow_ = 0;
    ImageFormat format_;
    std::vector<std::uint8_t> pixels_;
};

// One pixel of a buffer in any supported layout, in straight RGBA (CMYK converted naively);
// outside the buffer answers transparent black.
RGBA8 readPixel(const std::uint8_t* data, int bytesPerRow, const ImageFormat& format, int width, int height,
                int x, int y);

// Row y of such a buffer in straight RGBA, 4 bytes a pixel, as readPixel reads each pixel; the common
// 8-bit RGB layouts of four bytes a pixel are read without a call a pixel.
void readRow(const std::uint8_t* data, int bytesPerRow, const ImageFormat& format, int width, int height,
             int y, std::uint8_t* rgba);

// Packing and unpacking of one 32-bit pixel of a layout (used by images and contexts).
std::uint32_t packPremultipliedARGB(RGBA8 p);  // cairo's native value
RGBA8 unpackPremultipliedARGB(std::uint32_t v);

}  // namespace cg
