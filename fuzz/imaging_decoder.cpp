// libFuzzer target: the image library's decoder and its animated-PNG chunk parser, fed whole and in
// two pieces, with frames asked for in order and by a jump (which replays the canvas).
#include <cstddef>
#include <cstdint>

#include "imaging/image/QVImageDecoder.h"
#include "imaging/image/QVPNGChunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ns::Data bytes(data, data + size);
    if (auto info = QVParsePNGChunks(data, size)) {
        for (const QVAPNGFrameInfo& frame : info->frames) {
            if (std::uint64_t{frame.offsetX} + frame.width > info->header.width) __builtin_trap();
            if (std::uint64_t{frame.offsetY} + frame.height > info->header.height) __builtin_trap();
        }
        if (std::uint64_t{info->header.width} * info->header.height > QVImageMaxCanvasPixels)
            __builtin_trap();
    }
    QVImageDecoder decoder(1);
    decoder.updateData(ns::Data(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size / 2)), false);
    decoder.frameAtIndex(0, true);
    decoder.updateData(bytes, true);
    const std::size_t frames = decoder.frameCount();
    for (std::size_t i = 0; i < frames && i < 4; ++i) decoder.frameAtIndex(i, true);
    if (frames > 2) decoder.frameAtIndex(frames - 1, false);
    if (frames > 1) decoder.frameAtIndex(1, true);
    decoder.framePropertiesAtIndex(0);
    return 0;
}
