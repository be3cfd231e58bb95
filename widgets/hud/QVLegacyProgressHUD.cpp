#include "widgets/hud/QVLegacyProgressHUD.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "widgets/hud/QVBarProgressView.h"
#include "widgets/hud/QVRoundProgressView.h"

namespace {

bool before7() {
    return hud_system::coreFoundationVersion() < hud_system::kCFVersion7;
}

ui::Color dimColor() {
    return ui::Color::blackColor().colorWithAlphaComponent(0.2);
}

}  // namespace

std::shared_ptr<QVLegacyProgressHUD> QVLegacyProgressHUD::initWithFrame(const ui::Rect& frame) {
    std::shared_ptr<QVLegacyProgressHUD> hud(new QVLegacyProgressHUD(frame));
    hud->initialize();
    return hud;
}

void QVLegacyProgressHUD::initialize() {
    setInitialDefaults(before7() ? ui::Color::whiteColor() : ui::Color::colorWithWhite(0.0, 0.7), true);
    commonInit();
}

std::shared_ptr<QVLegacyProgressHUD> QVLegacyProgressHUD::initWithView(
    const std::shared_ptr<ui::View>& view) {
    if (!view) return nullptr;
    return initWithFrame(view->bounds());
}

std::shared_ptr<QVLegacyProgressHUD> QVLegacyProgressHUD::initWithWindow(
    const std::shared_ptr<ui::Window>& window) {
    return initWithView(window);
}

std::shared_ptr<QVLegacyProgressHUD> QVLegacyProgressHUD::showHUDAddedTo(
    const std::shared_ptr<ui::View>& view, bool animated) {
    auto hud = initWithView(view);
    if (!hud) return nullptr;
    hud->removeFromSuperViewOnHide = true;
    view->addSubview(hud);
    hud->showAnimated(animated);
    return hud;
}

bool QVLegacyProgressHUD::hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->removeFromSuperViewOnHide = true;
    hud->hideAnimated(animated);
    return true;
}

std::shared_ptr<QVLegacyProgressHUD> QVLegacyProgressHUD::HUDForView(const std::shared_ptr<ui::View>& view) {
    if (!view) return nullptr;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto hud = std::dynamic_pointer_cast<QVLegacyProgressHUD>(*it);
        if (hud && !hud->hasFinished()) return hud;
    }
    return nullptr;
}

std::vector<std::shared_ptr<QVLegacyProgressHUD>> QVLegacyProgressHUD::allHUDsForView(
    const std::shared_ptr<ui::View>& view) {
    std::vector<std::shared_ptr<QVLegacyProgressHUD>> huds;
    if (!view) return huds;
    for (const auto& subview : view->subviews())
        if (auto hud = std::dynamic_pointer_cast<QVLegacyProgressHUD>(subview)) huds.push_back(hud);
    return huds;
}

std::size_t QVLegacyProgressHUD::hideAllHUDsForView(const std::shared_ptr<ui::View>& view, bool animated) {
    auto huds = allHUDsForView(view);
    for (const auto& hud : huds) {
        hud->removeFromSuperViewOnHide = true;
        hud->hideAnimated(animated);
    }
    return huds.size();
}

// Task runs.

void QVLegacyProgressHUD::showAnimated_whileExecutingBlock_onQueue_completionBlock(
    bool animated, Task task, std::shared_ptr<dispatch::Queue> queue, std::function<void()> completion) {
    taskInProgress_ = true;
    completionBlock = std::move(completion);
    if (!queue) queue = dispatch::Queue::global();
    queue->async([hud = self<QVLegacyProgressHUD>(), task = std::move(task)]() mutable {
        if (task) task();
        // The HUD goes to the main queue with the clean-up, so it is never released on this thread.
        dispatch::Queue::main()->async([hud = std::move(hud)] { hud->cleanUp(); });
    });
    showAnimated(animated);
}

void QVLegacyProgressHUD::showAnimated_whileExecutingBlock(bool animated, Task task) {
    showAnimated_whileExecutingBlock_onQueue_completionBlock(animated, std::move(task),
                                                             dispatch::Queue::global(), nullptr);
}

void QVLegacyProgressHUD::showAnimated_whileExecutingBlock_completionBlock(bool animated, Task task,
                                                                           std::function<void()> completion) {
    showAnimated_whileExecutingBlock_onQueue_completionBlock(
        animated, std::move(task), dispatch::Queue::global(), std::move(completion));
}

void QVLegacyProgressHUD::showAnimated_whileExecutingBlock_onQueue(bool animated, Task task,
                                                                   std::shared_ptr<dispatch::Queue> queue) {
    showAnimated_whileExecutingBlock_onQueue_completionBlock(animated, std::move(task), std::move(queue),
                                                             nullptr);
}

void QVLegacyProgressHUD::cleanUp() {
    taskInProgress_ = false;
    hideAnimated(useAnimation());
}

// Shortcuts.

void QVLegacyProgressHUD::setActivityIndicatorColor(std::optional<ui::Color> color) {
    if (color == activityIndicatorColor_) return;
    activityIndicatorColor_ = color;
    auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(indicator().get());
    if (spinner && color) spinner->color = *color;
}

