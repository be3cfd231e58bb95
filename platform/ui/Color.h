// ui::Color: a colour value (RGBA or white) with the platform's named colours and readers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Color.h"

namespace ui {

class Color {
public:
    Color() = default;  // opaque black
    static Color colorWithRed(double red, double green, double blue, double alpha = 1);
    static Color colorWithWhite(double white, double alpha = 1);
    // 0xRRGGBB.
    static Color fromHex(std::uint32_t rgb, double alpha = 1);
    static Color fromCGColor(const cg::Color& c) { return colorWithRed(c.red, c.green, c.blue, c.alpha); }

    static Color blackColor() { return colorWithWhite(0); }
    static Color darkGrayColor() { return colorWithWhite(1.0 / 3); }
    static Color lightGrayColor() { return colorWithWhite(2.0 / 3); }
    static Color whiteColor() { return colorWithWhite(1); }
    static Color grayColor() { return colorWithWhite(0.5); }
    static Color clearColor() { return colorWithWhite(0, 0); }
    static Color redColor() { return colorWithRed(1, 0, 0); }
    static Color greenColor() { return colorWithRed(0, 1, 0); }
    static Color blueColor() { return colorWithRed(0, 0, 1); }
    static Color cyanColor() { return colorWithRed(0, 1, 1); }
    static Color yellowColor() { return colorWithRed(1, 1, 0); }
    static Color magentaColor() { return colorWithRed(1, 0, 1); }
    static Color orangeColor() { return colorWithRed(1, 0.5, 0); }
    static Color purpleColor() { return colorWithRed(0.5, 0, 0.5); }
    static Color brownColor() { return colorWithRed(0.6, 0.4, 0.2); }
    // The dynamic label colour of system version 13 on, as the light appearance shows it.
    static Color labelColor() { return blackColor(); }
    static Color systemBlueColor() { return colorWithRed(0, 122.0 / 255, 1); }  // the default tint
    static Color systemRedColor() { return colorWithRed(1, 59.0 / 255, 48.0 / 255); }
    static Color groupTableViewBackgroundColor() {
        return colorWithRed(239.0 / 255, 239.0 / 255, 244.0 / 255);
    }

    Color colorWithAlphaComponent(double alpha) const;

    // Always succeeds for these colours (white colours answer equal components).
    bool getRed(double* red, double* green, double* blue, double* alpha) const;
    // Only white colours answer; an RGB colour answers false, as the platform.
    bool getWhite(double* white, double* alpha) const;
    double alpha() const { return a_; }
    bool isWhite() const { return white_; }

    cg::Color CGColor() const { return {r_, g_, b_, a_}; }
    // "UIExtendedSRGBColorSpace 1 0 0 1" or "UIExtendedGrayColorSpace 0.5 1".
    std::string description() const;

    bool operator==(const Color& other) const;

private:
    double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
    bool white_ = true;
};

}  // namespace ui
