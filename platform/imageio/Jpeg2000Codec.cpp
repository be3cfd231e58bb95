// JPEG 2000 (code streams and JP2 files) through OpenJPEG. The headers (and a JP2 file's palette) are
// read by our own reader and bounded before the library sees the bytes, since the library allocates
// for the tile grid while reading the header, and for every sample, code block, precinct, packet and
// palette column while decoding, and walks every packet of every layer;
// its own header and decoded image are checked again. Writing keeps RGB(A) at 8 bits, lossless at
// quality 1 and with the irreversible transform below it.
#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Jpeg2000Header.h"

namespace img::codec {

namespace {

std::atomic<std::uint64_t> readersStarted{0};

void quiet(const char*, void*) {}

void silence(opj_codec_t* codec) {
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
}

// A stream over bytes in memory: read from `data`, or written into `out`.
struct Memory {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    ns::Data* out = nullptr;
};

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T length, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (m->at >= m->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(length, m->size - m->at);
    std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return n;
}

OPJ_SIZE_T writeMemory(void* buffer, OPJ_SIZE_T length, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (m->out->size() < m->at + length) m->out->resize(m->at + length);
    std::memcpy(m->out->data() + m->at, buffer, length);
    m->at += length;
    return length;
}

OPJ_OFF_T skipMemory(OPJ_OFF_T length, void* user) {
    auto* m = static_cast<Memory*>(user);
    const std::size_t end = m->out ? SIZE_MAX : m->size;
    if (length < 0) {
        const std::size_t back = std::min<std::size_t>(static_cast<std::size_t>(-length), m->at);
        m->at -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), end - m->at);
    if (n == 0 && length > 0) return -1;
    m->at += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL seekMemory(OPJ_OFF_T position, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (position < 0 || (!m->out && static_cast<std::uint64_t>(position) > m->size)) return OPJ_FALSE;
    m->at = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

opj_stream_t* memoryStream(Memory& memory, bool input) {
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
    if (!stream) return nullptr;
    opj_stream_set_user_data(stream, &memory, nullptr);
    if (input) {
        opj_stream_set_user_data_length(stream, memory.size);
        opj_stream_set_read_function(stream, readMemory);
    } else {
        opj_stream_set_write_function(stream, writeMemory);
    }
    opj_stream_set_skip_function(stream, skipMemory);
    opj_stream_set_seek_function(stream, seekMemory);
    return stream;
}

// A component's sample at a canvas position, scaled to 8 bits.
std::uint8_t sample(const opj_image_comp_t& c, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t cx = std::min(x / c.dx, c.w - 1), cy = std::min(y / c.dy, c.h - 1);
    std::int64_t v = c.data[std::size_t{cy} * c.w + cx];
    if (c.sgnd) v += std::int64_t{1} << (c.prec - 1);
    const std::int64_t max = (std::int64_t{1} << c.prec) - 1;
    v = std::clamp<std::int64_t>(v, 0, max);
    return static_cast<std::uint8_t>(c.prec >= 8 ? v >> (c.prec - 8) : v * 255 / max);
}

std::uint32_t ceilDiv(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

const char* const kLayoutRefusal =
    "JPEG 2000 image with a colour layout other than gray, RGB or YCC (with or without alpha)";

// A tile costs the library its coding parameters for every component, whether or not the tile holds
// data, so a grid of tiles far smaller than the picture costs far more than its pixels: at most one
// tile for each 64 x 64 pixels, or 256 tiles for a smaller picture.
constexpr std::uint64_t kPixelsPerTile = 64 * 64, kTilesOfASmallPicture = 256;
// Decoding holds each component, and each column of a palette, as a plane of 32-bit samples: in all,
// at most the samples of four planes at the pixel budget (an RGBA picture at the budget).
constexpr std::uint64_t kPlanesAtTheBudget = 4;

// Whether the layout the headers announce stays within what the pixel loop draws (at most four
// components, before and after the palette) and within the budget, tile grid and planes included, and
// whether what the library would hold and walk to decode it stays within the budget's bytes and steps.
bool withinBounds(const Jpeg2000Layout& layout, const PixelBudget& budget, std::string& error) {
    if (!withinPixelBudget(layout.width, layout.height, budget, error)) return false;
    if (layout.samples.size() > 4 || layout.paletteColumns > 4) {
        error = kLayoutRefusal;
        return false;
    }
    const std::uint64_t pixels = layout.width * layout.height;  // within the budget
    if (layout.tiles > std::max(kTilesOfASmallPicture, pixels / kPixelsPerTile)) {
        error = "JPEG 2000 tile grid out of proportion to the picture: " + std::to_string(layout.tiles) +
                " tiles over " + std::to_string(pixels) + " pixels";
        return false;
    }
    if (jpeg2000PlaneSamples(layout) > kPlanesAtTheBudget * budget.image) {
        error = "The JPEG 2000 image decodes to more samples than the pixel budget allows.";
        return false;
    }
    const std::uint64_t bytes = jpeg2000DecodingBytes(layout);
    if (bytes > budget.jpeg2000Bytes) {
        error = "The JPEG 2000 image needs " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
                " MB to decode (its samples, code blocks, precincts and packets), more than the " +
                std::to_string(budget.jpeg2000Bytes >> 20) + " MB allowed.";
        return false;
    }
    const std::uint64_t work = jpeg2000DecodingWork(layout);
    if (work > budget.jpeg2000Work) {
        error = "The JPEG 2000 image takes " + std::to_string(work) +
                " steps to decode (its layers, packets and code blocks over every tile), more than the " +
                std::to_string(budget.jpeg2000Work) + " allowed.";
        return false;
    }
    return true;
}

// Whether the pixel loop below can read `image`: 1 to 4 components of 1 to 16 bits in a gray, RGB or
// YCC layout, each sampled (dx, dy) over the whole image and, once decoded, holding its samples.
// Checked on the header and again on what decoding handed back: a palette (and its component
// mapping) is applied only while decoding, and turns one component into as many as it has columns.
bool readable(const opj_image_t& image, const PixelBudget& budget, bool decoded, std::string& error) {
    const std::uint64_t w = image.x1 > image.x0 ? image.x1 - image.x0 : 0;
    const std::uint64_t h = image.y1 > image.y0 ? image.y1 - image.y0 : 0;
    if (!withinPixelBudget(w, h, budget, error)) return false;
    const bool colours = image.color_space != OPJ_CLRSPC_CMYK && image.color_space != OPJ_CLRSPC_EYCC;
    if (image.numcomps < 1 || image.numcomps > 4 || !image.comps || !colours) {
        error = kLayoutRefusal;
        return false;
    }
    for (std::uint32_t i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& c = image.comps[i];
        if (c.prec < 1 || c.prec > 16 || c.dx < 1 || c.dy < 1) {
            error = "JPEG 2000 component of an unsupported depth or sampling";
            return false;
        }
        if (!decoded) continue;
        if (!c.data || c.w != ceilDiv(image.x1, c.dx) - ceilDiv(image.x0, c.dx) ||
            c.h != ceilDiv(image.y1, c.dy) - ceilDiv(image.y0, c.dy) || c.w == 0 || c.h == 0) {
            error = "damaged JPEG 2000 data: a component does not cover the image";
            return false;
        }
    }
    return true;
}

// Reads the header, checks it and decodes; the image or none with the reason.
opj_image_t* decodeImage(opj_codec_t* codec, opj_stream_t* stream, const PixelBudget& budget,
                         std::string& error) {
    opj_image_t* image = nullptr;
    if (!opj_read_header(stream, codec, &image) || !image) {
        error = "damaged JPEG 2000 header";
        return image;
    }
    if (!readable(*image, budget, false, error)) return image;
    if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) {
        error = "damaged JPEG 2000 data";
        return image;
    }
    readable(*image, budget, true, error);
    return image;
}

std::uint8_t clamp8(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

bool decodeJPEG2000(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
                    const PixelBudget& budget) {
    const std::optional<Jpeg2000Layout> layout = readJpeg2000Layout(data);
    if (!layout) {
        error = "damaged JPEG 2000 header";
        return false;
    }
    if (!withinBounds(*layout, budget, error)) return false;
    opj_codec_t* codec = opj_create_decompress(isJpeg2000CodeStream(data) ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!codec) {
        error = "no JPEG 2000 reader";
        return false;
    }
    ++readersStarted;
    silence(codec);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    Memory memory{data.data(), data.size(), 0, nullptr};
    opj_stream_t* stream = opj_setup_decoder(codec, &parameters) ? memoryStream(memory, true) : nullptr;
    opj_image_t* image = stream ? decodeImage(codec, stream, budget, error) : nullptr;
    if (!stream) error = "no JPEG 2000 reader";
    if (stream) opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (!error.empty() || !image) {
        if (image) opj_image_destroy(image);
        return false;
    }
    const std::uint32_t w = image->x1 - image->x0, h = image->y1 - image->y0, n = image->numcomps;
    const bool alpha = n == 2 || n == 4, gray = n <= 2, ycc = n >= 3 && image->color_space == OPJ_CLRSPC_SYCC;
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * channels);
    std::uint8_t* p = pixels.data();
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x, p += channels) {
            std::uint8_t v[4];
            for (std::uint32_t c = 0; c < n; ++c) v[c] = sample(image->comps[c], x, y);
            if (gray) {
                p[0] = p[1] = p[2] = v[0];
            } else if (ycc) {
                const double yy = v[0], cb = v[1] - 128.0, cr = v[2] - 128.0;
                p[0] = clamp8(yy + 1.402 * cr);
                p[1] = clamp8(yy - 0.344136 * cb - 0.714136 * cr);
                p[2] = clamp8(yy + 1.772 * cb);
            } else {
                p[0] = v[0], p[1] = v[1], p[2] = v[2];
            }
            if (alpha) p[3] = v[n - 1];
        }
    }
    opj_image_destroy(image);
    auto frame = rgbFrame(static_cast<int>(w), static_cast<int>(h), alpha, std::move(pixels));
    if (!frame) {
        error = "bad JPEG 2000 layout";
        return false;
    }
    frames.push_back(std::move(*frame));
    return true;
}

std::uint64_t jpeg2000ReadersStarted() {
    return readersStarted;
}

std::optional<ns::Data> encodeJPEG2000(const cg::Image& image, double quality) {
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return std::nullopt;
    const bool alpha = image.format().hasAlpha();
    const std::uint32_t n = alpha ? 4 : 3;
    opj_image_cmptparm_t parts[4];
    std::memset(parts, 0, sizeof parts);
    for (std::uint32_t c = 0; c < n; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = static_cast<OPJ_UINT32>(w);
        parts[c].h = static_cast<OPJ_UINT32>(h);
        parts[c].prec = 8;
    }
    opj_image_t* out = opj_image_create(n, parts, OPJ_CLRSPC_SRGB);
    if (!out) return std::nullopt;
    out->x1 = static_cast<OPJ_UINT32>(w);
    out->y1 = static_cast<OPJ_UINT32>(h);
    if (alpha) out->comps[3].alpha = 1;
    const std::vector<std::uint8_t> rgba = straightRGBA(image);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        for (std::uint32_t c = 0; c < n; ++c) out->comps[c].data[i] = rgba[i * 4 + c];

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    quality = std::clamp(quality, 0.0, 1.0);
    if (quality < 1) {
        parameters.irreversible = 1;
        parameters.tcp_rates[0] = static_cast<float>(1 + (1 - quality) * 99);  // compression ratio
    }
    parameters.tcp_mct = 1;
    // Each resolution level halves the image; the smallest must keep a pixel.
    int levels = 1;
    while (levels < 6 && (1 << levels) <= std::min(w, h)) ++levels;
    parameters.numresolution = levels;

    ns::Data data;
    Memory memory{nullptr, 0, 0, &data};
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = codec ? memoryStream(memory, false) : nullptr;
    bool ok = false;
    if (stream) {
        silence(codec);
        ok = opj_setup_encoder(codec, &parameters, out) && opj_start_compress(codec, out, stream) &&
             opj_encode(codec, stream) && opj_end_compress(codec, stream);
        opj_stream_destroy(stream);
    }
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(out);
    if (!ok || data.empty()) return std::nullopt;
    return data;
}

}  // namespace img::codec
