// UIView(Extension): frame shorthands, one-call borders, rounded corners and shadows, and loading a
// view class's nib from the SDK bundle. Each setter reads the frame, changes one part and sets it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace UIView_Extension {

double x(const ui::View& self);
void setX(ui::View& self, double x);
double left(const ui::View& self);
void setLeft(ui::View& self, double left);
double y(const ui::View& self);
void setY(ui::View& self, double y);
double top(const ui::View& self);
void setTop(ui::View& self, double top);
double width(const ui::View& self);
void setWidth(ui::View& self, double width);
double height(const ui::View& self);
void setHeight(ui::View& self, double height);
ui::Size size(const ui::View& self);
void setSize(ui::View& self, ui::Size size);
ui::Point origin(const ui::View& self);
void setOrigin(ui::View& self, ui::Point origin);
// x + width; the setter moves x so that the right edge lands on the value, keeping the width.
double right(const ui::View& self);
void setRight(ui::View& self, double right);
// y + height; the setter moves y, keeping the height.
double bottom(const ui::View& self);
void setBottom(ui::View& self, double bottom);
double centerX(const ui::View& self);
void setCenterX(ui::View& self, double centerX);  // keeps the centre's y
double centerY(const ui::View& self);
void setCenterY(ui::View& self, double centerY);  // keeps the centre's x

void setLayerBorderWidth(ui::View& self, double width, const ui::Color& borderColor);
// Rounds the layer and clips the subviews to the bounds.
void setLayerCornerRadius(ui::View& self, double radius);
// Rounds only the given corners (ui::RectCorner bits) through a shape mask made from the bounds at
// the time of the call.
void setCornerRadius(ui::View& self, double radius, unsigned corners);
// A grey (230/255) shadow of radius 3 and no offset, corner radius 5, opacity 0.9, no clipping.
void setShadow(ui::View& self);
void setShadowWithRadius(ui::View& self, double radius);
void setShadowWithCornerRadius(ui::View& self, double cornerRadius, double shadowRadius,
                               ui::Size shadowOffset);

// The last top-level view of the nib named after the class, from the SDK bundle; none when the nib
// holds no view. Raises ns::InternalInconsistencyException when no such nib exists.
std::shared_ptr<ui::View> ViewFromXib(const std::string& className);
template <class T>
std::shared_ptr<T> ViewFromXib(const std::string& className) {
    return std::dynamic_pointer_cast<T>(ViewFromXib(className));
}

}  // namespace UIView_Extension
