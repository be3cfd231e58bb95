// QVProgressHUD: the channel SDK's busy indicator: a transparent view over a host view with a
// rounded bezel in its middle holding an indicator (spinner, pie, ring, bar, custom view or none),
// a title, details and an optional button. Main thread only.
#pragma once

#include <memory>

#include "widgets/hud/HUDBase.h"
#include "widgets/hud/QVBackgroundView.h"
#include "widgets/hud/QVProgressHUDRoundedButton.h"

class QVProgressHUD;

class QVProgressHUDDelegate {
public:
    virtual ~QVProgressHUDDelegate() = default;
    // Optional: told when the HUD has been hidden.
    virtual void hudWasHidden(QVProgressHUD&) {}
};

class QVProgressHUD : public hud_detail::HUDBase {
public:
    // A new HUD over the view, added as its last subview, shown, and removed from it when hidden.
    static std::shared_ptr<QVProgressHUD> showHUDAddedTo(const std::shared_ptr<ui::View>& view,
                                                         bool animated);
    // Hides (and removes) the view's topmost unfinished HUD; NO when it has none.
    static bool hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated);
    // The view's last subview that is a HUD of this class (or a subclass) and not finished.
    static std::shared_ptr<QVProgressHUD> HUDForView(const std::shared_ptr<ui::View>& view);

    // A HUD with the view's bounds (not yet added); none for no view.
    static std::shared_ptr<QVProgressHUD> initWithView(const std::shared_ptr<ui::View>& view);
    static std::shared_ptr<QVProgressHUD> initWithFrame(const ui::Rect& frame);

    std::weak_ptr<QVProgressHUDDelegate> delegate;

    std::shared_ptr<QVBackgroundView> bezelView() const;
    std::shared_ptr<QVBackgroundView> backgroundView() const;
    std::shared_ptr<QVProgressHUDRoundedButton> button() const;
    // The motion-effect group installed on the bezel, if any.
    std::shared_ptr<ui::MotionEffectGroup> bezelMotionEffects() const { return motionEffects_; }

    std::string className() const override { return "QVProgressHUD"; }

protected:
    explicit QVProgressHUD(const ui::Rect& frame) : HUDBase(frame) {}
    // Sets the defaults and builds the views; every maker of a QVProgressHUD (or subclass) calls it.
    void initialize();

    std::shared_ptr<ui::View> makeBackgroundView(const ui::Rect& frame) override;
    void makeBackgroundSolidAndClear(ui::View& background) override;
    std::shared_ptr<ui::Button> makeButton() override;
    void setButtonTitleColor(ui::Button& button, const ui::Color& color) override;
    std::shared_ptr<ui::View> makeIndeterminateIndicator() override;
    bool isRoundIndicator(const ui::View& view) const override;
    std::shared_ptr<ui::View> makeRoundIndicator() override;
    void setAnnular(ui::View& round) override;
    std::shared_ptr<ui::View> makeBarIndicator() override;
    void recolor(const ui::Color& color) override;
    void willShowVisibly() override { updateBezelMotionEffects(); }
    void updateBezelMotionEffects() override;
    void runAnimation(const std::function<void()>& animations, std::function<void(bool)> completion) override;
    void tellDelegate() override;

private:
    std::shared_ptr<ui::MotionEffectGroup> motionEffects_;
};
