#include "widgets/countdown/QVCountDownButton.h"

#include "platform/runloop/RunLoop.h"
#include "platform/text/Format.h"

QVCountDownButton::~QVCountDownButton() {
    // The timer holds the button only weakly; a count still running must not tick into a freed one.
    if (timer_) timer_->invalidate();
}

void QVCountDownButton::addToucheHandler(TouchedDownBlock block) {
    touchedDownBlock_ = std::move(block);
    addTarget(self<QVCountDownButton>(), &QVCountDownButton::touched, ui::ControlEventTouchUpInside);
}

void QVCountDownButton::touched(ui::Control& sender) {
    if (touchedDownBlock_) touchedDownBlock_(*this, sender.tag);
}

void QVCountDownButton::startWithSecond(int second) {
    totalSecond_ = second;
    second_ = second;
    if (timer_) timer_->invalidate();  // a restart replaces the running count
    std::weak_ptr<QVCountDownButton> weak = self<QVCountDownButton>();
    timer_ = ns::Timer::scheduledTimerWithTimeInterval(1.0, true, [weak](ns::Timer& timer) {
        if (auto button = weak.lock()) button->timerStart(timer);
    });
    ns::RunLoop::current().addTimer(timer_, ns::DefaultRunLoopMode);
}

void QVCountDownButton::timerStart(ns::Timer&) {
    if (second_ <= 1) {  // a start at zero or below ends here too rather than counting on
        stop();
        return;
    }
    --second_;
    setTitle(didChangeBlock_ ? didChangeBlock_(*this, second_) : ns::format("%d秒", second_),
             ui::ControlStateNormal);
}

void QVCountDownButton::stop() {
    if (!timer_ || !timer_->isValid()) return;
    timer_->invalidate();
    second_ = totalSecond_;
    setTitle(didFinishedBlock_ ? didFinishedBlock_(*this, totalSecond_) : std::string("重新获取"),
             ui::ControlStateNormal);
}
