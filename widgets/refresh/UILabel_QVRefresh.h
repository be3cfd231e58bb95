// UILabel(QVRefresh): the state and time labels of the refresh widgets, and the width of a label's
// text (to place an arrow, spinner or image beside the centred text).
#pragma once

#include <memory>

#include "platform/ui/Label.h"

namespace UILabel_QVRefresh {

// Bold system 14 pt, grey 90/255 text, flexible width, centred, clear background.
std::shared_ptr<ui::Label> QV_label();
// The text's bounding width in the label's font (0 for an empty text).
double QV_textWith(const ui::Label& self);

}  // namespace UILabel_QVRefresh
