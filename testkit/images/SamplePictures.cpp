#include "testkit/images/SamplePictures.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"

namespace testkit {
namespace {

constexpr cg::RGBA8 kColours[] = {
    {230, 57, 70, 255},  {42, 157, 143, 255}, {69, 123, 230, 255},
    {244, 162, 97, 255}, {131, 56, 236, 255}, {255, 190, 11, 255},
};
constexpr int kShapes = 4;

cg::RGBA8 pale(cg::RGBA8 c) {
    auto mix = [](int v) { return static_cast<std::uint8_t>(v + (255 - v) * 3 / 4); };
    return {mix(c.r), mix(c.g), mix(c.b), 255};
}

// Whether the pixel at (x, y), in a square of side 1 centred on 0, belongs to the shape.
bool inShape(int shape, double x, double y) {
    switch (shape) {
        case 0:
            return x * x + y * y <= 0.16;  // disc
        case 1:
            return std::abs(x) + std::abs(y) <= 0.6;  // diamond
        case 2:
            return std::abs(x) <= 0.42 && std::abs(y) <= 0.42;  // square
        default:
            return y >= -0.42 && y <= 0.38 && std::abs(x) <= (y + 0.42) * 0.6;  // triangle
    }
}

}  // namespace

std::string samplePicture(int number, int size) {
    const int index = std::abs(number);
    const cg::RGBA8 colour = kColours[index % std::size(kColours)];
    const int shape = index / static_cast<int>(std::size(kColours)) % kShapes;
    std::vector<cg::RGBA8> pixels(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size - 0.5, v = (y + 0.5) / size - 0.5;
            pixels[static_cast<std::size_t>(y) * size + x] = inShape(shape, u, v) ? colour : pale(colour);
        }
    const auto png = img::codec::encodePNG(*cg::Image::fromRGBA(size, size, pixels));
    return png ? std::string(png->begin(), png->end()) : std::string();
}

}  // namespace testkit
