// ui::BezierPath: a path in view coordinates (origin top left) with UIKit's shape makers, line
// settings, hit test, and drawing into the current context.
#pragma once

#include <memory>

#include "platform/graphics/Path.h"
#include "platform/ui/Geometry.h"

namespace ui {

// Corners of a rounded rectangle.
enum : unsigned {
    RectCornerTopLeft = 1 << 0,
    RectCornerTopRight = 1 << 1,
    RectCornerBottomLeft = 1 << 2,
    RectCornerBottomRight = 1 << 3,
    RectCornerAllCorners = 0xF,
};

class BezierPath {
public:
    BezierPath() = default;
    static BezierPath bezierPathWithRect(const Rect& rect);
    static BezierPath bezierPathWithOvalInRect(const Rect& rect);
    static BezierPath bezierPathWithRoundedRect(const Rect& rect, Float cornerRadius);
    static BezierPath bezierPathWithRoundedRect(const Rect& rect, unsigned corners, Size cornerRadii);
    // Clockwise as seen on screen (y down), as UIKit means it.
    static BezierPath bezierPathWithArcCenter(Point center, Float radius, Float startAngle, Float endAngle,
                                              bool clockwise);
    static BezierPath bezierPathWithCGPath(const cg::Path& path);

    void moveToPoint(Point p) { path_.moveTo(p); }
    void addLineToPoint(Point p) { path_.addLineTo(p); }
    void addQuadCurveToPoint(Point end, Point control) { path_.addQuadCurveTo(control, end); }
    void addCurveToPoint(Point end, Point control1, Point control2) {
        path_.addCurveTo(control1, control2, end);
    }
    void addArcWithCenter(Point center, Float radius, Float startAngle, Float endAngle, bool clockwise);
    void closePath() { path_.closeSubpath(); }
    void appendPath(const BezierPath& other) { path_.addPath(other.path_); }
    void applyTransform(const AffineTransform& t) { path_ = path_.transformed(t); }
    void removeAllPoints() { path_ = cg::Path{}; }

    const cg::Path& CGPath() const { return path_; }
    Rect bounds() const;
    bool isEmpty() const { return path_.isEmpty(); }
    Point currentPoint() const { return path_.currentPoint(); }
    bool containsPoint(Point p) const { return path_.containsPoint(p, usesEvenOddFillRule); }

    Float lineWidth = 1;
    cg::LineCap lineCapStyle = cg::LineCap::Butt;
    cg::LineJoin lineJoinStyle = cg::LineJoin::Miter;
    bool usesEvenOddFillRule = false;

    // Into ui::GraphicsGetCurrentContext() with its current fill or stroke colour.
    void fill() const;
    void stroke() const;
    void addClip() const;

private:
    cg::Path path_;
};

}  // namespace ui
