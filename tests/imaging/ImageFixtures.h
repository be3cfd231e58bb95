// Small images made by the tests: solid and patterned bitmaps, PNG/JPEG/GIF bytes through the
// platform's writers, animated PNG assembled chunk by chunk, and JPEG with an EXIF orientation.
#pragma once

#include <zlib.h>

#include <cstdio>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"

namespace fixtures {

// Two pixels the same within `tolerance` per channel (lossy codecs and filters round).
inline bool nearPixel(cg::RGBA8 a, cg::RGBA8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

inline const cg::RGBA8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0};

inline std::shared_ptr<cg::Image> solid(int w, int h, cg::RGBA8 c) {
    return cg::Image::fromRGBA(w, h, std::vector<cg::RGBA8>(static_cast<std::size_t>(w) * h, c));
}

// A 2x2 RGB picture of grey of the given alpha kind, 8 bits a component.
inline std::shared_ptr<cg::Image> greyOfKind(cg::AlphaInfo kind, int bitsPerPixel) {
    const int bytes = bitsPerPixel / 8;
    return cg::Image::create(
        2, 2, 2 * bytes,
        cg::ImageFormat{8, bitsPerPixel, static_cast<std::uint32_t>(kind), cg::ColorModel::RGB},
        ns::Data(static_cast<std::size_t>(4 * bytes), 0x80));
}

inline ns::Data png(const std::shared_ptr<cg::Image>& image) {
    return *img::codec::encodePNG(*image);
}

inline void putBE32(ns::Data& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline void putChunk(ns::Data& out, const char* type, const ns::Data& data) {
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBE32(out,
            static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An RGBA PNG stored in seven interlaced passes (each row unfiltered), as no platform writer makes
// one.
inline ns::Data interlacedPng(const cg::Image& image) {
    const int w = image.width(), h = image.height();
    const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x, y, x step, y step
    ns::Data raw;
    for (const auto& [x0, y0, dx, dy] : pass) {
        if (x0 >= w) continue;
        for (int y = y0; y < h; y += dy) {
            raw.push_back(0);
            for (int x = x0; x < w; x += dx) {
                const cg::RGBA8 p = image.pixel(x, y);
                raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
            }
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    ns::Data packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    ns::Data ihdr;
    putBE32(ihdr, static_cast<std::uint32_t>(w));
    putBE32(ihdr, static_cast<std::uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 1});  // 8 bits, RGBA, deflate, no filter set, Adam7
    ns::Data out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    putChunk(out, "IHDR", ihdr);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}

struct Chunk {
    std::string type;
    ns::Data data;
};

inline std::vector<Chunk> chunksOf(const ns::Data& png) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t n = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                          ns::Data(png.begin() + at + 8, png.begin() + at + 8 + n)});
        at += n + 12;
    }
    return chunks;
}

struct ApngFrame {
    std::shared_ptr<cg::Image> image;
    std::uint32_t x = 0, y = 0;  // from the top left
    std::uint8_t dispose = 0, blend = 0;
    std::uint16_t delayNum = 1, delayDen = 10;
};

inline ns::Data fcTL(std::uint32_t sequence, const ApngFrame& f) {
    ns::Data d;
    putBE32(d, sequence);
    putBE32(d, static_cast<std::uint32_t>(f.image->width()));
    putBE32(d, static_cast<std::uint32_t>(f.image->height()));
    putBE32(d, f.x);
    putBE32(d, f.y);
    d.push_back(static_cast<std::uint8_t>(f.delayNum >> 8)),
        d.push_back(static_cast<std::uint8_t>(f.delayNum));
    d.push_back(static_cast<std::uint8_t>(f.delayDen >> 8)),
        d.push_back(static_cast<std::uint8_t>(f.delayDen));
    d.push_back(f.dispose), d.push_back(f.blend);
    return d;
}

// An animated PNG on a canvas; the canvas image is the default image, which is frame 0 when
// defaultIsFrame is set. sequenceSkip adds to every sequence number after the first fcTL.
inline ns::Data apng(const std::shared_ptr<cg::Image>& canvas, const std::vector<ApngFrame>& frames,
                     bool defaultIsFrame, std::uint32_t loops = 0, std::uint32_t sequenceSkip = 0) {
    ns::Data out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint32_t sequence = 0;
    for (const Chunk& c : chunksOf(png(canvas))) {
        if (c.type == "IDAT" && sequence == 0) {
            ns::Data actl;
            putBE32(actl, static_cast<std::uint32_t>(frames.size()));
            putBE32(actl, loops);
            putChunk(out, "acTL", actl);
            if (defaultIsFrame) putChunk(out, "fcTL", fcTL(sequence++, frames[0]));
            putChunk(out, "IDAT", c.data);
            for (std::size_t i = defaultIsFrame ? 1 : 0; i < frames.size(); ++i) {
                if (sequence > 0) sequence += sequenceSkip;
                putChunk(out, "fcTL", fcTL(sequence++, frames[i]));
                for (const Chunk& d : chunksOf(png(frames[i].image))) {
                    if (d.type != "IDAT") continue;
                    ns::Data fdat;
                    putBE32(fdat, sequence++);
                    fdat.insert(fdat.end(), d.data.begin(), d.data.end());
                    putChunk(out, "fdAT", fdat);
                }
            }
        } else if (c.type != "IDAT") {
            putChunk(out, c.type.c_str(), c.data);
        }
    }
    return out;
}

// A JPEG with an EXIF APP1 segment holding the orientation (big-endian TIFF).
inline ns::Data jpegWithOrientation(const std::shared_ptr<cg::Image>& image, int orientation) {
    ns::Data jpeg = *img::codec::encodeJPEG(*image, 0.9);
    const std::uint8_t tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                                 0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation),
                                 0,    0,    0, 0,  0, 0};
    ns::Data app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
    const std::size_t n = app1.size() - 2;
    app1[2] = static_cast<std::uint8_t>(n >> 8), app1[3] = static_cast<std::uint8_t>(n);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// Opaque pixels of varied colours, so that compressed data spreads over the picture.
inline std::shared_ptr<cg::Image> noise(int w, int h) {
    std::vector<cg::RGBA8> px;
    std::uint32_t seed = 7;
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1103515245 + 12345;
        px.push_back({static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(seed >> 8),
                      static_cast<std::uint8_t>(seed >> 24), 255});
    }
    return cg::Image::fromRGBA(w, h, px);
}

// A progressive JPEG of the picture.
inline ns::Data progressiveJpeg(const cg::Image& image) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = image.width();
    c.image_height = image.height();
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width()) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < image.width(); ++x) {
            const cg::RGBA8 p = image.pixel(x, static_cast<int>(c.next_scanline));
            row[x * 3] = p.r, row[x * 3 + 1] = p.g, row[x * 3 + 2] = p.b;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    ns::Data out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace fixtures
