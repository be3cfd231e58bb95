// QVBarProgressView and QVLegacyBarProgressView: the HUDs' horizontal bar indicators, a rounded
// outline filled from the left.
#pragma once

#include "platform/ui/View.h"
#include "widgets/hud/HUDProgressDrawing.h"

namespace hud_detail {

// Base of both bar views: all drawable state lives in look_, and the subclasses differ only in
// their class name and in drawsOlder.
class BarProgressBase : public ui::View, public ProgressSettable {
public:
    float progress() const override { return look_.progress; }
    void setProgress(float progress) override;
    const ui::Color& lineColor() const { return look_.lineColor; }
    void setLineColor(const ui::Color& color) { look_.lineColor = color; }  // no redraw, as the platform's
    const ui::Color& progressRemainingColor() const { return look_.progressRemainingColor; }
    void setProgressRemainingColor(const ui::Color& color);
    const ui::Color& progressColor() const { return look_.progressColor; }
    void setProgressColor(const ui::Color& color);

    // Always 120 wide; the height is 20 for the older drawing and 10 otherwise, so a legacy bar on
    // an older system reports 120 by 20.
    ui::Size intrinsicContentSize() const override { return {120, drawsOlder() ? 20.0 : 10.0}; }
    void drawRect(const ui::Rect& rect) override;

protected:
    explicit BarProgressBase(const ui::Rect& frame);
    // Defaults to the newer drawing; QVLegacyBarProgressView overrides it with a version check.
    virtual bool drawsOlder() const { return false; }

private:
    // One record holding progress and the three colours, passed whole to drawBar.
    BarLook look_;
};

}  // namespace hud_detail

class QVBarProgressView : public hud_detail::BarProgressBase {
public:
    // The default frame is 120 by 20 whichever drawing is used, even where the intrinsic height is
    // 10.
    QVBarProgressView() : BarProgressBase(ui::Rect{0, 0, 120, 20}) {}  // plain init
    explicit QVBarProgressView(const ui::Rect& frame) : BarProgressBase(frame) {}
    std::string className() const override { return "QVBarProgressView"; }
};

class QVLegacyBarProgressView : public hud_detail::BarProgressBase {
public:
    QVLegacyBarProgressView() : BarProgressBase(ui::Rect{0, 0, 120, 20}) {}  // plain init
    explicit QVLegacyBarProgressView(const ui::Rect& frame) : BarProgressBase(frame) {}
    std::string className() const override { return "QVLegacyBarProgressView"; }

protected:
    bool drawsOlder() const override;
};