// The labels' size is part of the bezel's layout.
void QVLegacyProgressHUD::setLabelText(const std::string& text) {
    label()->setText(text);
    setNeedsLayout();
}

void QVLegacyProgressHUD::setLabelFont(const ui::Font& font) {
    label()->setFont(font);
    setNeedsLayout();
}

void QVLegacyProgressHUD::setDetailsLabelText(const std::string& text) {
    detailsLabel()->setText(text);
    setNeedsLayout();
}

void QVLegacyProgressHUD::setDetailsLabelFont(const ui::Font& font) {
    detailsLabel()->setFont(font);
    setNeedsLayout();
}

bool QVLegacyProgressHUD::dimBackground() const {
    auto background = backgroundView();
    return background->style() == QVProgressHUDBackgroundStyleSolidColor && background->color() == dimColor();
}

void QVLegacyProgressHUD::setDimBackground(bool dim) {
    auto background = backgroundView();
    background->setStyle(QVProgressHUDBackgroundStyleSolidColor);
    background->setColor(dim ? dimColor() : ui::Color::clearColor());
}

std::shared_ptr<QVLegacyBackgroundView> QVLegacyProgressHUD::bezelView() const {
    return std::static_pointer_cast<QVLegacyBackgroundView>(bezelViewBase());
}

std::shared_ptr<QVLegacyBackgroundView> QVLegacyProgressHUD::backgroundView() const {
    return std::static_pointer_cast<QVLegacyBackgroundView>(backgroundViewBase());
}

std::shared_ptr<QVLegacyProgressHUDRoundedButton> QVLegacyProgressHUD::button() const {
    return std::static_pointer_cast<QVLegacyProgressHUDRoundedButton>(buttonBase());
}

// Hooks.

std::shared_ptr<ui::View> QVLegacyProgressHUD::makeBackgroundView(const ui::Rect& frame) {
    return QVLegacyBackgroundView::create(frame);
}

void QVLegacyProgressHUD::makeBackgroundSolidAndClear(ui::View& background) {
    static_cast<QVLegacyBackgroundView&>(background).setStyle(QVProgressHUDBackgroundStyleSolidColor);
    background.setBackgroundColor(ui::Color::clearColor());
}

std::shared_ptr<ui::Button> QVLegacyProgressHUD::makeButton() {
    return std::make_shared<QVLegacyProgressHUDRoundedButton>();
}

void QVLegacyProgressHUD::setButtonTitleColor(ui::Button& button, const ui::Color& color) {
    static_cast<QVLegacyProgressHUDRoundedButton&>(button).setTitleColor(color, ui::ControlStateNormal);
}

std::shared_ptr<ui::View> QVLegacyProgressHUD::makeIndeterminateIndicator() {
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->startAnimating();
    return spinner;
}

bool QVLegacyProgressHUD::isRoundIndicator(const ui::View& view) const {
    return dynamic_cast<const QVLegacyRoundProgressView*>(&view) != nullptr;
}

std::shared_ptr<ui::View> QVLegacyProgressHUD::makeRoundIndicator() {
    return std::make_shared<QVLegacyRoundProgressView>();
}

void QVLegacyProgressHUD::setAnnular(ui::View& round) {
    static_cast<QVLegacyRoundProgressView&>(round).setAnnular(true);
}

std::shared_ptr<ui::View> QVLegacyProgressHUD::makeBarIndicator() {
    return std::make_shared<QVLegacyBarProgressView>();
}

void QVLegacyProgressHUD::recolor(const ui::Color& color) {
    label()->setTextColor(color);
    detailsLabel()->setTextColor(color);
    button()->setTitleColor(color, ui::ControlStateNormal);

    auto view = indicator();
    if (!view) return;
    const ui::Color indicatorColor = activityIndicatorColor_.value_or(color);
    if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(view.get())) {
        spinner->color = indicatorColor;
    } else if (auto* round = dynamic_cast<QVLegacyRoundProgressView*>(view.get())) {
        round->setProgressTintColor(indicatorColor);
        round->setBackgroundTintColor(indicatorColor.colorWithAlphaComponent(0.1));
    } else if (auto* bar = dynamic_cast<QVLegacyBarProgressView*>(view.get())) {
        bar->setProgressColor(indicatorColor);
        bar->setLineColor(indicatorColor);
    } else {
        view->setTintColor(color);
    }
}

void QVLegacyProgressHUD::updateBezelMotionEffects() {
    auto bezel = bezelView();
    if (areDefaultMotionEffectsEnabled()) {
        bezel->addMotionEffect(makeTiltEffects());  // a new group each time; none is kept
    } else {
        for (const auto& effect : std::vector(bezel->motionEffects())) bezel->removeMotionEffect(effect);
    }
}

void QVLegacyProgressHUD::runAnimation(const std::function<void()>& animations,
                                       std::function<void(bool)> completion) {
    if (before7())
        ui::View::animateWithDuration(0.3, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                      std::move(completion));
    else
        ui::View::animateWithSpring(0.3, 0, 1.0, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                    std::move(completion));
}

void QVLegacyProgressHUD::tellDelegate() {
    if (auto d = delegate.lock()) d->hudWasHidden(*this);
}
