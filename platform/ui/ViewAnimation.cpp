// The view animation class operations. The animations block sets the final model values at once;
// what a picture shows (the layers' presentation values) moves from the old values to them by the
// clock, after the delay and along the curve; the completion runs when the animation ends.
#include <algorithm>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// The one shared instance behind every class operation; its flags and stacks persist between
// calls.
struct AnimationState {
    bool enabled = true;
    // Nesting depth of performWithoutAnimation calls; any nonzero count turns animation off, so
    // nested calls unwind correctly.
    int withoutAnimation = 0;
    std::vector<double> durations;  // of the blocks being run, innermost last
    std::vector<AnimationRecord> log;
};

// A function-local static, built on first use, so the state exists whenever any operation first
// asks for it.
AnimationState& state() {
    static AnimationState s;
    return s;
}

// Blocks animate only when enabled and outside every performWithoutAnimation; either condition
// alone makes them apply at once.
bool animating() {
    return state().enabled && state().withoutAnimation == 0;
}

void run(AnimationRecord record, const std::function<void()>& animations,
         std::function<void(bool)> completion) {
    AnimationState& s = state();
    const bool live = animating();
    // Zeroing both makes the log show an instant change and the completion wait 0; e.g. duration
    // 0.3 with delay 1 while disabled completes after 0, not 1.3.
    if (!live) record.duration = 0, record.delay = 0;
    s.log.push_back(record);
    if (animations) {
        // Pushed before the block runs so inheritedAnimationDuration inside it answers this
        // duration; popping afterwards restores an enclosing block's value.
        s.durations.push_back(record.duration);
        AnimationTiming timing;
        // Transitions and blocks that are not live keep the default timing, the same empty timing
        // performWithoutAnimation pushes.
        if (live && record.kind != AnimationRecord::Kind::Transition)
            timing = {ns::Clock::now() + record.delay, record.duration, record.options};
        // While the block runs, Layer::currentAnimatedChanges answers this timing, which is how
        // addKeyframe finds its enclosing animation.
        Layer::beginAnimatedChanges(timing);
        animations();
        Layer::endAnimatedChanges();
        s.durations.pop_back();
    }
    // A repeating animation never completes on its own.
    if (live && (record.options & ViewAnimationOptionRepeat)) return;
    // Runs with true after delay plus duration; e.g. delay 0.5 and duration 0.25 schedule it 0.75
    // later. A repeating block that is not live still reaches this.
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
    // The lambda captures by reference, but run calls it before returning, while from and to still
    // exist.
    run(
        r,
        [&] {
            auto parent = from ? from->superview() : nullptr;
            // With no from, no parent or no to, nothing moves, yet the record is logged and the
            // completion still runs.
            if (!parent || !to) return;
            // Inserting before removing gives `to` the stacking slot directly above `from`, which
            // then becomes from's former place.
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

void View::addKeyframe(double relativeStart, double relativeDuration,
                       const std::function<void()>& animations) {
    if (!animations) return;
    // A part of the enclosing keyframe animation's time.
    AnimationTiming timing;
    // Outside a keyframe block, or when its duration was zeroed, the default timing applies, so
    // changes take effect at once.
    if (const AnimationTiming* whole = Layer::currentAnimatedChanges(); whole && whole->duration > 0) {
        timing = *whole;
        // Fractions are clamped to 0..1; e.g. a whole of duration 2 with relativeStart 0.25 and
        // relativeDuration 0.5 begins 0.5 later and lasts 1.
        timing.begin += std::clamp(relativeStart, 0.0, 1.0) * whole->duration;
        timing.duration = std::clamp(relativeDuration, 0.0, 1.0) * whole->duration;
        // Clears the curve field (bits 16 to 19) and sets linear, keeping all other option bits.
        timing.options = (whole->options & ~(0xFu << 16)) | ViewAnimationOptionCurveLinear;
    }
    Layer::beginAnimatedChanges(timing);
    animations();
    Layer::endAnimatedChanges();
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    // Raised before running actions so nested animate calls see animating() false and complete at
    // once.
    ++state().withoutAnimation;
    Layer::beginAnimatedChanges({});
    if (actions) actions();
    Layer::endAnimatedChanges();
    --state().withoutAnimation;
}

void View::setAnimationsEnabled(bool enabled) {
    state().enabled = enabled;
}

bool View::areAnimationsEnabled() {
    return state().enabled;
}

double View::inheritedAnimationDuration() {
    // Also 0 inside a block when animation is off, matching that block's zeroed record.
    return state().durations.empty() || !animating() ? 0 : state().durations.back();
}

const std::vector<AnimationRecord>& View::animationLog() {
    return state().log;
}

void View::clearAnimationLog() {
    state().log.clear();
}

}  // namespace ui
