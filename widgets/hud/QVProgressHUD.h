// QVProgressHUD: the channel SDK's busy indicator: a transparent view over a host view with a
// rounded bezel in its middle holding an indicator (spinner, pie, ring, bar, custom view or none),
// a title, details and an optional button. Main thread only.
#pragma once

#include <memory>

#include "widgets/hud/HUDKind.h"
#include "widgets/hud/QVBackgroundView.h"
#include "widgets/hud/QVBarProgressView.h"
#include "widgets/hud/QVProgressHUDRoundedButton.h"
#include "widgets/hud/QVRoundProgressView.h"

class QVProgressHUD;

class QVProgressHUDDelegate {
public:
    virtual ~QVProgressHUDDelegate() = default;
    // Optional: told when the HUD has been hidden.
    virtual void hudWasHidden(QVProgressHUD&) {}
};

class QVProgressHUD : public hud_detail::HUDKind<QVProgressHUD, QVBackgroundView, QVRoundProgressView,
                                                 QVBarProgressView, QVProgressHUDRoundedButton> {
public:
    static std::shared_ptr<QVProgressHUD> initWithFrame(const ui::Rect& frame);

    std::weak_ptr<QVProgressHUDDelegate> delegate;

    // The motion-effect group installed on the bezel, if any.
    std::shared_ptr<ui::MotionEffectGroup> bezelMotionEffects() const { return motionEffects_; }

    std::string className() const override { return "QVProgressHUD"; }

protected:
    explicit QVProgressHUD(const ui::Rect& frame) : HUDKind(frame) {}
    // Sets the defaults and builds the views; every maker of a QVProgressHUD (or subclass) calls it.
    void initialize();

    std::shared_ptr<ui::View> makeIndeterminateIndicator() override;
    void recolor(const ui::Color& color) override;
    void willShowVisibly() override { updateBezelMotionEffects(); }
    void updateBezelMotionEffects() override;
    void runAnimation(const std::function<void()>& animations, std::function<void(bool)> completion) override;
    void tellDelegate() override;

private:
    std::shared_ptr<ui::MotionEffectGroup> motionEffects_;
};
