#include "platform/ui/Label.h"

#include <cmath>
#include <limits>

#include "platform/graphics/Context.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/TextLayout.h"

namespace ui {

Label::Label(const Rect& frame) : View(frame) {
    userInteractionEnabled = false;
    setOpaque(false);
}

void Label::setText(const std::string& text) {
    text_ = text;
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

Size Label::measure(Float width, int lines) const {
    AttributedString s = attributedText();
    if (s.length() == 0) return {};
    // Runs without a font take the label's.
    for (std::size_t i = 0; i < s.length();) {
        ns::Range run;
        auto f = s.attributeAtIndex(FontAttributeName, i, &run);
        if (!f) s.addAttribute(FontAttributeName, font_, run);
        i = run.end();
    }
    Float w = width > 0 ? width : std::numeric_limits<Float>::max();
    LineBreakMode mode = lines == 1 ? LineBreakMode::ByClipping : lineBreakMode;
    TextLayout layout = TextLayout::make(s, w, mode, lines, true);
    return layout.size;
}

Size Label::sizeThatFits(Size size) const {
    Size m = measure(size.width, lines_);
    return {std::ceil(m.width), std::ceil(m.height)};
}

Size Label::intrinsicContentSize() const {
    Float width = lines_ != 1 && preferredMaxLayoutWidth > 0 ? preferredMaxLayoutWidth : 0;
    Size m = measure(width, lines_);
    return {std::ceil(m.width), std::ceil(m.height)};
}

Rect Label::textRectForBounds(const Rect& bounds, int numberOfLines) const {
    Size m = measure(bounds.width(), numberOfLines);
    m.width = std::min(std::ceil(m.width), bounds.width());
    m.height = std::min(std::ceil(m.height), bounds.height());
    Float x = bounds.minX();
    if (textAlignment == TextAlignment::Center) x = bounds.midX() - m.width / 2;
    if (textAlignment == TextAlignment::Right) x = bounds.maxX() - m.width;
    return Rect{x, bounds.midY() - m.height / 2, m.width, m.height};
}

void Label::drawRect(const Rect&) {
    // Without real glyphs, each line is drawn as a bar of its measured width in the text colour, so
    // snapshots show where text is.
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx || text_.empty()) return;
    Rect r = textRectForBounds(bounds(), lines_);
    ctx->setFillColor((highlighted && highlightedTextColor ? *highlightedTextColor : textColor_).CGColor());
    Float lineHeight = font_.lineHeight();
    for (Float y = r.minY(); y + lineHeight <= r.maxY() + 0.5; y += lineHeight)
        ctx->fillRect(Rect{r.minX(), y + 0.2 * lineHeight, r.width(), 0.6 * lineHeight});
}

}  // namespace ui
