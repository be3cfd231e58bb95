// ui::GestureRecognizer and its kinds (tap, pan, long press, swipe): attached to views, with
// target-actions, a delegate, and a state that tests drive through the recognize calls. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/runloop/Observation.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureRecognizerState {
    Possible = 0,
    Began,
    Changed,
    Ended,
    Cancelled,
    Failed,
    Recognized = Ended
};

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                                                      GestureRecognizer&) {
        return false;
    }
};

// Observers of "state" (ns::ObservableObject) see every change with the old and new state numbers.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer>,
                          public ns::ObservableObject {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    explicit GestureRecognizer(Action action) { addTarget(std::move(action)); }
    virtual ~GestureRecognizer() = default;

    // A target-action; member-function targets are held weakly.
    void addTarget(Action action) { actions_.push_back({{}, false, std::move(action)}); }
    // The action may take the recognizer as its own kind (a pan, a tap...).
    template <class T, class Kind>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Kind&)) {
        std::weak_ptr<T> weak = target;
        actions_.push_back({weak, true, [weak, method](GestureRecognizer& g) {
                                auto* kind = dynamic_cast<Kind*>(&g);
                                if (auto t = weak.lock(); t && kind) (t.get()->*method)(*kind);
                            }});
    }
    void removeAllTargets() { actions_.clear(); }

    std::shared_ptr<View> view() const { return view_.lock(); }
    GestureRecognizerState state() const { return state_; }
    bool enabled = true;
    bool cancelsTouchesInView = true;
    bool delaysTouchesBegan = false;
    bool delaysTouchesEnded = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate;
    ns::Value valueForKey(std::string_view keyPath) const override;

    Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return touching_ ? 1 : 0; }

    // Driving, as the touch system would: asks the delegate, then moves the state and calls the
    // actions. Began/Changed/Ended with a location in window coordinates. Answers whether the
    // recognizer took the gesture.
    bool recognize(GestureRecognizerState state, Point windowLocation);
    // As above, for a touch that hit-testing gave to `touchedView` (the touch's view the delegate sees).
    bool recognize(GestureRecognizerState state, Point windowLocation,
                   const std::shared_ptr<View>& touchedView);
    // Whether the delegate lets this touch reach the recognizer (used before recognizing).
    bool receivesTouch(const Touch& touch);
    void reset();

    virtual std::string className() const { return "UIGestureRecognizer"; }

protected:
    void setState(GestureRecognizerState state);
    std::shared_ptr<const void> keepAliveWhileNotifying() const override { return weak_from_this().lock(); }

private:
    friend class View;
    struct Entry {
        std::weak_ptr<void> target;
        bool weakTarget;
        Action action;
    };
    std::vector<Entry> actions_;
    std::weak_ptr<View> view_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    Point location_;
    bool touching_ = false;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    std::string className() const override { return "UITapGestureRecognizer"; }
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1 << 30;
    // Translation since the gesture began, in a view's coordinates (rotation ignored).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View*) const { return velocity_; }
    void setVelocity(Point velocity) { velocity_ = velocity; }
    std::string className() const override { return "UIPanGestureRecognizer"; }

    // Driving a pan: began at a window point, moved by a translation, ended.
    void begin(Point windowLocation);
    void moveTo(Point windowLocation);
    void end(Point windowLocation);

private:
    Point start_;
    Point last_;
    Point offset_;  // from setTranslation, in window units
    Point velocity_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    Float allowableMovement = 10;
    std::string className() const override { return "UILongPressGestureRecognizer"; }
};

enum : unsigned {
    SwipeGestureRecognizerDirectionRight = 1 << 0,
    SwipeGestureRecognizerDirectionLeft = 1 << 1,
    SwipeGestureRecognizerDirectionUp = 1 << 2,
    SwipeGestureRecognizerDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = SwipeGestureRecognizerDirectionRight;
    std::string className() const override { return "UISwipeGestureRecognizer"; }
};

}  // namespace ui
