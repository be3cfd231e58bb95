// cg::Path: a vector path (moves, lines, curves, arcs, closes) with its bounds and hit test.
#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

typedef struct _cairo cairo_t;

namespace cg {

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };

class Path {
public:
    enum class ElementType {
        MoveToPoint,
        AddLineToPoint,
        AddQuadCurveToPoint,
        AddCurveToPoint,
        CloseSubpath
    };
    struct Element {
        ElementType type;
        Point points[3];
    };

    void moveTo(Point p);
    void addLineTo(Point p);
    void addQuadCurveTo(Point control, Point end);
    void addCurveTo(Point control1, Point control2, Point end);
    void closeSubpath();

    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    // A rounded rectangle with per-corner radii, top-left first, clockwise in a y-down space.
    void addRoundedRect(const Rect& rect, Float topLeft, Float topRight, Float bottomRight, Float bottomLeft);
    void addRoundedRect(const Rect& rect, Float radius) {
        addRoundedRect(rect, radius, radius, radius, radius);
    }
    // An arc around a centre from one angle to another (radians); joins the current point with a line.
    void addArc(Point center, Float radius, Float startAngle, Float endAngle, bool clockwise);
    // The platform's arc-to: a corner arc tangent to (current, p1) and (p1, p2).
    void addArcToPoint(Point p1, Point p2, Float radius);
    void addPath(const Path& other, const AffineTransform& t = {});

    bool isEmpty() const { return elements_.empty(); }
    Point currentPoint() const { return current_; }
    const std::vector<Element>& elements() const { return elements_; }

    // The smallest rectangle that holds every point of the path (curves included); null when empty.
    Rect boundingBox() const;
    bool containsPoint(Point p, bool evenOdd = false) const;

    Path transformed(const AffineTransform& t) const;
    void replay(cairo_t* cr) const;  // draws the elements into a cairo path

    bool operator==(const Path&) const;

private:
    std::vector<Element> elements_;
    Point current_;
    Point subpathStart_;
};

}  // namespace cg
