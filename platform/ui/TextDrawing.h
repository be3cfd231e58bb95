// Text measured and drawn by one engine: Pango over cairo, with one CJK family's font files (one per
// weight) loaded into a private fontconfig configuration, so that measures and pictures do not depend
// on what else the machine has installed. Every ui::Font draws with that family at its point size, in
// the face nearest its weight (the family name names the platform's fonts; each file covers Latin and
// Chinese text). Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextLayout.h"

namespace cg {
class Context;
}

namespace ui::text {

// The font files every text is drawn with (the CJK faces that setup installs), lightest first.
const std::vector<std::string>& fontFiles();
// The family name those files answer to in the private configuration.
const std::string& fontFamily();
// The weight (100..900) of the face that draws a platform weight (FontWeightRegular, ...): the
// nearest of the faces loaded (regular 400, medium 500, bold 700); between two equally near, the
// heavier.
int faceWeight(double weight);

// Vertical metrics at a size, in points: fixed proportions of the size (ascender 0.9365, descender
// -0.2358, a line of 1.1723), the same for every weight; cap and x heights are the regular face's.
struct FontMetrics {
    Float ascender = 0;   // above the baseline
    Float descender = 0;  // below it (negative)
    Float capHeight = 0;
    Float xHeight = 0;
};
FontMetrics metricsForSize(Float size);

// The advance of one character at a size in the face of a weight, as the engine shapes it alone.
Float advance(char32_t character, Float size, double weight = 0);

// Draws the characters of `range` as one line whose box is `line` (its height the line's), each run
// in its own font and colour (runs without a font take `font`, without a colour `color`). The text is
// shortened with an ellipsis at the box's width when `truncate` says where (Tail, Head, Middle), else
// clipped to the box by whoever set the clip. A line aligned right or centred keeps to the box's right
// edge or centre as shaped, should shaping make it wider or narrower than the box.
void drawLine(cg::Context& ctx, const AttributedString& text, ns::Range range, const Rect& line,
              const Font& font, const cg::Color& color, LineBreakMode truncate, bool truncated,
              TextAlignment alignment = TextAlignment::Left);

// Draws laid-out text line by line from the top of `area`, each line aligned in the area's width
// (natural and justified as left), truncated lines shortened as `mode` says.
void drawLayout(cg::Context& ctx, const AttributedString& text, const TextLayout& layout, const Rect& area,
                TextAlignment alignment, const Font& font, const cg::Color& color, LineBreakMode mode);

}  // namespace ui::text
