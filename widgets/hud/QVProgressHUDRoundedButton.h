// QVProgressHUDRoundedButton and QVLegacyProgressHUDRoundedButton: the HUDs' action buttons, pills
// outlined in their title colour, with no size until an action is attached.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Button.h"

namespace hud_detail {

class RoundedButtonBase : public ui::Button {
public:
    // Also re-applies the highlighted look and makes the colour the border's.
    void setTitleColor(std::optional<ui::Color> color, unsigned state);
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;

protected:
    RoundedButtonBase();
};

}  // namespace hud_detail

class QVProgressHUDRoundedButton : public hud_detail::RoundedButtonBase {
public:
    // Zero unless an action is attached and the normal title is not empty; then 20 wider than the
    // button's own size.
    ui::Size intrinsicContentSize() const override;
    std::string className() const override { return "QVProgressHUDRoundedButton"; }
};

class QVLegacyProgressHUDRoundedButton : public hud_detail::RoundedButtonBase {
public:
    // Zero unless an action is attached, whatever the title; then 20 wider than the button's size.
    ui::Size intrinsicContentSize() const override;
    std::string className() const override { return "QVLegacyProgressHUDRoundedButton"; }
};
