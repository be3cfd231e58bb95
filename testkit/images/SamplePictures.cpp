#include "testkit/images/SamplePictures.h"

#include <algorithm>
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

std::string pngOf(int width, int height, const std::vector<cg::RGBA8>& pixels) {
    const auto png = img::codec::encodePNG(*cg::Image::fromRGBA(width, height, pixels));
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// Whether (x, y), in a cell of side 1 centred on 0, lies in a five-pointed star.
bool inStar(double x, double y) {
    const double r = std::hypot(x, y);
    double angle = std::atan2(x, -y);  // from the top, clockwise
    const double sector = 2 * M_PI / 5;
    angle = std::fmod(angle + 2 * M_PI, sector);
    // The edge runs from a point (radius 0.48) to the notch between two points (radius 0.2).
    const double t = std::abs(angle - sector / 2) / (sector / 2);
    return r <= 0.2 + (0.48 - 0.2) * t;
}

// Whether (x, y), in a cell of side 1 centred on 0, lies in a crown: a band with three spikes.
bool inCrown(double x, double y) {
    if (std::abs(x) > 0.42 || y > 0.3) return false;
    if (y >= 0.1) return true;  // the band
    // Three spikes, peaking at x = -0.42, 0, 0.42 and y = -0.4.
    const double nearest = std::min({std::abs(x + 0.42), std::abs(x), std::abs(x - 0.42)});
    return y >= -0.4 + nearest * 1.2;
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
    return pngOf(size, size, pixels);
}

std::string badgePicture(Badge badge) {
    constexpr int kWidth = 150, kHeight = 54;
    const bool vip = badge == Badge::Vip;
    const cg::RGBA8 ground = vip ? cg::RGBA8{232, 178, 35, 255} : cg::RGBA8{124, 77, 230, 255};
    const cg::RGBA8 mark{255, 255, 255, 255};
    const cg::RGBA8 clear{0, 0, 0, 0};
    std::vector<cg::RGBA8> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    const double radius = kHeight / 2.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // A bar with round ends.
            const double cx = std::clamp(px, radius, kWidth - radius);
            cg::RGBA8 colour = std::hypot(px - cx, py - radius) <= radius ? ground : clear;
            if (colour.a) {
                // A crown in the middle, or three stars side by side, each in a cell of the bar's height.
                const int cells = vip ? 1 : 3;
                const double first = (kWidth - cells * kHeight * 0.8) / 2;
                const double cell = kHeight * 0.8;
                const int index = static_cast<int>((px - first) / cell);
                if (px >= first && index < cells) {
                    const double u = (px - first - (index + 0.5) * cell) / cell, v = (py - radius) / cell;
                    if (vip ? inCrown(u, v) : inStar(u, v)) colour = mark;
                }
            }
            pixels[static_cast<std::size_t>(y) * kWidth + x] = colour;
        }
    return pngOf(kWidth, kHeight, pixels);
}

}  // namespace testkit
