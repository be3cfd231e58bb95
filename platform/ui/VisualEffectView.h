// ui::VisualEffectView: a blur (or vibrancy) over what lies behind, with a content view; headless,
// it keeps the effect for those who read it. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace ui {

// The material styles (6 and up) exist from system version 13 on.
enum class BlurEffectStyle {
    ExtraLight = 0,
    Light,
    Dark,
    ExtraDark,
    Regular = 4,
    Prominent = 5,
    SystemUltraThinMaterial = 6,
    SystemThinMaterial = 7,
    SystemMaterial = 8,
    SystemThickMaterial = 9,
    SystemChromeMaterial = 10,
};

struct BlurEffect {
    BlurEffectStyle style = BlurEffectStyle::Light;
    bool operator==(const BlurEffect&) const = default;
};

class VisualEffectView : public View {
public:
    explicit VisualEffectView(std::optional<BlurEffect> effect = std::nullopt) : effect(effect) {}
    // The material as a translucent veil over what lies behind (light or dark by its style).
    void drawRect(const Rect& rect) override;
    std::optional<BlurEffect> effect;
    // Subviews go here, sized with the effect view.
    std::shared_ptr<View> contentView() {
        if (!content_) {
            content_ = std::make_shared<View>(bounds());
            content_->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
            addSubview(content_);
        }
        return content_;
    }
    std::string className() const override { return "UIVisualEffectView"; }

private:
    std::shared_ptr<View> content_;
};

}  // namespace ui
