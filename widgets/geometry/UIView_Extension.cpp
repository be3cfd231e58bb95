/*
 * Frame and centre shorthands for any view, plus layer helpers for borders, rounded corners and
 * shadows, and a nib loader. Each frame setter goes through editFrame, which writes the whole
 * frame back in one setFrame call. The centre setters read and write center instead. left and top
 * are plain aliases of x and y. The two shadow setters share one grey and opacity 0.9 and differ
 * only in corner radius, shadow radius and offset.
 */
#include "widgets/geometry/UIView_Extension.h"

#include "channel/util/NSString_URLEncode.h"
#include "platform/foundation/Error.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Nib.h"

namespace UIView_Extension {

namespace {

// Reads the frame, lets the change edit it, and sets it again.
template <class Change>
void editFrame(ui::View& view, Change change) {
    // Editing a local copy means the view gets one setFrame per change, not one per field.
    ui::Rect f = view.frame();
    change(f);
    view.setFrame(f);
}

// 230/255 on each channel.
ui::Color shadowGrey() {
    return ui::Color::colorWithRed(0.902, 0.902, 0.902, 1.0);
}

}  // namespace

double x(const ui::View& self) {
    return self.frame().origin.x;
}
void setX(ui::View& self, double x) {
    editFrame(self, [&](ui::Rect& f) { f.origin.x = x; });
}
double left(const ui::View& self) {
    return x(self);
}
void setLeft(ui::View& self, double left) {
    setX(self, left);
}
double y(const ui::View& self) {
    return self.frame().origin.y;
}
void setY(ui::View& self, double y) {
    editFrame(self, [&](ui::Rect& f) { f.origin.y = y; });
}
double top(const ui::View& self) {
    return y(self);
}
void setTop(ui::View& self, double top) {
    setY(self, top);
}
double width(const ui::View& self) {
    return self.frame().size.width;
}
void setWidth(ui::View& self, double width) {
    editFrame(self, [&](ui::Rect& f) { f.size.width = width; });
}
double height(const ui::View& self) {
    return self.frame().size.height;
}
void setHeight(ui::View& self, double height) {
    editFrame(self, [&](ui::Rect& f) { f.size.height = height; });
}
ui::Size size(const ui::View& self) {
    return self.frame().size;
}
void setSize(ui::View& self, ui::Size size) {
    editFrame(self, [&](ui::Rect& f) { f.size = size; });
}
ui::Point origin(const ui::View& self) {
    return self.frame().origin;
}
void setOrigin(ui::View& self, ui::Point origin) {
    editFrame(self, [&](ui::Rect& f) { f.origin = origin; });
}
double right(const ui::View& self) {
    return self.frame().maxX();
}
void setRight(ui::View& self, double right) {
    // Example: width 40 and right 100 give origin.x 60. The width is read from the same frame that
    // is written back.
    editFrame(self, [&](ui::Rect& f) { f.origin.x = right - f.size.width; });
}
double bottom(const ui::View& self) {
    return self.frame().maxY();
}
void setBottom(ui::View& self, double bottom) {
    editFrame(self, [&](ui::Rect& f) { f.origin.y = bottom - f.size.height; });
}
double centerX(const ui::View& self) {
    return self.center().x;
}
void setCenterX(ui::View& self, double centerX) {
    // center is read again so the other coordinate is kept as it is at the time of the call.
    self.setCenter({centerX, self.center().y});
}
double centerY(const ui::View& self) {
    return self.center().y;
}
void setCenterY(ui::View& self, double centerY) {
    self.setCenter({self.center().x, centerY});
}

void setLayerBorderWidth(ui::View& self, double width, const ui::Color& borderColor) {
    self.layer().borderWidth = width;
    // The layer stores the colour's CGColor, so a later change to the ui::Color object does not
    // reach the border.
    self.layer().borderColor = borderColor.CGColor();
}

void setLayerCornerRadius(ui::View& self, double radius) {
    self.layer().cornerRadius = radius;
    self.setClipsToBounds(true);
}

void setCornerRadius(ui::View& self, double radius, unsigned corners) {
    auto mask = std::make_shared<ui::ShapeLayer>();
    // After the view changes size, call this again, or the corners are cut at the old size.
    mask->setFrame(self.bounds());
    mask->setPath(
        ui::BezierPath::bezierPathWithRoundedRect(self.bounds(), corners, {radius, radius}).CGPath());
    // This replaces any mask the layer had before.
    self.layer().setMask(mask);
}

void setShadow(ui::View& self) {
    ui::Layer& layer = self.layer();
    layer.shadowColor = shadowGrey().CGColor();
    // Clipping is turned off so the shadow outside the bounds is drawn. A later
    // setLayerCornerRadius turns clipping back on through clipsToBounds.
    layer.masksToBounds = false;
    layer.shadowRadius = 3;
    layer.cornerRadius = 5;
    layer.shadowOffset = {0, 0};
    layer.shadowOpacity = 0.9f;
}

void setShadowWithRadius(ui::View& self, double radius) {
    // The argument becomes the corner radius. The shadow radius stays at 3 and the offset at zero.
    setShadowWithCornerRadius(self, radius, 3, {0, 0});
}

void setShadowWithCornerRadius(ui::View& self, double cornerRadius, double shadowRadius,
                               ui::Size shadowOffset) {
    ui::Layer& layer = self.layer();
    layer.shadowColor = shadowGrey().CGColor();
    layer.masksToBounds = false;
    layer.cornerRadius = cornerRadius;
    layer.shadowRadius = shadowRadius;
    layer.shadowOffset = shadowOffset;
    layer.shadowOpacity = 0.9f;
}

std::shared_ptr<ui::View> ViewFromXib(const std::string& className) {
    auto nib = ui::Nib::nibWithNibName(className);
    if (!nib)
        throw ns::Exception(ns::InternalInconsistencyException, "Could not load NIB in bundle: '" +
                                                                    NSString_URLEncode::getBundlePath() +
                                                                    "' with name '" + className + "'");
    // The nib is loaded with no owner object, so any connections to the owner stay unset.
    auto views = nib->instantiateWithOwner(nullptr);
    // An empty nib gives nullptr rather than raising; only a missing nib raises.
    return views.empty() ? nullptr : views.back();
}

}  // namespace UIView_Extension
