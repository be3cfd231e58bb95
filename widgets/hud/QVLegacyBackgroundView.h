// QVLegacyBackgroundView: the older HUD's backdrop: a solid colour, or a blur made with a toolbar
// (before system 8) or a light blur effect view (from system 8 on), chosen by the CoreFoundation
// version number.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"
#include "widgets/hud/QVProgressHUDTypes.h"

class QVLegacyBackgroundView : public ui::View {
public:
    static std::shared_ptr<QVLegacyBackgroundView> create(const ui::Rect& frame = {});

    QVProgressHUDBackgroundStyle style() const { return style_; }
    void setStyle(QVProgressHUDBackgroundStyle style);
    std::optional<ui::Color> color() const { return color_; }
    void setColor(std::optional<ui::Color> color);
    std::shared_ptr<ui::VisualEffectView> effectView() const { return effectView_; }
    std::shared_ptr<ui::Toolbar> toolbar() const { return toolbar_; }

    ui::Size intrinsicContentSize() const override { return {0, 0}; }
    std::string className() const override { return "QVLegacyBackgroundView"; }

protected:
    explicit QVLegacyBackgroundView(const ui::Rect& frame);

private:
    void updateForBackgroundStyle();
    void updateViewsForColor();

    QVProgressHUDBackgroundStyle style_;
    std::optional<ui::Color> color_;
    std::shared_ptr<ui::VisualEffectView> effectView_;
    std::shared_ptr<ui::Toolbar> toolbar_;
};
