/*
 * Builds colour values from RGB, white or packed hex input, clamping only alpha to 0..1 while the
 * colour components keep whatever range is passed. White colours store their level in all three
 * RGB slots and set white_, which decides whether getWhite answers and which colour-space name
 * description prints.
 */
#include "platform/ui/Color.h"

#include <algorithm>

#include "platform/foundation/Value.h"

namespace ui {

namespace {
double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
}  // namespace

Color Color::colorWithRed(double red, double green, double blue, double alpha) {
    Color c;
    // Only alpha is clamped; components outside 0..1 are kept, matching the extended colour space
    // that description names.
    c.r_ = red, c.g_ = green, c.b_ = blue, c.a_ = clamp01(alpha);
    c.white_ = false;
    return c;
}

Color Color::colorWithWhite(double white, double alpha) {
    Color c;
    c.r_ = c.g_ = c.b_ = white;
    c.a_ = clamp01(alpha);
    c.white_ = true;
    return c;
}

Color Color::fromHex(std::uint32_t rgb, double alpha) {
    // Each byte is scaled by 255: 0xFF8000 gives red 1, green 128/255 (about 0.502), blue 0.
    return colorWithRed(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                        alpha);
}

Color Color::colorWithAlphaComponent(double alpha) const {
    Color c = *this;
    c.a_ = clamp01(alpha);
    return c;
}

bool Color::getRed(double* red, double* green, double* blue, double* alpha) const {
    if (red) *red = r_;
    if (green) *green = g_;
    if (blue) *blue = b_;
    if (alpha) *alpha = a_;
    // Always true, since every colour keeps r_, g_ and b_; a white colour reports its level three
    // times.
    return true;
}

bool Color::getWhite(double* white, double* alpha) const {
    if (!white_) return false;
    if (white) *white = r_;
    if (alpha) *alpha = a_;
    return true;
}

std::string Color::description() const {
    using ns::number::describeDouble;
    if (white_) return "UIExtendedGrayColorSpace " + describeDouble(r_) + " " + describeDouble(a_);
    return "UIExtendedSRGBColorSpace " + describeDouble(r_) + " " + describeDouble(g_) + " " +
           describeDouble(b_) + " " + describeDouble(a_);
}

bool Color::operator==(const Color& o) const {
    // white_ is not compared, so colorWithWhite(0.5) equals colorWithRed(0.5, 0.5, 0.5).
    return r_ == o.r_ && g_ == o.g_ && b_ == o.b_ && a_ == o.a_;
}

}  // namespace ui
