/*
 * Resolves fonts by name or weight and measures them. For the system family, a continuous weight
 * is mapped onto a ladder of face names; any other name is looked up exactly in a fixed table.
 * Vertical metrics come from the text engine by point size alone, so family and weight never
 * change line height. Advances zero out control, combining and zero-width code units and give each
 * surrogate half half an em. Every other unit goes to the engine with its size and weight.
 */
#include "platform/ui/Font.h"

#include <array>

#include "platform/ui/TextDrawing.h"

namespace ui {

namespace {

// One table row: the exact name looked up, the family name it reports, its weight constant and
// whether it is italic.
struct Family {
    const char* name;
    const char* family;
    double weight;
    bool italic;
};

// The installed fonts this platform answers for by name.
constexpr std::array<Family, 30> installed{{
    {"PingFangSC-Ultralight", "PingFang SC", FontWeightUltraLight, false},
    {"PingFangSC-Thin", "PingFang SC", FontWeightThin, false},
    {"PingFangSC-Light", "PingFang SC", FontWeightLight, false},
    {"PingFangSC-Regular", "PingFang SC", FontWeightRegular, false},
    {"PingFangSC-Medium", "PingFang SC", FontWeightMedium, false},
    {"PingFangSC-Semibold", "PingFang SC", FontWeightSemibold, false},
    {"Helvetica", "Helvetica", FontWeightRegular, false},
    {"Helvetica-Bold", "Helvetica", FontWeightBold, false},
    {"Helvetica-Light", "Helvetica", FontWeightLight, false},
    {"Helvetica-Oblique", "Helvetica", FontWeightRegular, true},
    {"HelveticaNeue", "Helvetica Neue", FontWeightRegular, false},
    {"HelveticaNeue-Bold", "Helvetica Neue", FontWeightBold, false},
    {"HelveticaNeue-Medium", "Helvetica Neue", FontWeightMedium, false},
    {"HelveticaNeue-Light", "Helvetica Neue", FontWeightLight, false},
    {"HelveticaNeue-Thin", "Helvetica Neue", FontWeightThin, false},
    {"Arial", "Arial", FontWeightRegular, false},
    {"ArialMT", "Arial", FontWeightRegular, false},
    {"Arial-BoldMT", "Arial", FontWeightBold, false},
    {"Courier", "Courier", FontWeightRegular, false},
    {"Courier-Bold", "Courier", FontWeightBold, false},
    {"CourierNewPSMT", "Courier New", FontWeightRegular, false},
    {"Menlo-Regular", "Menlo", FontWeightRegular, false},
    {"Menlo-Bold", "Menlo", FontWeightBold, false},
    {"Georgia", "Georgia", FontWeightRegular, false},
    {"Georgia-Bold", "Georgia", FontWeightBold, false},
    {"TimesNewRomanPSMT", "Times New Roman", FontWeightRegular, false},
    {"TimesNewRomanPS-BoldMT", "Times New Roman", FontWeightBold, false},
    {"STHeitiSC-Light", "Heiti SC", FontWeightLight, false},
    {"STHeitiSC-Medium", "Heiti SC", FontWeightMedium, false},
    {"AppleColorEmoji", "Apple Color Emoji", FontWeightRegular, false},
}};

// Bands of weight pick a face. Anything at or below Thin gets Thin, so UltraLight shares that
// face. A weight of 0.25 falls between Medium (0.23) and Semibold (0.3) and gets Medium. Anything
// at or above Black gets Black.
const char* systemName(double weight) {
    if (weight <= FontWeightThin) return ".SFUI-Thin";
    if (weight <= FontWeightLight) return ".SFUI-Light";
    if (weight < FontWeightMedium) return ".SFUI-Regular";
    if (weight < FontWeightSemibold) return ".SFUI-Medium";
    if (weight < FontWeightBold) return ".SFUI-Semibold";
    if (weight < FontWeightHeavy) return ".SFUI-Bold";
    if (weight < FontWeightBlack) return ".SFUI-Heavy";
    return ".SFUI-Black";
}

bool inRange(char16_t u, char16_t lo, char16_t hi) {
    return u >= lo && u <= hi;
}

}  // namespace

Font Font::systemFontOfSize(Float size, double weight) {
    return Font(systemName(weight), ".SF UI", size, weight, false);
}

Font Font::italicSystemFontOfSize(Float size) {
    return Font(".SFUI-Italic", ".SF UI", size, FontWeightRegular, true);
}

std::optional<Font> Font::fontWithName(const std::string& name, Float size) {
    // A starts-with test for the system prefix. Such a name resolves only if systemName gives it
    // for one of the eight listed weights, or if it is the italic name; any other name with the
    // prefix gives none.
    if (name.rfind(".SFUI-", 0) == 0) {
        for (double w : {FontWeightThin, FontWeightLight, FontWeightRegular, FontWeightMedium,
                         FontWeightSemibold, FontWeightBold, FontWeightHeavy, FontWeightBlack})
            if (name == systemName(w)) return systemFontOfSize(size, w);
        if (name == ".SFUI-Italic") return italicSystemFontOfSize(size);
        return std::nullopt;
    }
    for (const Family& f : installed)
        if (name == f.name) return Font(f.name, f.family, size, f.weight, f.italic);
    return std::nullopt;
}

Font Font::fontWithSize(Float size) const {
    Font f = *this;
    // Only the size changes; name, family, weight and italic carry over.
    f.size_ = size;
    return f;
}

Float Font::ascender() const {
    // Depends only on size, so every family and weight at one size shares these metrics.
    return text::metricsForSize(size_).ascender;
}

Float Font::descender() const {
    return text::metricsForSize(size_).descender;
}

Float Font::capHeight() const {
    return text::metricsForSize(size_).capHeight;
}

Float Font::xHeight() const {
    return text::metricsForSize(size_).xHeight;
}

Float Font::advance(char16_t u) const {
    // Control code units below 0x20 and from 0x7F to 0x9F take no width.
    if (u < 0x20 || inRange(u, 0x7F, 0x9F)) return 0;
    if (inRange(u, 0x0300, 0x036F) || inRange(u, 0x200B, 0x200F) || inRange(u, 0xFE00, 0xFE0F) || u == 0xFEFF)
        return 0;
    // Each surrogate half is half the point size: at size 20, the pair for one emoji measures 10 +
    // 10 = 20.
    if (inRange(u, 0xD800, 0xDFFF)) return 0.5 * size_;
    return text::advance(u, size_, weight_);
}

}  // namespace ui
