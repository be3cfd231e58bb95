// Pixel-buffer operations on 8-bit, 4-channel buffers (the platform's image-processing calls): box
// convolution with edge extension, matrix multiply, reflection and unpremultiplication.
#pragma once

#include <cstdint>

namespace cg {

struct PixelBuffer {
    std::uint8_t* data = nullptr;
    int width = 0, height = 0, bytesPerRow = 0;
};

// A box filter of kernelWidth x kernelHeight (both odd) over every channel, edges extended. The
// buffers must be the same size and must not overlap. False for even or non-positive kernels.
bool boxConvolve8888(const PixelBuffer& src, const PixelBuffer& dst, int kernelWidth, int kernelHeight);
// dst channel j = sum over i of src channel i * matrix[i * 4 + j], divided by divisor, clamped to
// 0...255 (the channel order of the buffer, for both).
bool matrixMultiply8888(const PixelBuffer& src, const PixelBuffer& dst, const std::int16_t matrix[16],
                        std::int32_t divisor);
// In place: rows reversed (vertical) and/or pixels in each row reversed (horizontal).
void reflect8888(const PixelBuffer& buffer, bool horizontal, bool vertical);
// In place, premultiplied to straight; alphaIndex is the byte of each pixel that holds alpha.
void unpremultiply8888(const PixelBuffer& buffer, int alphaIndex);

}  // namespace cg
