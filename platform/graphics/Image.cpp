/*
 * Holds immutable bitmaps and converts their pixels between stored layouts and straight or
 * premultiplied 8-bit RGBA. Image::create checks the dimensions and the buffer size before taking
 * ownership of the bytes. fromRGBA premultiplies straight pixels into the default format (8-bit
 * premultiplied-first ARGB in a little-endian 32-bit word) and hands them to create. Reading goes
 * through readPixel, which decodes one pixel of an 8- or 16-bit layout. readRow reads 32-bit 8-bit
 * RGB rows by precomputed byte offsets and calls readPixel for everything else. premultipliedARGB
 * and cropped build on these helpers.
 */
#include "platform/graphics/Image.h"

#include <algorithm>
#include <optional>

namespace cg {

// Counts the stored channels, including alpha or a skipped byte. RGB with any alpha info other
// than None gives 4, so NoneSkipLast counts its padding byte. Monochrome with alpha gives 2, CMYK
// gives 4 and Indexed gives 1.
int ImageFormat::components() const {
    switch (colorModel) {
        case ColorModel::Monochrome:
            return alphaInfo() == AlphaInfo::None ? 1 : 2;
        case ColorModel::CMYK:
            return 4;
        case ColorModel::Indexed:
            return 1;
        case ColorModel::RGB:
            return alphaInfo() == AlphaInfo::None ? 3 : 4;
    }
    // Reached only for a colorModel value outside the enumerators, which falls back to four
    // channels.
    return 4;
}

// The skip variants take up a byte but count as no alpha; Only counts as alpha.
bool ImageFormat::hasAlpha() const {
    switch (alphaInfo()) {
        case AlphaInfo::PremultipliedLast:
        case AlphaInfo::PremultipliedFirst:
        case AlphaInfo::Last:
        case AlphaInfo::First:
        case AlphaInfo::Only:
            return true;
        default:
            return false;
    }
}

std::uint32_t packPremultipliedARGB(RGBA8 p) {
    // Rounds to nearest. For example, c = 200 and a = 128 give (25600 + 127) / 255 = 100.
    auto pm = [&](std::uint8_t c) { return static_cast<std::uint32_t>((c * p.a + 127) / 255); };
    return (std::uint32_t{p.a} << 24) | (pm(p.r) << 16) | (pm(p.g) << 8) | pm(p.b);
}

RGBA8 unpackPremultipliedARGB(std::uint32_t v) {
    std::uint8_t a = v >> 24;
    auto un = [&](std::uint32_t c) {
        // Inverse of the packing, with rounding. For example, a stored 100 at a = 128 gives (25500
        // + 64) / 128 = 199. The cap at 255 covers colour bytes above alpha, and alpha 0 gives
        // black.
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    return {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF), a};
}

std::shared_ptr<Image> Image::create(int width, int height, int bytesPerRow, ImageFormat format,
                                     std::vector<std::uint8_t> pixels) {
    // Non-positive sizes or bit depths are refused outright.
    if (width <= 0 || height <= 0 || format.bitsPerComponent <= 0 || format.bitsPerPixel <= 0) return nullptr;
    // Each row must hold width * bitsPerPixel bits, computed in 64 bits so large widths cannot
    // overflow. For example, width 10 at 32 bpp needs bytesPerRow of at least 40.
    if (static_cast<long long>(bytesPerRow) * 8 < static_cast<long long>(width) * format.bitsPerPixel)
        return nullptr;
    // The buffer must cover height full rows; any extra bytes are kept.
    if (pixels.size() < static_cast<std::size_t>(bytesPerRow) * height) return nullptr;
    // Plain new is used because the constructor is private, and make_shared could not reach it.
    std::shared_ptr<Image> image(new Image);
    image->width_ = width;
    image->height_ = height;
    image->bytesPerRow_ = bytesPerRow;
    image->format_ = format;
    image->pixels_ = std::move(pixels);
    return image;
}

// At least width*height input pixels are required; extra ones are ignored.
std::shared_ptr<Image> Image::fromRGBA(int width, int height, const std::vector<RGBA8>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        std::uint32_t v = packPremultipliedARGB(pixels[i]);
        bytes[i * 4] = v & 0xFF;  // little-endian: B G R A
        bytes[i * 4 + 1] = (v >> 8) & 0xFF;
        bytes[i * 4 + 2] = (v >> 16) & 0xFF;
        bytes[i * 4 + 3] = v >> 24;
    }
    // The row stride is exactly width*4 in the default ImageFormat, which is the layout
    // premultipliedARGB copies word by word.
    return create(width, height, width * 4, ImageFormat{}, std::move(bytes));
}

