// Test images made with the codecs' own writers, so each case states its pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace testimg {

// RGBA pixels, row by row; interlaced selects Adam7.
ns::Data png(int width, int height, const std::vector<cg::RGBA8>& pixels, bool alpha,
             bool interlaced = false);
// RGB pixels; progressive selects a progressive scan script; the orientation, when not 0, goes
// into an EXIF APP1 segment.
ns::Data jpeg(int width, int height, const std::vector<cg::RGBA8>& pixels, bool progressive,
              int orientation = 0);
// The scans of a JPEG stream: one of all components, a progressive script, or one per component.
enum class JpegScans { Baseline, Progressive, OnePerComponent };
// A YCbCr JPEG (colour at half the size each way) whose RGB rows are made by `row(y, rgb)` as they are
// written, so that a large image is never held whole here. With `tables`, the quantization and Huffman
// tables go there as a stream of their own, and the image's stream leaves them out.
ns::Data jpegRows(int width, int height,
                  const std::function<void(int y, std::vector<std::uint8_t>& rgb)>& row, JpegScans scans,
                  ns::Data* tables = nullptr);
// Frames of palette indices over a two-colour map (0 red, 1 blue; 2 transparent), with delays in
// hundredths and an optional loop count.
ns::Data gif(int width, int height, const std::vector<std::vector<unsigned char>>& frames, int delay,
             int loopCount = -1);
// A frame of its own size and place on the canvas, with its disposal (giflib's DISPOSE_ values).
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<unsigned char> indices;  // width * height, row by row
    int disposal = 0;
};
// As gif() above, frames placed on the canvas as they say.
ns::Data gifFrames(int width, int height, const std::vector<GifFrame>& frames, int delay, int loopCount = -1);

}  // namespace testimg
