#include "platform/ui/TextDrawing.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Graphics.h"

namespace ui::text {

namespace {

// The CJK family that setup installs (Debian's fonts-noto-cjk and fonts-noto-cjk-extra): the faces of
// the weights the screens use, one file each, with its weight on the 100..900 scale. Each file loaded
// costs every process that draws text its scan; lighter and heavier weights take the nearest of these.
struct Face {
    const char* file;
    int weight;
};
constexpr Face kFaces[] = {
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 400},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc", 500},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 700},
};
constexpr const char* kFontFamily = "Noto Sans CJK SC";
// Sizes are measured at this many points and scaled, so that rounding to Pango units stays small.
constexpr double kProbeSize = 100;
// Vertical metrics are fixed proportions of the size, the same for every weight, so that line
// heights (and every layout built on them) do not follow the face's generous line gap: about 0.9365
// and -0.2358, kept to the 1/102400 em steps they were first measured in.
constexpr double kAscender = 95900.0 / PANGO_SCALE / kProbeSize;
constexpr double kDescender = -24150.0 / PANGO_SCALE / kProbeSize;

struct Engine {
    std::mutex mutex;
    std::vector<std::string> files;
    std::vector<int> weights;  // of the faces loaded, ascending
    std::string family = kFontFamily;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;                      // for measuring
    std::map<std::pair<int, char32_t>, double> advances;  // per point of size, by face weight
    std::optional<FontMetrics> unitMetrics;

    Engine() {
        // The files where setup puts them; else wherever the machine's own configuration finds the family.
        for (const Face& face : kFaces) {
            if (access(face.file, R_OK) != 0) continue;
            files.push_back(face.file);
            weights.push_back(face.weight);
        }
        if (files.empty()) {
            if (std::string found = locate(); !found.empty()) {
                files.push_back(found);
                weights.push_back(400);
            }
        }
        FcConfig* config = FcConfigCreate();
        for (const std::string& file : files)
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (fontMap && PANGO_IS_FC_FONT_MAP(fontMap)) {
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        }
        FcConfigDestroy(config);  // the font map keeps its own reference
        if (!fontMap) fontMap = pango_cairo_font_map_get_default();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72);  // a point is a unit
        context = pango_font_map_create_context(fontMap);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
    }

    static std::string locate() {
        std::string found;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFontFamily));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* path = nullptr;
            FcChar8* family = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                std::string(reinterpret_cast<char*>(family)) == kFontFamily &&
                FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
                found = reinterpret_cast<char*>(path);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
        return found;
    }

    // The loaded face nearest to a weight on the 100..900 scale; between two equally near, the
    // heavier (semibold draws bold).
    int nearest(int wanted) const {
        int best = weights.empty() ? 400 : weights.front();
        for (const int w : weights) {
            const int d = std::abs(w - wanted), bestD = std::abs(best - wanted);
            if (d < bestD || (d == bestD && w > best)) best = w;
        }
        return best;
    }

    PangoFontDescription* describe(double size, int weight) const {
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, family.c_str());
        pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
        pango_font_description_set_absolute_size(d, std::max(0.0, size) * PANGO_SCALE);
        return d;
    }
};

Engine& engine() {
    static Engine* e = new Engine;  // lives for the process: Pango objects are not torn down at exit
    return *e;
}

std::string utf8(const std::u16string& s, std::size_t from, std::size_t to) {
    return ns::str::fromUtf16(std::u16string_view(s).substr(from, to - from));
}

PangoAttribute* ranged(PangoAttribute* a, std::size_t start, std::size_t end) {
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    return a;
}

guint16 channel(double v) {
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

}  // namespace

const std::vector<std::string>& fontFiles() {
    return engine().files;
}

int faceWeight(double weight) {
    // The platform's weight constants on the 100..900 scale; a weight between them takes the nearest.
    constexpr std::pair<double, int> scale[] = {
        {FontWeightUltraLight, 100}, {FontWeightThin, 200},   {FontWeightLight, 300},
        {FontWeightRegular, 400},    {FontWeightMedium, 500}, {FontWeightSemibold, 600},
        {FontWeightBold, 700},       {FontWeightHeavy, 800},  {FontWeightBlack, 900},
    };
    const auto* closest =
        std::min_element(std::begin(scale), std::end(scale), [&](const auto& a, const auto& b) {
            return std::abs(a.first - weight) < std::abs(b.first - weight);
        });
    return engine().nearest(closest->second);
}

const std::string& fontFamily() {
    return engine().family;
}

