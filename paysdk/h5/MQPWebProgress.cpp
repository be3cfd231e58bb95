/*
 * Draws a thin coloured bar whose width follows a progress value from 0 to 1, measured across the
 * view's own width. create builds the view and its coloured subview. startProgress seeds a tiny
 * value and schedules a repeating timer; each tick of handleTimer moves progress_ forward along a
 * curve that slows down. stopProgress jumps to 1, which fades the bar out and then collapses it to
 * zero width. Every change goes through setProgress, which animates width and alpha, and timer_ is
 * cleared on stop and in the destructor.
 */
#include "paysdk/h5/MQPWebProgress.h"

#include "platform/ui/Color.h"

namespace {

// The durations are single-precision values widened to double, as the bar always used them.
const double kAnimationSeconds = static_cast<double>(0.27f);
const double kFadeDelaySeconds = static_cast<double>(0.1f);

}  // namespace

MQPWebProgress::MQPWebProgress(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<MQPWebProgress> MQPWebProgress::create(const ui::Rect& frame) {
    // The constructor is private, so bars come only from create. A bar is configured only after it
    // exists, and until then progressBarView_ is null.
    std::shared_ptr<MQPWebProgress> bar(new MQPWebProgress(frame));
    bar->configureViews();
    return bar;
}

MQPWebProgress::~MQPWebProgress() {
    // The repeating timer is invalidated here so that handleTimer is not scheduled against a bar
    // that is being destroyed.
    clearTimer();
}

void MQPWebProgress::configureViews() {
    userInteractionEnabled = false;
    autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    // The subview starts at the full bounds. setProgress later changes only its width, so a value
    // of 0.5 on a 320-point bar gives 160.
    progressBarView_ = std::make_shared<ui::View>(bounds());
    progressBarView_->autoresizingMask =
        ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    progressBarView_->setBackgroundColor(ui::Color::colorWithRed(0, 170.0 / 255.0, 1, 1));
    addSubview(progressBarView_);
}

void MQPWebProgress::setProgress(float value, bool animated) {
    progress_ = value;
    // The subview is copied into the animation blocks, so the blocks only touch the subview.
    const auto bar = progressBarView_;
    const double width = bounds().size.width * value;
    // The width change animates only when animated is set and the value is above 0. Seeding and
    // resetting therefore snap at once rather than sliding.
    ui::View::animateWithDuration(animated && value > 0 ? kAnimationSeconds : 0, 0, 0, [bar, width] {
        ui::Rect frame = bar->frame();
        frame.size.width = width;
        bar->setFrame(frame);
    });
    const double fade = animated ? kAnimationSeconds : 0;
    // At 1 or more, the bar fades out after the short delay. Only when the fade completes is the
    // width set back to 0, so the shrink is never seen. Below 1, alpha returns to 1 to undo an
    // earlier fade.
    if (value >= 1) {
        ui::View::animateWithDuration(
            fade, kFadeDelaySeconds, 0, [bar] { bar->setAlpha(0); },
            [bar](bool) {
                ui::Rect frame = bar->frame();
                frame.size.width = 0;
                bar->setFrame(frame);
            });
    } else {
        ui::View::animateWithDuration(fade, 0, 0, [bar] { bar->setAlpha(1); });
    }
}

void MQPWebProgress::startProgress() {
    // The seed is not animated, so the bar shows immediately. Any older timer is dropped before
    // the new one, so only one timer drives the curve.
    setProgress(0.001f);
    clearTimer();
    timer_ = ns::Timer::scheduledTimerWithTimeInterval(kStepInterval, self<MQPWebProgress>(),
                                                       &MQPWebProgress::handleTimer, ns::Value(), true);
}

void MQPWebProgress::stopProgress() {
    setProgress(1.0f, true);
    clearTimer();
}

void MQPWebProgress::handleTimer(ns::Timer&) {
    // Up to 0.7, each tick adds 0.006: about 117 ticks, roughly 2.3 s at 0.02 s per tick. Up to
    // 0.9, each tick adds 0.0013: about 154 more ticks, roughly 3.1 s. Above 0.9 the value stays
    // put until stopProgress.
    double value = progress_;
    if (value <= 0.7)
        value += 0.006;
    else if (value <= 0.9)
        value += 0.0013;
    setProgress(static_cast<float>(value), true);
}

void MQPWebProgress::clearTimer() {
    // Does nothing when no timer is held, so start, stop and the destructor may all call it.
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}
