// ui::Layer and its kinds (shape, replicator, gradient): the decoration and geometry behind every
// view (corner radius, clipping, border, shadow, contents, mask) plus layer animations, which are
// recorded rather than rendered frame by frame. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/runloop/DisplayLink.h"
#include "platform/ui/Geometry.h"

namespace cg {
class Context;
}

namespace ui {

class View;
class Layer;

// A layer animation as added: what it animates and for how long. Layers keep them under their key
// until they finish (after beginTime + duration x repeats on the clock) unless repeated for ever.
class Animation {
public:
    virtual ~Animation() = default;
    double duration = 0.25;  // 0 means the transaction's duration
    double beginTime = 0;
    float repeatCount = 0;  // HUGE_VALF or FLT_MAX: for ever
    bool autoreverses = false;
    bool removedOnCompletion = true;
    std::string timingFunction;  // "easeInEaseOut", "linear", ...
    std::string fillMode = "removed";
    // Called when the animation finishes (true) or is removed early (false).
    std::function<void(bool finished)> didStop;
    double addedAt = 0;  // the clock time it was added to a layer (set by addAnimation)
};

class BasicAnimation : public Animation {
public:
    explicit BasicAnimation(std::string keyPath = "") : keyPath(std::move(keyPath)) {}
    std::string keyPath;  // "opacity", "transform.scale", "strokeEnd", ...
    ns::Value fromValue, toValue, byValue;
};

class KeyframeAnimation : public Animation {
public:
    explicit KeyframeAnimation(std::string keyPath = "") : keyPath(std::move(keyPath)) {}
    std::string keyPath;
    ns::Array values;
    std::vector<double> keyTimes;
};

class Transition : public Animation {
public:
    std::string type = "fade";  // "fade", "push", "moveIn", "reveal"
    std::string subtype;        // "fromLeft", ...
};

class AnimationGroup : public Animation {
public:
    std::vector<std::shared_ptr<Animation>> animations;
};

// The timing of a view animation block: the changes it makes to a view layer's animatable
// properties (opacity, position, bounds, transform, background colour) show gradually, from the
// clock time `begin` for `duration` seconds along the curve of the animation options.
struct AnimationTiming {
    double begin = 0;
    double duration = 0;
    unsigned options = 0;  // the view animation option bits (curve, repeat, autoreverse)
};

// Display links are the run loop's: frames every 1/60 s of the clock (a manual clock's advance(1)
// gives 60).
using DisplayLink = ns::DisplayLink;

// Implicit-animation control for the changes of this turn of the run loop.
class Transaction {
public:
    static void begin();
    static void commit();
    static void setDisableActions(bool disable);
    static bool disableActions();
    static void setAnimationDuration(double seconds);
    static double animationDuration();  // 0.25 by default
    // Runs when the outermost transaction is committed and its animations have finished.
    static void setCompletionBlock(std::function<void()> block);
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry: the frame is derived from position, bounds, anchor point and transform.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point position() const { return position_; }
    void setPosition(Point position);
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point anchor);
    AffineTransform affineTransform() const { return transform_; }
    void setAffineTransform(const AffineTransform& t);
    Float zPosition = 0;

    float opacity() const { return opacity_; }
    void setOpacity(float opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    std::optional<cg::Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<cg::Color> color);

    Float cornerRadius = 0;
    bool masksToBounds = false;
    Float borderWidth = 0;
    cg::Color borderColor{0, 0, 0, 1};
    std::optional<cg::Color> shadowColor = cg::Color{0, 0, 0, 1};
    float shadowOpacity = 0;
    Size shadowOffset{0, -3};
    Float shadowRadius = 3;
    std::optional<cg::Path> shadowPath;
    std::shared_ptr<cg::Image> contents;
    Rect contentsRect{0, 0, 1, 1};  // unit rectangle of the contents shown
    std::string contentsGravity = "resize";
    Float contentsScale = 1;
    bool allowsGroupOpacity = true;
    bool shouldRasterize = false;
    Float rasterizationScale = 1;
    std::string name;