FontMetrics metricsForSize(Float size) {
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    if (!e.unitMetrics) {
        PangoFontDescription* d = e.describe(kProbeSize, e.nearest(400));
        FontMetrics u;
        u.ascender = kAscender;
        u.descender = kDescender;
        // Cap and x heights from the ink of "H" and "x".
        auto inkHeight = [&](const char* probe) {
            PangoLayout* layout = pango_layout_new(e.context);
            pango_layout_set_font_description(layout, d);
            pango_layout_set_text(layout, probe, -1);
            PangoRectangle ink;
            pango_layout_get_extents(layout, &ink, nullptr);
            g_object_unref(layout);
            return ink.height / double(PANGO_SCALE) / kProbeSize;
        };
        u.capHeight = inkHeight("H");
        u.xHeight = inkHeight("x");
        pango_font_description_free(d);
        e.unitMetrics = u;
    }
    const FontMetrics& u = *e.unitMetrics;
    return {u.ascender * size, u.descender * size, u.capHeight * size, u.xHeight * size};
}

Float advance(char32_t character, Float size, double weight) {
    const int face = faceWeight(weight);
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    auto it = e.advances.find({face, character});
    if (it == e.advances.end()) {
        std::string s;
        ns::str::appendUtf8(s, character);
        PangoLayout* layout = pango_layout_new(e.context);
        PangoFontDescription* d = e.describe(kProbeSize, face);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
        pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        it = e.advances.emplace(std::pair{face, character}, logical.width / double(PANGO_SCALE) / kProbeSize)
                 .first;
    }
    return it->second * size;
}

void drawLine(cg::Context& ctx, const AttributedString& text, ns::Range range, const Rect& line,
              const Font& font, const cg::Color& color, LineBreakMode mode, bool truncated,
              TextAlignment alignment) {
    const std::u16string& s = text.utf16();
    std::size_t end = std::min(s.size(), range.end());
    std::size_t from = std::min(range.location, end);
    // The line's break and trailing newlines are not drawn.
    while (end > from && (s[end - 1] == u'\n' || s[end - 1] == u'\r')) --end;
    if (end <= from) return;

    // Struck-through runs are struck by hand through the middle of the capitals: the bundled font puts
    // its own strike-out line at the baseline.
    struct Strike {
        std::size_t start, stop;
        cg::Color color;
        Float size;
    };
    std::vector<Strike> strikes;
    const Float unitCapHeight = metricsForSize(1).capHeight;
    Float largest = 0;  // the line's largest size, which sets its ascender and height

    // The line's characters in UTF-8 with their attributes, run by run.
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    std::string utf8Text;
    PangoAttrList* attrs = pango_attr_list_new();
    for (std::size_t i = from; i < end;) {
        ns::Range run;
        Attributes a = text.attributesAtIndex(i, &run);
        std::size_t runEnd = std::min(end, std::max(run.end(), i + 1));
        std::size_t start = utf8Text.size();
        utf8Text += utf8(s, i, runEnd);
        std::size_t stop = utf8Text.size();
        Font f = font;
        if (auto it = a.find(FontAttributeName); it != a.end() && std::holds_alternative<Font>(it->second))
            f = std::get<Font>(it->second);
        cg::Color c = color;
        if (auto it = a.find(ForegroundColorAttributeName);
            it != a.end() && std::holds_alternative<Color>(it->second))
            c = std::get<Color>(it->second).CGColor();
        largest = std::max(largest, f.pointSize());
        PangoFontDescription* d = e.describe(f.pointSize(), faceWeight(f.weight()));
        pango_attr_list_insert(attrs, ranged(pango_attr_font_desc_new(d), start, stop));
        pango_font_description_free(d);
        pango_attr_list_insert(
            attrs, ranged(pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)), start,
                          stop));
        pango_attr_list_insert(attrs, ranged(pango_attr_foreground_alpha_new(channel(c.alpha)), start, stop));
        if (auto it = a.find(BackgroundColorAttributeName);
            it != a.end() && std::holds_alternative<Color>(it->second)) {
            cg::Color b = std::get<Color>(it->second).CGColor();
            pango_attr_list_insert(
                attrs, ranged(pango_attr_background_new(channel(b.red), channel(b.green), channel(b.blue)),
                              start, stop));
            pango_attr_list_insert(attrs,
                                   ranged(pango_attr_background_alpha_new(channel(b.alpha)), start, stop));
        }
        auto number = [&](const char* name) -> double {
            auto it = a.find(name);
            if (it == a.end() || !std::holds_alternative<ns::Value>(it->second)) return 0;
            const ns::Value& v = std::get<ns::Value>(it->second);
            return v.isNumber() ? v.doubleValue() : 0;
        };
        if (number(UnderlineStyleAttributeName) != 0)
            pango_attr_list_insert(attrs,
                                   ranged(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, stop));
        if (number(StrikethroughStyleAttributeName) != 0) {
            cg::Color strike = c;
            if (auto it = a.find(StrikethroughColorAttributeName);
                it != a.end() && std::holds_alternative<Color>(it->second))
                strike = std::get<Color>(it->second).CGColor();
            strikes.push_back({start, stop, strike, f.pointSize()});
        }
        if (double kern = number(KernAttributeName); kern != 0)
            pango_attr_list_insert(
                attrs,
                ranged(pango_attr_letter_spacing_new(static_cast<int>(std::lround(kern * PANGO_SCALE))),
                       start, stop));
        i = runEnd;
    }

    ctx.drawWithCairo([&](cairo_t* cr) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoContext* pc = pango_layout_get_context(layout);
        // The measuring context's font map and options, so that what is drawn is what was measured.
        pango_context_set_font_map(pc, e.fontMap);
        pango_cairo_context_set_font_options(pc, pango_cairo_context_get_font_options(e.context));
        pango_layout_context_changed(layout);
        pango_layout_set_text(layout, utf8Text.c_str(), static_cast<int>(utf8Text.size()));
        pango_layout_set_attributes(layout, attrs);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (truncated && mode != LineBreakMode::ByClipping && mode != LineBreakMode::ByCharWrapping) {
            pango_layout_set_width(layout, static_cast<int>(std::max<Float>(0, line.width()) * PANGO_SCALE));
            pango_layout_set_ellipsize(layout, mode == LineBreakMode::ByTruncatingHead ? PANGO_ELLIPSIZE_START
                                               : mode == LineBreakMode::ByTruncatingMiddle
                                                   ? PANGO_ELLIPSIZE_MIDDLE
                                                   : PANGO_ELLIPSIZE_END);
        }
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // The baseline where the fixed metrics put it, the line's metric height centred in its box.
        const double baseline =
            line.minY() + (line.height() - largest * (kAscender - kDescender)) / 2 + largest * kAscender;
        const double top = baseline - pango_layout_get_baseline(layout) / double(PANGO_SCALE);
        // Shaped whole, a line can come out a little wider than its characters' sum: a right or centred
        // line keeps to the box's edge or centre, so that the clip never takes its last glyph.
        double left = line.minX();
        if (!truncated && alignment != TextAlignment::Left) {
            const double excess = logical.width / double(PANGO_SCALE) - line.width();
            left -= alignment == TextAlignment::Right    ? excess
                    : alignment == TextAlignment::Center ? excess / 2
                                                         : 0;
        }
        cairo_move_to(cr, left, top);
        pango_cairo_show_layout(cr, layout);
        for (const Strike& strike : strikes) {
            auto xAt = [&](std::size_t index) {
                if (index >= utf8Text.size()) return logical.width / double(PANGO_SCALE);
                PangoRectangle at;
                pango_layout_index_to_pos(layout, static_cast<int>(index), &at);
                return at.x / double(PANGO_SCALE);
            };
            const double from = xAt(strike.start), to = xAt(strike.stop);
            const double thickness = std::max(1.0, strike.size / 16);
            cairo_set_source_rgba(cr, strike.color.red, strike.color.green, strike.color.blue,
                                  strike.color.alpha);
            cairo_rectangle(cr, left + from, baseline - unitCapHeight * strike.size / 2 - thickness / 2,
                            to - from, thickness);
            cairo_fill(cr);
        }
        g_object_unref(layout);
    });
    pango_attr_list_unref(attrs);
}

