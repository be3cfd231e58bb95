// ui::View: a node of the headless view tree: geometry (frame, bounds, center, transform),
// appearance, subviews with the move notifications, layout, sizing, hit-testing and point
// conversion, gesture recognizers, and the animation class operations. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/MotionEffect.h"
#include "platform/ui/Responder.h"

namespace cg {
class Context;
}

namespace ui {

class GestureRecognizer;
class ScrollView;
class ViewController;
class Window;

// Animation options, as the platform's bits.
enum : unsigned {
    ViewAnimationOptionLayoutSubviews = 1 << 0,
    ViewAnimationOptionAllowUserInteraction = 1 << 1,
    ViewAnimationOptionBeginFromCurrentState = 1 << 2,
    ViewAnimationOptionRepeat = 1 << 3,
    ViewAnimationOptionAutoreverse = 1 << 4,
    ViewAnimationOptionCurveEaseInOut = 0 << 16,
    ViewAnimationOptionCurveEaseIn = 1 << 16,
    ViewAnimationOptionCurveEaseOut = 2 << 16,
    ViewAnimationOptionCurveLinear = 3 << 16,
    ViewAnimationOptionTransitionNone = 0 << 20,
    ViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
    ViewAnimationOptionTransitionFlipFromRight = 2 << 20,
    ViewAnimationOptionTransitionCurlUp = 3 << 20,
    ViewAnimationOptionTransitionCurlDown = 4 << 20,
    ViewAnimationOptionTransitionCrossDissolve = 5 << 20,
    ViewAnimationOptionTransitionFlipFromTop = 6 << 20,
    ViewAnimationOptionTransitionFlipFromBottom = 7 << 20,
};

// One animation block as it was asked for (kept for tests in order).
struct AnimationRecord {
    enum class Kind { Plain, Spring, Transition, Keyframes };
    Kind kind = Kind::Plain;
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    Float damping = 0;         // springs
    Float velocity = 0;        // springs
    std::weak_ptr<View> view;  // transitions
};

// An accessibility trait: the element is a heading that divides content.
inline constexpr unsigned long long AccessibilityTraitHeader = 1ull << 16;

class View : public Responder {
public:
    explicit View(const Rect& frame = {});
    ~View() override;

    // Geometry.
    Rect frame() const { return layer_->frame(); }
    void setFrame(const Rect& frame);
    Rect bounds() const { return layer_->bounds(); }
    void setBounds(const Rect& bounds);
    Point center() const { return layer_->position(); }
    void setCenter(Point center) { layer_->setPosition(center); }
    AffineTransform transform() const { return layer_->affineTransform(); }
    void setTransform(const AffineTransform& t) { layer_->setAffineTransform(t); }

    // Appearance.
    bool isHidden() const { return layer_->isHidden(); }
    virtual void setHidden(bool hidden) { layer_->setHidden(hidden); }
    Float alpha() const { return layer_->opacity(); }
    void setAlpha(Float alpha) { layer_->setOpacity(static_cast<float>(alpha)); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    std::optional<Color> backgroundColor() const { return background_; }
    virtual void setBackgroundColor(std::optional<Color> color);
    // The own tint, else the nearest ancestor's, else the system blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);
    virtual void tintColorDidChange() {}
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    ContentMode contentMode = ContentMode::ScaleToFill;
    int tag = 0;
    bool userInteractionEnabled = true;
    bool multipleTouchEnabled = false;
    bool exclusiveTouch = false;
    unsigned autoresizingMask = ViewAutoresizingNone;
    bool autoresizesSubviews = true;
    EdgeInsets layoutMargins{8, 8, 8, 8};

    // Accessibility.
    std::string accessibilityIdentifier;
    std::string accessibilityLabel;
    std::string accessibilityHint;
    unsigned long long accessibilityTraits = 0;
    bool isAccessibilityElement = false;

    Layer& layer() const { return *layer_; }
    std::shared_ptr<Layer> layerPointer() const { return layer_; }

    // Hierarchy.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    virtual std::shared_ptr<Window> window() const;
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubviews(std::size_t first, std::size_t second);
    bool isDescendantOfView(const View* view) const;  // itself included
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    virtual void willMoveToSuperview(const std::shared_ptr<View>&) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<Window>&) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const std::shared_ptr<View>&) {}
    virtual void willRemoveSubview(const std::shared_ptr<View>&) {}

