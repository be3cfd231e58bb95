/*
 * Checks the cg geometry types with fixed values: rectangles for measuring, standardising,
 * intersection, union, containment and insetting; affine transforms for composition, inversion and
 * mapping points and rectangles; and paths for building, bounds and hit testing. Results are
 * compared exactly, except where sines and cosines make them inexact; those are compared within
 * 1e-12 or 1e-9. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

using namespace cg;

TEST(CgRect, MeasuresStandardisedAndCombines) {
    // A negative size reaches back from the origin. Width -4 from x 10 spans 6 to 10, and height
    // -6 from y 10 spans 4 to 10. standardized() gives the same area with positive sizes.
    Rect negative{10, 10, -4, -6};
    EXPECT_EQ(negative.minX(), 6);
    EXPECT_EQ(negative.maxY(), 10);
    EXPECT_EQ(negative.standardized(), (Rect{6, 4, 4, 6}));

    Rect a{0, 0, 10, 10}, b{5, 5, 10, 10};
    // a spans 0 to 10 each way and b spans 5 to 15. So the overlap is 5 to 10 (size 5) and the
    // union is 0 to 15 (size 15).
    EXPECT_EQ(a.intersection(b), (Rect{5, 5, 5, 5}));
    EXPECT_EQ(a.unionWith(b), (Rect{0, 0, 15, 15}));
    EXPECT_TRUE(a.intersection(Rect{10, 0, 5, 5}).isNull()) << "touching edges do not intersect";
    EXPECT_EQ(Rect::null().unionWith(b), b);
    EXPECT_TRUE(a.contains(Point{0, 0}));
    EXPECT_FALSE(a.contains(Point{10, 5})) << "the max edge lies outside";
    EXPECT_TRUE(a.insetBy(6, 0).isNull());
    // integral() widens outward. The minimum (0.2, 0.7) floors to (0, 0) and the maximum (1.7,
    // 1.7) ceils to (2, 2).
    EXPECT_EQ((Rect{0.2, 0.7, 1.5, 1}).integral(), (Rect{0, 0, 2, 2}));
    EXPECT_EQ(toString(Rect{1, 2.5, 3, 4}), "{{1, 2.5}, {3, 4}}");
}

TEST(CgAffineTransform, ComposesInThePlatformsOrder) {
    // Translate, then scale: the platform's CGAffineTransformScale(CGAffineTransformMakeTranslation).
    AffineTransform t = AffineTransform::translation(10, 0).scaled(2, 2);
    // The scale acts first and the translation after: (1, 1) scales to (2, 2), then moves to (12,
    // 2).
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 2}));
    AffineTransform r = AffineTransform::rotation(M_PI_2);
    Point p = r.apply(Point{1, 0});
    // cos(pi/2) is not exactly zero in doubles, so the rotated point is compared within a
    // tolerance.
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
    // Scale 2 and offset 10 invert exactly in binary, so the round trip can be compared exactly.
    EXPECT_EQ(t.concat(t.inverted()).apply(Point{3, 4}), (Point{3, 4}));
    // The result is the standardised bounds of the mapped corners. x 1..3 becomes 2..6, and y 1..3
    // flips to -3..-1.
    Rect box = AffineTransform::scale(2, -1).apply(Rect{1, 1, 2, 2});
    EXPECT_EQ(box, (Rect{2, -3, 4, 2}));
}

TEST(CgPath, BoundsAndHitTestsShapes) {
    Path rounded;
    rounded.addRoundedRect(Rect{0, 0, 100, 50}, 20);
    EXPECT_EQ(rounded.boundingBox(), (Rect{0, 0, 100, 50}));
    EXPECT_TRUE(rounded.containsPoint({50, 25}));
    // The corner arc has radius 20 and centre (20, 20). (1, 1) lies about 26.9 from that centre,
    // so it falls outside the shape.
    EXPECT_FALSE(rounded.containsPoint({1, 1})) << "a rounded corner leaves its tip out";

    Path ring;
    ring.addEllipseInRect(Rect{0, 0, 100, 100});
    ring.addEllipseInRect(Rect{25, 25, 50, 50});
    // The centre lies within both ellipses. With false it counts as filled; with true the even-odd
    // rule counts it twice and leaves it empty.
    EXPECT_TRUE(ring.containsPoint({50, 50}, false));
    EXPECT_FALSE(ring.containsPoint({50, 50}, true)) << "even-odd leaves the hole empty";

    Path corner;
    corner.moveTo({0, 0});
    // The arc tangent to both legs with radius 5 has centre (5, 5). It ends at the tangent point
    // (10, 5) on the second leg, which becomes the current point.
    corner.addArcToPoint({10, 0}, {10, 10}, 5);
    EXPECT_NEAR(corner.currentPoint().x, 10, 1e-9);
    EXPECT_NEAR(corner.currentPoint().y, 5, 1e-9);
    EXPECT_TRUE(Path{}.boundingBox().isNull());
}

TEST(CgRect, EdgesOfContainmentAndIntersection) {
    const Rect a{0, 0, 10, 10};
    struct PointCase {
        Point p;
        bool inside;
    } points[] = {{{0, 0}, true},     {{9.5, 9.5}, true}, {{5, 10}, false},
                  {{-0.5, 5}, false}, {{5, -0.5}, false}, {{10, 5}, false}};
    for (const auto& c : points) EXPECT_EQ(a.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));

    struct RectCase {
        Rect r;
        bool inside;
    } rects[] = {{{0, 0, 10, 10}, true},   {{-0.5, 0, 1, 1}, false}, {{0, -0.5, 1, 1}, false},
                 {{0, 0, 10.5, 1}, false}, {{0, 0, 1, 10.5}, false}, {Rect::null(), false}};
    // A rectangle is contained only when all of it lies within a. Half a point over any side
    // fails, and so does the null rectangle.
    for (const auto& c : rects) EXPECT_EQ(a.contains(c.r), c.inside) << toString(c.r);
    EXPECT_FALSE(Rect::null().contains(a));

    EXPECT_TRUE(a.intersection(Rect{0, 10, 5, 5}).isNull()) << "rectangles touching at the bottom";
    EXPECT_TRUE(a.intersection(Rect{10.5, 0, 5, 5}).isNull()) << "apart by half a point";
    EXPECT_TRUE(a.intersection(Rect{0, 10.5, 5, 5}).isNull()) << "apart by half a point";
    EXPECT_FALSE(a.intersects(Rect::null()));
    EXPECT_EQ(a.unionWith(Rect::null()), a);
    EXPECT_EQ(a.insetBy(5, 5), (Rect{5, 5, 0, 0})) << "inset to nothing is still a rectangle";
    EXPECT_TRUE(a.insetBy(5, 5.5).isNull());
}

TEST(CgAffineTransform, SingularTransformsAndTheNullRectangleStayAsTheyAre) {
    const AffineTransform flat = AffineTransform::scale(0, 1).translated(3, 4);
    // scale(0, 1) has determinant 0, and inverted() then returns the transform unchanged.
    EXPECT_EQ(flat.inverted(), flat);
    for (const AffineTransform& t : {AffineTransform::rotation(M_PI_2), AffineTransform{1, -1, -1, 2, 0, 0}})
        EXPECT_TRUE(t.apply(Rect::null()).isNull()) << t.a << " " << t.b << " " << t.c << " " << t.d;
}

TEST(CgPath, LinesAndCurvesWithoutAMoveStartAtTheOrigin) {
    Path line, quad, curve;
    // Drawing with no current point first inserts a MoveToPoint at (0, 0), so each path holds two
    // elements.
    line.addLineTo({10, 10});
    quad.addQuadCurveTo({0, 10}, {10, 10});
    curve.addCurveTo({0, 10}, {10, 0}, {10, 10});
    for (const Path* p : {&line, &quad, &curve}) {
        ASSERT_EQ(p->elements().size(), 2u);
        EXPECT_EQ(p->elements()[0].type, Path::ElementType::MoveToPoint);
        EXPECT_EQ(p->elements()[0].points[0], (Point{0, 0}));
        EXPECT_EQ(p->currentPoint(), (Point{10, 10}));
    }
    Path nothing;
    nothing.closeSubpath();
    EXPECT_TRUE(nothing.isEmpty()) << "closing nothing adds nothing";

    Path point;
    point.moveTo({5, 7});
    EXPECT_EQ(point.boundingBox(), (Rect{5, 7, 0, 0}));
    Path start;  // the first element of `line` alone
    start.moveTo({0, 0});
    // Paths differing only in trailing elements are unequal, and both orders are checked.
    EXPECT_FALSE(start == line);
    EXPECT_FALSE(line == start);
}

TEST(CgPath, RoundedRectangleRadiiStayWithinTheRectangle) {
    const Rect r{0, 0, 100, 50};
    // Both a negative radius and one far beyond half the 50-point height must keep the bounds at
    // exactly the rectangle.
    for (Float radius : {-10.0, 1000.0}) {
        Path p;
        p.addRoundedRect(r, radius);
        EXPECT_EQ(p.boundingBox(), r) << radius;
    }
}

TEST(CgPath, ArcToDegeneratesToALineToTheCorner) {
    struct Case {
        Point corner, end;
        Float radius;
    } cases[] = {
        {{10, 0}, {10, 10}, -5},  // a negative radius
        {{10, 0}, {20, 0}, 5},    // the three points on one line
        {{10, 0}, {0, 0}, 5},     // turning straight back
    };
    // Each degenerate case adds only a line to the corner: two elements, ending at the corner.
    for (const Case& c : cases) {
        Path p;
        p.moveTo({0, 0});
        p.addArcToPoint(c.corner, c.end, c.radius);
        EXPECT_EQ(p.elements().size(), 2u) << c.radius;
        EXPECT_EQ(p.currentPoint(), c.corner) << c.radius;
    }
}