RGBA8 Image::pixel(int x, int y) const {
    // Delegates to the free readPixel, so per-pixel decoding is shared with readRow.
    return readPixel(pixels_.data(), bytesPerRow_, format_, width_, height_, x, y);
}

RGBA8 readPixel(const std::uint8_t* data, int bytesPerRow, const ImageFormat& format_, int width, int height,
                int x, int y) {
    // Out-of-range coordinates and bit depths that are not whole bytes answer the default RGBA8,
    // which is transparent black.
    if (x < 0 || y < 0 || x >= width || y >= height || format_.bitsPerPixel % 8 != 0) return {};
    const int bpc = format_.bitsPerComponent;
    const int bytesPerPixel = format_.bitsPerPixel / 8;
    const std::uint8_t* p =
        data + static_cast<std::size_t>(y) * bytesPerRow + static_cast<std::size_t>(x) * bytesPerPixel;
    // Number of components in a pixel, for example 32 / 8 = 4 or 64 / 16 = 4.
    const int n = format_.bitsPerPixel / bpc;
    // Components as stored, widest first reduced to 8 bits.
    std::uint32_t c[5] = {0, 0, 0, 0, 0};
    if (bpc == 8) {
        // Bytes are taken in memory order. The i < 5 bound keeps wide pixels from overrunning c.
        for (int i = 0; i < n && i < 5; ++i) c[i] = p[i];
        bool little32 = format_.byteOrder() == BitmapByteOrder32Little && n == 4;
        // A 32-bit little-endian word keeps its components reversed in memory. Reversing restores
        // the widest-first order the switch below expects, so the default format's B G R A becomes
        // A R G B.
        if (little32) std::reverse(c, c + 4);
    } else if (bpc == 16) {
        bool little = format_.byteOrder() == BitmapByteOrder16Little;
        // Keeps only the most significant byte of each 16-bit component; in little-endian order it
        // is the second byte.
        for (int i = 0; i < n && i < 5; ++i)
            c[i] = little ? p[2 * i + 1] : p[2 * i];  // high byte of each component
    } else {
        // Other component depths are not decoded and answer transparent black.
        return {};
    }
    const AlphaInfo info = format_.alphaInfo();
    // Uses the same rounding unpremultiply as unpackPremultipliedARGB.
    auto straight = [&](std::uint32_t v, std::uint32_t a) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
    };
    switch (format_.colorModel) {
        case ColorModel::Monochrome: {
            // Alpha-only gray reads as black, with the stored byte as its alpha.
            if (info == AlphaInfo::Only) return {0, 0, 0, static_cast<std::uint8_t>(c[0])};
            std::uint8_t a = 255, g = c[0];
            if (info == AlphaInfo::Last || info == AlphaInfo::PremultipliedLast) a = c[1];
            // With alpha first, the gray value is the second component.
            if (info == AlphaInfo::First || info == AlphaInfo::PremultipliedFirst) a = c[0], g = c[1];
            if (info == AlphaInfo::PremultipliedLast || info == AlphaInfo::PremultipliedFirst)
                g = straight(g, a);
            return {g, g, g, a};
        }
        case ColorModel::CMYK: {
            auto ch = [&](std::uint32_t v) {
                // Each colour is its inverted ink times the inverted black. For example, C = 0 and
                // K = 51 give 255 * 204 / 255 = 204. The result is always opaque.
                return static_cast<std::uint8_t>((255 - v) * (255 - c[3]) / 255);
            };
            return {ch(c[0]), ch(c[1]), ch(c[2]), 255};
        }
        case ColorModel::Indexed:
            // Indexed pixels answer transparent black.
            return {};
        case ColorModel::RGB:
            break;
    }
    // Alpha starts at 255, so layouts without alpha read as opaque.
    std::uint32_t r, g, b, a = 255;
    switch (info) {
        case AlphaInfo::None:
        case AlphaInfo::NoneSkipLast:
            r = c[0], g = c[1], b = c[2];
            break;
        case AlphaInfo::NoneSkipFirst:
            // The leading byte is padding and is skipped.
            r = c[1], g = c[2], b = c[3];
            break;
        case AlphaInfo::Last:
        case AlphaInfo::PremultipliedLast:
            r = c[0], g = c[1], b = c[2], a = c[3];
            break;
        case AlphaInfo::First:
        case AlphaInfo::PremultipliedFirst:
            a = c[0], r = c[1], g = c[2], b = c[3];
            break;
        case AlphaInfo::Only:
            return {0, 0, 0, static_cast<std::uint8_t>(c[0])};
    }
    // Premultiplied colours are divided back by alpha, so the result is the straight RGBA that
    // RGBA8 holds.
    if (info == AlphaInfo::PremultipliedLast || info == AlphaInfo::PremultipliedFirst)
        return {straight(r, a), straight(g, a), straight(b, a), static_cast<std::uint8_t>(a)};
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
            static_cast<std::uint8_t>(a)};
}

