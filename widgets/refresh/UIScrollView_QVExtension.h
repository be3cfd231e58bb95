// UIScrollView(QVExtension): shorthands for one member of the content inset, offset and size; each
// setter reads the whole value, replaces that member and writes it back.
#pragma once

#include "platform/ui/ScrollView.h"

namespace UIScrollView_QVExtension {

double QV_insetT(const ui::ScrollView& self);
void setQV_insetT(ui::ScrollView& self, double value);
double QV_insetB(const ui::ScrollView& self);
void setQV_insetB(ui::ScrollView& self, double value);
double QV_insetL(const ui::ScrollView& self);
void setQV_insetL(ui::ScrollView& self, double value);
double QV_insetR(const ui::ScrollView& self);
void setQV_insetR(ui::ScrollView& self, double value);
double QV_offsetX(const ui::ScrollView& self);
void setQV_offsetX(ui::ScrollView& self, double value);
double QV_offsetY(const ui::ScrollView& self);
void setQV_offsetY(ui::ScrollView& self, double value);
double QV_contentW(const ui::ScrollView& self);
void setQV_contentW(ui::ScrollView& self, double value);
double QV_contentH(const ui::ScrollView& self);
void setQV_contentH(ui::ScrollView& self, double value);

}  // namespace UIScrollView_QVExtension
