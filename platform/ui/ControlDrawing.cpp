// How the small controls draw themselves: switch, page control, activity indicator and the blur
// veil. Each draws in its bounds with the platform's shapes and default colours.
#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Switch.h"
#include "platform/ui/VisualEffectView.h"

namespace ui {

namespace {

// beginPath clears any earlier path on the context so that only this rounded rect is filled.
void fillRounded(cg::Context& ctx, const Rect& r, Float radius, const cg::Color& color) {
    cg::Path p;
    p.addRoundedRect(r, radius);
    ctx.setFillColor(color);
    ctx.beginPath();
    ctx.addPath(p);
    ctx.fillPath();
}

}  // namespace

void Switch::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx) return;
    const Rect b = bounds();
    // The track is always 51 by 31 and centred in the bounds, whatever their size; a radius of
    // half its height gives round ends.
    const Size size{51, 31};
    const Rect track{b.midX() - size.width / 2, b.midY() - size.height / 2, size.width, size.height};
    const Float r = size.height / 2;
    if (isOn()) {
        fillRounded(*ctx, track, r, onTintColor.value_or(Color::colorWithRed(0.3, 0.85, 0.39)).CGColor());
    } else {
        // When off, a grey fill followed by a white fill inset by 1.5 leaves a 1.5-point grey
        // ring.
        fillRounded(*ctx, track, r, cg::Color{0.9, 0.9, 0.9, 1});
        fillRounded(*ctx, track.insetBy(1.5, 1.5), r - 1.5, cg::Color{1, 1, 1, 1});
    }
    // The thumb is 27 across, 2 points inside the track: in bounds 0,0,51,31 it sits at x 22 when
    // on and x 2 when off, at y 2.
    const Float d = size.height - 4;
    const Rect thumb{isOn() ? track.maxX() - 2 - d : track.minX() + 2, track.minY() + 2, d, d};
    // A 15% black ellipse shifted 1 point down is drawn first, so it shows as a shadow below the
    // thumb.
    ctx->setFillColor(cg::Color{0, 0, 0, 0.15});
    ctx->fillEllipseInRect(thumb.offsetBy(0, 1));
    ctx->setFillColor(thumbTintColor.value_or(Color::whiteColor()).CGColor());
    ctx->fillEllipseInRect(thumb);
}

void PageControl::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    // Nothing is drawn with no pages, or with one page when hidesForSinglePage is set.
    if (!ctx || numberOfPages() <= 0 || (hidesForSinglePage && numberOfPages() == 1)) return;
    const Rect b = bounds();
    const Float dot = 7, step = 16;
    // Dots are 7 wide with a 16-point step, so 3 pages span 3 * 16 - 9 = 39; x starts so that the
    // row is centred.
    const Float width = step * numberOfPages() - (step - dot);
    Float x = b.midX() - width / 2;
    for (int i = 0; i < numberOfPages(); ++i, x += step) {
        const Color c = i == currentPage() ? currentPageIndicatorTintColor.value_or(Color::whiteColor())
                                           : pageIndicatorTintColor.value_or(Color::colorWithWhite(1, 0.2));
        ctx->setFillColor(c.CGColor());
        ctx->fillEllipseInRect(Rect{x, b.midY() - dot / 2, dot, dot});
    }
}

void ActivityIndicatorView::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx) return;
    const Rect b = bounds();
    const Float radius = std::min(b.width(), b.height()) / 2;
    // The radius is half the shorter side, so zero-size bounds draw nothing.
    if (radius <= 0) return;
    constexpr int kSpokes = 12;
    // One turn a second while animating; still, the leading spoke points up.
    const int lead =
        isAnimating() ? static_cast<int>(std::fmod(ns::Clock::now(), 1.0) * kSpokes) % kSpokes : 0;
    const cg::Color base = color.CGColor();
    // Saving and restoring keeps the translation, line width and cap from reaching later drawing.
    ctx->saveGState();
    ctx->translateCTM(b.midX(), b.midY());
    ctx->setLineWidth(std::max<Float>(2, radius * 0.2));
    ctx->setLineCap(cg::LineCap::Round);
    for (int i = 0; i < kSpokes; ++i) {
        // behind counts spokes back from the lead; alpha falls from full at the lead to 1 - 0.75 *
        // 11 / 11 = 25% at the last one.
        const int behind = (lead - i + kSpokes) % kSpokes;
        cg::Color c = base;
        c.alpha = base.alpha * (1.0 - 0.75 * behind / (kSpokes - 1));
        // Spoke 0 starts at -π/2, so it points up; each spoke runs from 50% to 90% of the radius.
        const double angle = -M_PI / 2 + 2 * M_PI * i / kSpokes;
        ctx->setStrokeColor(c);
        ctx->beginPath();
        ctx->moveToPoint(std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
        ctx->addLineToPoint(std::cos(angle) * radius * 0.9, std::sin(angle) * radius * 0.9);
        ctx->strokePath();
    }
    ctx->restoreGState();
}

void VisualEffectView::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx || !effect) return;
    // The default veil is 75% white; dark styles use a 75% near-black, extra light a 85%
    // near-white, and any other style keeps the default.
    cg::Color veil{1, 1, 1, 0.75};
    switch (effect->style) {
        case BlurEffectStyle::Dark:
        case BlurEffectStyle::ExtraDark:
            veil = {0.1, 0.1, 0.1, 0.75};
            break;
        case BlurEffectStyle::ExtraLight:
            veil = {0.97, 0.97, 0.97, 0.85};
            break;
        default:
            break;
    }
    ctx->setFillColor(veil);
    ctx->fillRect(bounds());
}

}  // namespace ui
