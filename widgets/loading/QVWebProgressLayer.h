// QVWebProgressLayer: a thin orange line for the top edge of a loading web page: it grows quickly to
// 80 %, then slowly to 97 %, and on finish fills and removes itself a quarter second later.
#pragma once

#include <memory>

#include "platform/runloop/Timer.h"
#include "platform/ui/Layer.h"

class QVWebProgressLayer : public ui::ShapeLayer {
    struct Private {};

public:
    static std::shared_ptr<QVWebProgressLayer> layerWithFrame(const ui::Rect& frame);
    static std::shared_ptr<QVWebProgressLayer> create();  // new: made and set up, paused and empty
    explicit QVWebProgressLayer(Private) {}
    ~QVWebProgressLayer() override;

    // Resumes the step timer 0.03 s from now (nothing once the timer is closed).
    void startLoad();
    // Closes the timer, fills the line and removes it 0.25 s later.
    void finishedLoad();
    void closeTimer();
    // One step of the line: by the increment, until 0.97.
    void pathChanged(ns::Timer& timer);

    std::shared_ptr<ns::Timer> timer() const { return timer_; }
    double plusWidth() const { return plusWidth_; }

private:
    void initialize();

    std::shared_ptr<ns::Timer> timer_;
    double plusWidth_ = 0;
};
