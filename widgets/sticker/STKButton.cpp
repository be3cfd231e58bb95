/*
 * A point counts as inside when it lies in the bounds adjusted by touchInsets; a miss falls back
 * to the base button's own test.
 */
#include "widgets/sticker/STKButton.h"

bool STKButton::pointInside(ui::Point point) const {
    const ui::Rect b = bounds();
    const ui::Rect area{b.minX() + touchInsets.left, b.minY() + touchInsets.top,
                        b.width() - touchInsets.left - touchInsets.right,
                        b.height() - touchInsets.top - touchInsets.bottom};
    if (area.contains(point)) return true;
    return ui::Button::pointInside(point);
}
