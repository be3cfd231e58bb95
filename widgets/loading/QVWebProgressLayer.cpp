/*
 * Draws a 2-point line across the main screen's width and grows its `strokeEnd` on a repeating
 * 0.03 s timer. `create` builds the layer, then calls `initialize`, which needs `shared_from_this`
 * and makes the timer paused. `startLoad` resumes the timer. Each `pathChanged` step adds 0.01
 * until the line passes 0.8, then 0.001, and pauses at 0.97. `finishedLoad` closes the timer,
 * fills the line and removes the layer 0.25 s later.
 */
#include "widgets/loading/QVWebProgressLayer.h"

#include "channel/util/NSTimer_QVAddition.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kStep = 0.03;  // seconds between steps
constexpr double kFastIncrement = 0.01;
constexpr double kSlowIncrement = 0.001;
constexpr double kSlowFrom = 0.8;  // stroke end above which the line slows down
constexpr double kWaitAt = 0.97;   // stroke end at which it waits for the finish
constexpr double kRemoveAfter = 0.25;

// Changes made inside without implicit animation.
template <class Body>
void withoutActions(Body body) {
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    body();
    ui::Transaction::commit();
}

}  // namespace

std::shared_ptr<QVWebProgressLayer> QVWebProgressLayer::create() {
    // `Private` is only nameable inside the class, so outside code must go through `create`.
    auto layer = std::make_shared<QVWebProgressLayer>(Private{});
    // Must run after `make_shared`, since `shared_from_this` needs an owning pointer.
    layer->initialize();
    return layer;
}

std::shared_ptr<QVWebProgressLayer> QVWebProgressLayer::layerWithFrame(const ui::Rect& frame) {
    auto layer = create();
    layer->setFrame(frame);
    return layer;
}

QVWebProgressLayer::~QVWebProgressLayer() {
    closeTimer();
}

void QVWebProgressLayer::initialize() {
    setAnchorPoint({0, 0.5});
    lineWidth = 2.0;
    strokeColor = cg::Color{1.0, 127.0 / 255, 0.0, 1.0};

    std::weak_ptr<QVWebProgressLayer> weak = std::static_pointer_cast<QVWebProgressLayer>(shared_from_this());
    timer_ = NSTimer_QVAddition::wy_scheduledTimerWithTimeInterval(kStep, true, [weak](ns::Timer& timer) {
        if (auto layer = weak.lock()) layer->pathChanged(timer);
    });
    NSTimer_QVAddition::pause(*timer_);  // nothing moves before startLoad

    ui::BezierPath line;
    line.moveToPoint({0, 2});
    // The path spans the main screen's width, independent of the layer's frame.
    line.addLineToPoint({ui::Screen::mainScreen().bounds().width(), 2});
    setPath(line.CGPath());
    setStrokeEnd(0.0);

    plusWidth_ = kFastIncrement;
}

void QVWebProgressLayer::startLoad() {
    if (timer_) NSTimer_QVAddition::resumeWithTimeInterval(*timer_, kStep);
}

void QVWebProgressLayer::pathChanged(ns::Timer& timer) {
    // From 0, about 80 fast steps (about 2.4 s) pass 0.8, then about 170 slow steps (about 5 s)
    // reach 0.97.
    if (strokeEnd() >= kWaitAt) {
        NSTimer_QVAddition::pause(timer);
        return;
    }
    // Each step jumps to the new value instead of running an implicit animation.
    withoutActions([&] {
        setStrokeEnd(strokeEnd() + plusWidth_);
        // The check reads the updated value, so the step that crosses 0.8 was still a fast one.
        if (strokeEnd() > kSlowFrom) plusWidth_ = kSlowIncrement;
    });
}

void QVWebProgressLayer::finishedLoad() {
    closeTimer();
    withoutActions([&] { setStrokeEnd(1.0); });
    // The strong capture keeps the layer alive until the delayed removal, even if callers drop it.
    auto self = std::static_pointer_cast<QVWebProgressLayer>(shared_from_this());
    dispatch::Queue::main()->after(kRemoveAfter, [self] {
        self->setHidden(true);
        self->removeFromSuperlayer();
    });
}

void QVWebProgressLayer::closeTimer() {
    // Repeated calls do nothing; once closed, `startLoad` has no timer to resume.
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}
