/*
 * Builds vector paths as a list of elements and answers geometry questions by replaying them into
 * cairo. Every shape method works through moveTo, addLineTo, the two curve adders and
 * closeSubpath. These keep current_ (the pen) and subpathStart_ (where a close returns to) up to
 * date. Rectangles, ellipses and arcs become lines and cubic Béziers. replay turns elements into
 * cairo calls, converting quadratics to cubics. boundingBox and containsPoint replay the path on a
 * 1x1 scratch context to measure or hit-test it.
 */
#include "platform/graphics/Path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace cg {

namespace {

// Path geometry queries run on a 1x1 scratch surface; cairo answers in user space.
struct Scratch {
    // The surface only hosts a context; the path queries never draw to it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    // The context is destroyed before the surface it draws into.
    ~Scratch() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Exact comparison with no tolerance.
bool samePoint(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

void Path::moveTo(Point p) {
    elements_.push_back({ElementType::MoveToPoint, {p}});
    // A move also starts a new subpath, which closeSubpath later returns to.
    current_ = subpathStart_ = p;
}

void Path::addLineTo(Point p) {
    // On an empty path, a line first moves to the stored current point, so the element list starts
    // with a MoveToPoint.
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({ElementType::AddLineToPoint, {p}});
    current_ = p;
}

void Path::addQuadCurveTo(Point control, Point end) {
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({ElementType::AddQuadCurveToPoint, {control, end}});
    current_ = end;
}

void Path::addCurveTo(Point c1, Point c2, Point end) {
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({ElementType::AddCurveToPoint, {c1, c2, end}});
    current_ = end;
}

void Path::closeSubpath() {
    // Closing an empty path is ignored; otherwise the pen returns to the subpath start.
    if (elements_.empty()) return;
    elements_.push_back({ElementType::CloseSubpath, {}});
    current_ = subpathStart_;
}

void Path::addRect(const Rect& rect) {
    // Standardizing lets a rect with negative sizes still trace from its minimum corner.
    Rect r = rect.standardized();
    moveTo({r.minX(), r.minY()});
    addLineTo({r.maxX(), r.minY()});
    addLineTo({r.maxX(), r.maxY()});
    addLineTo({r.minX(), r.maxY()});
    closeSubpath();
}

void Path::addEllipseInRect(const Rect& rect) {
    Rect r = rect.standardized();
    // Four cubic quarter arcs with the usual 0.5523 control distance.
    constexpr Float k = 0.5522847498;
    // Radii are half the rect's sides. The outline starts at the rightmost point and passes
    // through +y first.
    Float cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    moveTo({cx + rx, cy});
    addCurveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    addCurveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    addCurveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    addCurveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    closeSubpath();
}

void Path::addRoundedRect(const Rect& rect, Float tl, Float tr, Float br, Float bl) {
    Rect r = rect.standardized();
    // Each radius is clamped to between 0 and half the shorter side, so corners cannot overlap.
    // For example, a 100x40 rect limits every radius to 20.
    Float limit = std::min(r.width(), r.height()) / 2;
    tl = std::clamp(tl, Float(0), limit);
    tr = std::clamp(tr, Float(0), limit);
    br = std::clamp(br, Float(0), limit);
    bl = std::clamp(bl, Float(0), limit);
    moveTo({r.minX() + tl, r.minY()});
    addLineTo({r.maxX() - tr, r.minY()});
    // Each corner is a quarter arc with rising angles that starts where the previous edge ended. A
    // zero radius skips the arc and leaves a sharp corner.
    if (tr > 0) addArc({r.maxX() - tr, r.minY() + tr}, tr, -M_PI_2, 0, false);
    addLineTo({r.maxX(), r.maxY() - br});
    if (br > 0) addArc({r.maxX() - br, r.maxY() - br}, br, 0, M_PI_2, false);
    addLineTo({r.minX() + bl, r.maxY()});
    if (bl > 0) addArc({r.minX() + bl, r.maxY() - bl}, bl, M_PI_2, M_PI, false);
    addLineTo({r.minX(), r.minY() + tl});
    if (tl > 0) addArc({r.minX() + tl, r.minY() + tl}, tl, M_PI, 3 * M_PI_2, false);
    closeSubpath();
}

void Path::addArc(Point c, Float radius, Float start, Float end, bool clockwise) {
    // In a y-up space "clockwise" runs toward decreasing angles; angles grow toward +y here, so
    // the platform's clockwise flag means decreasing angles.
    Point first{c.x + radius * std::cos(start), c.y + radius * std::sin(start)};
    // On an empty path the arc starts with a move. Otherwise a line joins the current point to the
    // arc's first point, unless the two coincide exactly.
    if (elements_.empty())
        moveTo(first);
    else if (!samePoint(first, current_))
        addLineTo(first);
    // The sweep is normalized to the requested direction. For example, start 0 and end π/2 with
    // clockwise becomes -3π/2. Equal angles give no curve.
    Float sweep = end - start;
    if (clockwise) {
        while (sweep > 0) sweep -= 2 * M_PI;
    } else {
        while (sweep < 0) sweep += 2 * M_PI;
    }
    if (sweep == 0) return;
    // Splits the sweep into pieces of at most a quarter turn, since one cubic approximates a
    // circular arc well only over small angles. For example, 3π/2 gives 3 pieces.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / M_PI_2)));
    Float step = sweep / pieces;
    // The handle length for a cubic arc is 4/3 tan(step/4). For a quarter turn this is about
    // 0.5523, the constant that addEllipseInRect uses.
    Float k = 4.0 / 3.0 * std::tan(step / 4);
    Float a = start;
    for (int i = 0; i < pieces; ++i) {
        Float b = a + step;
        Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
        Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
        // Handles run along the tangent at each end, (-sin, cos) times k*radius. A negative step
        // flips them through k's sign.
        Point p1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        Point p2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        // addCurveTo moves current_ to p3, where the next piece begins.
        addCurveTo(p1, p2, p3);
        a = b;
    }
}

// The current point serves as p0. On an empty path that point is p1, so the zero-length first leg
// turns the call into a line to p1.
void Path::addArcToPoint(Point p1, Point p2, Float radius) {
    if (elements_.empty()) moveTo(p1);
    Point p0 = current_;
    Float v1x = p0.x - p1.x, v1y = p0.y - p1.y, v2x = p2.x - p1.x, v2y = p2.y - p1.y;
    Float l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
    Float cross = v1x * v2y - v1y * v2x;
    // Zero-length legs, a non-positive radius or near-collinear legs take this fallback.
    if (l1 == 0 || l2 == 0 || radius <= 0 || std::fabs(cross) < 1e-12) {
        addLineTo(p1);  // collinear or degenerate: a straight line to the corner
        return;
    }
    // The angle at the corner between the legs, clamped so rounding cannot push acos outside its
    // domain.
    Float angle = std::acos(std::clamp((v1x * v2x + v1y * v2y) / (l1 * l2), Float(-1), Float(1)));
    // The distance from the corner to each tangent point. For example, a right angle with radius
    // 10 gives 10 / tan(π/4) = 10.
    Float dist = radius / std::tan(angle / 2);
    Point t1{p1.x + v1x / l1 * dist, p1.y + v1y / l1 * dist};
    Point t2{p1.x + v2x / l2 * dist, p1.y + v2y / l2 * dist};
    Float bis = radius / std::sin(angle / 2);
    Float bx = v1x / l1 + v2x / l2, by = v1y / l1 + v2y / l2, bl = std::hypot(bx, by);
    // The centre lies on the bisector of the unit legs, at radius / sin(angle/2) from the corner,
    // which is 10√2 in the right-angle example.
    Point center{p1.x + bx / bl * bis, p1.y + by / bl * bis};
    Float start = std::atan2(t1.y - center.y, t1.x - center.x);
    Float end = std::atan2(t2.y - center.y, t2.x - center.x);
    addLineTo(t1);
    // The sign of the cross product, which tells the turn direction at the corner, selects the arc
    // direction.
    addArc(center, radius, start, end, cross > 0);
}

// Appends through the public builders rather than copying elements, so this path's current_ and
// subpathStart_ stay in step.
void Path::addPath(const Path& other, const AffineTransform& t) {
    for (const Element& e : other.elements_) {
        switch (e.type) {
            case ElementType::MoveToPoint:
                moveTo(t.apply(e.points[0]));
                break;
            case ElementType::AddLineToPoint:
                addLineTo(t.apply(e.points[0]));
                break;
            case ElementType::AddQuadCurveToPoint:
                addQuadCurveTo(t.apply(e.points[0]), t.apply(e.points[1]));
                break;
            case ElementType::AddCurveToPoint:
                addCurveTo(t.apply(e.points[0]), t.apply(e.points[1]), t.apply(e.points[2]));
                break;
            case ElementType::CloseSubpath:
                closeSubpath();
                break;
        }
    }
}

// Builds a fresh path by appending this one with the transform.
Path Path::transformed(const AffineTransform& t) const {
    Path p;
    p.addPath(*this, t);
    return p;
}

void Path::replay(cairo_t* cr) const {
    // Tracks the pen, because converting a quadratic needs its start point and cairo has no
    // quadratic segment.
    Point last;
    for (const Element& e : elements_) {
        switch (e.type) {
            case ElementType::MoveToPoint:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                last = e.points[0];
                break;
            case ElementType::AddLineToPoint:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                last = e.points[0];
                break;
            case ElementType::AddQuadCurveToPoint: {
                // A quadratic as the equivalent cubic.
                Point c = e.points[0], q = e.points[1];
                // Degree elevation: each cubic control lies 2/3 of the way from an endpoint toward
                // the quadratic control.
                cairo_curve_to(cr, last.x + 2.0 / 3 * (c.x - last.x), last.y + 2.0 / 3 * (c.y - last.y),
                               q.x + 2.0 / 3 * (c.x - q.x), q.y + 2.0 / 3 * (c.y - q.y), q.x, q.y);
                last = q;
                break;
            }
            case ElementType::AddCurveToPoint:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                last = e.points[2];
                break;
            case ElementType::CloseSubpath:
                cairo_close_path(cr);
                double x, y;
                // After close_path, cairo's current point is the subpath start, which a following
                // quadratic needs as its origin.
                cairo_get_current_point(cr, &x, &y);
                last = {x, y};
                break;
        }
    }
}

Rect Path::boundingBox() const {
    // An empty path answers the null rectangle.
    if (elements_.empty()) return Rect::null();
    Scratch s;
    replay(s.cr);
    double x1, y1, x2, y2;
    cairo_path_extents(s.cr, &x1, &y1, &x2, &y2);
    if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) {
        // cairo answers zero extents for a path of lone points; measure the points themselves.
        Point p = elements_.front().points[0];
        return Rect{p.x, p.y, 0, 0};
    }
    return Rect{x1, y1, x2 - x1, y2 - y1};
}

bool Path::containsPoint(Point p, bool evenOdd) const {
    if (elements_.empty()) return false;
    Scratch s;
    replay(s.cr);
    // Uses nonzero winding unless even-odd is requested.
    cairo_set_fill_rule(s.cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // The test runs in the scratch context's user space, whose transform is the identity.
    return cairo_in_fill(s.cr, p.x, p.y);
}

bool Path::operator==(const Path& other) const {
    // Exact element-by-element equality, so the same shape built from different elements compares
    // unequal.
    if (elements_.size() != other.elements_.size()) return false;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const Element &a = elements_[i], &b = other.elements_[i];
        if (a.type != b.type) return false;
        // All three slots are compared, including those a move or line leaves unused.
        for (int k = 0; k < 3; ++k)
            if (!samePoint(a.points[k], b.points[k])) return false;
    }
    return true;
}

}  // namespace cg