    // A layer whose alpha masks this one (shape layers give rounded or partial corners).
    std::shared_ptr<Layer> mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }

    // Sublayers added directly (a view's subviews are in the view tree, not here).
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();

    void addAnimation(std::shared_ptr<Animation> animation, const std::string& key = "");
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();

    // The values shown now: the model values, or where a view animation has taken them by the clock.
    float presentationOpacity() const;
    Point presentationPosition() const;
    Rect presentationBounds() const;
    AffineTransform presentationTransform() const;
    std::optional<cg::Color> presentationBackgroundColor() const;
    Rect presentationFrame() const;  // from the presented position, bounds and transform
    // Changes of view layers' properties made between begin and end show over the timing (nested
    // blocks: the innermost); a timing of no duration makes them show at once.
    static void beginAnimatedChanges(const AnimationTiming& timing);
    static void endAnimatedChanges();
    // The timing of the innermost block being run, if any.
    static const AnimationTiming* currentAnimatedChanges();

    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded() { needsDisplay_ = false; }
    // What the backing view's drawRect drew at the last display (at the screen's scale), if any.
    std::shared_ptr<cg::Image> backingStore() const { return backing_; }

    // The view this layer backs, if any.
    View* delegateView() const { return view_; }

    // Draws this layer and its sublayers (not a view's subviews) into the context, in the layer's
    // own coordinates: background with corners, contents, sublayers, border.
    virtual void renderInContext(cg::Context& ctx);

protected:
    // Records the implicit animation a standalone layer runs when a property changes outside a
    // transaction that disables actions.
    void implicitChange(const std::string& keyPath);
    // Shadow, background, contents and what the kind draws; the border comes apart, above sublayers
    // and subviews, so that they never hide it.
    void drawOwnContent(cg::Context& ctx);
    void drawBorder(cg::Context& ctx) const;
    // The sublayers, each where its position, anchor and transform put it (a replicator's copies too).
    void drawSublayers(cg::Context& ctx, const Rect& shownBounds);
    void clipToMaskLayer(cg::Context& ctx, const Rect& bounds) const;
    void clipToOutline(cg::Context& ctx, const Rect& bounds) const;  // the rounded bounds
    void drawShadow(cg::Context& ctx, const cg::Path& outline) const;
    // Runs `draw` so that what it draws is dimmed by `opacity` as one picture (a transparency layer
    // below 1), not part by part.
    static void renderTranslucent(cg::Context& ctx, Float opacity, const std::function<void()>& draw);
    Rect gravityRect(const Rect& bounds, Size image) const;
    virtual void drawExtra(cg::Context&) {}

private:
    friend class View;
    void finishAnimation(const std::string& key, const std::shared_ptr<Animation>& animation);
    void renderOpaque(cg::Context& ctx);  // renderInContext without the layer's own opacity
    using Animatable = std::variant<float, Point, Rect, AffineTransform, cg::Color>;
    struct Presented {
        AnimationTiming timing;
        Animatable from;
    };
    // Before a model change of `key` whose presented value is `now`: starts showing the change over
    // the current view animation, or drops what was showing when none runs.
    void noteChange(const std::string& key, Animatable now);
    // How far the key's change has come (1: done, or none); where it started.
    double progress(const std::string& key, const Animatable** from) const;

    Rect bounds_;
    Point position_;
    Point anchor_{0.5, 0.5};
    AffineTransform transform_;
    float opacity_ = 1;
    bool hidden_ = false;
    std::optional<cg::Color> background_;
    std::shared_ptr<Layer> mask_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    std::vector<std::pair<std::string, std::shared_ptr<Animation>>> animations_;
    bool needsDisplay_ = false;
    std::shared_ptr<cg::Image> backing_;
    mutable std::map<std::string, Presented> presented_;
    int anonymous_ = 0;
    View* view_ = nullptr;  // cleared by the view when it goes away
};

class ShapeLayer : public Layer {
public:
    std::optional<cg::Path> path() const { return path_; }
    void setPath(std::optional<cg::Path> path);
    std::optional<cg::Color> fillColor = cg::Color{0, 0, 0, 1};
    std::optional<cg::Color> strokeColor;
    Float lineWidth = 1;
    cg::LineCap lineCap = cg::LineCap::Butt;
    cg::LineJoin lineJoin = cg::LineJoin::Miter;
    std::string fillRule = "non-zero";  // or "even-odd"
    std::vector<Float> lineDashPattern;
    Float strokeStart() const { return strokeStart_; }
    void setStrokeStart(Float v);
    Float strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(Float v);

protected:
    void drawExtra(cg::Context& ctx) override;

private:
    std::optional<cg::Path> path_;
    Float strokeStart_ = 0, strokeEnd_ = 1;
};

class ReplicatorLayer : public Layer {
public:
    int instanceCount = 1;
    double instanceDelay = 0;
    AffineTransform instanceTransform;
};

class GradientLayer : public Layer {
public:
    std::vector<cg::Color> colors;
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};

protected:
    void drawExtra(cg::Context& ctx) override;
};

}  // namespace ui
