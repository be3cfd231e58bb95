// ui::ScrollView: a view whose bounds origin is the content offset over a content size, with
// insets, paging, bouncing, the dragging and decelerating states, animated offsets that end on the
// clock, and a drag that tests perform. Observers see "contentOffset", "contentSize" and
// "contentInset" change (ns::ObservableObject, values from GeometryValue.h). Main thread only.
#pragma once

#include <memory>

#include "platform/runloop/Observation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // May change where the scroll comes to rest.
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*decelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

enum class ScrollViewKeyboardDismissMode { None = 0, OnDrag, Interactive };

// How long an animated offset change and a deceleration take on the clock.
inline constexpr double ScrollAnimationDuration = 0.3;

enum class ScrollViewContentInsetAdjustmentBehavior { Automatic = 0, ScrollableAxes, Never, Always };

class ScrollView : public View, public ns::ObservableObject {
public:
    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Animated: the offset is set at once; scrollViewDidEndScrollingAnimation follows on the clock.
    void setContentOffset(Point offset, bool animated);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(const EdgeInsets& inset);
    // The content inset plus what the controller adds for the bars over this view (none when the
    // adjustment behaviour is Never); the offsets the content rests at follow it.
    EdgeInsets adjustedContentInset() const;
    EdgeInsets scrollIndicatorInsets;
    // Scrolls the least needed to show the rectangle (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);

    bool pagingEnabled = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool scrollEnabled = true;
    bool scrollsToTop = true;
    bool directionalLockEnabled = false;
    bool showsHorizontalScrollIndicator = true;
    // Never keeps the controller's bar inset off this view.
    ScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior =
        ScrollViewContentInsetAdjustmentBehavior::Automatic;
    bool showsVerticalScrollIndicator = true;
    Float decelerationRate = 0.998;
    ScrollViewKeyboardDismissMode keyboardDismissMode = ScrollViewKeyboardDismissMode::None;
    Float minimumZoomScale = 1, maximumZoomScale = 1, zoomScale = 1;

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

    std::weak_ptr<ScrollViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // A finger drag as the platform reports it: begin dragging, move the content by -translation
    // in `steps` moves (bouncing past the edges or stopped there), release with a velocity
    // (points per second), then decelerate to the target (a page when paging) through the offsets
    // between, one screen refresh after another on the clock (the first at once). An explicit
    // offset ends the deceleration where it is.
    void drag(Point translation, int steps = 4, Point releaseVelocity = {});

    // The offsets the content may rest at.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    ns::Value valueForKey(std::string_view keyPath) const override;
    std::shared_ptr<ScrollView> contentScrollView() override { return self<ScrollView>(); }
    std::string className() const override { return "UIScrollView"; }

protected:
    // The offset changed (tables lay their cells out again).
    virtual void contentOffsetDidChange() { setNeedsLayout(); }
    std::shared_ptr<const void> keepAliveWhileNotifying() const override { return weak_from_this().lock(); }

private:
    friend class ViewController;
    // The inset for the bars over this view, set by its controller; content resting at the top
    // moves with it, so it starts below the bars.
    // Answers whether it changed.
    bool setBarInset(const EdgeInsets& inset);

    Point clamped(Point p) const;
    void applyOffset(Point offset);
    // Decelerates from the released offset to the target, frame by frame.
    void decelerateToward(Point from, Point target);

    Size contentSize_;
    EdgeInsets inset_;
    EdgeInsets barInset_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    bool tracking_ = false, dragging_ = false, decelerating_ = false;
    unsigned scrollGeneration_ = 0;
};

}  // namespace ui
