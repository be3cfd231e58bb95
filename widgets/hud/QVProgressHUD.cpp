#include "widgets/hud/QVProgressHUD.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Appearance.h"
#include "widgets/hud/QVBarProgressView.h"
#include "widgets/hud/QVRoundProgressView.h"

namespace {

// A colour that no appearance proxy of the indicator class inside the HUD supplies.
bool proxyLeavesAlone(const ui::View& indicator, const std::string& property) {
    return !ui::Appearance::color(indicator.className(), "QVProgressHUD", property);
}

}  // namespace

std::shared_ptr<QVProgressHUD> QVProgressHUD::initWithFrame(const ui::Rect& frame) {
    std::shared_ptr<QVProgressHUD> hud(new QVProgressHUD(frame));
    hud->initialize();
    return hud;
}

void QVProgressHUD::initialize() {
    const ui::Color content = hud_system::hasVersion13()
                                  ? ui::Color::labelColor().colorWithAlphaComponent(0.7)
                                  : ui::Color::colorWithWhite(0.0, 0.7);
    setInitialDefaults(content, false);
    commonInit();
}

std::shared_ptr<QVProgressHUD> QVProgressHUD::initWithView(const std::shared_ptr<ui::View>& view) {
    if (!view) return nullptr;
    return initWithFrame(view->bounds());
}

std::shared_ptr<QVProgressHUD> QVProgressHUD::showHUDAddedTo(const std::shared_ptr<ui::View>& view,
                                                             bool animated) {
    auto hud = initWithView(view);
    if (!hud) return nullptr;
    hud->removeFromSuperViewOnHide = true;
    view->addSubview(hud);
    hud->showAnimated(animated);
    return hud;
}

bool QVProgressHUD::hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->removeFromSuperViewOnHide = true;
    hud->hideAnimated(animated);
    return true;
}

std::shared_ptr<QVProgressHUD> QVProgressHUD::HUDForView(const std::shared_ptr<ui::View>& view) {
    if (!view) return nullptr;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto hud = std::dynamic_pointer_cast<QVProgressHUD>(*it);
        if (hud && !hud->hasFinished()) return hud;
    }
    return nullptr;
}

std::shared_ptr<QVBackgroundView> QVProgressHUD::bezelView() const {
    return std::static_pointer_cast<QVBackgroundView>(bezelViewBase());
}

std::shared_ptr<QVBackgroundView> QVProgressHUD::backgroundView() const {
    return std::static_pointer_cast<QVBackgroundView>(backgroundViewBase());
}

std::shared_ptr<QVProgressHUDRoundedButton> QVProgressHUD::button() const {
    return std::static_pointer_cast<QVProgressHUDRoundedButton>(buttonBase());
}

std::shared_ptr<ui::View> QVProgressHUD::makeBackgroundView(const ui::Rect& frame) {
    return QVBackgroundView::create(frame);
}

void QVProgressHUD::makeBackgroundSolidAndClear(ui::View& background) {
    static_cast<QVBackgroundView&>(background).setStyle(QVProgressHUDBackgroundStyleSolidColor);
    background.setBackgroundColor(ui::Color::clearColor());
}

std::shared_ptr<ui::Button> QVProgressHUD::makeButton() {
    return std::make_shared<QVProgressHUDRoundedButton>();
}

void QVProgressHUD::setButtonTitleColor(ui::Button& button, const ui::Color& color) {
    static_cast<QVProgressHUDRoundedButton&>(button).setTitleColor(color, ui::ControlStateNormal);
}

std::shared_ptr<ui::View> QVProgressHUD::makeIndeterminateIndicator() {
    std::shared_ptr<ui::ActivityIndicatorView> spinner;
    if (hud_system::hasVersion13()) {
        spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Large);
        spinner->color = ui::Color::whiteColor();
    } else {
        spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    }
    spinner->startAnimating();
    return spinner;
}

bool QVProgressHUD::isRoundIndicator(const ui::View& view) const {
    return dynamic_cast<const QVRoundProgressView*>(&view) != nullptr;
}

std::shared_ptr<ui::View> QVProgressHUD::makeRoundIndicator() {
    return std::make_shared<QVRoundProgressView>();
}

void QVProgressHUD::setAnnular(ui::View& round) {
    static_cast<QVRoundProgressView&>(round).setAnnular(true);
}

std::shared_ptr<ui::View> QVProgressHUD::makeBarIndicator() {
    return std::make_shared<QVBarProgressView>();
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
        view->setTintColor(color);
    }
}

void QVProgressHUD::updateBezelMotionEffects() {
    auto bezel = bezelView();
    if (areDefaultMotionEffectsEnabled() && !motionEffects_) {
        motionEffects_ = makeTiltEffects();
        bezel->addMotionEffect(motionEffects_);
    } else if (motionEffects_) {
        bezel->removeMotionEffect(motionEffects_);
        motionEffects_.reset();
    }
}

void QVProgressHUD::runAnimation(const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
    ui::View::animateWithSpring(0.3, 0, 1.0, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                std::move(completion));
}

void QVProgressHUD::tellDelegate() {
    if (auto d = delegate.lock()) d->hudWasHidden(*this);
}
