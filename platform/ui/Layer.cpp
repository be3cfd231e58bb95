#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/graphics/Context.h"
#include "platform/ui/Schedule.h"

namespace ui {

namespace {

struct TransactionState {
    int depth = 0;
    bool disableActions = false;
    double duration = 0.25;
    double longest = 0;  // of the animations added while open
    std::function<void()> completion;
};

TransactionState& transaction() {
    static TransactionState s;
    return s;
}

}  // namespace

void Transaction::begin() {
    TransactionState& t = transaction();
    if (t.depth++ == 0) {
        t.disableActions = false;
        t.duration = 0.25;
        t.longest = 0;
        t.completion = nullptr;
    }
}

void Transaction::commit() {
    TransactionState& t = transaction();
    if (t.depth == 0) return;
    if (--t.depth > 0) return;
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
    Rect local{-anchor_.x * bounds_.size.width, -anchor_.y * bounds_.size.height, bounds_.size.width,
               bounds_.size.height};
    Rect r = transform_.apply(local);
    return r.offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& frame) {
    Rect f = frame.standardized();
    if (transform_.isIdentity()) {
        Rect b = bounds_;
        b.size = f.size;
        setBounds(b);
    }
    setPosition({f.minX() + anchor_.x * f.width(), f.minY() + anchor_.y * f.height()});
}

void Layer::setBounds(const Rect& bounds) {
    if (bounds == bounds_) return;
    bounds_ = bounds;
    implicitChange("bounds");
}

void Layer::setPosition(Point position) {
    if (position == position_) return;
    position_ = position;
    implicitChange("position");
}

void Layer::setAnchorPoint(Point anchor) {
    anchor_ = anchor;
}

void Layer::setAffineTransform(const AffineTransform& t) {
    transform_ = t;
    implicitChange("transform");
}

void Layer::setOpacity(float opacity) {
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    implicitChange("opacity");
}

void Layer::setBackgroundColor(std::optional<cg::Color> color) {
    background_ = color;
    implicitChange("backgroundColor");
}

void Layer::implicitChange(const std::string& keyPath) {
    // A view's own layer does not animate implicitly; standalone layers do unless disabled.
    if (view_ || Transaction::disableActions() || weak_from_this().expired()) return;
    auto a = std::make_shared<BasicAnimation>(keyPath);
    a->duration = Transaction::animationDuration();
    addAnimation(a, keyPath);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& subs = parent->sublayers_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const auto& l) { return l.get() == this; }),
               subs.end());
}

void Layer::addAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
    if (!animation) return;
    std::string k = key.empty() ? "anonymous-" + std::to_string(++anonymous_) : key;
    removeAnimationForKey(k);
    double duration = animation->duration > 0 ? animation->duration : Transaction::animationDuration();
    animations_.emplace_back(k, animation);
    if (transaction().depth > 0) transaction().longest = std::max(transaction().longest, duration);
    // The largest finite count is the platform's other way of saying "for ever".
    if (animation->repeatCount >= std::numeric_limits<float>::max()) return;  // runs until removed
    double repeats = animation->repeatCount > 0 ? animation->repeatCount : 1;
    double total = animation->beginTime + duration * repeats * (animation->autoreverses ? 2 : 1);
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
    if (it == animations_.end()) return;  // removed or replaced meanwhile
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

void Layer::drawOwnContent(cg::Context& ctx) {
    Rect b{0, 0, bounds_.size.width, bounds_.size.height};
    cg::Path outline;
    outline.addRoundedRect(b, cornerRadius);
    if (background_) {
        ctx.setFillColor(*background_);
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
        auto shown = (cx == 0 && cy == 0 && cw == contents->width() && ch == contents->height())
                         ? contents
                         : contents->cropped(cx, cy, cw, ch);
        if (shown) {
            ctx.translateCTM(0, b.height());
            ctx.scaleCTM(1, -1);
            ctx.drawImage(b, *shown);
        }
        ctx.restoreGState();
    }
    drawExtra(ctx);
    if (borderWidth > 0) {
        ctx.setStrokeColor(borderColor);
        ctx.setLineWidth(borderWidth);
        cg::Path inner;
        inner.addRoundedRect(b.insetBy(borderWidth / 2, borderWidth / 2),
                             std::max<Float>(0, cornerRadius - borderWidth / 2));
        ctx.beginPath();
        ctx.addPath(inner);
        ctx.strokePath();
    }
}

void Layer::renderInContext(cg::Context& ctx) {
    if (hidden_ || opacity_ <= 0) return;
    ctx.saveGState();
    ctx.setAlpha(opacity_);
    drawOwnContent(ctx);
    for (const auto& sub : sublayers_) {
        ctx.saveGState();
        Rect f = sub->frame();
        ctx.translateCTM(f.minX() - sub->bounds_.minX(), f.minY() - sub->bounds_.minY());
        sub->renderInContext(ctx);
        ctx.restoreGState();
    }
    ctx.restoreGState();
}

void ShapeLayer::setPath(std::optional<cg::Path> path) {
    path_ = std::move(path);
    implicitChange("path");
}

void ShapeLayer::setStrokeStart(Float v) {
    strokeStart_ = std::clamp<Float>(v, 0, 1);
    implicitChange("strokeStart");
}

void ShapeLayer::setStrokeEnd(Float v) {
    strokeEnd_ = std::clamp<Float>(v, 0, 1);
    implicitChange("strokeEnd");
}

void ShapeLayer::drawExtra(cg::Context& ctx) {
    if (!path_) return;
    if (fillColor) {
        ctx.setFillColor(*fillColor);
        ctx.beginPath();
        ctx.addPath(*path_);
        ctx.drawPath(fillRule == "even-odd" ? cg::PathDrawingMode::EOFill : cg::PathDrawingMode::Fill);
    }
    if (strokeColor && lineWidth > 0 && strokeEnd_ > strokeStart_) {
        ctx.setStrokeColor(*strokeColor);
        ctx.setLineWidth(lineWidth);
        ctx.setLineCap(lineCap);
        ctx.setLineJoin(lineJoin);
        ctx.setLineDash(0, lineDashPattern);
        ctx.beginPath();
        ctx.addPath(*path_);
        ctx.strokePath();
    }
}

void GradientLayer::drawExtra(cg::Context& ctx) {
    if (colors.empty()) return;
    cg::Gradient g;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        double at = i < locations.size() ? locations[i]
                    : colors.size() == 1 ? 0
                                         : static_cast<double>(i) / static_cast<double>(colors.size() - 1);
        g.stops.push_back({at, colors[i]});
    }
    Rect b = bounds();
    ctx.saveGState();
    ctx.clipToRect(Rect{0, 0, b.width(), b.height()});
    ctx.drawLinearGradient(g, {startPoint.x * b.width(), startPoint.y * b.height()},
                           {endPoint.x * b.width(), endPoint.y * b.height()},
                           cg::GradientDrawsBeforeStartLocation | cg::GradientDrawsAfterEndLocation);
    ctx.restoreGState();
}

}  // namespace ui
