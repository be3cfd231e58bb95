/*
 * Decodes the first picture of PNG or JPEG data that may be incomplete. PNG goes through libpng's
 * progressive reader, fed the whole buffer once. A libpng error only stops the feed, and the rows
 * already combined into a zeroed RGBA canvas are kept. JPEG goes through a custom libjpeg source
 * that answers any request past the buffer with an end-of-image marker, so libjpeg finishes with
 * the scans received. decodePartialImage picks between the two by the data's type.
 */
#include "platform/imageio/PartialDecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>
#include <png.h>

namespace img {

namespace {

// Shared with libpng's callbacks through the progressive pointer. pngInfo sizes the pixels and
// pngRow fills them.
struct PngState {
    std::vector<std::uint8_t> pixels;  // straight RGBA rows
    png_uint_32 width = 0, height = 0;
    int interlace = 0;
    bool tooLarge = false;
};

// Errors jump back to the setjmp in feedPng. Warnings are dropped by pngQuiet.
void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngQuiet(png_structp, png_const_charp) {}

void pngInfo(png_structp png, png_infop info) {
    auto* s = static_cast<PngState*>(png_get_progressive_ptr(png));
    s->width = png_get_image_width(png, info);
    s->height = png_get_image_height(png, info);
    // A zero dimension or too many pixels fails before any pixel buffer exists. tooLarge lets
    // partialPNG refuse the frame even though the jump looks like ordinary truncation.
    if (s->width == 0 || s->height == 0 || std::uint64_t{s->width} * s->height > kPixelBudget) {
        s->tooLarge = true;
        png_error(png, "too large");
    }
    const int colorType = png_get_color_type(png, info);
    s->interlace = png_get_interlace_type(png, info);
    // These transforms make every colour type 8-bit RGBA: palettes and low depths are expanded, 16
    // bits stripped, gray copied to RGB, and opaque alpha added where missing.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // With interlace handling, libpng delivers each pass's rows for combining rather than the raw
    // sub-images.
    if (s->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The canvas starts all zero, so rows not yet received stay transparent black.
    s->pixels.assign(static_cast<std::size_t>(s->width) * s->height * 4, 0);
}

void pngRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int) {
    auto* s = static_cast<PngState*>(png_get_progressive_ptr(png));
    // libpng passes a null row for a pass that brings nothing new for that row.
    if (!row || rowNumber >= s->height) return;
    // Combining merges an interlace pass into the row's earlier passes instead of overwriting the
    // whole row.
    png_progressive_combine_row(png, s->pixels.data() + static_cast<std::size_t>(rowNumber) * s->width * 4,
                                row);
}

void feedPng(png_structp png, png_infop info, const ns::Data& data) {
    // A libpng error jumps here and simply ends feeding. Whatever pngInfo and pngRow stored so far
    // remains in the state.
    if (setjmp(png_jmpbuf(png))) return;
    png_process_data(png, info, const_cast<png_bytep>(data.data()), data.size());
}

std::optional<ImageSource::Frame> partialPNG(const ns::Data& data) {
    PngState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (info) png_set_progressive_read_fn(png, &state, pngInfo, pngRow, nullptr);
    // Damaged data after the header still shows what arrived before it.
    if (info) feedPng(png, info, data);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // Empty pixels mean the header never arrived, or never finished.
    if (state.pixels.empty() || state.tooLarge) return std::nullopt;
    cg::ImageFormat f{8, 32, static_cast<std::uint32_t>(cg::AlphaInfo::Last), cg::ColorModel::RGB};
    const int w = static_cast<int>(state.width), h = static_cast<int>(state.height);
    auto image = cg::Image::create(w, h, w * 4, f, std::move(state.pixels));
    if (!image) return std::nullopt;
    ns::Dictionary props{
        {PropertyPixelWidth, w},
        {PropertyPixelHeight, h},
        {PropertyDepth, 8},
        {PropertyHasAlpha, true},
        {PropertyColorModel, "RGB"},
        {PropertyPNGDictionary, ns::Dictionary{{PropertyPNGInterlaceType, state.interlace}}}};
    return ImageSource::Frame{image, std::move(props)};
}

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// Any fatal libjpeg error, including a header cut short, jumps back to readPartialJpeg's setjmp.
void jpegFail(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}

// A source that ends data still arriving with an end-of-image marker, so that libjpeg shows the
// scans received so far.
struct PartialSource {
    jpeg_source_mgr base;
    const ns::Data* data;
    bool ended = false;
};
const JOCTET kEOI[2] = {0xFF, JPEG_EOI};
void initSource(j_decompress_ptr) {}
// libjpeg calls this only once the buffer is used up. Supplying an end-of-image marker makes it
// end the image with what has arrived.
boolean fillInput(j_decompress_ptr c) {
    auto* s = reinterpret_cast<PartialSource*>(c->src);
    s->base.next_input_byte = kEOI;
    s->base.bytes_in_buffer = 2;
    s->ended = true;
    return TRUE;
}
void skipInput(j_decompress_ptr c, long n) {
    auto* s = reinterpret_cast<PartialSource*>(c->src);
    if (n <= 0) return;
    // A skip past the buffer's end runs into the missing data, so the source jumps straight to the
    // end marker.
    if (static_cast<std::size_t>(n) > s->base.bytes_in_buffer) {
        fillInput(c);
        return;
    }
    s->base.next_input_byte += n;
    s->base.bytes_in_buffer -= static_cast<std::size_t>(n);
}
void termSource(j_decompress_ptr) {}

struct JpegResult {
    int width = 0, height = 0;
    bool progressive = false;
};

bool readPartialJpeg(jpeg_decompress_struct& c, JpegError& err, std::vector<std::uint8_t>& pixels,
                     JpegResult& r) {
    if (setjmp(err.jump)) return false;
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return false;
    // The pixel budget is checked on the header's size before jpeg_start_decompress allocates.
    if (std::uint64_t{c.image_width} * c.image_height > kPixelBudget) return false;
    c.out_color_space = JCS_RGB;
    // This reports any multi-scan file, so the progressive property is set for it.
    r.progressive = jpeg_has_multiple_scans(&c);
    jpeg_start_decompress(&c);
    r.width = static_cast<int>(c.output_width);
    r.height = static_cast<int>(c.output_height);
    pixels.assign(static_cast<std::size_t>(r.width) * r.height * 3, 0);
    while (c.output_scanline < c.output_height) {
        // Each 3-byte RGB scanline goes to its place in the zeroed buffer. Rows libjpeg never
        // reached stay black.
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(c.output_scanline) * r.width * 3;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    return true;
}

std::optional<ImageSource::Frame> partialJPEG(const ns::Data& data) {
    // The manager is wired before jpeg_create_decompress. The source reads straight from `data`,
    // which must outlive the decode.
    jpeg_decompress_struct c{};
    JpegError err{};
    c.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegFail;
    err.base.emit_message = jpegQuiet;
    jpeg_create_decompress(&c);
    PartialSource source{};
    source.data = &data;
    source.base.next_input_byte = data.data();
    source.base.bytes_in_buffer = data.size();
    source.base.init_source = initSource;
    source.base.fill_input_buffer = fillInput;
    source.base.skip_input_data = skipInput;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = termSource;
    c.src = &source.base;
    std::vector<std::uint8_t> pixels;
    JpegResult r;
    const bool ok = readPartialJpeg(c, err, pixels, r);
    // The decompressor is destroyed on both the normal and the jumped-back path.
    jpeg_destroy_decompress(&c);
    if (!ok) return std::nullopt;
    cg::ImageFormat f{8, 24, static_cast<std::uint32_t>(cg::AlphaInfo::None), cg::ColorModel::RGB};
    auto image = cg::Image::create(r.width, r.height, r.width * 3, f, std::move(pixels));
    if (!image) return std::nullopt;
    ns::Dictionary props{
        {PropertyPixelWidth, r.width},
        {PropertyPixelHeight, r.height},
        {PropertyDepth, 8},
        {PropertyHasAlpha, false},
        {PropertyColorModel, "RGB"},
        {PropertyJFIFDictionary, ns::Dictionary{{PropertyJFIFIsProgressive, r.progressive}}}};
    return ImageSource::Frame{image, std::move(props)};
}

}  // namespace

// Any other type, and failed reads of these two, give none.
std::optional<ImageSource::Frame> decodePartialImage(const ns::Data& data) {
    const std::string type = typeOfData(data);
    if (type == TypePNG) return partialPNG(data);
    if (type == TypeJPEG) return partialJPEG(data);
    return std::nullopt;
}

}  // namespace img
