/*
 * Reads and writes single members of a scroll view's content inset, offset and size, each setter
 * going through the view's own setter.
 */
#include "widgets/refresh/UIScrollView_QVExtension.h"

namespace UIScrollView_QVExtension {
namespace {

// Works through a pointer to an EdgeInsets member so all four inset setters share one
// read-modify-write: with top 10 and bottom 20, setQV_insetB(30) writes back top 10 and bottom 30,
// the other members unchanged.
template <class Member>
void setInset(ui::ScrollView& self, Member member, double value) {
    ui::EdgeInsets inset = self.contentInset();
    inset.*member = value;
    self.setContentInset(inset);
}

}  // namespace

double QV_insetT(const ui::ScrollView& self) {
    return self.contentInset().top;
}
void setQV_insetT(ui::ScrollView& self, double value) {
    setInset(self, &ui::EdgeInsets::top, value);
}
double QV_insetB(const ui::ScrollView& self) {
    return self.contentInset().bottom;
}
void setQV_insetB(ui::ScrollView& self, double value) {
    setInset(self, &ui::EdgeInsets::bottom, value);
}
double QV_insetL(const ui::ScrollView& self) {
    return self.contentInset().left;
}
void setQV_insetL(ui::ScrollView& self, double value) {
    setInset(self, &ui::EdgeInsets::left, value);
}
double QV_insetR(const ui::ScrollView& self) {
    return self.contentInset().right;
}
void setQV_insetR(ui::ScrollView& self, double value) {
    setInset(self, &ui::EdgeInsets::right, value);
}

double QV_offsetX(const ui::ScrollView& self) {
    return self.contentOffset().x;
}
// Each setter reads the current value at the time of the call, so setting X and then Y leaves both
// changes in place.
void setQV_offsetX(ui::ScrollView& self, double value) {
    ui::Point offset = self.contentOffset();
    offset.x = value;
    self.setContentOffset(offset);
}
double QV_offsetY(const ui::ScrollView& self) {
    return self.contentOffset().y;
}
void setQV_offsetY(ui::ScrollView& self, double value) {
    ui::Point offset = self.contentOffset();
    offset.y = value;
    self.setContentOffset(offset);
}

double QV_contentW(const ui::ScrollView& self) {
    return self.contentSize().width;
}
// Only the width changes; the height already held is written back with it.
void setQV_contentW(ui::ScrollView& self, double value) {
    ui::Size size = self.contentSize();
    size.width = value;
    self.setContentSize(size);
}
double QV_contentH(const ui::ScrollView& self) {
    return self.contentSize().height;
}
void setQV_contentH(ui::ScrollView& self, double value) {
    ui::Size size = self.contentSize();
    size.height = value;
    self.setContentSize(size);
}

}  // namespace UIScrollView_QVExtension
