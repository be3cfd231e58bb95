/*
 * Draws a ring of dots that pulse in turn, and optionally a grey title below it whose trailing
 * dots cycle. The constructor builds one dot layer and a replicator that copies it around a
 * circle. `show` adds the pulse animation, and puts the replicator back if `dimssLoadView` had
 * removed it. `showWithTitle` also adds a label and a repeating 0.2 s timer that calls
 * `changeLable`. `dismiss` undoes all of this. The timer reaches the view only through a weak
 * pointer, and the destructor invalidates it as well.
 */
#include "widgets/loading/QVProgressDP.h"

#include <cmath>
#include <limits>

#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "widgets/geometry/UIView_Extension.h"

namespace {

// Nine copies of the dot; the count also divides the pulse time so that the delays span exactly
// one pulse.
constexpr int kDots = 9;
constexpr float kPulse = 0.7f;  // seconds, single precision as the animation keeps it
constexpr double kTitleStep = 0.2;

}  // namespace

QVProgressDP::QVProgressDP(const ui::Rect& frame) : ui::View(frame) {
    setup();
}

QVProgressDP::~QVProgressDP() {
    // Invalidating stops the run loop from firing a timer whose callback would now find the view
    // gone.
    if (auto t = timer_.lock()) t->invalidate();
}

void QVProgressDP::setup() {
    initLoadView();
}

void QVProgressDP::initLoadView() {
    dotLayer_ = std::make_shared<ui::Layer>();
    // The dot sits at the top centre, 10 points down, so copies rotated about the replicator's
    // centre fall on a circle; with an empty frame everything collapses to the origin.
    dotLayer_->setPosition({bounds().width() / 2, 10});
    dotLayer_->setBounds({0, 0, 13, 13});
    dotLayer_->setBackgroundColor(ui::Color::grayColor().CGColor());
    // Half of the 13-point side, so the square dot becomes a circle.
    dotLayer_->cornerRadius = 6.5;
    dotLayer_->masksToBounds = true;
    dotLayer_->setAffineTransform(ui::AffineTransform::scale(0, 0));  // invisible until it pulses

    replayer_ = std::make_shared<ui::ReplicatorLayer>();
    replayer_->setFrame(bounds());
    replayer_->instanceCount = kDots;
    // Each copy is turned 2π/9 (40°) from the previous one, closing the circle after nine.
    replayer_->instanceTransform = ui::AffineTransform::rotation(2 * M_PI / kDots);
    // 0.7 / 9 ≈ 0.078 s, so the ninth dot starts about 0.62 s after the first and the wave wraps
    // once per pulse.
    replayer_->instanceDelay = static_cast<double>(kPulse) / kDots;
    replayer_->addSublayer(dotLayer_);
    layer().addSublayer(replayer_);
}

void QVProgressDP::showLoadView() {
    // Re-adds the ring only when it is not already on this view's layer, which avoids a duplicate
    // add on a repeated `show`.
    if (replayer_->superlayer() != layerPointer()) layer().addSublayer(replayer_);
    auto pulse = std::make_shared<ui::BasicAnimation>("transform.scale");
    pulse->fromValue = ns::Value(1);
    pulse->toValue = ns::Value(0.0);
    pulse->duration = kPulse;
    pulse->timingFunction = "easeInEaseOut";
    // Effectively endless; only `removeAllAnimations` in `dimssLoadView` stops it.
    pulse->repeatCount = std::numeric_limits<float>::max();
    dotLayer_->addAnimation(pulse);
}

void QVProgressDP::dimssLoadView() {
    dotLayer_->removeAllAnimations();
    replayer_->removeFromSuperlayer();
}

void QVProgressDP::show() {
    showLoadView();
}

void QVProgressDP::showWithTitle(const std::string& title) {
    using namespace UIView_Extension;
    // Kept so that each timer tick can rebuild the text.
    title_ = title;
    show();

    auto titleLabel = std::make_shared<ui::Label>();
    titleLabel->setTextColor(ui::Color::grayColor());
    setY(*titleLabel, replayer_->frame().maxY() + 8);
    titleLabel->setText(ns::format("%@...", title_));
    titleLabel->setFont(ui::Font::systemFontOfSize(15));
    // Sizing must come before centring, because `setCenterX` uses the label's width.
    titleLabel->sizeToFit();
    setCenterX(*titleLabel, replayer_->frame().width() / 2);
    addSubview(titleLabel);
    label_ = titleLabel;
    // Tag 0 starts the cycle. The label already shows "...", so the first tick repeats it and
    // three dots stay for 0.4 s before "..", then ".".
    titleLabel->tag = 0;

    if (auto old = timer_.lock()) old->invalidate();  // a second title replaces the first's timer
    // A weak capture keeps the run loop's timer from holding the view alive.
    std::weak_ptr<QVProgressDP> weak = self<QVProgressDP>();
    timer_ = ns::Timer::scheduledTimerWithTimeInterval(kTitleStep, true, [weak](ns::Timer&) {
        if (auto view = weak.lock()) view->changeLable();
    });
}

void QVProgressDP::changeLable() {
    auto titleLabel = label_.lock();
    if (!titleLabel) return;
    static const char* const kSteps[] = {"%@...", "%@..", "%@."};
    // A tag outside 0–2 stops the cycling and leaves the text as it is.
    if (titleLabel->tag < 0 || titleLabel->tag > 2) return;
    titleLabel->setText(ns::format(kSteps[titleLabel->tag], title_));
    // Advances 0→1→2→0 to pick the next pattern on the following tick.
    titleLabel->tag = (titleLabel->tag + 1) % 3;
}

void QVProgressDP::dismiss() {
    dimssLoadView();
    if (auto titleLabel = label_.lock()) titleLabel->removeFromSuperview();
    if (auto t = timer_.lock()) t->invalidate();
    // Cleared so that the destructor and a later `showWithTitle` find no timer to invalidate.
    timer_.reset();
}
