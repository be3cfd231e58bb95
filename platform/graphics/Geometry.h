// cg geometry: points, sizes, rectangles and affine transforms with the platform's rules
// (rectangles are standardised before measuring; the null rectangle absorbs unions).
#pragma once

#include <cmath>
#include <limits>
#include <string>

namespace cg {

using Float = double;

struct Point {
    Float x = 0;
    Float y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    Float width = 0;
    Float height = 0;
    bool operator==(const Size&) const = default;
};

struct Vector {
    Float dx = 0;
    Float dy = 0;
    bool operator==(const Vector&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
    constexpr Rect(Float x, Float y, Float w, Float h) : origin{x, y}, size{w, h} {}

    static Rect null();  // the "no rectangle" answer of an empty intersection
    static Rect infinite();

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isEmpty() const;  // null, or zero width or height
    Rect standardized() const;

    Float minX() const;
    Float midX() const;
    Float maxX() const;
    Float minY() const;
    Float midY() const;
    Float maxY() const;
    Float width() const { return std::fabs(size.width); }
    Float height() const { return std::fabs(size.height); }
    Point center() const { return {midX(), midY()}; }

    bool contains(Point p) const;  // min edges inside, max edges outside
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;
    Rect insetBy(Float dx, Float dy) const;
    Rect offsetBy(Float dx, Float dy) const;
    Rect integral() const;  // smallest rectangle on whole numbers that holds this one

    bool operator==(const Rect&) const = default;
};

// Row-vector convention as the platform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    Float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(Float tx, Float ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(Float sx, Float sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(Float angle);

    bool isIdentity() const { return *this == AffineTransform{}; }
    // this, then other (the platform's CGAffineTransformConcat(this, other)).
    AffineTransform concat(const AffineTransform& other) const;
    AffineTransform translated(Float x, Float y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(Float sx, Float sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(Float angle) const { return rotation(angle).concat(*this); }
    // The inverse, or the transform unchanged when it cannot be inverted (as the platform does).
    AffineTransform inverted() const;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    Rect apply(const Rect& r) const;  // bounding box of the transformed corners

    bool operator==(const AffineTransform&) const = default;
};

// "{{x, y}, {w, h}}", as NSStringFromCGRect prints.
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);

}  // namespace cg
