// QVRoundProgressView and QVLegacyRoundProgressView: the HUDs' round indicators, a pie or (annular)
// a ring that fills clockwise from twelve o'clock.
#pragma once

#include "platform/ui/View.h"
#include "widgets/hud/HUDProgressDrawing.h"

namespace hud_detail {

// Base of both round views: all drawable state lives in look_, handed whole to drawRound, and the
// subclasses differ only in their class name and in drawsOlder.
class RoundProgressBase : public ui::View, public ProgressSettable {
public:
    float progress() const override { return look_.progress; }
    void setProgress(float progress) override;
    const ui::Color& progressTintColor() const { return look_.progressTintColor; }
    void setProgressTintColor(const ui::Color& color);
    const ui::Color& backgroundTintColor() const { return look_.backgroundTintColor; }
    void setBackgroundTintColor(const ui::Color& color);
    bool isAnnular() const { return look_.annular; }
    void setAnnular(bool annular) { look_.annular = annular; }  // no redraw, as the platform's

    // A fixed 37 by 37, the same as the default frame of both subclasses.
    ui::Size intrinsicContentSize() const override { return {37, 37}; }
    void drawRect(const ui::Rect& rect) override;

protected:
    explicit RoundProgressBase(const ui::Rect& frame);
    // False here, so QVRoundProgressView draws the newer style; the legacy view overrides it with
    // a version check.
    virtual bool drawsOlder() const { return false; }

private:
    // Progress, both tints and the annular flag; every setter except setAnnular requests a redraw
    // when its value changes.
    RoundLook look_;
};

}  // namespace hud_detail

class QVRoundProgressView : public hud_detail::RoundProgressBase {
public:
    // The default frame matches the intrinsic 37 by 37 size.
    QVRoundProgressView() : RoundProgressBase(ui::Rect{0, 0, 37, 37}) {}  // plain init
    explicit QVRoundProgressView(const ui::Rect& frame) : RoundProgressBase(frame) {}
    std::string className() const override { return "QVRoundProgressView"; }
};

class QVLegacyRoundProgressView : public hud_detail::RoundProgressBase {
public:
    QVLegacyRoundProgressView() : RoundProgressBase(ui::Rect{0, 0, 37, 37}) {}  // plain init
    explicit QVLegacyRoundProgressView(const ui::Rect& frame) : RoundProgressBase(frame) {}
    std::string className() const override { return "QVLegacyRoundProgressView"; }

protected:
    // Chooses the older drawing from the CoreFoundation version at each draw.
    bool drawsOlder() const override;
};
