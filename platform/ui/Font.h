// ui::Font: a font value (name, size, weight) measured by the text engine (TextDrawing.h).
//
// Every font draws with the one family the engine loads, at its point size, in the face nearest its
// weight, so layouts are the same on every machine that has those files:
//   - advance per UTF-16 code unit: the engine's advance of the character in that face; each half of
//     a surrogate pair 0.5 x size (so an emoji is 1.0 x size); 0 for control characters, combining
//     marks, zero-width characters and variation selectors;
//   - the family name does not change advances; the weight does where its face does (bold Latin
//     letters and digits are wider; ideographs are one em in every face);
//   - ascender 0.9365 x size and descender -0.2358 x size in every face, no leading: line height is
//     their sum.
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

    Float ascender() const;
    Float descender() const;
    Float leading() const { return 0; }
    Float lineHeight() const { return ascender() - descender(); }
    Float capHeight() const;
    Float xHeight() const;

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
