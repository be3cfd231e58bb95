/*
 * Builds a system-font label at the given size, colours it only when a hex string is given, and
 * returns it already added to the parent.
 */
#include "usercenter/frame/QVSuCellLabels.h"

#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Font.h"

namespace QVSuCellLabels {

std::shared_ptr<ui::Label> addLabel(ui::View& parent, const ui::Rect& frame, double size,
                                    const char* hexColour) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::systemFontOfSize(size));
    if (hexColour) label->setTextColor(UIColor_XTExtention::colorWithHexString(hexColour));
    parent.addSubview(label);
    return label;
}

}  // namespace QVSuCellLabels
