/*
 * Builds a ui::BezierPath by filling its private cg::Path through the static makers and the
 * segment calls, then fills, strokes or clips with that path in whatever context
 * ui::GraphicsGetCurrentContext returns. Each drawing call first clears any path already in the
 * context, so only this path is used, and does nothing when there is no current context. Only
 * stroke applies lineWidth, lineCapStyle and lineJoinStyle, and it restores the context state
 * afterwards.
 */
#include "platform/ui/BezierPath.h"

#include "platform/graphics/Context.h"
#include "platform/ui/Graphics.h"

namespace ui {

BezierPath BezierPath::bezierPathWithRect(const Rect& rect) {
    BezierPath p;
    p.path_.addRect(rect);
    return p;
}

BezierPath BezierPath::bezierPathWithOvalInRect(const Rect& rect) {
    BezierPath p;
    p.path_.addEllipseInRect(rect);
    return p;
}

BezierPath BezierPath::bezierPathWithRoundedRect(const Rect& rect, Float cornerRadius) {
    return bezierPathWithRoundedRect(rect, RectCornerAllCorners, {cornerRadius, cornerRadius});
}

// Each corner whose bit is set in the mask gets radii.width; every other corner stays square, and
// radii.height is not read. Example: corners TopLeft|BottomRight (0b1001) with radii {8, 8} passes
// 8, 0, 8, 0 in the order top-left, top-right, bottom-right, bottom-left.
BezierPath BezierPath::bezierPathWithRoundedRect(const Rect& rect, unsigned corners, Size radii) {
    BezierPath p;
    Float r = radii.width;
    auto pick = [&](unsigned corner) { return (corners & corner) ? r : 0; };
    p.path_.addRoundedRect(rect, pick(RectCornerTopLeft), pick(RectCornerTopRight),
                           pick(RectCornerBottomRight), pick(RectCornerBottomLeft));
    return p;
}

BezierPath BezierPath::bezierPathWithArcCenter(Point center, Float radius, Float start, Float end,
                                               bool clockwise) {
    BezierPath p;
    p.addArcWithCenter(center, radius, start, end, clockwise);
    return p;
}

BezierPath BezierPath::bezierPathWithCGPath(const cg::Path& path) {
    BezierPath p;
    p.path_ = path;
    return p;
}

// Example: start 0, end pi/2, clockwise true passes false to addArc; the arc runs from the point
// right of the centre to the point below it on screen.
void BezierPath::addArcWithCenter(Point center, Float radius, Float start, Float end, bool clockwise) {
    // On a y-down screen, clockwise runs toward growing angles: the path's counter-clockwise.
    path_.addArc(center, radius, start, end, !clockwise);
}

// A null bounding box is reported as the zero Rect{} instead.
Rect BezierPath::bounds() const {
    Rect b = path_.boundingBox();
    return b.isNull() ? Rect{} : b;
}

// Only the fill rule comes from this object; the colour and every other setting come from the
// context as it is.
void BezierPath::fill() const {
    if (auto* ctx = GraphicsGetCurrentContext()) {
        ctx->beginPath();
        ctx->addPath(path_);
        ctx->drawPath(usesEvenOddFillRule ? cg::PathDrawingMode::EOFill : cg::PathDrawingMode::Fill);
    }
}

// The line settings are set inside a save/restore pair, so they do not remain in the context after
// the stroke.
void BezierPath::stroke() const {
    if (auto* ctx = GraphicsGetCurrentContext()) {
        ctx->saveGState();
        ctx->setLineWidth(lineWidth);
        ctx->setLineCap(lineCapStyle);
        ctx->setLineJoin(lineJoinStyle);
        ctx->beginPath();
        ctx->addPath(path_);
        ctx->strokePath();
        ctx->restoreGState();
    }
}

// Unlike stroke, no save/restore wraps the clip, so it stays in the context until the caller
// restores an earlier state.
void BezierPath::addClip() const {
    if (auto* ctx = GraphicsGetCurrentContext()) {
        ctx->beginPath();
        ctx->addPath(path_);
        if (usesEvenOddFillRule)
            ctx->eoClip();
        else
            ctx->clip();
    }
}

}  // namespace ui
