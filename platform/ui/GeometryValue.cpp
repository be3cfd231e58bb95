/*
 * Packs geometry into dictionary values under fixed key names and unpacks it by the same keys, so
 * each reader round-trips what its matching writer made.
 */
#include "platform/ui/GeometryValue.h"

namespace ui {

ns::Value valueWithPoint(Point p) {
    return ns::Value::dictionary({{"x", p.x}, {"y", p.y}});
}
ns::Value valueWithSize(Size s) {
    return ns::Value::dictionary({{"width", s.width}, {"height", s.height}});
}
ns::Value valueWithRect(const Rect& r) {
    return ns::Value::dictionary(
        {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}
ns::Value valueWithEdgeInsets(const EdgeInsets& i) {
    return ns::Value::dictionary(
        {{"top", i.top}, {"left", i.left}, {"bottom", i.bottom}, {"right", i.right}});
}

// A value from a different writer, such as a size read as a point, gives zeros for the keys it
// lacks.
Point pointValue(const ns::Value& v) {
    return {v["x"].doubleValue(), v["y"].doubleValue()};
}
Size sizeValue(const ns::Value& v) {
    return {v["width"].doubleValue(), v["height"].doubleValue()};
}
Rect rectValue(const ns::Value& v) {
    return Rect{v["x"].doubleValue(), v["y"].doubleValue(), v["width"].doubleValue(),
                v["height"].doubleValue()};
}
EdgeInsets edgeInsetsValue(const ns::Value& v) {
    return {v["top"].doubleValue(), v["left"].doubleValue(), v["bottom"].doubleValue(),
            v["right"].doubleValue()};
}

}  // namespace ui
