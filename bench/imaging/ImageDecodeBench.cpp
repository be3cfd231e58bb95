// The image decoder against plain libpng and libjpeg calls on the same 1024x1024 pictures, in the
// same iterations. The counter "ratio" is the decoder's time over the plain time; the goal is at
// most 1.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>
#include <png.h>

#include "imaging/image/QVImageDecoder.h"
#include "platform/imageio/ImageDestination.h"

namespace {

using Clock = std::chrono::steady_clock;
// The picture is 1024 x 1024 RGBA, so each decode yields 1024 * 1024 * 4 = 4,194,304 bytes of
// pixels.
constexpr int kSide = 1024;

// A picture with smooth gradients and some texture, so that both codecs do real work.
std::shared_ptr<cg::Image> picture() {
    // The pixel count is multiplied in std::size_t rather than int.
    std::vector<cg::RGBA8> px(static_cast<std::size_t>(kSide) * kSide);
    // Red is x / 4 and green is y / 4, so each runs from 0 to 255 across the picture (1023 / 4 =
    // 255). Blue is (x * y) % 251 for texture, and alpha is always opaque. For example, x = 10 and
    // y = 30 gives {2, 7, 49, 255}.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            px[static_cast<std::size_t>(y) * kSide + x] = {static_cast<std::uint8_t>(x / 4),
                                                           static_cast<std::uint8_t>(y / 4),
                                                           static_cast<std::uint8_t>((x * y) % 251), 255};
    return cg::Image::fromRGBA(kSide, kSide, px);
}

const ns::Data& pngData() {
    // The static is built once, on first use, so encoding never falls inside a timed iteration.
    static const ns::Data data = *img::codec::encodePNG(*picture());
    return data;
}
const ns::Data& jpegData() {
    static const ns::Data data = *img::codec::encodeJPEG(*picture(), 0.9);
    return data;
}

void plainPNG(const ns::Data& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The simplified libpng API needs `version` set before reading the header. A failure throws
    // out of the benchmark.
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) throw std::runtime_error("png");
    // Asking for RGBA gives four channels, so PNG_IMAGE_SIZE comes to 1024 * 4 * 1024 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows sit back to back in `pixels`.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) throw std::runtime_error("png");
    benchmark::DoNotOptimize(pixels.data());
}

void plainJPEG(const ns::Data& data) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.output_width) * c.output_height *
                                     c.output_components);
    // Scanlines are read one at a time into one buffer. Row r starts at r * width * components;
    // for example, row 2 of a 1024-wide, 3-component image starts at 6,144.
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = pixels.data() +
                       static_cast<std::size_t>(c.output_scanline) * c.output_width * c.output_components;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(pixels.data());
}

void throughDecoder(const ns::Data& data) {
    auto decoder = QVImageDecoder::decoderWithData(data, 1);
    auto frame = decoder ? decoder->frameAtIndex(0, false) : std::nullopt;
    // A missing decoder and a missing frame both throw.
    if (!frame) throw std::runtime_error("decoder");
    benchmark::DoNotOptimize(frame->image.get());
}

// Wall time of one call in seconds, from the steady clock.
double timed(void (*run)(const ns::Data&), const ns::Data& data) {
    const auto start = Clock::now();
    run(data);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration runs both, in alternating order; the reported time is the decoder's.
void compare(benchmark::State& state, const ns::Data& data, void (*plain)(const ns::Data&)) {
    double decoder = 0, baseline = 0;
    bool decoderFirst = true;
    for (auto _ : state) {
        double d, p;
        // The order flips every iteration, so neither side always runs second with the data
        // already in cache.
        if (decoderFirst) {
            d = timed(throughDecoder, data);
            p = timed(plain, data);
        } else {
            p = timed(plain, data);
            d = timed(throughDecoder, data);
        }
        decoderFirst = !decoderFirst;
        decoder += d;
        baseline += p;
        // Under UseManualTime this is the time reported, so the reported time is the decoder's
        // alone.
        state.SetIterationTime(d);
    }
    state.counters["plain_seconds"] = baseline / static_cast<double>(state.iterations());
    // This is a ratio of sums over all iterations: totals of 0.22 s and 0.20 s give 1.1.
    state.counters["ratio"] = decoder / baseline;
}

void BM_DecoderAgainstPlainLibpng(benchmark::State& state) {
    compare(state, pngData(), plainPNG);
}
void BM_DecoderAgainstPlainLibjpeg(benchmark::State& state) {
    compare(state, jpegData(), plainJPEG);
}

}  // namespace

// Twenty iterations, an even count, so each order runs ten times.
BENCHMARK(BM_DecoderAgainstPlainLibpng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DecoderAgainstPlainLibjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
