/*
 * Holds a layer's model values and the animations that change them, and draws a layer tree into a
 * graphics context. A view's layer animates through a stack of animation timings: each setter
 * records the value shown at the moment of change, and the presentation getters blend from it to
 * the model value by eased progress. Other layers get a basic animation for each implicit change,
 * which animatedNumber reads for opacity, scale, rotation and stroke ends, and which a scheduled
 * call finishes unless it repeats for ever. One process-wide transaction state nests begin and
 * commit, supplies the default duration and runs a completion after the longest animation added
 * while it was open. Drawing runs from renderInContext through renderOpaque and drawOwnContent to
 * drawSublayers, which repeats sublayers for replicators.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// depth counts open begins; only the outermost begin resets the fields, so nested transactions
// share one duration, one completion and one longest time.
struct TransactionState {
    int depth = 0;
    bool disableActions = false;
    // Seconds; read through Transaction::animationDuration wherever an animation's own duration is
    // 0 or less.
    double duration = 0.25;
    // Raised by addAnimation while depth is above 0; after the outermost commit it is the delay
    // before the completion runs, and the next outermost begin resets it.
    double longest = 0;  // of the animations added while open
    std::function<void()> completion;
};

TransactionState& transaction() {
    static TransactionState s;
    return s;
}

// beginAnimatedChanges pushes and endAnimatedChanges pops, so noteChange always uses the innermost
// open timing.
std::vector<AnimationTiming>& animatedChanges() {
    static std::vector<AnimationTiming> stack;  // main thread only, as every view change
    return stack;
}

// The animation curve of view animation options, at a linear progress t in [0, 1].
double eased(double t, unsigned options) {
    // The four bits starting at bit 16 pick the curve; anything else is smoothstep. At t = 0.5
    // ease-in gives 0.25, ease-out 0.75 and smoothstep 0.5; at t = 0.25 smoothstep gives 0.0625 *
    // 2.5 = 0.15625.
    switch (options & (0xF << 16)) {
        case ViewAnimationOptionCurveLinear:
            return t;
        case ViewAnimationOptionCurveEaseIn:
            return t * t;
        case ViewAnimationOptionCurveEaseOut:
            return 1 - (1 - t) * (1 - t);
        default:
            return t * t * (3 - 2 * t);
    }
}

Float mix(Float a, Float b, double t) {
    return a + (b - a) * t;
}

// Replicator copies show their animations this much later (instance delay x index).
double& renderTimeShift() {
    // Non-zero only while drawSublayers draws a replicator copy, so presentNow reads an earlier
    // time and that copy's animations lag.
    static double shift = 0;
    return shift;
}

double presentNow() {
    // Both progress and animatedNumber read time through this, so the replicator shift reaches
    // view animations and layer animations alike.
    return ns::Clock::now() - renderTimeShift();
}

// A layer animation's curve by its timing function's name (linear by default, as the platform's).
double easedByName(double t, const std::string& name) {
    // Any other name, including an empty one, falls through to linear.
    if (name == "easeIn") return t * t;
    if (name == "easeOut") return 1 - (1 - t) * (1 - t);
    if (name == "easeInEaseOut" || name == "default") return t * t * (3 - 2 * t);
    return t;
}

// Where the layer's newest running basic animation of a numeric key path has the value now.
std::optional<double> animatedNumber(const Layer& layer, std::initializer_list<const char*> keyPaths) {
    // Keys are kept oldest first, so walking them backwards tries the newest animation first and
    // the first that yields a value wins.
    const auto keys = layer.animationKeys();
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
        auto basic = std::dynamic_pointer_cast<BasicAnimation>(layer.animationForKey(*k));
        if (!basic) continue;
        bool wanted = false;
        for (const char* path : keyPaths) wanted = wanted || basic->keyPath == path;
        // An animation needs a numeric fromValue and either a numeric toValue or a numeric
        // byValue; otherwise the next older one is tried.
        if (!wanted || !basic->fromValue.isNumber()) continue;
        const double from = basic->fromValue.doubleValue();
        double to = from;
        if (basic->toValue.isNumber())
            to = basic->toValue.doubleValue();
        else if (basic->byValue.isNumber())
            to = from + basic->byValue.doubleValue();
        else
            continue;
        // A duration of 0 or less takes the transaction's duration at the time of reading, not
        // when the animation was added.
        const double duration = basic->duration > 0 ? basic->duration : Transaction::animationDuration();
        // Elapsed time in durations: added at 10.0 with beginTime 0.5 and duration 1, the time
        // 11.0 gives t = 0.5.
        double t = (presentNow() - basic->addedAt - basic->beginTime) / duration;
        const bool fillsBackwards = basic->fillMode == "backwards" || basic->fillMode == "both";
        const bool fillsForwards = basic->fillMode == "forwards" || basic->fillMode == "both";
        // Before it starts, only a backwards fill shows from; otherwise an older animation or the
        // model value decides.
        if (t < 0) {
            if (fillsBackwards) return from;
            continue;
        }
        const double cycle = basic->autoreverses ? 2 : 1;
        const bool forever = basic->repeatCount >= std::numeric_limits<float>::max();
        const double cycles =
            forever ? INFINITY : std::max(1.0, static_cast<double>(basic->repeatCount)) * cycle;
        if (t >= cycles) {
            // After the end the value is held only by a forwards fill or when the animation stays
            // attached; an autoreversing one ends back at from.
            if (fillsForwards || !basic->removedOnCompletion) return basic->autoreverses ? from : to;
            continue;
        }
        // Autoreverse folds the second half back: t = 1.3 gives phase 0.7 on the way back, while
        // without autoreverse t = 1.3 gives 0.3.
        double phase = std::fmod(t, cycle);
        if (phase > 1) phase = 2 - phase;
        return from + (to - from) * easedByName(phase, basic->timingFunction);
    }
    return std::nullopt;
}

}  // namespace

void Layer::beginAnimatedChanges(const AnimationTiming& timing) {
    animatedChanges().push_back(timing);
}

void Layer::endAnimatedChanges() {
    // An unmatched end is ignored.
    if (!animatedChanges().empty()) animatedChanges().pop_back();
}

const AnimationTiming* Layer::currentAnimatedChanges() {
    // The pointer stays valid only until the stack is next pushed or popped.
    return animatedChanges().empty() ? nullptr : &animatedChanges().back();
}

// Setters call this before storing the new model value, passing what is on screen now, so an
// interrupted animation continues from where it was rather than jumping.
void Layer::noteChange(const std::string& key, Animatable now) {
    if (!view_) return;  // standalone layers animate through their own animations
    const AnimationTiming* timing = currentAnimatedChanges();
    // With no open timing or a zero duration the record is dropped and the change shows at once.
    if (!timing || timing->duration <= 0) {
        presented_.erase(key);
        return;
    }
    presented_[key] = Presented{*timing, std::move(now)};
}

// Returns eased progress and points *from at the recorded start value; with no record, or once a
// one-shot animation ends, it returns 1 and leaves *from untouched, so callers start it at null
// and fall back to the model value.
double Layer::progress(const std::string& key, const Animatable** from) const {
    auto it = presented_.find(key);
    if (it == presented_.end()) return 1;
    const AnimationTiming& t = it->second.timing;
    // duration is positive here because noteChange never stores a timing with duration 0 or less.
    double linear = (presentNow() - t.begin) / t.duration;
    if (t.options & ViewAnimationOptionRepeat) {
        if (linear < 0) linear = 0;
        if (t.options & ViewAnimationOptionAutoreverse) {
            // Repeating with autoreverse: linear 1.4 gives phase 1.4, then 2 - 1.4 = 0.6 on the
            // way back.
            double phase = std::fmod(linear, 2.0);
            linear = phase <= 1 ? phase : 2 - phase;
        } else {
            linear = std::fmod(linear, 1.0);
        }
    } else if (linear >= 1) {
        // A finished one-shot record is erased on first read, so later reads go straight to the
        // model value.
        presented_.erase(it);
        return 1;
    }
    *from = &it->second.from;
    // Times before begin are clamped to 0, so the start value shows until the animation begins.
    return eased(std::clamp(linear, 0.0, 1.0), t.options);
}

float Layer::presentationOpacity() const {
    // A running layer animation of opacity takes precedence over a recorded view change.
    if (auto animated = animatedNumber(*this, {"opacity"}))
        return static_cast<float>(std::clamp(*animated, 0.0, 1.0));
    const Animatable* from = nullptr;
    double t = progress("opacity", &from);
    if (!from) return opacity_;
    // Blends from the recorded value toward the model: from 0 to 1 at t = 0.25 gives 0.25.
    return static_cast<float>(mix(std::get<float>(*from), opacity_, t));
}

Point Layer::presentationPosition() const {
    const Animatable* from = nullptr;
    double t = progress("position", &from);
    if (!from) return position_;
    Point a = std::get<Point>(*from);
    return {mix(a.x, position_.x, t), mix(a.y, position_.y, t)};
}

Rect Layer::presentationBounds() const {
    const Animatable* from = nullptr;
    double t = progress("bounds", &from);
    if (!from) return bounds_;
    Rect a = std::get<Rect>(*from);
    return Rect{mix(a.minX(), bounds_.minX(), t), mix(a.minY(), bounds_.minY(), t),
                mix(a.width(), bounds_.width(), t), mix(a.height(), bounds_.height(), t)};
}

AffineTransform Layer::presentationTransform() const {
    // A running animation of the scale or the rotation replaces that part of the transform.
    if (auto scale = animatedNumber(*this, {"transform.scale"}))
        return AffineTransform::scale(*scale, *scale);
    if (auto angle = animatedNumber(*this, {"transform.rotation", "transform.rotation.z"}))
        return AffineTransform::rotation(*angle);
    const Animatable* from = nullptr;
    double t = progress("transform", &from);
    if (!from) return transform_;
    AffineTransform a = std::get<AffineTransform>(*from);
    const AffineTransform& b = transform_;
    return {mix(a.a, b.a, t), mix(a.b, b.b, t),   mix(a.c, b.c, t),
            mix(a.d, b.d, t), mix(a.tx, b.tx, t), mix(a.ty, b.ty, t)};
}

std::optional<cg::Color> Layer::presentationBackgroundColor() const {
    const Animatable* from = nullptr;
    double t = progress("backgroundColor", &from);
    // A change to or from no colour is not blended; the model value shows directly.
    if (!from || !background_) return background_;
    cg::Color a = std::get<cg::Color>(*from);
    const cg::Color& b = *background_;
    return cg::Color{mix(a.red, b.red, t), mix(a.green, b.green, t), mix(a.blue, b.blue, t),
                     mix(a.alpha, b.alpha, t)};
}

Rect Layer::presentationFrame() const {
    Rect b = presentationBounds();
    // Local rectangle around the anchor: size 100 by 40 with anchor (0.5, 0.5) gives (-50, -20,
    // 100, 40), which is transformed and then moved to the position.
    Rect local{-anchor_.x * b.size.width, -anchor_.y * b.size.height, b.size.width, b.size.height};
    Point p = presentationPosition();
    return presentationTransform().apply(local).offsetBy(p.x, p.y);
}

void Transaction::begin() {
    TransactionState& t = transaction();
    // Only the outermost begin resets, so a nested begin keeps the outer duration and completion.
    if (t.depth++ == 0) {
        t.disableActions = false;
        t.duration = 0.25;
        t.longest = 0;
        t.completion = nullptr;
    }
}

void Transaction::commit() {
    TransactionState& t = transaction();
    // A commit without a begin is ignored, and inner commits only lower the depth.
    if (t.depth == 0) return;
    if (--t.depth > 0) return;
    // The completion waits for the longest animation added while open, or runs after 0 seconds if
    // none was added.
    if (auto done = std::move(t.completion)) schedule::after(t.longest, std::move(done));
    t.completion = nullptr;
    t.disableActions = false;
    t.duration = 0.25;
}

void Transaction::setDisableActions(bool disable) {
    transaction().disableActions = disable;
}
bool Transaction::disableActions() {
    return transaction().disableActions;
}
void Transaction::setAnimationDuration(double seconds) {
    transaction().duration = seconds;
}
double Transaction::animationDuration() {
    return transaction().duration;
}
void Transaction::setCompletionBlock(std::function<void()> block) {
    transaction().completion = std::move(block);
}

Layer::~Layer() {
    for (auto& sub : sublayers_) sub->superlayer_.reset();
}

Rect Layer::frame() const {
    // Like presentationFrame, but from the model values with no animation applied.
    Rect local{-anchor_.x * bounds_.size.width, -anchor_.y * bounds_.size.height, bounds_.size.width,
               bounds_.size.height};
    Rect r = transform_.apply(local);
    return r.offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& frame) {
    // Standardized first, so a negative width or height is flipped; the size reaches the bounds
    // only with an identity transform.
    Rect f = frame.standardized();
    if (transform_.isIdentity()) {
        Rect b = bounds_;
        b.size = f.size;
        setBounds(b);
    }
    // The anchor point lands inside the frame: frame (10, 20, 100, 40) with anchor (0.5, 0.5)
    // gives position (60, 40).
    setPosition({f.minX() + anchor_.x * f.width(), f.minY() + anchor_.y * f.height()});
}

void Layer::setBounds(const Rect& bounds) {
    // An unchanged value records nothing and starts no implicit animation.
    if (bounds == bounds_) return;
    // Recorded before storing, while presentationBounds still reads the old state.
    noteChange("bounds", presentationBounds());
    bounds_ = bounds;
    implicitChange("bounds");
}

void Layer::setPosition(Point position) {
    if (position == position_) return;
    noteChange("position", presentationPosition());
    position_ = position;
    implicitChange("position");
}

void Layer::setAnchorPoint(Point anchor) {
    // The anchor changes at once, with no record and no implicit animation.
    anchor_ = anchor;
}

void Layer::setAffineTransform(const AffineTransform& t) {
    if (t != transform_) noteChange("transform", presentationTransform());
    transform_ = t;
    implicitChange("transform");
}

void Layer::setOpacity(float opacity) {
    // Clamped before the comparison, so setting 1.5 on a layer at 1.0 changes nothing.
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == opacity_) return;
    noteChange("opacity", presentationOpacity());
    opacity_ = opacity;
    implicitChange("opacity");
}

void Layer::setBackgroundColor(std::optional<cg::Color> color) {
    // Blends only when both the shown and the new colour exist and differ; otherwise any record is
    // dropped and the change shows at once.
    auto shown = presentationBackgroundColor();
    if (shown && color && *shown != *color)
        noteChange("backgroundColor", *shown);
    else
        presented_.erase("backgroundColor");
    background_ = color;
    implicitChange("backgroundColor");
}

void Layer::implicitChange(const std::string& keyPath) {
    // A view's own layer does not animate implicitly; standalone layers do unless disabled.
    if (view_ || Transaction::disableActions() || weak_from_this().expired()) return;
    auto a = std::make_shared<BasicAnimation>(keyPath);
    a->duration = Transaction::animationDuration();
    // Keyed by the path, so a second change of the same path replaces the first animation.
    addAnimation(a, keyPath);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer) return;
    // No cycles: neither this layer nor one of its superlayers goes under it.
    for (const Layer* above = this; above; above = above->superlayer_.lock().get())
        if (above == layer.get()) return;
    // keep holds the layer while removeFromSuperlayer drops it from its old parent's list, which
    // may have been its only owner.
    auto keep = layer;
    layer->removeFromSuperlayer();
    // An index past the end appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
    // The link is cleared even when the parent is already gone; every entry pointing at this layer
    // is erased.
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& subs = parent->sublayers_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const auto& l) { return l.get() == this; }),
               subs.end());
}

void Layer::addAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
    if (!animation) return;
    // An empty key gets a fresh name from a per-layer counter, such as "anonymous-1" and then
    // "anonymous-2".
    std::string k = key.empty() ? "anonymous-" + std::to_string(++anonymous_) : key;
    // A reused key replaces the previous animation, whose didStop runs with false.
    removeAnimationForKey(k);
    double duration = animation->duration > 0 ? animation->duration : Transaction::animationDuration();
    animation->addedAt = ns::Clock::now();
    animations_.emplace_back(k, animation);
    // Only the duration counts toward the transaction's completion delay, not beginTime or
    // repeats.
    if (transaction().depth > 0) transaction().longest = std::max(transaction().longest, duration);
    // The largest finite count is the platform's other way of saying "for ever".
    if (animation->repeatCount >= std::numeric_limits<float>::max()) return;  // runs until removed
    double repeats = animation->repeatCount > 0 ? animation->repeatCount : 1;
    // Time until the scheduled finish: beginTime 0.5, duration 1, repeatCount 2 and autoreverse
    // give 0.5 + 1 * 2 * 2 = 4.5 seconds; a repeatCount of 0 counts once.
    double total = animation->beginTime + duration * repeats * (animation->autoreverses ? 2 : 1);
    // Weak pointers let the scheduled call run without keeping the layer or the animation alive;
    // if either is gone it does nothing.
    std::weak_ptr<Layer> weak = weak_from_this();
    std::weak_ptr<Animation> which = animation;
    schedule::after(total, [weak, which, k] {
        auto layer = weak.lock();
        auto anim = which.lock();
        if (layer && anim) layer->finishAnimation(k, anim);
    });
}

void Layer::finishAnimation(const std::string& key, const std::shared_ptr<Animation>& animation) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](const auto& e) { return e.first == key && e.second == animation; });
    // Matched by key and by object, so a replacement under the same key is not finished by the old
    // timer.
    if (it == animations_.end()) return;  // removed or replaced meanwhile
    // A kept animation stays listed, so animatedNumber holds its end value, and didStop still runs
    // with true.
    if (animation->removedOnCompletion) animations_.erase(it);
    if (animation->didStop) animation->didStop(true);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : animations_) keys.push_back(e.first);
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
    auto it =
        std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.first == key; });
    if (it == animations_.end()) return;
    auto animation = it->second;
    animations_.erase(it);
    if (animation->didStop) animation->didStop(false);
}

void Layer::removeAllAnimations() {
    while (!animations_.empty()) removeAnimationForKey(animations_.front().first);
}

// Where the contents go in the bounds, by the contents gravity.
Rect Layer::gravityRect(const Rect& b, Size image) const {
    // An empty image or "resize" fills the bounds; aspect gravities scale the image uniformly to
    // fit or to cover.
    if (image.width <= 0 || image.height <= 0 || contentsGravity == "resize") return b;
    if (contentsGravity == "resizeAspect" || contentsGravity == "resizeAspectFill") {
        const Float sx = b.width() / image.width, sy = b.height() / image.height;
        const Float k = contentsGravity == "resizeAspect" ? std::min(sx, sy) : std::max(sx, sy);
        const Size fit{image.width * k, image.height * k};
        // Bounds 200 by 100 and image 50 by 50 give sx 4 and sy 2; resizeAspect scales by 2 to 100
        // by 100 at x 50, resizeAspectFill by 4 to 200 by 200 at y -50.
        return Rect{b.midX() - fit.width / 2, b.midY() - fit.height / 2, fit.width, fit.height};
    }
    // Other gravities keep the image's size, centred, then pushed to an edge by names containing
    // left or right and beginning with top or bottom.
    Float x = b.midX() - image.width / 2, y = b.midY() - image.height / 2;
    if (contentsGravity.find("left") != std::string::npos) x = b.minX();
    if (contentsGravity.find("right") != std::string::npos) x = b.maxX() - image.width;
    if (contentsGravity.rfind("top", 0) == 0) y = b.minY();
    if (contentsGravity.rfind("bottom", 0) == 0) y = b.maxY() - image.height;
    return Rect{x, y, image.width, image.height};
}

// The shadow under the layer's shape (its shadow path, else its rounded bounds): the shape in the
// shadow colour, offset, softened over the radius by layers of falling alpha.
void Layer::drawShadow(cg::Context& ctx, const cg::Path& outline) const {
    // A shadow needs a positive shadowOpacity and a colour with alpha.
    if (shadowOpacity <= 0 || !shadowColor || shadowColor->alpha <= 0) return;
    // Without a path the shadow follows what is drawn; a layer with nothing drawn casts none.
    if (!shadowPath && !background_ && !contents) return;
    const cg::Path& shape = shadowPath ? *shadowPath : outline;
    // A radius above 0.5 softens the edge with four passes; otherwise one pass at the shape's
    // size.
    const int steps = shadowRadius > 0.5 ? 4 : 1;
    cg::Color c = *shadowColor;
    ctx.saveGState();
    ctx.translateCTM(shadowOffset.width, shadowOffset.height);
    for (int i = steps; i >= 1; --i) {
        // Radius 8 over four passes grows the shape by 4, 2, 0 and -2; each pass adds a quarter of
        // the alpha, so overlaps darken toward the middle.
        const Float grow = shadowRadius * (static_cast<Float>(i) / steps - 0.5);
        c.alpha = shadowColor->alpha * shadowOpacity / steps;
        ctx.setFillColor(c);
        ctx.saveGState();
        Rect box = shape.boundingBox();
        // A zero grow, or a shape with no area, is filled unscaled.
        if (box.width() > 0 && box.height() > 0 && grow != 0) {
            // Grown about the shape's centre.
            ctx.translateCTM(box.midX(), box.midY());
            // Grows each side by grow: a 100-wide box with grow 4 scales by 108 / 100.
            ctx.scaleCTM((box.width() + 2 * grow) / box.width(), (box.height() + 2 * grow) / box.height());
            ctx.translateCTM(-box.midX(), -box.midY());
        }
        ctx.beginPath();
        ctx.addPath(shape);
        ctx.fillPath();
        ctx.restoreGState();
    }
    ctx.restoreGState();
}

// Clips what follows to the mask layer's alpha, drawn in this layer's bounds.
void Layer::clipToMaskLayer(cg::Context& ctx, const Rect& b) const {
    if (!mask_ || b.width() <= 0 || b.height() <= 0) return;
    // The mask is rendered into an offscreen image of the bounds' size, at a scale of at least 1.
    auto picture = cg::Context::createImageContext(b.size, false, std::max(1.0, ctx.scale()));
    if (!picture) return;
    Rect f = mask_->presentationFrame();
    // The mask sits at its presentation frame's origin inside this layer's bounds.
    picture->translateCTM(f.minX(), f.minY());
    mask_->renderInContext(*picture);
    auto alpha = picture->makeImage();
    if (!alpha) return;
    // clipToMask draws the image with its top row at the rectangle's maximum y: flip around it.
    ctx.translateCTM(0, b.height());
    ctx.scaleCTM(1, -1);
    ctx.clipToMask(Rect{0, 0, b.width(), b.height()}, *alpha);
    // The flip is undone, but the clip stays until the caller's restoreGState.
    ctx.scaleCTM(1, -1);
    ctx.translateCTM(0, -b.height());
}

void Layer::drawOwnContent(cg::Context& ctx) {
    const Rect shown = presentationBounds();
    // Sizes come from the presentation bounds, but drawing starts at the origin of the local
    // space.
    Rect b{0, 0, shown.size.width, shown.size.height};
    cg::Path outline;
    outline.addRoundedRect(b, cornerRadius);
    drawShadow(ctx, outline);
    if (auto background = presentationBackgroundColor()) {
        ctx.setFillColor(*background);
        ctx.beginPath();
        ctx.addPath(outline);
        ctx.fillPath();
    }
    if (contents) {
        ctx.saveGState();
        if (masksToBounds) {
            ctx.beginPath();
            ctx.addPath(outline);
            ctx.clip();
        }
        // Contents rows are drawn top first in this top-left space.
        int cx = static_cast<int>(std::lround(contentsRect.minX() * contents->width()));
        int cy = static_cast<int>(std::lround(contentsRect.minY() * contents->height()));
        int cw = static_cast<int>(std::lround(contentsRect.width() * contents->width()));
        int ch = static_cast<int>(std::lround(contentsRect.height() * contents->height()));
        // The full rectangle draws the image itself, with no crop.
        auto shown = (cx == 0 && cy == 0 && cw == contents->width() && ch == contents->height())
                         ? contents
                         : contents->cropped(cx, cy, cw, ch);
        if (shown) {
            // Pixels become points through contentsScale: 200 pixels at scale 2 take 100 points.
            Rect target =
                gravityRect(b, Size{shown->width() / contentsScale, shown->height() / contentsScale});
            ctx.clipToRect(b);
            // Mirrors about the target's vertical centre, mapping y to minY + maxY - y, so the
            // target keeps its place with rows reversed.
            ctx.translateCTM(0, target.minY() + target.maxY());
            ctx.scaleCTM(1, -1);
            ctx.drawImage(target, *shown);
        }
        ctx.restoreGState();
    }
    // drawExtra lets shape and gradient layers draw over the background and contents.
    drawExtra(ctx);
}

void Layer::drawBorder(cg::Context& ctx) const {
    if (borderWidth > 0) {
        const Rect shown = presentationBounds();
        const Rect b{0, 0, shown.size.width, shown.size.height};
        ctx.setStrokeColor(borderColor);
        ctx.setLineWidth(borderWidth);
        cg::Path inner;
        // The stroke is centred on a path inset by half its width, so it stays inside the bounds;
        // width 2 with radius 10 gives inset 1 and radius 9.
        inner.addRoundedRect(b.insetBy(borderWidth / 2, borderWidth / 2),
                             std::max<Float>(0, cornerRadius - borderWidth / 2));
        ctx.beginPath();
        ctx.addPath(inner);
        ctx.strokePath();
    }
}

void Layer::renderTranslucent(cg::Context& ctx, Float opacity, const std::function<void()>& draw) {
    // Full opacity draws directly; otherwise the content is composited as one group, so
    // overlapping sublayers fade together instead of showing through each other.
    if (opacity >= 1) {
        draw();
        return;
    }
    ctx.saveGState();
    ctx.setAlpha(opacity);
    ctx.beginTransparencyLayer();
    draw();
    ctx.endTransparencyLayer();
    ctx.restoreGState();
}

void Layer::renderInContext(cg::Context& ctx) {
    const float alpha = presentationOpacity();
    // A hidden or fully transparent layer skips its sublayers as well.
    if (hidden_ || alpha <= 0) return;
    renderTranslucent(ctx, alpha, [&] { renderOpaque(ctx); });
}

void Layer::renderOpaque(cg::Context& ctx) {
    ctx.saveGState();
    const Rect b = presentationBounds();
    // The mask clip comes first, so it covers the background, contents, sublayers and border.
    clipToMaskLayer(ctx, Rect{0, 0, b.width(), b.height()});
    drawOwnContent(ctx);
    ctx.saveGState();
    // masksToBounds clips sublayers to the rounded outline; the border is drawn after that clip is
    // restored, above the sublayers.
    if (masksToBounds) clipToOutline(ctx, Rect{0, 0, b.width(), b.height()});
    // The bounds origin scrolls the sublayers: an origin of (0, 50) draws a sublayer placed at y
    // 50 at the top.
    ctx.translateCTM(-b.minX(), -b.minY());
    drawSublayers(ctx, b);
    ctx.restoreGState();
    drawBorder(ctx);
    ctx.restoreGState();
}

void Layer::clipToOutline(cg::Context& ctx, const Rect& r) const {
    cg::Path outline;
    outline.addRoundedRect(r, cornerRadius);
    ctx.beginPath();
    ctx.addPath(outline);
    ctx.clip();
}

// The context is in this layer's bounds coordinates. Each sublayer
// is placed by its position, anchor and transform; a replicator draws each sublayer once per instance,
// each copy further transformed (about the replicator's centre) and later in its animations.
void Layer::drawSublayers(cg::Context& ctx, const Rect& shownBounds) {
    const auto* replicator = dynamic_cast<const ReplicatorLayer*>(this);
    // A negative instanceCount draws no copies.
    const int copies = replicator ? std::max(0, replicator->instanceCount) : 1;
    const double shift = renderTimeShift();
    for (int i = 0; i < copies; ++i) {
        ctx.saveGState();
        if (replicator && i > 0) {
            AffineTransform step = replicator->instanceTransform;
            ctx.translateCTM(shownBounds.midX(), shownBounds.midY());
            // Copy i applies instanceTransform i times about the centre: copy 3 with a 30-degree
            // step is turned 90 degrees.
            for (int k = 0; k < i; ++k) ctx.concatCTM(step);
            ctx.translateCTM(-shownBounds.midX(), -shownBounds.midY());
            // Copy i's animations run i * instanceDelay behind: a delay of 0.1 puts copy 2 at 0.2
            // seconds.
            renderTimeShift() = shift + i * replicator->instanceDelay;
        }
        for (const auto& sub : sublayers_) {
            ctx.saveGState();
            Point p = sub->presentationPosition();
            Rect sb = sub->presentationBounds();
            Point a = sub->anchor_;
            // Moves to the sublayer's position, applies its transform, then shifts by the anchor
            // so the anchor point lands on the position.
            ctx.translateCTM(p.x, p.y);
            ctx.concatCTM(sub->presentationTransform());
            ctx.translateCTM(-a.x * sb.width(), -a.y * sb.height());
            sub->renderInContext(ctx);
            ctx.restoreGState();
        }
        // Restored to the shift at entry after each copy, so a nested replicator adds its delay to
        // the outer one.
        renderTimeShift() = shift;
        ctx.restoreGState();
    }
}

void ShapeLayer::setPath(std::optional<cg::Path> path) {
    path_ = std::move(path);
    implicitChange("path");
}

void ShapeLayer::setStrokeStart(Float v) {
    // Stored clamped to [0, 1].
    strokeStart_ = std::clamp<Float>(v, 0, 1);
    implicitChange("strokeStart");
}

void ShapeLayer::setStrokeEnd(Float v) {
    strokeEnd_ = std::clamp<Float>(v, 0, 1);
    implicitChange("strokeEnd");
}

namespace {

// The part of a path between two fractions of its length (curves followed as fine polylines).
cg::Path portionOf(const cg::Path& path, Float start, Float end) {
    std::vector<std::vector<Point>> runs;
    Point current, first;
    // A line before any move starts its run at the current point.
    auto addTo = [&](Point p) {
        if (runs.empty()) runs.push_back({current});
        runs.back().push_back(p);
        current = p;
    };
    for (const auto& e : path.elements()) {
        using T = cg::Path::ElementType;
        switch (e.type) {
            case T::MoveToPoint:
                runs.push_back({e.points[0]});
                current = first = e.points[0];
                break;
            case T::AddLineToPoint:
                addTo(e.points[0]);
                break;
            case T::AddQuadCurveToPoint: {
                Point p0 = current;
                // Quadratic curves become 16 straight pieces and cubic curves 24.
                for (int i = 1; i <= 16; ++i) {
                    double t = i / 16.0, u = 1 - t;
                    addTo({u * u * p0.x + 2 * u * t * e.points[0].x + t * t * e.points[1].x,
                           u * u * p0.y + 2 * u * t * e.points[0].y + t * t * e.points[1].y});
                }
                break;
            }
            case T::AddCurveToPoint: {
                Point p0 = current;
                for (int i = 1; i <= 24; ++i) {
                    double t = i / 24.0, u = 1 - t;
                    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    addTo({a * p0.x + b * e.points[0].x + c * e.points[1].x + d * e.points[2].x,
                           a * p0.y + b * e.points[0].y + c * e.points[1].y + d * e.points[2].y});
                }
                break;
            }
            case T::CloseSubpath:
                // Closing adds a line back to the subpath's first point, which counts toward the
                // length.
                addTo(first);
                break;
        }
    }
    auto length = [](Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
    Float total = 0;
    for (const auto& run : runs)
        for (std::size_t i = 1; i < run.size(); ++i) total += length(run[i - 1], run[i]);
    cg::Path out;
    if (total <= 0) return out;
    // Fractions become distances: length 200 with start 0.25 and end 0.75 keeps 50 to 150.
    const Float from = start * total, to = end * total;
    Float walked = 0;
    for (const auto& run : runs) {
        bool open = false;
        for (std::size_t i = 1; i < run.size(); ++i) {
            const Float piece = length(run[i - 1], run[i]);
            // a and b bound the part of this piece inside the kept range; the piece is used only
            // when b > a.
            const Float a = std::max(from, walked), b = std::min(to, walked + piece);
            if (piece > 0 && b > a) {
                auto at = [&](Float d) {
                    double t = (d - walked) / piece;
                    return Point{run[i - 1].x + (run[i].x - run[i - 1].x) * t,
                                 run[i - 1].y + (run[i].y - run[i - 1].y) * t};
                };
                // Each run begins a new subpath at its first kept point, and later kept pieces
                // continue it.
                if (!open) out.moveTo(at(a));
                out.addLineTo(at(b));
                open = true;
            } else if (open && walked + piece > to) {
                open = false;
            }
            walked += piece;
        }
    }
    return out;
}

}  // namespace

void ShapeLayer::drawExtra(cg::Context& ctx) {
    if (!path_) return;
    if (fillColor) {
        ctx.setFillColor(*fillColor);
        ctx.beginPath();
        ctx.addPath(*path_);
        // The whole path is filled whatever the stroke range; "even-odd" picks the even-odd rule,
        // any other value nonzero.
        ctx.drawPath(fillRule == "even-odd" ? cg::PathDrawingMode::EOFill : cg::PathDrawingMode::Fill);
    }
    // Only the part between the stroke's start and end (where running animations have them) is drawn.
    const Float from = std::clamp<Float>(animatedNumber(*this, {"strokeStart"}).value_or(strokeStart_), 0, 1);
    const Float to = std::clamp<Float>(animatedNumber(*this, {"strokeEnd"}).value_or(strokeEnd_), 0, 1);
    if (strokeColor && lineWidth > 0 && to > from) {
        ctx.setStrokeColor(*strokeColor);
        ctx.setLineWidth(lineWidth);
        ctx.setLineCap(lineCap);
        ctx.setLineJoin(lineJoin);
        ctx.setLineDash(0, lineDashPattern);
        ctx.beginPath();
        // The full range strokes the path itself, keeping its curves instead of the polyline.
        ctx.addPath(from <= 0 && to >= 1 ? *path_ : portionOf(*path_, from, to));
        ctx.strokePath();
    }
}

void GradientLayer::drawExtra(cg::Context& ctx) {
    if (colors.empty()) return;
    cg::Gradient g;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Without a location, colours spread evenly: three colours sit at 0, 0.5 and 1, and a
        // single colour at 0.
        double at = i < locations.size() ? locations[i]
                    : colors.size() == 1 ? 0
                                         : static_cast<double>(i) / static_cast<double>(colors.size() - 1);
        g.stops.push_back({at, colors[i]});
    }
    Rect b = bounds();
    ctx.saveGState();
    ctx.clipToRect(Rect{0, 0, b.width(), b.height()});
    // Start and end points are fractions of the bounds, and the end colours extend past both ends
    // across the clipped area.
    ctx.drawLinearGradient(g, {startPoint.x * b.width(), startPoint.y * b.height()},
                           {endPoint.x * b.width(), endPoint.y * b.height()},
                           cg::GradientDrawsBeforeStartLocation | cg::GradientDrawsAfterEndLocation);
    ctx.restoreGState();
}

}  // namespace ui
