// cg::Color: a device-RGB colour with alpha, components in 0...1 (what layers and contexts hold).
#pragma once

namespace cg {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color clear() { return {0, 0, 0, 0}; }
    bool operator==(const Color&) const = default;
};

}  // namespace cg
