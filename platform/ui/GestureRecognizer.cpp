/*
 * Recognizers are driven through recognize. A new gesture starts only if the recognizer is enabled
 * and attached, the touch filter accepts the touch and the delegate permits it. recognize then
 * records the location, publishes the state to observers and runs each target action. The pan
 * recognizer keeps start, last and offset points, so its translation can be read or reset
 * mid-gesture.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/View.h"

namespace ui {

Point GestureRecognizer::locationInView(const View* view) const {
    return view ? view->convertPointFromWindow(location_) : location_;
}

bool GestureRecognizer::receivesTouch(const Touch& touch) {
    if (!enabled) return false;
    auto d = delegate.lock();
    // With no delegate every touch is accepted; a disabled recognizer refuses before the delegate
    // is asked.
    return !d || d->gestureRecognizer_shouldReceiveTouch(*this, touch);
}

void GestureRecognizer::setState(GestureRecognizerState state) {
    GestureRecognizerState old = state_;
    state_ = state;
    // Observers of "state" get the old and new states as integers, even when the two are equal.
    didChangeValue("state", static_cast<int>(old), static_cast<int>(state));
}

ns::Value GestureRecognizer::valueForKey(std::string_view keyPath) const {
    if (keyPath == "state") return static_cast<int>(state_);
    if (keyPath == "enabled") return enabled;
    return ObservableObject::valueForKey(keyPath);
}

bool GestureRecognizer::recognize(GestureRecognizerState state, Point windowLocation) {
    return recognize(state, windowLocation, nullptr);
}

bool GestureRecognizer::recognize(GestureRecognizerState state, Point windowLocation,
                                  const std::shared_ptr<View>& touchedView) {
    if (!enabled || !view()) return false;
    // Holds a strong reference, so an action that drops the recognizer's last owner cannot destroy
    // it mid-call.
    auto keep = weak_from_this().lock();
    location_ = windowLocation;
    const bool starting =
        state_ == GestureRecognizerState::Possible || state_ == GestureRecognizerState::Ended ||
        state_ == GestureRecognizerState::Cancelled || state_ == GestureRecognizerState::Failed;
    if (starting) {
        // From an idle or finished state only Began or Ended can start a gesture; a Changed with
        // nothing begun is refused.
        if (state != GestureRecognizerState::Began && state != GestureRecognizerState::Ended) return false;
        Touch touch;
        touch.windowLocation = touch.previousWindowLocation = windowLocation;
        touch.view = touchedView ? touchedView : view();
        if (!receivesTouch(touch)) return false;
        auto d = delegate.lock();
        if (d && !d->gestureRecognizerShouldBegin(*this)) {
            setState(GestureRecognizerState::Failed);
            // Going to Failed and then Possible lets observers see the refusal and leaves the
            // recognizer ready for the next gesture.
            setState(GestureRecognizerState::Possible);
            return false;
        }
    }
    touching_ = state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed;
    setState(state);
    for (const Entry& e : std::vector(actions_))
        if (!e.weakTarget || !e.target.expired()) e.action(*this);
    if (state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled) reset();
    return true;
}

void GestureRecognizer::reset() {
    touching_ = false;
    // The state reads Ended (or Cancelled) until the next gesture starts, as observers expect the
    // last state to stay visible after the actions ran.
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    // Start (10,10) and last (40,10) with no offset give (30,0).
    Point t{last_.x - start_.x + offset_.x, last_.y - start_.y + offset_.y};
    if (!view) return t;
    // Translation is a vector: convert both ends.
    Point a = view->convertPointFromWindow(Point{0, 0});
    Point b = view->convertPointFromWindow(t);
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point t = translation;
    if (view) {
        Point a = view->convertPointToWindow(Point{0, 0});
        Point b = view->convertPointToWindow(translation);
        t = {b.x - a.x, b.y - a.y};
    }
    // Stores the difference so the next read returns the value just set: after a drag of 30 to the
    // right, setting zero makes the offset -30, and moving 10 further then reads 10.
    offset_ = {t.x - (last_.x - start_.x), t.y - (last_.y - start_.y)};
}

void PanGestureRecognizer::begin(Point p) {
    start_ = last_ = p;
    offset_ = velocity_ = {};
    recognize(GestureRecognizerState::Began, p);
}

void PanGestureRecognizer::moveTo(Point p) {
    velocity_ = {(p.x - last_.x) * 60, (p.y - last_.y) * 60};  // per second at 60 samples a second
    last_ = p;
    recognize(GestureRecognizerState::Changed, p);
}

void PanGestureRecognizer::end(Point p) {
    last_ = p;
    recognize(GestureRecognizerState::Ended, p);
}

}  // namespace ui
