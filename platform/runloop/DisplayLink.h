// ns::DisplayLink: a callback on every screen refresh (60 per second of the clock) on a run loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Mutex.h"

namespace ns {

class RunLoop;
class Timer;

// Frames come from a repeating timer on the one clock, so under the manual clock advance(1) gives
// 60 frames. Keep a reference: dropping the link stops it.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Callback = std::function<void(DisplayLink&)>;
    static constexpr double kFrameDuration = 1.0 / 60.0;

    static std::shared_ptr<DisplayLink> displayLinkWithCallback(Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // A link serves one loop, in any number of modes.
    void addToRunLoop(RunLoop& loop, const std::string& mode);
    void removeFromRunLoop(RunLoop& loop, const std::string& mode);
    void invalidate();

    bool isPaused() const;
    void setPaused(bool paused);
    double timestamp() const;        // the clock's reading at the last frame
    double targetTimestamp() const;  // when the next frame is due
    double duration() const { return kFrameDuration; }

private:
    struct Private {};

public:
    DisplayLink(Private, Callback callback);

private:
    void frame();

    mutable ns::Lock mutex_;
    Callback callback_ KX_GUARDED_BY(mutex_);
    std::shared_ptr<Timer> timer_ KX_GUARDED_BY(mutex_);
    bool paused_ KX_GUARDED_BY(mutex_) = false;
    bool invalidated_ KX_GUARDED_BY(mutex_) = false;
    double timestamp_ KX_GUARDED_BY(mutex_) = 0;
};

}  // namespace ns
