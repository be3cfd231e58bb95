// ui::Label: read-only text (plain or attributed) with font, colour, alignment, line count and
// line-break mode, sized by the fixed text metrics. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace ui {

class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    // The attributed text: what was set, or the plain text with the label's font and colour.
    AttributedString attributedText() const;
    void setAttributedText(std::optional<AttributedString> text);
    bool hasAttributedText() const { return attributed_.has_value(); }

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    std::optional<Color> highlightedTextColor;
    TextAlignment textAlignment = TextAlignment::Natural;
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode = LineBreakMode::ByTruncatingTail;
    bool highlighted = false;
    bool enabled = true;
    bool adjustsFontSizeToFitWidth = false;
    Float minimumScaleFactor = 0;
    Float preferredMaxLayoutWidth = 0;
    std::optional<Color> shadowColor;
    Size shadowOffset{0, -1};

    // The text's rectangle in bounds for a line limit (0: none): vertically centred, as drawn.
    Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void drawRect(const Rect& rect) override;
    std::string className() const override { return "UILabel"; }
    std::string displayedText() const override { return attributed_ ? attributed_->string() : text_; }

private:
    Size measure(Float width, int lines) const;
    TextLayout layout(Float width, int lines) const;  // as measured and drawn
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    int lines_ = 1;
};

}  // namespace ui
