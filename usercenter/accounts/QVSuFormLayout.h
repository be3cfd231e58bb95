// The layout pieces of the user centre's small overlay forms: a white rounded card with a title,
// number fields, an SMS-code button and plain or filled buttons.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "widgets/countdown/QVCountDownButton.h"

namespace QVSuFormLayout {

inline constexpr double kWidth = 300;

void styleCard(ui::View& card, const std::string& title);
std::shared_ptr<ui::TextField> addField(ui::View& card, double y, double width,
                                        const std::string& placeholder, const std::string& identifier);
std::shared_ptr<QVCountDownButton> addCodeButton(ui::View& card, double y, const std::string& identifier);
std::shared_ptr<ui::Button> addButton(ui::View& card, const ui::Rect& frame, const std::string& title,
                                      bool filled);

}  // namespace QVSuFormLayout
