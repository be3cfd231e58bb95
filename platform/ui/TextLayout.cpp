#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace ui {

namespace {

bool inRange(char16_t u, char16_t lo, char16_t hi) {
    return u >= lo && u <= hi;
}

// CJK ideographs, kana, Hangul and full-width forms: a line may break on either side of them.
bool isWide(char16_t u) {
    return inRange(u, 0x1100, 0x115F) || inRange(u, 0x2E80, 0x303E) || inRange(u, 0x3041, 0x33FF) ||
           inRange(u, 0x3400, 0x4DBF) || inRange(u, 0x4E00, 0x9FFF) || inRange(u, 0xA000, 0xA4CF) ||
           inRange(u, 0xAC00, 0xD7A3) || inRange(u, 0xF900, 0xFAFF) || inRange(u, 0xFE30, 0xFE4F) ||
           inRange(u, 0xFF00, 0xFF60) || inRange(u, 0xFFE0, 0xFFE6);
}

bool isSpace(char16_t u) {
    return u == ' ' || u == '\t' || u == 0x3000;
}

// Closing punctuation and marks that never start a line, and opening ones that never end one: a break
// beside them moves to the character before.
bool neverStartsALine(char16_t u) {
    static constexpr std::u16string_view marks =
        u"、。，．：；！？）］｝〕〉》」』】〗〙〛’”…‥・ー々ゝゞヽヾ"
        u"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ,.:;!?)]}%";
    return marks.find(u) != std::u16string_view::npos;
}

bool neverEndsALine(char16_t u) {
    static constexpr std::u16string_view marks = u"（［｛〔〈《「『【〖〘〚‘“([{";
    return marks.find(u) != std::u16string_view::npos;
}

// Whether a line may break between the units at k - 1 and k (0 < k <= size; past the end is the
// string's terminating null, which may start a line).
bool mayBreakBefore(const std::u16string& s, std::size_t k) {
    return !neverStartsALine(s[k]) && !neverEndsALine(s[k - 1]);
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

struct Measured {
    const AttributedString& text;
    std::vector<Float> advances;  // per unit
    std::vector<Float> heights;   // per unit: the line height of its font

    explicit Measured(const AttributedString& t) : text(t) {
        const std::u16string& s = t.utf16();
        advances.resize(s.size());
        heights.resize(s.size());
        std::size_t i = 0;
        while (i < s.size()) {
            ns::Range run;
            auto font = t.attributeAtIndex(FontAttributeName, i, &run);
            Font f = font && std::holds_alternative<Font>(*font) ? std::get<Font>(*font) : defaultTextFont();
            ns::Value kern = t.valueAtIndex(KernAttributeName, i);
            for (std::size_t k = run.location; k < run.end(); ++k) {
                advances[k] = f.advance(s[k]) + (kern.isNumber() ? kern.doubleValue() : 0);
                heights[k] = f.lineHeight();
            }
            i = run.end();
        }
    }

    Float width(std::size_t from, std::size_t to) const {
        Float w = 0;
        for (std::size_t k = from; k < to; ++k) w += advances[k];
        return w;
    }
    // Width without the trailing spaces and the line's break.
    Float drawnWidth(std::size_t from, std::size_t to) const {
        const std::u16string& s = text.utf16();
        while (to > from && (isSpace(s[to - 1]) || s[to - 1] == '\n')) --to;
        return width(from, to);
    }
    Float height(std::size_t from, std::size_t to, std::size_t paragraphStart) const {
        Float h = 0;
        for (std::size_t k = from; k < to; ++k)
            if (text.utf16()[k] != '\n') h = std::max(h, heights[k]);
        if (h == 0) {
            // An empty line is as tall as the font where it stands; the empty last line after a final
            // break stands on that break.
            h = advances.empty() ? defaultTextFont().lineHeight()
                                 : heights[std::min(std::max(from, paragraphStart), heights.size() - 1)];
        }
        return h;
    }
};

// One paragraph [from, to) broken into lines of at most `width`.
void breakParagraph(const Measured& m, std::size_t from, std::size_t to, Float width, bool byWord,
                    std::vector<std::pair<std::size_t, std::size_t>>& out) {
    const std::u16string& s = m.text.utf16();
    std::size_t start = from;
    if (from == to) {
        out.push_back({from, to});
        return;
    }
    while (start < to) {
        Float used = 0;
        std::size_t k = start, lastBreak = start;
        while (k < to) {
            std::size_t next = k + ((isHighSurrogate(s[k]) && k + 1 < to) ? 2 : 1);
            Float w = m.width(k, next);
            if (isSpace(s[k])) {
                used += w;  // spaces hang past the edge
                k = next;
                lastBreak = k;
                continue;
            }
            if (used + w > width + 1e-9 && k > start) break;
            if (byWord && isWide(s[k]) && k > start && mayBreakBefore(s, k)) lastBreak = k;
            used += w;
            k = next;
            if (byWord && isWide(s[k - 1]) && mayBreakBefore(s, k)) lastBreak = k;
        }
        std::size_t end = k;
        if (k < to && byWord && lastBreak > start) end = lastBreak;
        out.push_back({start, end});
        start = end;
    }
}

}  // namespace

Font defaultTextFont() {
    static const Font helvetica = *Font::fontWithName("Helvetica", 12);
    return helvetica;
}

TextLayout TextLayout::make(const AttributedString& text, Float width, LineBreakMode mode, int maxLines,
                            bool wrapThenTruncate) {
    Measured m(text);
    const std::u16string& s = text.utf16();
    TextLayout layout;
    const bool truncating = mode != LineBreakMode::ByWordWrapping && mode != LineBreakMode::ByCharWrapping;
    std::size_t from = 0;
    Float pendingSpacing = 0;
    bool more = true;
    while (more) {
        std::size_t to = s.find(u'\n', from);
        more = to != std::u16string::npos;
        if (!more) to = s.size();
        ParagraphStyle style =
            from < s.size() ? text.paragraphStyleAtIndex(from).value_or(ParagraphStyle{}) : ParagraphStyle{};
        std::vector<std::pair<std::size_t, std::size_t>> pieces;
        if (truncating && !wrapThenTruncate)
            pieces.push_back({from, to});
        else
            breakParagraph(m, from, to, width, mode != LineBreakMode::ByCharWrapping, pieces);
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            auto [a, b] = pieces[p];
            if (p + 1 == pieces.size() && more) ++b;  // the break belongs to the paragraph's last line
            TextLine line;
            line.range = {a, b - a};
            line.width = m.drawnWidth(a, b);
            line.height = m.height(a, b, from);
            if (style.minimumLineHeight > 0) line.height = std::max(line.height, style.minimumLineHeight);
            if (style.maximumLineHeight > 0) line.height = std::min(line.height, style.maximumLineHeight);
            if (line.width > width) {
                line.width = width;
                line.truncated = true;
            }
            if (!layout.lines.empty()) line.spacingBefore = pendingSpacing + style.lineSpacing;
            pendingSpacing = 0;
            layout.lines.push_back(line);
        }
        pendingSpacing = style.paragraphSpacing;
        from = to + 1;
    }
    if (maxLines > 0 && layout.lines.size() > static_cast<std::size_t>(maxLines)) {
        layout.lines.resize(static_cast<std::size_t>(maxLines));
        TextLine& last = layout.lines.back();
        last.range.length = s.size() - last.range.location;  // the rest is cut off on this line
        last.truncated = true;
        last.width = std::min(width, m.drawnWidth(last.range.location, s.size()));
    }
    for (const TextLine& l : layout.lines) {
        layout.size.height += l.spacingBefore + l.height;
        layout.size.width = std::max(layout.size.width, l.width);
    }
    return layout;
}

