/*
 * Works on 8-bit, four-channel pixel buffers described by a data pointer, a size and a row stride.
 * Every function reaches rows through the row helper, so padded strides are respected.
 * boxConvolve8888 blurs separably, horizontally into a tightly packed temporary and then
 * vertically into dst. The others work pixel by pixel or row by row.
 */
#include "platform/graphics/PixelOps.h"

#include <algorithm>
#include <vector>

namespace cg {

namespace {

std::uint8_t* row(const PixelBuffer& b, int y) {
    return b.data + static_cast<std::size_t>(y) * b.bytesPerRow;
}

// One pass of a box of `size` along a line of n pixels (strides in bytes between them), edges
// extended, by a running sum.
void boxLine(const std::uint8_t* in, int inStride, std::uint8_t* out, int outStride, int n, int size) {
    // The size is odd, so the window is centred, with half pixels on each side.
    const int half = size / 2;
    for (int c = 0; c < 4; ++c) {
        auto at = [&](int i) {
            // Indices past either end are clamped to the edge pixel.
            return in[static_cast<std::ptrdiff_t>(std::clamp(i, 0, n - 1)) * inStride + c];
        };
        int sum = 0;
        for (int i = -half; i <= half; ++i) sum += at(i);
        for (int i = 0; i < n; ++i) {
            out[static_cast<std::ptrdiff_t>(i) * outStride + c] =
                static_cast<std::uint8_t>((sum + size / 2) / size);
            // Slides the window one step by adding the entering pixel and removing the leaving
            // one.
            sum += at(i + half + 1) - at(i - half);
        }
    }
}

}  // namespace

bool boxConvolve8888(const PixelBuffer& src, const PixelBuffer& dst, int kernelWidth, int kernelHeight) {
    // Only odd kernels are accepted, so the box has a centre pixel.
    if (kernelWidth <= 0 || kernelHeight <= 0 || kernelWidth % 2 == 0 || kernelHeight % 2 == 0) return false;
    if (src.width != dst.width || src.height != dst.height || src.width <= 0 || src.height <= 0) return false;
    // Horizontal into a temporary, then vertical into dst.
    const int pitch = src.width * 4;
    std::vector<std::uint8_t> tmp(static_cast<std::size_t>(pitch) * src.height);
    for (int y = 0; y < src.height; ++y)
        boxLine(row(src, y), 4, tmp.data() + static_cast<std::size_t>(y) * pitch, 4, src.width, kernelWidth);
    // Columns read the temporary with a stride of one packed row.
    for (int x = 0; x < src.width; ++x)
        boxLine(tmp.data() + x * 4, pitch, dst.data + x * 4, dst.bytesPerRow, src.height, kernelHeight);
    return true;
}

bool matrixMultiply8888(const PixelBuffer& src, const PixelBuffer& dst, const std::int16_t matrix[16],
                        std::int32_t divisor) {
    if (divisor == 0 || src.width != dst.width || src.height != dst.height) return false;
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* in = row(src, y);
        std::uint8_t* out = row(dst, y);
        for (int x = 0; x < src.width; ++x, in += 4, out += 4) {
            for (int j = 0; j < 4; ++j) {
                std::int32_t sum = 0;
                for (int i = 0; i < 4; ++i) sum += in[i] * matrix[i * 4 + j];
                // Integer division truncates toward zero before clamping.
                out[j] = static_cast<std::uint8_t>(std::clamp(sum / divisor, 0, 255));
            }
        }
    }
    return true;
}

void reflect8888(const PixelBuffer& b, bool horizontal, bool vertical) {
    if (vertical)
        for (int top = 0, bottom = b.height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(row(b, top), row(b, top) + b.width * 4, row(b, bottom));
    if (horizontal)
        for (int y = 0; y < b.height; ++y) {
            auto* p = reinterpret_cast<std::uint32_t*>(row(b, y));
            // Reverses whole pixels as 32-bit words, so the channel order inside each pixel is
            // kept.
            std::reverse(p, p + b.width);
        }
}

void unpremultiply8888(const PixelBuffer& b, int alphaIndex) {
    for (int y = 0; y < b.height; ++y) {
        std::uint8_t* p = row(b, y);
        for (int x = 0; x < b.width; ++x, p += 4) {
            const int a = p[alphaIndex];
            // Zero alpha is left unchanged, and full alpha needs no division.
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 4; ++c)
                if (c != alphaIndex)
                    p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
        }
    }
}

}  // namespace cg
