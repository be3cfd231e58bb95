// QVBackgroundView: the HUD's backdrop (its bezel and the full-size background): a solid colour or
// a blur with the colour over it. Clips to its bounds and has no size of its own.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"
#include "widgets/hud/QVProgressHUDTypes.h"

class QVBackgroundView : public ui::View {
public:
    static std::shared_ptr<QVBackgroundView> create(const ui::Rect& frame = {});

    QVProgressHUDBackgroundStyle style() const { return style_; }
    void setStyle(QVProgressHUDBackgroundStyle style);  // rebuilds the effect when it changes
    ui::BlurEffectStyle blurEffectStyle() const { return blurEffectStyle_; }
    void setBlurEffectStyle(ui::BlurEffectStyle style);
    std::optional<ui::Color> color() const { return color_; }
    void setColor(std::optional<ui::Color> color);  // reapplies a new, unequal colour
    // Present only in the blur style.
    std::shared_ptr<ui::VisualEffectView> effectView() const { return effectView_; }

    ui::Size intrinsicContentSize() const override { return {0, 0}; }
    std::string className() const override { return "QVBackgroundView"; }

protected:
    explicit QVBackgroundView(const ui::Rect& frame);

private:
    void updateForBackgroundStyle();

    QVProgressHUDBackgroundStyle style_ = QVProgressHUDBackgroundStyleBlur;
    ui::BlurEffectStyle blurEffectStyle_;
    std::optional<ui::Color> color_;
    std::shared_ptr<ui::VisualEffectView> effectView_;
};
