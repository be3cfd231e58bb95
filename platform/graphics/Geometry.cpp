/*
 * Rectangle and transform math with the platform's rules. Every edge accessor first standardizes
 * the rectangle, so negative sizes are measured as positive extents, and the set operations build
 * their results from those edges. A null rectangle, marked by an infinite origin, is what an empty
 * intersection returns and what a union absorbs. Transforms compose in row-vector order, and the
 * string forms nest point and size text.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>

#include "platform/foundation/Value.h"

namespace cg {

namespace {
constexpr Float inf = std::numeric_limits<Float>::infinity();
}

Rect Rect::null() {
    // An infinite origin is what isNull tests for, so any rectangle with such an origin counts as
    // null whatever its size.
    return Rect{inf, inf, 0, 0};
}

Rect Rect::infinite() {
    // Half the maximum keeps the width 2 * big finite, and -big + 2 * big = big gives a finite max
    // edge too.
    constexpr Float big = std::numeric_limits<Float>::max() / 2;
    return Rect{-big, -big, 2 * big, 2 * big};
}

bool Rect::isEmpty() const {
    return isNull() || size.width == 0 || size.height == 0;
}

Rect Rect::standardized() const {
    Rect r = *this;
    if (r.size.width < 0) {
        // Flipping moves the origin to the other edge; for example, x 10 with width -4 becomes x 6
        // with width 4.
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

Float Rect::minX() const {
    return standardized().origin.x;
}
Float Rect::midX() const {
    Rect r = standardized();
    return r.origin.x + r.size.width / 2;
}
Float Rect::maxX() const {
    Rect r = standardized();
    return r.origin.x + r.size.width;
}
Float Rect::minY() const {
    return standardized().origin.y;
}
Float Rect::midY() const {
    Rect r = standardized();
    return r.origin.y + r.size.height / 2;
}
Float Rect::maxY() const {
    Rect r = standardized();
    return r.origin.y + r.size.height;
}

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    // The range is half-open: {0, 0, 10, 10} contains (0, 0) but not (10, 5).
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
    if (isNull() || r.isNull()) return false;
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const {
    return !intersection(r).isNull();
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    Rect a = standardized(), b = other.standardized();
    Float x1 = std::max(a.minX(), b.minX()), x2 = std::min(a.maxX(), b.maxX());
    Float y1 = std::max(a.minY(), b.minY()), y2 = std::min(a.maxY(), b.maxY());
    if (x1 > x2 || y1 > y2) return null();
    // Rectangles that only touch do not intersect.
    if ((x1 == x2 && a.width() > 0 && b.width() > 0) || (y1 == y2 && a.height() > 0 && b.height() > 0))
        return null();
    // The touching test needs both widths positive, so a zero-width rectangle lying inside another
    // gives a zero-width result rather than null.
    return Rect{x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::unionWith(const Rect& other) const {
    // Null is the identity of union, so even an empty non-null rectangle comes back unchanged.
    if (isNull()) return other;
    if (other.isNull()) return *this;
    Float x1 = std::min(minX(), other.minX()), x2 = std::max(maxX(), other.maxX());
    Float y1 = std::min(minY(), other.minY()), y2 = std::max(maxY(), other.maxY());
    return Rect{x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::insetBy(Float dx, Float dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Insetting past the middle gives null; for example, width 4 inset by 3 leaves -2.
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(Float dx, Float dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::integral() const {
    if (isNull()) return *this;
    // Edges round outward; for example, {0.5, 0.5, 1, 1} becomes {0, 0, 2, 2}.
    Float x1 = std::floor(minX()), y1 = std::floor(minY());
    Float x2 = std::ceil(maxX()), y2 = std::ceil(maxY());
    return Rect{x1, y1, x2 - x1, y2 - y1};
}

AffineTransform AffineTransform::rotation(Float angle) {
    Float s = std::sin(angle), c = std::cos(angle);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& o) const {
    // The matrix product applies this transform first; for example, translation(5,
    // 0).concat(scale(2, 2)) gives tx 10.
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::inverted() const {
    Float det = a * d - b * c;
    // A zero determinant means the transform is singular, so it is returned as it is.
    if (det == 0) return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return r;
    Rect s = r.standardized();
    Point corners[] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                       apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
    // The result is the bounding box of the four mapped corners. Rotating {0, 0, 2, 1} by a
    // quarter turn maps them to about (0, 0), (0, 2), (-1, 0) and (-1, 2), giving {-1, 0, 1, 2}.
    Float x1 = corners[0].x, x2 = x1, y1 = corners[0].y, y2 = y1;
    for (const Point& p : corners) {
        x1 = std::min(x1, p.x);
        x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y);
        y2 = std::max(y2, p.y);
    }
    return Rect{x1, y1, x2 - x1, y2 - y1};
}

std::string toString(Point p) {
    return "{" + ns::number::describeDouble(p.x) + ", " + ns::number::describeDouble(p.y) + "}";
}
std::string toString(Size s) {
    return "{" + ns::number::describeDouble(s.width) + ", " + ns::number::describeDouble(s.height) + "}";
}
std::string toString(const Rect& r) {
    return "{" + toString(r.origin) + ", " + toString(r.size) + "}";
}

}  // namespace cg
