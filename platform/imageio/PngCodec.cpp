// PNG through libpng's reader: keeps the file's colour model (gray, gray + alpha, RGB, RGBA),
// expands palettes and low bit depths, and reduces 16-bit samples to 8.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/imageio/ImageSource.h"

namespace img::codec {

namespace {

// Offset into the data for libpng's reads. decodePNG starts it at 8, past the signature.
struct PngReader {
    const ns::Data* data;
    std::size_t offset = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // Reading past the end raises a libpng error, which jumps back to readPng.
    if (r->offset + length > r->data->size()) png_error(png, "truncated data");
    std::memcpy(out, r->data->data() + r->offset, length);
    r->offset += length;
}

void onError(png_structp png, png_const_charp message) {
    auto* reason = static_cast<char*>(png_get_error_ptr(png));
    // At most 127 characters are copied, so byte 127 of the zero-filled 128-byte reason stays a
    // terminator.
    std::strncpy(reason, message, 127);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct Header {
    png_uint_32 width = 0, height = 0;
    int channels = 0, interlace = 0;
    bool hasAlpha = false;
};

bool fitsBudget(png_uint_32 width, png_uint_32 height) {
    std::string ignored;
    return withinPixelBudget(width, height, ignored);
}

// Only plain locals live in the frame that setjmp returns to.
bool readPng(png_structp png, png_infop info, Header& h, std::vector<std::uint8_t>& pixels,
             std::vector<png_bytep>& rows) {
    // Any libpng error below, including truncation and the budget refusal, lands here as false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    if (!fitsBudget(png_get_image_width(png, info), png_get_image_height(png, info)))
        png_error(png, "The image has no pixels or more than the pixel budget.");
    int colorType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    h.interlace = png_get_interlace_type(png, info);
    // Together these transforms leave 8-bit gray, gray + alpha, RGB or RGBA. A tRNS chunk adds an
    // alpha channel, so gray with tRNS becomes two channels.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    // With interlace handling, png_read_image runs every pass, so the rows come out whole.
    if (h.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Sizes are read after png_read_update_info, so they reflect the transforms. A 100-pixel
    // palette image with tRNS gives 4 channels and 400-byte rows.
    h.width = png_get_image_width(png, info);
    h.height = png_get_image_height(png, info);
    h.channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.assign(rowBytes * h.height, 0);
    rows.resize(h.height);
    // Each row pointer aims at its slice of the single pixel buffer.
    for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool decodePNG(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error) {
    char reason[128] = "damaged PNG data";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reason, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Reading starts at byte 8, and png_set_sig_bytes tells libpng those signature bytes count as
    // seen.
    PngReader reader{&data, 8};
    png_set_read_fn(png, &reader, readFromMemory);
    png_set_sig_bytes(png, 8);
    Header h;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    // A missing info struct fails with the default reason.
    bool ok = info && readPng(png, info, h, pixels, rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        error = reason;
        return false;
    }
    cg::ImageFormat f;
    f.bitsPerComponent = 8;
    f.bitsPerPixel = 8 * h.channels;
    // Two or four channels mean the transforms left an alpha channel last.
    const bool alpha = h.channels == 2 || h.channels == 4;
    f.bitmapInfo = static_cast<std::uint32_t>(alpha ? cg::AlphaInfo::Last : cg::AlphaInfo::None);
    f.colorModel = h.channels <= 2 ? cg::ColorModel::Monochrome : cg::ColorModel::RGB;
    const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
    // At 8 bits, width times channels equals libpng's row bytes, so the tight buffer matches.
    auto image = cg::Image::create(width, height, width * h.channels, f, std::move(pixels));
    if (!image) {
        error = "bad PNG layout";
        return false;
    }
    ns::Dictionary props{{PropertyPixelWidth, width},
                         {PropertyPixelHeight, height},
                         {PropertyDepth, 8},
                         {PropertyHasAlpha, alpha},
                         {PropertyColorModel, h.channels <= 2 ? "Gray" : "RGB"},
                         {PropertyPNGDictionary, ns::Dictionary{{PropertyPNGInterlaceType, h.interlace}}}};
    frames.push_back({image, std::move(props), {}});
    return true;
}

}  // namespace img::codec
