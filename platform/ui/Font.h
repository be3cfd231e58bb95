// ui::Font: a font value (name, size, weight) with this platform's fixed text metrics.
//
// Text metrics are fixed so that layouts are the same on every machine:
//   - advance per UTF-16 code unit: 1.0 x size for CJK ideographs, kana, Hangul and full-width
//     forms; 0.5 x size for each half of a surrogate pair (so an emoji is 1.0 x size); 0 for
//     control characters, combining marks, zero-width characters and variation selectors;
//     0.5 x size for everything else (Latin letters, digits, spaces, punctuation, ...);
//   - weight and family do not change advances;
//   - ascender 0.95 x size, descender -0.25 x size, no leading: line height 1.2 x size;
//   - cap height 0.7 x size, x height 0.5 x size.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

// The platform's weight constants.
inline constexpr double FontWeightUltraLight = -0.8;
inline constexpr double FontWeightThin = -0.6;
inline constexpr double FontWeightLight = -0.4;
inline constexpr double FontWeightRegular = 0;
inline constexpr double FontWeightMedium = 0.23;
inline constexpr double FontWeightSemibold = 0.3;
inline constexpr double FontWeightBold = 0.4;
inline constexpr double FontWeightHeavy = 0.56;
inline constexpr double FontWeightBlack = 0.62;

class Font {
public:
    static Font systemFontOfSize(Float size, double weight = FontWeightRegular);
    static Font boldSystemFontOfSize(Float size) { return systemFontOfSize(size, FontWeightBold); }
    static Font italicSystemFontOfSize(Float size);
    // A font of an installed family ("PingFangSC-Regular", "Helvetica-Bold", ...); none for a name
    // the platform does not have.
    static std::optional<Font> fontWithName(const std::string& name, Float size);
    static Float systemFontSize() { return 14; }
    static Float labelFontSize() { return 17; }
    static Float buttonFontSize() { return 18; }

    Font() : Font(systemFontOfSize(12)) {}
    Font fontWithSize(Float size) const;

    const std::string& fontName() const { return name_; }
    const std::string& familyName() const { return family_; }
    Float pointSize() const { return size_; }
    double weight() const { return weight_; }
    bool isBold() const { return weight_ >= FontWeightSemibold; }
    bool isItalic() const { return italic_; }

    Float ascender() const { return 0.95 * size_; }
    Float descender() const { return -0.25 * size_; }
    Float leading() const { return 0; }
    Float lineHeight() const { return 1.2 * size_; }
    Float capHeight() const { return 0.7 * size_; }
    Float xHeight() const { return 0.5 * size_; }

    // The advance of one UTF-16 code unit (see the rules above).
    Float advance(char16_t unit) const;

    bool operator==(const Font&) const = default;

private:
    Font(std::string name, std::string family, Float size, double weight, bool italic)
        : name_(std::move(name)), family_(std::move(family)), size_(size), weight_(weight), italic_(italic) {}
    std::string name_;
    std::string family_;
    Float size_ = 12;
    double weight_ = 0;
    bool italic_ = false;
};

}  // namespace ui
