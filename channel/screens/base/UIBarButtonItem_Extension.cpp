/*
 * Builds a bar item whose custom view is a custom-type button with normal and highlighted
 * background images.
 */
#include "channel/screens/base/UIBarButtonItem_Extension.h"

#include "platform/ui/Button.h"

namespace UIBarButtonItem_Extension {

std::shared_ptr<ui::BarButtonItem> itemWithTarget(ui::Control::Action action, const std::string& image,
                                                  const std::string& highImage, ui::Size size) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->addTarget(std::move(action), ui::ControlEventTouchUpInside);
    auto normal = ui::Image::imageNamed(image);
    button->setBackgroundImage(normal, ui::ControlStateNormal);
    button->setBackgroundImage(ui::Image::imageNamed(highImage), ui::ControlStateHighlighted);
    // Only the width is checked: size {0, 44} with a 22 × 22 image gives 22 × 22, and a missing
    // image gives a zero size.
    if (size.width == 0) size = normal ? normal->size() : ui::Size{};
    button->setFrame({{0, 0}, size});
    // The button becomes the item's custom view and keeps the frame set above.
    return std::make_shared<ui::BarButtonItem>(button);
}

}  // namespace UIBarButtonItem_Extension
