/*
 * Draws and sizes a view's text, plain or attributed, with the label's font, colour, alignment and
 * line limit. Setting the text, attributed text, font or line count invalidates the intrinsic
 * size. The text setters and the colour setter also ask for a redraw. Measuring, sizing and
 * drawing all go through the same private layout, so the size reported matches what is drawn,
 * vertically centred in the bounds.
 */
#include "platform/ui/Label.h"

#include <cmath>
#include <limits>

#include "platform/graphics/Context.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextLayout.h"

namespace ui {

Label::Label(const Rect& frame) : View(frame) {
    userInteractionEnabled = false;
    setOpaque(false);
}

void Label::setText(const std::string& text) {
    text_ = text;
    // Plain text drops any attributed text, so attributedText() rebuilds it from text_ with the
    // current font and colour.
    attributed_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

AttributedString Label::attributedText() const {
    if (attributed_) return *attributed_;
    return AttributedString(text_, {{FontAttributeName, font_}, {ForegroundColorAttributeName, textColor_}});
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    // text_ mirrors the attributed string so text() and the empty check in drawRect see it;
    // passing nothing leaves both empty.
    text_ = attributed_ ? attributed_->string() : "";
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    font_ = font;
    // Plain runs follow the label's font; runs that name their own keep it.
    invalidateIntrinsicContentSize();
}

void Label::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    lines_ = std::max(0, lines);
    invalidateIntrinsicContentSize();
}

TextLayout Label::layout(Float width, int lines) const {
    AttributedString s = attributedText();
    // Runs without a font take the label's.
    for (std::size_t i = 0; i < s.length();) {
        ns::Range run;
        auto f = s.attributeAtIndex(FontAttributeName, i, &run);
        // run spans the stretch sharing one font value; a stretch with none gets font_ at layout
        // time, so a later setFont reaches it without rebuilding the string.
        if (!f) s.addAttribute(FontAttributeName, font_, run);
        i = run.end();
    }
    // A width of 0 or less means unbounded, so measure(0, 1) gives the width of the whole text on
    // one line.
    Float w = width > 0 ? width : std::numeric_limits<Float>::max();
    // A single line always clips; the chosen break mode only applies to multi-line layouts.
    LineBreakMode mode = lines == 1 ? LineBreakMode::ByClipping : lineBreakMode;
    return TextLayout::make(s, w, mode, lines, true);
}

Size Label::measure(Float width, int lines) const {
    // Empty text measures as zero size without building a layout.
    if (attributedText().length() == 0) return {};
    return layout(width, lines).size;
}

Size Label::sizeThatFits(Size size) const {
    // One line takes the whole text's width, whatever the width offered.
    Size m = measure(lines_ == 1 ? 0 : size.width, lines_);
    return {std::ceil(m.width), std::ceil(m.height)};
}

Size Label::intrinsicContentSize() const {
    // preferredMaxLayoutWidth bounds only multi-line labels; a one-line label is measured
    // unbounded.
    Float width = lines_ != 1 && preferredMaxLayoutWidth > 0 ? preferredMaxLayoutWidth : 0;
    Size m = measure(width, lines_);
    return {std::ceil(m.width), std::ceil(m.height)};
}

Rect Label::textRectForBounds(const Rect& bounds, int numberOfLines) const {
    Size m = measure(bounds.width(), numberOfLines);
    // Rounded up, then capped by the bounds: 120.3 measured in 100-wide bounds gives 100.
    m.width = std::min(std::ceil(m.width), bounds.width());
    m.height = std::min(std::ceil(m.height), bounds.height());
    Float x = bounds.minX();
    if (textAlignment == TextAlignment::Center) x = bounds.midX() - m.width / 2;
    if (textAlignment == TextAlignment::Right) x = bounds.maxX() - m.width;
    // Vertically centred: bounds 0 to 44 high and text 20 high give y = 22 - 10 = 12.
    return Rect{x, bounds.midY() - m.height / 2, m.width, m.height};
}

void Label::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx || text_.empty()) return;
    Rect r = textRectForBounds(bounds(), lines_);
    AttributedString s = attributedText();
    Color color = highlighted && highlightedTextColor ? *highlightedTextColor : textColor_;
    // A disabled label halves the chosen colour's alpha, e.g. 1.0 becomes 0.5.
    if (!enabled) color = color.colorWithAlphaComponent(color.alpha() * 0.5);
    ctx->saveGState();
    // Text laid out larger than the bounds is cut at the label's edges.
    ctx->clipToRect(bounds());
    text::drawLayout(*ctx, s, layout(bounds().width(), lines_), r, textAlignment, font_, color.CGColor(),
                     lineBreakMode);
    ctx->restoreGState();
}

}  // namespace ui
