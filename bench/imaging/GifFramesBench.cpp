// A GIF's frames asked for last first against the same frames in order, on a fresh source each pass:
// the counter "x_in_order" is the first time over the second; the goal is at most 3 (each frame asked
// for going back draws at most eight frames, against one in order).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/Ratios.h"
#include "platform/imageio/ImageSource.h"
#include "tests/platform/imageio/Encoders.h"

namespace {

// 200 full 128 x 128 frames, each a little different from the one before.
const ns::Data& animation() {
    static const ns::Data data = [] {
        constexpr int kSide = 128;
        std::vector<testimg::GifFrame> frames(
            200, {0, 0, kSide, kSide, std::vector<unsigned char>(kSide * kSide)});
        for (std::size_t f = 0; f < frames.size(); ++f)
            for (std::size_t p = 0; p < frames[f].indices.size(); ++p)
                frames[f].indices[p] = static_cast<unsigned char>((p * 3 + p / kSide * 5 + f) % 3);
        return testimg::gifFrames(kSide, kSide, frames, 4);
    }();
    return data;
}

void askAll(bool lastFirst) {
    auto source = img::ImageSource::createWithData(animation());
    const std::size_t n = source->count();
    for (std::size_t i = 0; i < n; ++i)
        benchmark::DoNotOptimize(source->createImageAtIndex(lastFirst ? n - 1 - i : i).get());
}

void BM_GifFramesInOrder(benchmark::State& state) {
    bench::measure(state, "gif-in-order", [] { askAll(false); });
}

void BM_GifFramesLastFirst(benchmark::State& state) {
    const double each = bench::measure(state, "gif-last-first", [] { askAll(true); });
    if (auto inOrder = bench::recorded("gif-in-order")) state.counters["x_in_order"] = each / *inOrder;
}

}  // namespace

BENCHMARK(BM_GifFramesInOrder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GifFramesLastFirst)->Unit(benchmark::kMillisecond)->Iterations(5);