    // Layout: setNeedsLayout asks for layoutSubviews at the end of this turn of the main loop
    // (or at the next layoutIfNeeded), for views in a window.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // Asks for drawRect into the layer's backing at the display pass: once per turn of the main loop,
    // before it waits, for views marked so on shown windows (after the layout pass).
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect&) { setNeedsDisplay(); }
    virtual void drawRect(const Rect&) {}
    // Draws now if marked (what the display pass does for each such view).
    void displayIfNeeded();

    // Constraints are kept, not solved (views place themselves in layoutSubviews). The update pass
    // runs updateConstraints before the layout of a view that asked for it.
    bool translatesAutoresizingMaskIntoConstraints = true;
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    LayoutPriority contentCompressionResistancePriorityForAxis(LayoutConstraintAxis axis) const;
    void setContentCompressionResistancePriority(LayoutPriority priority, LayoutConstraintAxis axis);
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    void updateConstraintsIfNeeded();
    virtual void updateConstraints() {}

    // Motion effects, kept in the order added.
    void addMotionEffect(const std::shared_ptr<MotionEffect>& effect);
    void removeMotionEffect(const std::shared_ptr<MotionEffect>& effect);
    const std::vector<std::shared_ptr<MotionEffect>>& motionEffects() const { return motionEffects_; }

    // Sizing. sizeThatFits answers the current size unless a kind knows better; sizeToFit keeps
    // the frame's origin.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    virtual Size intrinsicContentSize() const { return {ViewNoIntrinsicMetric, ViewNoIntrinsicMetric}; }
    // Lays the view out again, and the ancestors that place it by constraints (those whose own
    // position does not come from an autoresizing mask) up to the first one that does.
    void invalidateIntrinsicContentSize();
    // The part of the window's safe-area insets that this view's frame overlaps.
    virtual EdgeInsets safeAreaInsets() const;
    virtual void safeAreaInsetsDidChange() {}

    // Hit-testing in the view's own coordinates; hidden, nearly transparent and non-interactive
    // views take no touches.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Conversion between views of one window (nullptr: the window's coordinates).
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    Point convertPointToWindow(Point point) const;
    Point convertPointFromWindow(Point point) const;

    // Resigns the first responder if it is this view or inside it; `force` ignores its refusal.
    bool endEditing(bool force);

    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // The scroll view that shows this view's content (itself for a scroll view, a web view's own),
    // whose insets a controller adjusts for the bars over it.
    virtual std::shared_ptr<ScrollView> contentScrollView() { return nullptr; }

    // The controller whose view this is (it comes next in the responder chain).
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
    std::shared_ptr<Responder> nextResponder() const override;

    // The platform class name ("UIView", "UILabel", ...), for outlines and messages.
    virtual std::string className() const { return "UIView"; }
    // The text a person reads on the view itself (a label's text, a button's title...).
    virtual std::string displayedText() const { return ""; }

    // Draws the view and its subviews into the context at the view's own coordinates, as shown at
    // this moment (animations where the clock has them).
    void renderInContext(cg::Context& ctx);
    // Before a picture of its window: views whose content comes from elsewhere (a web engine's page)
    // fetch it now, spinning the main loop if they must. Called for each shown view, depth first.
    virtual void prepareForPicture() {}

    // Animation class operations: model values change at once; the completion runs on the main
    // loop once delay + duration have passed on the clock (never, for repeating animations).
    static void animateWithDuration(double duration, const std::function<void()>& animations,
                                    std::function<void(bool)> completion = {});
    static void animateWithDuration(double duration, double delay, unsigned options,
                                    const std::function<void()>& animations,
                                    std::function<void(bool)> completion = {});
    static void animateWithSpring(double duration, double delay, Float damping, Float velocity,
                                  unsigned options, const std::function<void()>& animations,
                                  std::function<void(bool)> completion = {});
    static void transitionWithView(const std::shared_ptr<View>& view, double duration, unsigned options,
                                   const std::function<void()>& animations,
                                   std::function<void(bool)> completion = {});
    // Replaces `from` by `to` in from's superview.
    static void transitionFromView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                                   double duration, unsigned options,
                                   std::function<void(bool)> completion = {});
    static void animateKeyframes(double duration, double delay, unsigned options,
                                 const std::function<void()>& animations,
                                 std::function<void(bool)> completion = {});
    static void addKeyframe(double relativeStart, double relativeDuration,
                            const std::function<void()>& animations);
    static void performWithoutAnimation(const std::function<void()>& actions);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // The duration of the animation block being run (0 outside one).
    static double inheritedAnimationDuration();
    // Every animation block asked for, in order, and a way to forget them.
    static const std::vector<AnimationRecord>& animationLog();
    static void clearAnimationLog();

protected:
    // For kinds backed by a special layer (shape, gradient).
    View(const Rect& frame, std::shared_ptr<Layer> layer);
    // Asks for a display pass at the end of this turn (a window shown, a marked view put on one).
    static void requestDisplayPass();
    // The bounds' size changed: autoresize subviews and lay out again.
    virtual void boundsSizeChanged(Size oldSize);

    template <class T>
    std::shared_ptr<T> self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    friend class ViewController;
    friend class Window;
    void insertChild(const std::shared_ptr<View>& view, std::size_t index);
    void detach(bool notify);
    void notifyWillMoveToWindow(const std::shared_ptr<Window>& window);
    void notifyDidMoveToWindow();
    void applyAutoresizing(Size oldSuperSize, Size newSuperSize);
    Point pointToSuperview(Point p) const;
    Point pointFromSuperview(Point p) const;
    void renderSelf(cg::Context& ctx);

    std::shared_ptr<Layer> layer_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::optional<Color> background_;
    std::optional<Color> tint_;
    std::weak_ptr<ViewController> controller_;
    bool opaque_ = true;
    bool needsLayout_ = true;
    bool needsUpdateConstraints_ = false;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    LayoutPriority compressionResistance_[2] = {LayoutPriorityDefaultHigh + 0, LayoutPriorityDefaultHigh + 0};
    std::vector<std::shared_ptr<MotionEffect>> motionEffects_;
};

}  // namespace ui
