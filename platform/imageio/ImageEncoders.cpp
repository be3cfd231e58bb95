// The writers behind ImageDestination: libpng, libjpeg and giflib over straight RGBA rows (TIFF and
// BMP have files of their own).
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

// jpeglib.h needs FILE declared first.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "platform/imageio/ImageDestination.h"

namespace img::codec {

// Converts each row with cg::readRow into a tight buffer of width * 4 bytes a row, whatever the
// stored stride or format is. A 3 x 2 image gives 24 bytes, with row 1 starting at byte 12.
std::vector<std::uint8_t> straightRGBA(const cg::Image& image) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        cg::readRow(image.data().data(), image.bytesPerRow(), image.format(), image.width(), image.height(),
                    y, out.data() + static_cast<std::size_t>(y) * image.width() * 4);
    return out;
}

namespace {

// libpng output callback: appends each chunk to the ns::Data that encodePNG registered as the io
// pointer.
void pngWrite(png_structp png, png_bytep bytes, png_size_t length) {
    auto* out = static_cast<ns::Data*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + length);
}
void pngFlush(png_structp) {}
// libpng's error handler must not return, so it jumps back to the setjmp in writePng, which then
// returns false.
void pngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// The buffers come from the caller so that they are destroyed in encodePNG even when libpng jumps
// back here on an error.
bool writePng(png_structp png, png_infop info, const cg::Image& image, bool alpha,
              std::vector<std::uint8_t>& rgba, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, image.width(), image.height(), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The rows are always 4-byte RGBA. For an opaque image the filler setting tells libpng to drop
    // the fourth byte of each pixel when it writes RGB.
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    rows.resize(image.height());
    for (int y = 0; y < image.height(); ++y)
        rows[y] = rgba.data() + static_cast<std::size_t>(y) * image.width() * 4;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

// mgr must stay the first member: jpegError casts the library's error pointer, which points at
// mgr, back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
void jpegError(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
void jpegMessage(j_common_ptr) {}

// Indexes into a palette of the image's own colours, when it has at most 255 of them.
bool exactPalette(const std::vector<GifByteType>& r, const std::vector<GifByteType>& g,
                  const std::vector<GifByteType>& b, const std::vector<bool>& clear,
                  std::vector<GifByteType>& indexes, std::vector<GifColorType>& palette) {
    // Packs each colour as 0xRRGGBB. Transparent pixels are skipped here, because encodeGIF sets
    // their index to 255 afterwards. For the pixels red, blue, red, this gives indexes 0, 1, 0 and
    // a two-entry palette.
    std::unordered_map<std::uint32_t, GifByteType> seen;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (clear[i]) continue;
        const std::uint32_t key = (std::uint32_t{r[i]} << 16) | (std::uint32_t{g[i]} << 8) | b[i];
        auto it = seen.find(key);
        if (it == seen.end()) {
            // A 256th distinct colour gives up at once. The partly filled indexes and palette are
            // then overwritten by the quantizer.
            if (seen.size() == 255) return false;
            const auto index = static_cast<GifByteType>(seen.size());
            palette[index] = {r[i], g[i], b[i]};
            it = seen.emplace(key, index).first;
        }
        indexes[i] = it->second;
    }
    return true;
}

// giflib output callback: appends to the ns::Data passed to EGifOpen and reports every byte as
// written.
int gifWrite(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<ns::Data*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

}  // namespace

std::optional<ns::Data> encodePNG(const cg::Image& image) {
    if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    ns::Data out;
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    std::vector<std::uint8_t> rgba = straightRGBA(image);
    std::vector<png_bytep> rows;
    // A null info struct skips writing but still reaches the destroy call below, which must run on
    // every path after png was created.
    const bool ok = info && writePng(png, info, image, image.format().hasAlpha(), rgba, rows);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<ns::Data> encodeJPEG(const cg::Image& image, double quality) {
    if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // Alpha is dropped: each pixel's stored r, g and b go straight into a tight 3-byte-per-pixel
    // buffer.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width()) * image.height() * 3);
    for (int y = 0, i = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const cg::RGBA8 c = image.pixel(x, y);  // opaque output: colours as stored
            rgb[i++] = c.r, rgb[i++] = c.g, rgb[i++] = c.b;
        }
    }
    jpeg_compress_struct c{};
    JpegError err{};
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegError;
    err.mgr.output_message = jpegMessage;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp is armed before any library call, so a failure anywhere after it comes back here.
    // jpeg_mem_dest allocates buffer with malloc, which is why it is freed with std::free.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return std::nullopt;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = image.width();
    c.image_height = image.height();
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Maps 0...1 onto the library's 0...100 scale, for example 0.854 to 85. TRUE keeps the
    // quantization tables within baseline limits.
    jpeg_set_quality(&c, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), TRUE);
    jpeg_start_compress(&c, TRUE);
    // Writes one scanline per call, addressing the row by next_scanline, which the library
    // advances itself.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(c.next_scanline) * image.width() * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    ns::Data out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::optional<ns::Data> encodeGIF(const std::vector<GifFrame>& frames, unsigned loopCount) {
    if (frames.empty()) return std::nullopt;
    int width = 0, height = 0;
    for (const auto& f : frames) {
        if (!f.image || f.image->width() <= 0 || f.image->height() <= 0) return std::nullopt;
        // The logical screen is the largest width and largest height among the frames. Every frame
        // is placed at its top-left corner.
        width = std::max(width, f.image->width());
        height = std::max(height, f.image->height());
    }
    // GIF stores sizes in 16-bit fields, so a larger canvas cannot be written.
    if (width > 65535 || height > 65535) return std::nullopt;
    ns::Data out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif) return std::nullopt;
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_OK;
    // The loop extension is written only for animations. The count is clamped to 65535 and stored
    // low byte first, so 300 is written as 0x2C, 0x01.
    if (ok && frames.size() > 1) {
        // The application extension that carries the loop count.
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loop[] = {1, static_cast<GifByteType>(std::min(loopCount, 65535u) & 0xFF),
                                    static_cast<GifByteType>((std::min(loopCount, 65535u) >> 8) & 0xFF)};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof app, app) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const auto& f : frames) {
        if (!ok) break;
        const int w = f.image->width(), h = f.image->height();
        const std::size_t n = static_cast<std::size_t>(w) * h;
        std::vector<GifByteType> r(n), g(n), b(n), indexes(n);
        std::vector<bool> clear(n);
        bool anyClear = false;
        for (int y = 0, i = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x, ++i) {
                const cg::RGBA8 c = f.image->pixel(x, y);
                r[i] = c.r, g[i] = c.g, b[i] = c.b;
                // Alpha is reduced to on or off: below 128 is transparent, and anything else is
                // opaque with its colour kept.
                clear[i] = c.a < 128;
                anyClear = anyClear || clear[i];
            }
        }
        // Index 255 is kept for transparency; images of up to 255 colours keep them exactly, others
        // go through the quantizer.
        std::vector<GifColorType> palette(256);
        if (!exactPalette(r, g, b, clear, indexes, palette)) {
            // The quantizer is limited to 255 colours so that index 255 stays free for
            // transparency.
            int colors = 255;
            ok = GifQuantizeBuffer(w, h, &colors, r.data(), g.data(), b.data(), indexes.data(),
                                   palette.data()) == GIF_OK;
            if (!ok) break;
        }
        if (anyClear)
            for (std::size_t i = 0; i < n; ++i)
                if (clear[i]) indexes[i] = 255;
        ColorMapObject* map = GifMakeMapObject(256, palette.data());
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_BACKGROUND;
        // GIF delays are in hundredths of a second: 0.054 s becomes 5, and a negative delay
        // becomes 0.
        gcb.DelayTime = static_cast<int>(std::lround(std::max(0.0, f.delay) * 100));
        gcb.TransparentColor = anyClear ? 255 : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const std::size_t extLength = EGifGCBToExtension(&gcb, ext);
        ok = map &&
             EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, map) == GIF_OK;
        for (int y = 0; ok && y < h; ++y)
            ok = EGifPutLine(gif, indexes.data() + static_cast<std::size_t>(y) * w, w) == GIF_OK;
        // The colour map is built and freed for each frame. A failed GifMakeMapObject leaves ok
        // false and ends the loop.
        GifFreeMapObject(map);
    }
    // EGifCloseFile runs even after a failure so that the gif handle is always released. A close
    // that fails also fails the result.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace img::codec
