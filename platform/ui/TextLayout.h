// Text layout by the fixed metrics of ui::Font: line breaking (word, character, clipping and
// truncation), line heights and the bounding rectangles the platform's measuring calls answer.
#pragma once

#include <string_view>
#include <vector>

#include "platform/ui/AttributedString.h"

namespace ui {

// Drawing options of the measuring calls.
enum : unsigned {
    StringDrawingUsesLineFragmentOrigin = 1 << 0,
    StringDrawingUsesFontLeading = 1 << 1,
    StringDrawingUsesDeviceMetrics = 1 << 3,
    StringDrawingTruncatesLastVisibleLine = 1 << 5,
};

struct TextLine {
    ns::Range range;          // the characters on the line (trailing spaces and the break included)
    Float width = 0;          // drawn width, trailing spaces left out, capped at the width when truncated
    Float height = 0;         // the tallest font's line height
    Float spacingBefore = 0;  // line or paragraph spacing above it
    bool truncated = false;
};

struct TextLayout {
    std::vector<TextLine> lines;
    Size size;  // widest line by the sum of heights and spacings

    // Lays out the text within a width. maxLines 0 means no limit. Truncating and clipping modes
    // make each paragraph one line, as the platform's text system does; `wrapThenTruncate` is the
    // label's rule instead: wrap by words and truncate only the last line kept.
    static TextLayout make(const AttributedString& text, Float width, LineBreakMode mode, int maxLines = 0,
                           bool wrapThenTruncate = false);
};

// The default font of attributed text that names none (the platform's Helvetica 12).
Font defaultTextFont();

// boundingRectWithSize:options:attributes: for plain text and for attributed text. The answer is
// not rounded (callers take the ceiling); its origin is zero.
Rect boundingRect(std::string_view text, Size size, unsigned options, const Attributes& attributes);
Rect boundingRect(const AttributedString& text, Size size, unsigned options);
// sizeWithAttributes: one line per paragraph, no width limit.
Size sizeWithAttributes(std::string_view text, const Attributes& attributes);

// drawInRect: for attributed text: into the current context, laid out as boundingRect lays it out
// in the rectangle's size (lines that do not fit its height are left out).
void drawInRect(const AttributedString& text, const Rect& rect);

}  // namespace ui
