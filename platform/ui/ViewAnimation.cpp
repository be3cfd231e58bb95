// The view animation class operations. Nothing moves frame by frame: the animations block sets the
// final model values at once, and the completion runs when the animation would have ended.
#include <vector>

#include "platform/ui/Schedule.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

struct AnimationState {
    bool enabled = true;
    int withoutAnimation = 0;
    std::vector<double> durations;  // of the blocks being run, innermost last
    std::vector<AnimationRecord> log;
};

AnimationState& state() {
    static AnimationState s;
    return s;
}

bool animating() {
    return state().enabled && state().withoutAnimation == 0;
}

void run(AnimationRecord record, const std::function<void()>& animations,
         std::function<void(bool)> completion) {
    AnimationState& s = state();
    const bool live = animating();
    if (!live) record.duration = 0, record.delay = 0;
    s.log.push_back(record);
    if (animations) {
        s.durations.push_back(record.duration);
        animations();
        s.durations.pop_back();
    }
    // A repeating animation never completes on its own.
    if (live && (record.options & ViewAnimationOptionRepeat)) return;
    if (completion)
        schedule::after(record.delay + record.duration,
                        [completion = std::move(completion)] { completion(true); });
}

}  // namespace

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, unsigned options,
                               const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    AnimationRecord r;
    r.duration = duration, r.delay = delay, r.options = options;
    run(r, animations, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, Float damping, Float velocity, unsigned options,
                             const std::function<void()>& animations, std::function<void(bool)> completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::Spring;
    r.duration = duration, r.delay = delay, r.options = options, r.damping = damping, r.velocity = velocity;
    run(r, animations, std::move(completion));
}

void View::transitionWithView(const std::shared_ptr<View>& view, double duration, unsigned options,
                              const std::function<void()>& animations, std::function<void(bool)> completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::Transition;
    r.duration = duration, r.options = options, r.view = view;
    run(r, animations, std::move(completion));
}

void View::transitionFromView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                              double duration, unsigned options, std::function<void(bool)> completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::Transition;
    r.duration = duration, r.options = options, r.view = from;
    run(
        r,
        [&] {
            auto parent = from ? from->superview() : nullptr;
            if (!parent || !to) return;
            parent->insertSubviewAbove(to, from);
            from->removeFromSuperview();
        },
        std::move(completion));
}

void View::animateKeyframes(double duration, double delay, unsigned options,
                            const std::function<void()>& animations, std::function<void(bool)> completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::Keyframes;
    r.duration = duration, r.delay = delay, r.options = options;
    run(r, animations, std::move(completion));
}

void View::addKeyframe(double, double, const std::function<void()>& animations) {
    if (animations) animations();
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    ++state().withoutAnimation;
    if (actions) actions();
    --state().withoutAnimation;
}

void View::setAnimationsEnabled(bool enabled) {
    state().enabled = enabled;
}

bool View::areAnimationsEnabled() {
    return state().enabled;
}

double View::inheritedAnimationDuration() {
    return state().durations.empty() || !animating() ? 0 : state().durations.back();
}

const std::vector<AnimationRecord>& View::animationLog() {
    return state().log;
}

void View::clearAnimationLog() {
    state().log.clear();
}

}  // namespace ui
