/*
 * Places a button's image relative to its title by shifting both with edge insets, using the image
 * view's frame and the title's size.
 */
#include "channel/screens/base/UIButton_QVImageTitleSpacing.h"

#include "platform/device/DeviceProfile.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace UIButton_QVImageTitleSpacing {

namespace {

// Systems before 8.0 had no intrinsic size for the title label; its frame stood in.
ui::Size titleSize(ui::Button& button) {
    auto label = button.titleLabel();
    if (ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion) >= 8.0)
        return label->intrinsicContentSize();
    return label->frame().size;
}

}  // namespace

void layoutButtonWithEdgeInsetsStyle(ui::Button& self, int style, double imageTitleSpace) {
    const ui::Size image = self.imageView()->frame().size;
    const ui::Size title = titleSize(self);
    // Each of the two moves by half the gap, so they end up the full gap apart: a space of 10
    // moves each by 5.
    const double s = imageTitleSpace / 2;
    ui::EdgeInsets titleInsets;
    ui::EdgeInsets imageInsets;
    switch (style) {
        case ImageTop:
            // ImageTop: the title drops by the image's height plus s and moves left under the
            // image; the image rises by the title's height plus s and moves right over it.
            titleInsets = {0, -image.width, -image.height - s, 0};
            imageInsets = {-title.height - s, 0, 0, -title.width};
            break;
        case ImageLeft:
            titleInsets = {0, s, 0, -s};
            imageInsets = {0, -s, 0, s};
            break;
        case ImageBottom:
            titleInsets = {-image.height - s, -image.width, 0, 0};
            imageInsets = {0, 0, -title.height - s, -title.width};
            break;
        case ImageRight:
            // ImageRight: the title moves left past the image, and the image moves right past the
            // title, each by the other's width plus s. With a 20-wide image, a 60-wide title and a
            // space of 10, the title shifts by -25 and the image by +65.
            titleInsets = {0, -image.width - s, 0, image.width + s};
            imageInsets = {0, title.width + s, 0, -title.width - s};
            break;
        // Both insets stay at their default values.
        default:
            break;
    }
    self.titleEdgeInsets = titleInsets;
    self.imageEdgeInsets = imageInsets;
}

}  // namespace UIButton_QVImageTitleSpacing
