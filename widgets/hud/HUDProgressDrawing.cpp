/*
 * Strokes and fills the round and bar progress indicators into the current graphics context,
 * switching between two looks through the `older` flag. Round indicators are either an annular
 * ring or a pie. In both, the arc runs clockwise from twelve o'clock through `progress * 2π`. The
 * bar draws its rounded outline first, then fills the completed part over it. Nothing here keeps
 * state: each call draws from the look it is given.
 */
#include "widgets/hud/HUDProgressDrawing.h"

#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Graphics.h"

namespace hud_detail {

namespace {

constexpr float kPi = static_cast<float>(M_PI);
// Twelve o'clock, computed in single precision.
constexpr float kStartAngle = -kPi / 2;

void setStroke(cg::Context& ctx, const ui::Color& c) {
    ctx.setStrokeColor(c.CGColor());
}

void drawAnnular(cg::Context& ctx, const ui::Rect& bounds, const RoundLook& look, bool older) {
    const double lineWidth = older ? 5.0 : 2.0;
    const ui::Point center{bounds.width() / 2, bounds.height() / 2};
    // Taking the line width off the diameter keeps the whole stroke inside the bounds: for a width
    // of 37 and a line of 2, the radius is 17.5 and the outer edge lands at 18.5.
    const double radius = (bounds.width() - lineWidth) / 2;

    auto background =
        ui::BezierPath::bezierPathWithArcCenter(center, radius, kStartAngle, 2 * kPi + kStartAngle, true);
    background.lineWidth = lineWidth;
    background.lineCapStyle = cg::LineCap::Butt;
    setStroke(ctx, look.backgroundTintColor);
    background.stroke();

    // For example, progress 0.25 gives −π/2 + π/2 = 0, so the arc ends at three o'clock; progress
    // 1 gives a full turn.
    const float endAngle = look.progress * 2 * kPi + kStartAngle;
    auto progress = ui::BezierPath::bezierPathWithArcCenter(center, radius, kStartAngle, endAngle, true);
    progress.lineWidth = lineWidth;
    progress.lineCapStyle = older ? cg::LineCap::Round : cg::LineCap::Square;
    setStroke(ctx, look.progressTintColor);
    progress.stroke();
}

void drawPie(cg::Context& ctx, const ui::Rect& bounds, const RoundLook& look, bool older) {
    const double lineWidth = 2.0;
    const ui::Rect circle = bounds.insetBy(lineWidth / 2, lineWidth / 2);
    const ui::Point center{bounds.midX(), bounds.midY()};
    // This arc is stroked 4 wide around a radius of width/2 − 2, so it covers from 4 in from the
    // edge out to the edge, over the 2-wide ring.
    const double radius = bounds.width() / 2 - lineWidth;
    const float endAngle = look.progress * 2 * kPi + kStartAngle;

    if (older) {
        ctx.setFillColor(look.backgroundTintColor.CGColor());
        ctx.fillEllipseInRect(circle);
    }
    setStroke(ctx, look.progressTintColor);
    ctx.setLineWidth(lineWidth);
    cg::Path ring;
    ring.addEllipseInRect(circle);
    ctx.beginPath();
    ctx.addPath(ring);
    ctx.strokePath();

    if (older) {  // a filled wedge from the centre
        ctx.setFillColor(look.progressTintColor.CGColor());
        ctx.moveToPoint(center.x, center.y);
        ctx.addArc(center.x, center.y, radius, kStartAngle, endAngle, false);
        ctx.closePath();
        ctx.fillPath();
        return;
    }
    auto arc = ui::BezierPath::bezierPathWithArcCenter(center, radius, kStartAngle, endAngle, true);
    arc.lineCapStyle = cg::LineCap::Butt;
    arc.lineWidth = lineWidth * 2;
    // The copy blend mode replaces the pixels under the arc instead of compositing over them.
    // Saving and restoring the state keeps that mode from leaking into later drawing.
    ctx.saveGState();
    ctx.setBlendMode(cg::BlendMode::Copy);
    arc.stroke();
    ctx.restoreGState();
}

// The rounded outline of the bar, inset by 2.
void addBarOutline(cg::Context& ctx, double w, double h, bool straightSegments) {
    // The corner radius leaves the 2-point inset on each side. With straightSegments off, each
    // arc-to-point call still joins the previous point with a straight line, so the shape comes
    // out the same.
    const double r = h / 2 - 2;
    ctx.moveToPoint(2, h / 2);
    ctx.addArcToPoint(2, 2, r + 2, 2, r);
    if (straightSegments) ctx.addLineToPoint(w - r - 2, 2);
    ctx.addArcToPoint(w - 2, 2, w - 2, h / 2, r);
    ctx.addArcToPoint(w - 2, h - 2, w - r - 2, h - 2, r);
    if (straightSegments) ctx.addLineToPoint(r + 2, h - 2);
    ctx.addArcToPoint(2, h - 2, 2, h / 2, r);
}

double angleOrZero(double a) {
    // acos of a ratio above 1 gives NaN, which happens once the fill reaches the last 4 points of
    // the bar; a NaN angle is replaced by 0.
    return std::isnan(a) ? 0 : a;
}

void fillBarDone(cg::Context& ctx, double w, double h, float progress) {
    // The fill sits 4 in from the edges. For w = 120 and h = 20, r = 6, so the straight run is
    // 10…110 and progress 0.5 gives amount 60, which falls in the first branch.
    const double r = h / 2 - 4;
    const double amount = progress * w;
    const double mid = h / 2;
    if (amount >= r + 4 && amount <= w - r - 4) {
        for (double edge : {4.0, h - 4}) {
            ctx.moveToPoint(4, mid);
            ctx.addArcToPoint(4, edge, r + 4, edge, r);
            ctx.addLineToPoint(amount, edge);
            ctx.addLineToPoint(amount, mid);
        }
        ctx.fillPath();
    } else if (amount > r + 4) {
        // Only reached when amount is past w − r − 4. The two arcs follow the right cap round to
        // where it meets x = amount. For example, amount 115 gives overshoot 5 and acos(5/6).
        const double x = w - r - 4;
        const double overshoot = amount - x;
        ctx.moveToPoint(4, mid);
        ctx.addArcToPoint(4, 4, r + 4, 4, r);
        ctx.addLineToPoint(x, 4);
        ctx.addArc(x, mid, r, M_PI, angleOrZero(-std::acos(overshoot / r)), false);
        ctx.addLineToPoint(amount, mid);
        ctx.moveToPoint(4, mid);
        ctx.addArcToPoint(4, h - 4, r + 4, h - 4, r);
        ctx.addLineToPoint(x, h - 4);
        ctx.addArc(x, mid, r, -M_PI, angleOrZero(std::acos(overshoot / r)), true);
        ctx.addLineToPoint(amount, mid);
        ctx.fillPath();
    } else if (amount < r + 4 && amount > 0) {
        // Below r + 4, the whole left cap up to r + 4 is filled, whatever the amount. A zero
        // amount draws nothing.
        for (double edge : {4.0, h - 4}) {
            ctx.moveToPoint(4, mid);
            ctx.addArcToPoint(4, edge, r + 4, edge, r);
            ctx.addLineToPoint(r + 4, mid);
        }
        ctx.fillPath();
    }
}

}  // namespace

void drawRound(const ui::Rect& bounds, const RoundLook& look, bool older) {
    cg::Context* ctx = ui::GraphicsGetCurrentContext();
    // Without a current context, as outside a draw pass, nothing is drawn.
    if (!ctx) return;
    if (look.annular)
        drawAnnular(*ctx, bounds, look, older);
    else
        drawPie(*ctx, bounds, look, older);
}

void drawBar(const ui::Rect& rect, const BarLook& look, bool older) {
    cg::Context* ctx = ui::GraphicsGetCurrentContext();
    if (!ctx) return;
    const double w = rect.width(), h = rect.height();
    ctx->setLineWidth(2);
    setStroke(*ctx, look.lineColor);
    ctx->setFillColor(look.progressRemainingColor.CGColor());
    ctx->beginPath();
    addBarOutline(*ctx, w, h, older);
    // Filling consumes the current path, so the older look re-adds the outline before stroking it.
    // The newer look fills and strokes in one call.
    if (older) {
        ctx->fillPath();
        addBarOutline(*ctx, w, h, true);
        ctx->strokePath();
    } else {
        ctx->drawPath(cg::PathDrawingMode::FillStroke);
    }
    ctx->setFillColor(look.progressColor.CGColor());
    fillBarDone(*ctx, w, h, look.progress);
}

}  // namespace hud_detail
