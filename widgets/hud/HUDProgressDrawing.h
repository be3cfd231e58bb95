// The progress HUDs' indicator drawing and the interface of views that show a progress value.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace hud_detail {

// A view that answers setProgress: (the HUD pushes its progress into such an indicator).
class ProgressSettable {
public:
    virtual ~ProgressSettable() = default;
    virtual float progress() const = 0;
    virtual void setProgress(float progress) = 0;
};

struct RoundLook {
    float progress = 0;
    bool annular = false;
    ui::Color progressTintColor, backgroundTintColor;
};

struct BarLook {
    float progress = 0;
    ui::Color lineColor, progressRemainingColor, progressColor;
};

// Into the current context. `older` draws the way systems before 7 did (wider ring with round
// caps, a filled pie wedge; a bar outline with straight segments, filled then stroked).
void drawRound(const ui::Rect& bounds, const RoundLook& look, bool older);
void drawBar(const ui::Rect& rect, const BarLook& look, bool older);

}  // namespace hud_detail
