/*
 * Measures how tall a text is by filling a throwaway label of the given width.
 */
#include "channel/screens/base/UIView_LabelHeight.h"

#include <limits>

#include "platform/ui/Label.h"

namespace UIView_LabelHeight {

double getLabelHeightByWidth(double width, const std::string& title, const ui::Font& font) {
    ui::Label label({{0, 0}, {width, 0}});
    label.setText(title);
    label.setFont(font);
    label.setNumberOfLines(0);
    // The height is unbounded, so only the width limits the lines: a longer text gets more lines
    // and is not clipped.
    return label.sizeThatFits({width, std::numeric_limits<double>::max()}).height;
}

}  // namespace UIView_LabelHeight
