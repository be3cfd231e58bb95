/*
 * Checks the four-byte-per-pixel operations (box convolution, colour matrix and unpremultiply) on
 * small buffers built by Pixels. A refused call must return false and leave the zeroed destination
 * as it was. Accepted calls are compared byte by byte with hand-computed results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/PixelOps.h"

using namespace cg;

namespace {

// A buffer of width x height pixels, every channel of pixel i set to values[i].
struct Pixels {
    // Pixels past the end of values stay zero, and every channel of a pixel gets the same value.
    Pixels(int width, int height, std::vector<std::uint8_t> values = {}) : width(width), height(height) {
        bytes.assign(static_cast<std::size_t>(width) * height * 4, 0);
        for (std::size_t i = 0; i < values.size(); ++i)
            for (int c = 0; c < 4; ++c) bytes[i * 4 + c] = values[i];
    }
    // Rows have no padding: 4 bytes per pixel. The returned buffer points into bytes, so it is
    // valid only while this Pixels lives and bytes is not resized.
    PixelBuffer buffer() { return {bytes.data(), width, height, width * 4}; }
    int width, height;
    std::vector<std::uint8_t> bytes;
};

}  // namespace

TEST(CgPixelOps, BoxConvolutionTakesOnlyOddPositiveKernelsOnMatchingBuffers) {
    Pixels src(3, 1, {0, 30, 60});
    struct Case {
        int kernelWidth, kernelHeight, dstWidth, dstHeight;
    } refused[] = {{0, 1, 3, 1}, {1, 0, 3, 1}, {-1, 1, 3, 1}, {1, -1, 3, 1},
                   {2, 1, 3, 1}, {1, 2, 3, 1}, {3, 1, 2, 1},  {3, 1, 3, 2}};
    for (const Case& c : refused) {
        Pixels dst(c.dstWidth, c.dstHeight);
        EXPECT_FALSE(boxConvolve8888(src.buffer(), dst.buffer(), c.kernelWidth, c.kernelHeight))
            << c.kernelWidth << "x" << c.kernelHeight << " into " << c.dstWidth << "x" << c.dstHeight;
        EXPECT_EQ(dst.bytes, std::vector<std::uint8_t>(dst.bytes.size(), 0));
    }
    // Buffers with no pixels are refused even with a 1 x 1 kernel.
    Pixels empty(0, 0), emptyDst(0, 0);
    EXPECT_FALSE(boxConvolve8888(empty.buffer(), emptyDst.buffer(), 1, 1));
    Pixels none(0, 1), noneDst(0, 1);
    EXPECT_FALSE(boxConvolve8888(none.buffer(), noneDst.buffer(), 1, 1));
    Pixels flat(1, 0), flatDst(1, 0);
    EXPECT_FALSE(boxConvolve8888(flat.buffer(), flatDst.buffer(), 1, 1));

    Pixels dst(3, 1);
    ASSERT_TRUE(boxConvolve8888(src.buffer(), dst.buffer(), 3, 1));
    // With the edge pixels repeated, a 3-wide box gives (0+0+30)/3 = 10, (0+30+60)/3 = 30 and
    // (30+60+60)/3 = 50.
    EXPECT_EQ(dst.bytes, Pixels(3, 1, {10, 30, 50}).bytes) << "edges extended";
}

TEST(CgPixelOps, MatrixMultiplyClampsToAByteAndRefusesNoDivisor) {
    Pixels src(1, 1, {200}), dst(1, 1);
    std::int16_t twice[16] = {};
    std::int16_t negative[16] = {};
    // Each matrix is diagonal over the four channels: twice doubles each channel and negative
    // negates it.
    for (int i = 0; i < 4; ++i) twice[i * 4 + i] = 2, negative[i * 4 + i] = -1;
    ASSERT_TRUE(matrixMultiply8888(src.buffer(), dst.buffer(), twice, 1));
    // 200 * 2 / 1 = 400 clamps to 255.
    EXPECT_EQ(dst.bytes, Pixels(1, 1, {255}).bytes);
    ASSERT_TRUE(matrixMultiply8888(src.buffer(), dst.buffer(), negative, 1));
    // 200 * -1 = -200 clamps to 0.
    EXPECT_EQ(dst.bytes, Pixels(1, 1, {0}).bytes);
    EXPECT_FALSE(matrixMultiply8888(src.buffer(), dst.buffer(), twice, 0));
    Pixels wide(2, 1), tall(1, 2);
    EXPECT_FALSE(matrixMultiply8888(src.buffer(), wide.buffer(), twice, 1));
    EXPECT_FALSE(matrixMultiply8888(src.buffer(), tall.buffer(), twice, 1));
}

TEST(CgPixelOps, UnpremultiplyLeavesAlphaAndClearPixelsAlone) {
    // R G B A: clear, half covered, and colour above its alpha (not premultiplied data).
    std::vector<std::uint8_t> bytes = {10, 20, 30, 0, 64, 32, 0, 128, 200, 100, 50, 100};
    PixelBuffer buffer{bytes.data(), 3, 1, 12};
    // The clear pixel is kept as it is. The half-covered one scales to 64 * 255 / 128 = 127.5,
    // rounded to 128, and 32 to 64. The last one has 200 * 255 / 100 = 510, clamped to 255, and 50
    // becomes 127.5, rounded to 128. Alpha stays as it was.
    unpremultiply8888(buffer, 3);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{10, 20, 30, 0, 128, 64, 0, 128, 255, 255, 128, 100}));
}