namespace {

// Where an 8-bit RGB pixel of four bytes keeps each component (`a` < 0: opaque), as readPixel reads it.
struct ByteLayout {
    // Byte offsets of each component within the 4-byte pixel.
    int r, g, b, a;
    // Whether the colour bytes still need dividing by alpha.
    bool premultiplied;
};

// Gives the offsets for the layouts readRow can read directly. Any other model or depth answers
// nullopt, so the caller falls back to readPixel.
std::optional<ByteLayout> byteLayoutOf(const ImageFormat& format) {
    if (format.colorModel != ColorModel::RGB || format.bitsPerComponent != 8 || format.bitsPerPixel != 32)
        return std::nullopt;
    // The components as stored, widest first: a little-endian 32-bit pixel keeps them in reverse.
    const bool little32 = format.byteOrder() == BitmapByteOrder32Little;
    // Maps a widest-first component index to its memory offset. For the default format, alpha
    // (component 0) sits at byte 3, red at 2, green at 1 and blue at 0.
    auto at = [&](int component) { return little32 ? 3 - component : component; };
    switch (format.alphaInfo()) {
        case AlphaInfo::None:
        case AlphaInfo::NoneSkipLast:
            return ByteLayout{at(0), at(1), at(2), -1, false};
        case AlphaInfo::NoneSkipFirst:
            return ByteLayout{at(1), at(2), at(3), -1, false};
        case AlphaInfo::Last:
        case AlphaInfo::PremultipliedLast:
            return ByteLayout{at(0), at(1), at(2), at(3), format.alphaInfo() == AlphaInfo::PremultipliedLast};
        case AlphaInfo::First:
        case AlphaInfo::PremultipliedFirst:
            return ByteLayout{at(1), at(2), at(3), at(0),
                              format.alphaInfo() == AlphaInfo::PremultipliedFirst};
        // Alpha-only has no colour bytes, so it goes through readPixel.
        case AlphaInfo::Only:
            break;
    }
    return std::nullopt;
}

}  // namespace