void drawLayout(cg::Context& ctx, const AttributedString& text, const TextLayout& layout, const Rect& area,
                TextAlignment alignment, const Font& font, const cg::Color& color, LineBreakMode mode) {
    Float y = area.minY();
    for (const TextLine& line : layout.lines) {
        y += line.spacingBefore;
        if (y >= area.maxY() + 0.5) break;
        Float x = area.minX();
        if (alignment == TextAlignment::Center) x = area.midX() - line.width / 2;
        if (alignment == TextAlignment::Right) x = area.maxX() - line.width;
        drawLine(ctx, text, line.range, Rect{x, y, line.width, line.height}, font, color, mode,
                 line.truncated, alignment);
        y += line.height;
    }
}

}  // namespace ui::text

namespace ui {

void drawInRect(const AttributedString& text, const Rect& rect) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx || text.length() == 0) return;
    ParagraphStyle style = text.paragraphStyleAtIndex(0).value_or(ParagraphStyle{});
    TextLayout layout = TextLayout::make(text, rect.width() > 0 ? rect.width() : 1e9, style.lineBreakMode);
    // Whole lines only, at least one.
    std::size_t keep = 0;
    Float height = 0;
    for (const TextLine& line : layout.lines) {
        Float next = height + line.spacingBefore + line.height;
        if (keep > 0 && next > rect.height() + 1e-9) break;
        height = next;
        ++keep;
    }
    layout.lines.resize(keep);
    ctx->saveGState();
    ctx->clipToRect(rect);
    text::drawLayout(*ctx, text, layout, rect, style.alignment, defaultTextFont(), cg::Color{0, 0, 0, 1},
                     style.lineBreakMode);
    ctx->restoreGState();
}

}  // namespace ui
