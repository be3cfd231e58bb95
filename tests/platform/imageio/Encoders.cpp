/*
 * Builds test images in memory with the codecs' own writers (libpng, libjpeg and giflib), so that
 * tests can state exact input pixels. Each writer sends its output through a write callback or a
 * memory destination into an ns::Data that it returns. png() hands over all rows at once. jpeg()
 * and jpegRows() share compressJpeg, which asks for one RGB row at a time. gif() wraps gifFrames()
 * with frames covering the whole canvas.
 */
#include "tests/platform/imageio/Encoders.h"

#include <gif_lib.h>
#include <cstddef>
#include <cstdio>
// jpeglib needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

#include <cstring>

namespace testimg {

ns::Data png(int width, int height, const std::vector<cg::RGBA8>& pixels, bool alpha, bool interlaced) {
    ns::Data out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // The write callback appends each chunk to out through the I/O pointer; no flush callback is
    // given.
    png_set_write_fn(
        p, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            auto* o = static_cast<ns::Data*>(png_get_io_ptr(s));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(p, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Each pixel packs to 3 or 4 bytes. pixels must hold width * height entries, row by row.
    std::vector<unsigned char> bytes;
    for (const auto& px : pixels) {
        bytes.insert(bytes.end(), {px.r, px.g, px.b});
        if (alpha) bytes.push_back(px.a);
    }
    // The row pointers point into bytes, which must live until png_write_png has run.
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) rows[y] = bytes.data() + y * width * (alpha ? 4 : 3);
    png_set_rows(p, info, rows.data());
    png_write_png(p, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&p, &info);
    return out;
}

namespace {

// A JPEG of width x height RGB rows made by `row`, with an orientation in an EXIF APP1 segment (0: none).
// With `tables`, those go there as a stream of their own, and the image's stream leaves them out.
ns::Data compressJpeg(int width, int height, const std::function<void(int, std::vector<std::uint8_t>&)>& row,
                      JpegScans scans, int orientation, ns::Data* tables) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg grows buffer as it writes and sets size when compression finishes. The buffer is
    // released with free() after it has been copied.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // The TRUE forces baseline-compatible quantization tables, which keep each entry within 8
    // bits.
    jpeg_set_quality(&c, 95, TRUE);
    if (scans == JpegScans::Progressive) jpeg_simple_progression(&c);
    // This scan script gives three scans of one component each, over the whole spectrum 0 to 63,
    // with no successive approximation.
    static const jpeg_scan_info onePerComponent[] = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (scans == JpegScans::OnePerComponent) {
        c.scan_info = onePerComponent;
        c.num_scans = 3;
    }
    if (tables) {
        unsigned char* tablesBuffer = nullptr;
        unsigned long tablesSize = 0;
        // The tables go to a memory destination of their own. The destination is then switched
        // back to buffer for the image.
        jpeg_mem_dest(&c, &tablesBuffer, &tablesSize);
        jpeg_write_tables(&c);  // and marks them sent, so the image's stream leaves them out
        tables->assign(tablesBuffer, tablesBuffer + tablesSize);
        free(tablesBuffer);
        jpeg_mem_dest(&c, &buffer, &size);
    }
    // All tables are written only when no separate table stream was asked for. Otherwise the
    // tables marked sent by jpeg_write_tables are left out.
    jpeg_start_compress(&c, tables == nullptr);
    if (orientation) {
        // "Exif\0\0", big-endian TIFF header, one IFD entry: orientation (SHORT, count 1).
        unsigned char exif[] = {
            'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
            8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<unsigned char>(orientation),
            0,   0,   0,   0,    0,    0};
        // The segment is written after jpeg_start_compress and before any scanline, as libjpeg
        // requires for markers; JPEG_APP0 + 1 is APP1.
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // One row buffer is reused for every row, and the callback must fill width * 3 bytes.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    // next_scanline advances by one with each call to jpeg_write_scanlines, so the callback sees y
    // from 0 to height - 1 in order.
    while (c.next_scanline < c.image_height) {
        row(static_cast<int>(c.next_scanline), rgb);
        JSAMPROW r = rgb.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    ns::Data out(buffer, buffer + size);
    free(buffer);
    return out;
}

}  // namespace

ns::Data jpeg(int width, int height, const std::vector<cg::RGBA8>& pixels, bool progressive,
              int orientation) {
    // Alpha is dropped; only r, g and b of row y are copied.
    const auto row = [&](int y, std::vector<std::uint8_t>& rgb) {
        for (int x = 0; x < width; ++x) {
            const auto& px = pixels[static_cast<std::size_t>(y * width + x)];
            rgb[x * 3] = px.r, rgb[x * 3 + 1] = px.g, rgb[x * 3 + 2] = px.b;
        }
    };
    return compressJpeg(width, height, row, progressive ? JpegScans::Progressive : JpegScans::Baseline,
                        orientation, nullptr);
}

ns::Data jpegRows(int width, int height, const std::function<void(int, std::vector<std::uint8_t>&)>& row,
                  JpegScans scans, ns::Data* tables) {
    return compressJpeg(width, height, row, scans, 0, tables);
}

ns::Data gif(int width, int height, const std::vector<std::vector<unsigned char>>& frames, int delay,
             int loopCount) {
    std::vector<GifFrame> placed;
    // Each frame covers the whole canvas from (0, 0).
    for (const auto& indices : frames) placed.push_back({0, 0, width, height, indices});
    return gifFrames(width, height, placed, delay, loopCount);
}

ns::Data gifFrames(int width, int height, const std::vector<GifFrame>& frames, int delay, int loopCount) {
    ns::Data out;
    int error = 0;
    // The output callback appends to out through UserData and returns n to report every byte
    // written.
    GifFileType* g = EGifOpen(
        &out,
        [](GifFileType* f, const GifByteType* data, int n) {
            auto* o = static_cast<ns::Data*>(f->UserData);
            o->insert(o->end(), data, data + n);
            return n;
        },
        &error);
    // Only the first two entries are colours in use: 0 red and 1 blue. Index 2 is the transparent
    // one in each frame's control block.
    GifColorType colors[4] = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // true selects GIF89, the version that carries the extension blocks written below.
    EGifSetGifVersion(g, true);
    // This gives a colour resolution of 2 bits and background index 0, over the four-entry global
    // map.
    EGifPutScreenDesc(g, width, height, 2, 0, map);
    // A negative loopCount writes no NETSCAPE loop extension.
    if (loopCount >= 0) {
        EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
        // Sub-block 1 carries the loop count, low byte first; for example, 300 is written as 44,
        // 1.
        unsigned char loop[] = {1, static_cast<unsigned char>(loopCount & 0xFF),
                                static_cast<unsigned char>(loopCount >> 8)};
        EGifPutExtensionBlock(g, 3, loop);
        EGifPutExtensionTrailer(g);
    }
    for (const GifFrame& frame : frames) {
        // The control block holds the disposal, no user input, the delay in hundredths, and
        // transparent index 2.
        GraphicsControlBlock gcb{frame.disposal, false, delay, 2};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        // The frame is not interlaced and has no local colour map, so it uses the global map.
        EGifPutImageDesc(g, frame.left, frame.top, frame.width, frame.height, false, nullptr);
        // Each line is frame.width indices, taken row by row from frame.indices.
        for (int y = 0; y < frame.height; ++y)
            EGifPutLine(g, const_cast<GifPixelType*>(frame.indices.data() + y * frame.width), frame.width);
    }
    // The global map is released only after the file is closed.
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace testimg