Rect boundingRect(const AttributedString& text, Size size, unsigned options) {
    if (text.length() == 0) return Rect{};
    if (!(options & StringDrawingUsesLineFragmentOrigin)) {
        // Without line fragments the text is measured as one line.
        AttributedString flat = text;
        TextLayout one = TextLayout::make(flat, std::numeric_limits<Float>::max(), LineBreakMode::ByClipping);
        Float w = 0, h = 0;
        for (const TextLine& l : one.lines) {
            w += l.width;
            h = std::max(h, l.height);
        }
        return Rect{0, 0, w, h};
    }
    LineBreakMode mode = text.paragraphStyleAtIndex(0).value_or(ParagraphStyle{}).lineBreakMode;
    Float width = size.width > 0 ? size.width : std::numeric_limits<Float>::max();
    TextLayout layout = TextLayout::make(text, width, mode);
    // Only lines that fit in the height count (at least one).
    Float height = 0, widest = 0;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        Float next = height + layout.lines[i].spacingBefore + layout.lines[i].height;
        if (i > 0 && size.height > 0 && next > size.height + 1e-9) break;
        height = next;
        widest = std::max(widest, layout.lines[i].width);
    }
    return Rect{0, 0, widest, height};
}

Rect boundingRect(std::string_view text, Size size, unsigned options, const Attributes& attributes) {
    return boundingRect(AttributedString(text, attributes), size, options);
}

Size sizeWithAttributes(std::string_view text, const Attributes& attributes) {
    AttributedString s(text, attributes);
    TextLayout layout = TextLayout::make(s, std::numeric_limits<Float>::max(), LineBreakMode::ByClipping);
    return layout.size;
}

}  // namespace ui
