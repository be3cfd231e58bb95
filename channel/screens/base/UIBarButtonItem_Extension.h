// UIBarButtonItem(Extension): a bar item made of an image button.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Control.h"

namespace UIBarButtonItem_Extension {

// A custom button with the named background images for the normal and highlighted states, sized
// `size` (or the normal image's size when the width is 0), sending `action` on touch up inside.
std::shared_ptr<ui::BarButtonItem> itemWithTarget(ui::Control::Action action, const std::string& image,
                                                  const std::string& highImage, ui::Size size);

}  // namespace UIBarButtonItem_Extension
