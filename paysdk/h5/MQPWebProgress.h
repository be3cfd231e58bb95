// MQPWebProgress: the thin load bar of a cashier page; a timer-driven curve that runs fast to 70 %,
// slowly to 90 %, waits there, and on stop runs to full width and fades out.
#pragma once

#include <memory>

#include "platform/runloop/Timer.h"
#include "platform/ui/View.h"

class MQPWebProgress : public ui::View {
public:
    // The bar and its coloured subview (the page uses a zero frame).
    static std::shared_ptr<MQPWebProgress> create(const ui::Rect& frame = {});
    ~MQPWebProgress() override;

    float progress() const { return progress_; }
    const std::shared_ptr<ui::View>& progressBarView() const { return progressBarView_; }
    const std::shared_ptr<ns::Timer>& timer() const { return timer_; }

    void setProgress(float value) { setProgress(value, false); }
    void setProgress(float value, bool animated);
    // Restarts the curve from 0.001 with a single timer.
    void startProgress();
    // Runs the bar to full width, then fades it out and empties it.
    void stopProgress();
    void handleTimer(ns::Timer& timer);
    void clearTimer();

    // Seconds between two steps of the curve.
    static constexpr double kStepInterval = 0.02;

    std::string className() const override { return "MQPWebProgress"; }

private:
    explicit MQPWebProgress(const ui::Rect& frame);
    void configureViews();

    float progress_ = 0;
    std::shared_ptr<ui::View> progressBarView_;
    std::shared_ptr<ns::Timer> timer_;
};