void readRow(const std::uint8_t* data, int bytesPerRow, const ImageFormat& format, int width, int height,
             int y, std::uint8_t* rgba) {
    // Rows outside the image also take the fallback, where readPixel answers transparent black for
    // each pixel.
    const std::optional<ByteLayout> layout = y >= 0 && y < height ? byteLayoutOf(format) : std::nullopt;
    if (!layout) {
        // Writes width pixels in every case, so rgba must hold width*4 bytes.
        for (int x = 0; x < width; ++x, rgba += 4) {
            const RGBA8 c = readPixel(data, bytesPerRow, format, width, height, x, y);
            rgba[0] = c.r, rgba[1] = c.g, rgba[2] = c.b, rgba[3] = c.a;
        }
        return;
    }
    const ByteLayout l = *layout;
    // Walks the row four bytes at a time and picks each component by its offset, giving the same
    // result readPixel would.
    const std::uint8_t* p = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytesPerRow);
    for (int x = 0; x < width; ++x, p += 4, rgba += 4) {
        const std::uint32_t a = l.a < 0 ? 255 : p[l.a];
        if (!l.premultiplied) {
            rgba[0] = p[l.r], rgba[1] = p[l.g], rgba[2] = p[l.b], rgba[3] = static_cast<std::uint8_t>(a);
            continue;
        }
        // As readPixel unpremultiplies: rounded, at most 255, 0 where the pixel is clear.
        const std::uint32_t v[3] = {p[l.r], p[l.g], p[l.b]};
        for (int i = 0; i < 3; ++i)
            rgba[i] = static_cast<std::uint8_t>(
                a == 0 ? 0 : std::min<std::uint32_t>(255, (v[i] * 255 + a / 2) / a));
        rgba[3] = static_cast<std::uint8_t>(a);
    }
}

// Holds one uint32 per pixel, with rows packed and no padding.
std::vector<std::uint32_t> Image::premultipliedARGB() const {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width_) * height_);
    // The default format already stores premultiplied ARGB as little-endian bytes. Its words can
    // therefore be assembled directly, without unpremultiplying and packing again.
    const bool native = format_ == ImageFormat{};
    // The scratch row is needed only for the other formats.
    std::vector<std::uint8_t> row(native ? 0 : static_cast<std::size_t>(width_) * 4);
    for (int y = 0; y < height_; ++y) {
        if (!native) readRow(pixels_.data(), bytesPerRow_, format_, width_, height_, y, row.data());
        for (int x = 0; x < width_; ++x) {
            std::uint32_t& v = out[static_cast<std::size_t>(y) * width_ + x];
            if (native) {
                const std::uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * bytesPerRow_ + x * 4;
                // Builds the word from the little-endian bytes B G R A, which gives the same
                // numeric value on any host.
                v = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
            } else {
                const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * 4;
                // Other formats are decoded by readRow to straight RGBA and premultiplied again by
                // packPremultipliedARGB.
                v = packPremultipliedARGB({p[0], p[1], p[2], p[3]});
            }
        }
    }
    return out;
}

std::shared_ptr<Image> Image::cropped(int x, int y, int w, int h) const {
    // In 64 bits: a width or height up to INT_MAX means "to the edge" and must not wrap.
    const int x1 = std::max(0, x), y1 = std::max(0, y);
    // The end is clipped to the image. For example, x = 5 and w = INT_MAX on width 20 give x2 =
    // 20.
    const int x2 = static_cast<int>(std::min<long long>(width_, static_cast<long long>(x) + w));
    const int y2 = static_cast<int>(std::min<long long>(height_, static_cast<long long>(y) + h));
    // An empty or fully outside rectangle, or a pixel depth that is not whole bytes, gives
    // nullptr.
    if (x2 <= x1 || y2 <= y1 || format_.bitsPerPixel % 8 != 0) return nullptr;
    const int bpp = format_.bitsPerPixel / 8;
    // The crop is stored tightly packed and drops the source stride's padding.
    const int rowBytes = (x2 - x1) * bpp;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rowBytes) * (y2 - y1));
    for (int row = y1; row < y2; ++row)
        std::copy_n(pixels_.data() + static_cast<std::size_t>(row) * bytesPerRow_ + x1 * bpp, rowBytes,
                    bytes.data() + static_cast<std::size_t>(row - y1) * rowBytes);
    // The format is kept unchanged, so the crop decodes the same way as the source.
    return create(x2 - x1, y2 - y1, rowBytes, format_, std::move(bytes));
}

}  // namespace cg
