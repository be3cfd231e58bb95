// QVCountDownButton: a button that, once started, counts whole seconds down in its title and then
// offers itself again (the "send the code" buttons of the channel's screens).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/runloop/Timer.h"
#include "platform/ui/Button.h"

class QVCountDownButton : public ui::Button {
public:
    using ChangeBlock = std::function<std::string(QVCountDownButton& button, int second)>;
    using FinishedBlock = std::function<std::string(QVCountDownButton& button, int totalSecond)>;
    using TouchedDownBlock = std::function<void(QVCountDownButton& button, int tag)>;

    using ui::Button::Button;
    ~QVCountDownButton() override;

    // Keeps the closure and makes touched() the touch-up-inside action.
    void addToucheHandler(TouchedDownBlock block);
    void touched(ui::Control& sender);
    // Counts n seconds from now: a 1 s repeating timer on the current run loop; the title first
    // changes at the first tick, to n - 1.
    void startWithSecond(int second);
    void timerStart(ns::Timer& timer);
    // Ends a running count: the seconds go back to the total and the final title shows. Nothing
    // happens without a running count.
    void stop();
    void didChange(ChangeBlock block) { didChangeBlock_ = std::move(block); }
    void didFinished(FinishedBlock block) { didFinishedBlock_ = std::move(block); }

    std::int32_t second() const { return second_; }
    std::int32_t totalSecond() const { return totalSecond_; }
    std::shared_ptr<ns::Timer> timer() const { return timer_; }
    std::string className() const override { return "QVCountDownButton"; }

private:
    std::int32_t second_ = 0;
    std::int32_t totalSecond_ = 0;
    std::shared_ptr<ns::Timer> timer_;
    ChangeBlock didChangeBlock_;
    FinishedBlock didFinishedBlock_;
    TouchedDownBlock touchedDownBlock_;
};
