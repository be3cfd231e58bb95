/*
 * Implements the older HUD on top of the shared HUDKind template. It provides the factories, the
 * view-wide helpers and the task runs, which show the HUD, run a task on a queue and hide it from
 * the main queue. Shortcut setters forward to the labels and the background. The hooks the
 * template calls cover the indicator, colours, motion effects, animation and the delegate. Several
 * of these paths branch on the CoreFoundation version, with system 7 as the threshold for the
 * content colour and the animation curve.
 */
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
    // Before system 7 the content colour is white, later black at alpha 0.7.
    setInitialDefaults(before7() ? ui::Color::whiteColor() : ui::Color::colorWithWhite(0.0, 0.7), true);
    commonInit();
}

std::shared_ptr<QVLegacyProgressHUD> QVLegacyProgressHUD::initWithWindow(
    const std::shared_ptr<ui::Window>& window) {
    // The window is handed to initWithView as an ordinary host view.
    return initWithView(window);
}

std::vector<std::shared_ptr<QVLegacyProgressHUD>> QVLegacyProgressHUD::allHUDsForView(
    const std::shared_ptr<ui::View>& view) {
    std::vector<std::shared_ptr<QVLegacyProgressHUD>> huds;
    // A null view gives an empty list, so hideAllHUDsForView answers 0 for it.
    if (!view) return huds;
    for (const auto& subview : view->subviews())
        if (auto hud = std::dynamic_pointer_cast<QVLegacyProgressHUD>(subview)) huds.push_back(hud);
    return huds;
}

std::size_t QVLegacyProgressHUD::hideAllHUDsForView(const std::shared_ptr<ui::View>& view, bool animated) {
    auto huds = allHUDsForView(view);
    for (const auto& hud : huds) {
        // Set before hiding so that each HUD also leaves the view once hidden.
        hud->removeFromSuperViewOnHide = true;
        hud->hideAnimated(animated);
    }
    return huds.size();
}

// Task runs.

void QVLegacyProgressHUD::showAnimated_whileExecutingBlock_onQueue_completionBlock(
    bool animated, Task task, std::shared_ptr<dispatch::Queue> queue, std::function<void()> completion) {
    // Marked busy before anything is queued; cleanUp clears it on the main queue, and being atomic
    // it can be read from other threads meanwhile.
    taskInProgress_ = true;
    completionBlock = std::move(completion);
    // A null queue falls back to the global queue.
    if (!queue) queue = dispatch::Queue::global();
    queue->async([hud = self<QVLegacyProgressHUD>(), task = std::move(task)]() mutable {
        // An empty task is skipped, but the clean-up is still posted, so the HUD hides anyway.
        if (task) task();
        // The HUD goes to the main queue with the clean-up, so it is never released on this thread.
        dispatch::Queue::main()->async([hud = std::move(hud)] { hud->cleanUp(); });
    });
    // The show is requested after the task is queued, so the task may already be running while the
    // HUD appears.
    showAnimated(animated);
}

void QVLegacyProgressHUD::showAnimated_whileExecutingBlock(bool animated, Task task) {
    // The three shorter forms pass the global queue, and only the completion form passes a
    // completion.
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
    // The busy flag is cleared before the hide is requested.
    hideAnimated(useAnimation());
}

// Shortcuts.

void QVLegacyProgressHUD::setActivityIndicatorColor(std::optional<ui::Color> color) {
    // A stored nullopt makes the next recolor fall back to the content colour.
    if (color == activityIndicatorColor_) return;
    activityIndicatorColor_ = color;
    auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(indicator().get());
    // Only a spinner is updated at once; round and bar indicators take the colour on the next
    // recolor, and clearing the colour leaves the spinner's current colour in place.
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
    // Both must hold: a solid style in any other colour, or a blur in the dim colour, reads as
    // false.
    return background->style() == QVProgressHUDBackgroundStyleSolidColor && background->color() == dimColor();
}

void QVLegacyProgressHUD::setDimBackground(bool dim) {
    auto background = backgroundView();
    // Either answer forces the solid style, so setting false on a blurred backdrop leaves a clear,
    // solid one.
    background->setStyle(QVProgressHUDBackgroundStyleSolidColor);
    background->setColor(dim ? dimColor() : ui::Color::clearColor());
}

// Hooks.

std::shared_ptr<ui::View> QVLegacyProgressHUD::makeIndeterminateIndicator() {
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->startAnimating();
    return spinner;
}

void QVLegacyProgressHUD::recolor(const ui::Color& color) {
    label()->setTextColor(color);
    detailsLabel()->setTextColor(color);
    button()->setTitleColor(color, ui::ControlStateNormal);

    auto view = indicator();
    if (!view) return;
    // The indicator colour overrides the content colour for the built-in indicators only; with no
    // override and content black at 0.7, a round view gets progress black at 0.7 and background
    // black at alpha 0.1.
    const ui::Color indicatorColor = activityIndicatorColor_.value_or(color);
    if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(view.get())) {
        spinner->color = indicatorColor;
    } else if (auto* round = dynamic_cast<QVLegacyRoundProgressView*>(view.get())) {
        round->setProgressTintColor(indicatorColor);
        round->setBackgroundTintColor(indicatorColor.colorWithAlphaComponent(0.1));
    } else if (auto* bar = dynamic_cast<QVLegacyBarProgressView*>(view.get())) {
        bar->setProgressColor(indicatorColor);
        // setLineColor requests no redraw; the progress-colour change, when it differs, does.
        bar->setLineColor(indicatorColor);
    } else {
        // Other indicators take the content colour as tint, ignoring any indicator colour.
        view->setTintColor(color);
    }
}

void QVLegacyProgressHUD::updateBezelMotionEffects() {
    auto bezel = bezelView();
    if (areDefaultMotionEffectsEnabled()) {
        bezel->addMotionEffect(makeTiltEffects());  // a new group each time; none is kept
    } else {
        // Iterates over a copy because each removal changes the bezel's own list.
        for (const auto& effect : std::vector(bezel->motionEffects())) bezel->removeMotionEffect(effect);
    }
}

void QVLegacyProgressHUD::runAnimation(const std::function<void()>& animations,
                                       std::function<void(bool)> completion) {
    // Before system 7 a plain 0.3-second animation, later a 0.3-second spring; both begin from the
    // current state, so an interrupted show or hide does not jump.
    if (before7())
        ui::View::animateWithDuration(0.3, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                      std::move(completion));
    else
        ui::View::animateWithSpring(0.3, 0, 1.0, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                    std::move(completion));
}

void QVLegacyProgressHUD::tellDelegate() {
    // The delegate is held weakly; if it is gone, no one is told.
    if (auto d = delegate.lock()) d->hudWasHidden(*this);
}
