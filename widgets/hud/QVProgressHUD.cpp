/*
 * Implements the current HUD's hooks on top of HUDKind: its content colour, spinner, recolouring,
 * motion effects, animation and delegate call. Recolouring leaves alone any indicator colour that
 * an appearance proxy supplies for indicators inside QVProgressHUD. The spinner and the content
 * colour depend on whether the system is version 13 or later.
 */
#include "widgets/hud/QVProgressHUD.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Appearance.h"

namespace {

// A colour that no appearance proxy of the indicator class inside the HUD supplies.
bool proxyLeavesAlone(const ui::View& indicator, const std::string& property) {
    // Looks the proxy up by the indicator's class name inside QVProgressHUD; no value means
    // recolor may set the property itself.
    return !ui::Appearance::color(indicator.className(), "QVProgressHUD", property);
}

}  // namespace

std::shared_ptr<QVProgressHUD> QVProgressHUD::initWithFrame(const ui::Rect& frame) {
    std::shared_ptr<QVProgressHUD> hud(new QVProgressHUD(frame));
    hud->initialize();
    return hud;
}

void QVProgressHUD::initialize() {
    // From system 13 the content colour is the system label colour at alpha 0.7, otherwise black
    // at alpha 0.7.
    const ui::Color content = hud_system::hasVersion13()
                                  ? ui::Color::labelColor().colorWithAlphaComponent(0.7)
                                  : ui::Color::colorWithWhite(0.0, 0.7);
    setInitialDefaults(content, false);
    commonInit();
}

std::shared_ptr<ui::View> QVProgressHUD::makeIndeterminateIndicator() {
    std::shared_ptr<ui::ActivityIndicatorView> spinner;
    if (hud_system::hasVersion13()) {
        // On system 13 and later the spinner is the Large style with white set on it, which
        // recolor may then replace.
        spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Large);
        spinner->color = ui::Color::whiteColor();
    } else {
        spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    }
    spinner->startAnimating();
    return spinner;
}

void QVProgressHUD::recolor(const ui::Color& color) {
    label()->setTextColor(color);
    detailsLabel()->setTextColor(color);
    button()->setTitleColor(color, ui::ControlStateNormal);

    auto view = indicator();
    if (!view) return;
    if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(view.get())) {
        if (proxyLeavesAlone(*spinner, "color")) spinner->color = color;
    } else if (auto* round = dynamic_cast<QVRoundProgressView*>(view.get())) {
        if (proxyLeavesAlone(*round, "progressTintColor")) round->setProgressTintColor(color);
        if (proxyLeavesAlone(*round, "backgroundTintColor"))
            round->setBackgroundTintColor(color.colorWithAlphaComponent(0.1));
    } else if (auto* bar = dynamic_cast<QVBarProgressView*>(view.get())) {
        if (proxyLeavesAlone(*bar, "progressColor")) bar->setProgressColor(color);
        if (proxyLeavesAlone(*bar, "lineColor")) bar->setLineColor(color);
    } else {
        // Other indicators, such as a custom view, take the content colour as tint with no proxy
        // check.
        view->setTintColor(color);
    }
}

void QVProgressHUD::updateBezelMotionEffects() {
    auto bezel = bezelView();
    if (areDefaultMotionEffectsEnabled() && !motionEffects_) {
        // The installed group is kept so the same object can later be passed to
        // removeMotionEffect.
        motionEffects_ = makeTiltEffects();
        bezel->addMotionEffect(motionEffects_);
    } else if (motionEffects_) {
        bezel->removeMotionEffect(motionEffects_);
        motionEffects_.reset();
    }
}

void QVProgressHUD::runAnimation(const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
    // Always a 0.3-second spring with no version branch, beginning from the current state.
    ui::View::animateWithSpring(0.3, 0, 1.0, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                std::move(completion));
}

void QVProgressHUD::tellDelegate() {
    if (auto d = delegate.lock()) d->hudWasHidden(*this);
}
