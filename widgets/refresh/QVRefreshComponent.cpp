/*
 * The base of every refresh widget. Moved into a scroll view, it matches the scroll view's width
 * and stores the scroll view's inset. It then watches content offset, content size and pan state,
 * and hands each change to the subclass hooks. setState stores the state and queues a relayout on
 * the main queue. beginRefreshing and drawRect together make sure a widget without a window only
 * starts refreshing once it is drawn. executeRefreshingCallback runs the block, the target action
 * and the begin completion, in that order, on the main queue.
 */
#include "widgets/refresh/QVRefreshComponent.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/Window.h"

QVRefreshComponent::~QVRefreshComponent() {
    removeObservers();
}

void QVRefreshComponent::prepare() {
    // The widget stretches with the scroll view's width and draws no background of its own.
    autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    setBackgroundColor(ui::Color::clearColor());
}

void QVRefreshComponent::layoutSubviews() {
    // Subclasses place their subviews before the base view layout runs.
    placeSubviews();
    ui::View::layoutSubviews();
}

void QVRefreshComponent::willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) {
    ui::View::willMoveToSuperview(newSuperview);
    // Removal from a superview ends observation. A later move into a scroll view starts it again.
    if (!newSuperview) {
        removeObservers();
        return;
    }
    auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(newSuperview);
    // A superview that is not a scroll view keeps any observers that are already in place.
    if (!scroll) return;
    removeObservers();
    // The frame is set to x = 0 at the scroll view's full width, and the height is kept.
    ui::Rect f = frame();
    f.size.width = scroll->frame().width();
    f.origin.x = 0;
    setFrame(f);
    scrollView_ = scroll;
    scroll->alwaysBounceVertical = true;
    // The scroll view's inset at attach time. Headers compare their pull offsets against it.
    scrollViewOriginalInset_ = scroll->contentInset();
    addObservers();
}

void QVRefreshComponent::addObservers() {
    auto scroll = scrollView_.lock();
    if (!scroll) return;
    std::weak_ptr<QVRefreshComponent> weak = weakSelf<QVRefreshComponent>();
    // Builds one handler per key path. Each holds the widget weakly, so a change that arrives
    // after the widget is freed does nothing.
    auto handler = [weak](const char* keyPath) {
        return [weak, keyPath](const ns::Value& oldValue, const ns::Value& newValue) {
            if (auto self = weak.lock()) self->observed(keyPath, oldValue, newValue);
        };
    };
    // The observed view is stored apart from scrollView_, so removal always targets the view the
    // tokens came from.
    observedScrollView_ = scroll;
    offsetToken_ = scroll->addObserver("contentOffset", handler("contentOffset"));
    sizeToken_ = scroll->addObserver("contentSize", handler("contentSize"));
    pan_ = scroll->panGestureRecognizer();
    panToken_ = pan_->addObserver("state", handler("state"));
}

void QVRefreshComponent::removeObservers() {
    if (auto scroll = observedScrollView_.lock()) {
        scroll->removeObserver(offsetToken_);
        scroll->removeObserver(sizeToken_);
    }
    observedScrollView_.reset();
    // Tokens are cleared so that a second removal has nothing to remove.
    offsetToken_ = sizeToken_ = {};
    if (pan_) pan_->removeObserver(panToken_);
    panToken_ = {};
    pan_.reset();
}

void QVRefreshComponent::observed(std::string_view keyPath, const ns::Value& oldValue,
                                  const ns::Value& newValue) {
    // With user interaction off, every change is dropped, content size included.
    if (!userInteractionEnabled) return;
    Change change;
    change.set("old", oldValue);
    change.set("new", newValue);
    // Content size still reaches hidden widgets, but offset and pan changes do not.
    if (keyPath == "contentSize") scrollViewContentSizeDidChange(change);
    if (isHidden()) return;
    if (keyPath == "contentOffset")
        scrollViewContentOffsetDidChange(change);
    else if (keyPath == "state")
        scrollViewPanStateDidChange(change);
}

void QVRefreshComponent::setRefreshingTarget(std::weak_ptr<const void> target, Action action) {
    refreshingTarget_ = std::move(target);
    refreshingAction_ = std::move(action);
}

void QVRefreshComponent::setState(QVRefreshState state) {
    // The state is stored at once, while the relayout that updates its look waits for the main
    // queue.
    state_ = state;
    std::weak_ptr<QVRefreshComponent> weak = weakSelf<QVRefreshComponent>();
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->setNeedsLayout();
    });
}

// The widget fades to full alpha and reports a full pull. In a window it refreshes at once.
// Without one it waits in will-refresh until drawRect, and a widget already refreshing is left
// alone.
void QVRefreshComponent::beginRefreshing() {
    ui::View::animateWithDuration(0.25, [this] { setAlpha(1.0); });
    setPullingPercent(1.0);
    if (window()) {
        setState(QVRefreshStateRefreshing);
    } else if (state_ != QVRefreshStateRefreshing) {
        setState(QVRefreshStateWillRefresh);
        setNeedsDisplay();
    }
}

void QVRefreshComponent::drawRect(const ui::Rect& rect) {
    ui::View::drawRect(rect);
    // The first draw after beginRefreshing turns the pending refresh into a real one.
    if (state_ == QVRefreshStateWillRefresh) setState(QVRefreshStateRefreshing);
}

void QVRefreshComponent::beginRefreshingWithCompletionBlock(Block block) {
    beginRefreshingCompletionBlock = std::move(block);
    beginRefreshing();
}

void QVRefreshComponent::endRefreshing() {
    setState(QVRefreshStateIdle);
}

void QVRefreshComponent::endRefreshingWithCompletionBlock(Block block) {
    endRefreshingCompletionBlock = std::move(block);
    endRefreshing();
}

bool QVRefreshComponent::isRefreshing() const {
    // Will-refresh counts as refreshing, so alpha changes are held back before the draw as well.
    return state_ == QVRefreshStateRefreshing || state_ == QVRefreshStateWillRefresh;
}

void QVRefreshComponent::setAutomaticallyChangeAlpha(bool on) {
    automaticallyChangeAlpha_ = on;
    if (isRefreshing()) return;
    // With auto alpha on, alpha follows the pull. A percent of 0.3 gives alpha 0.3, and turning it
    // off restores 1.
    setAlpha(on ? pullingPercent_ : 1.0);
}

void QVRefreshComponent::setPullingPercent(double percent) {
    pullingPercent_ = percent;
    // While refreshing, only the stored percent changes and the alpha stays.
    if (isRefreshing()) return;
    if (automaticallyChangeAlpha_) setAlpha(percent);
}

void QVRefreshComponent::executeRefreshingCallback() {
    std::weak_ptr<QVRefreshComponent> weak = weakSelf<QVRefreshComponent>();
    dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->refreshingBlock) self->refreshingBlock();
        // The action runs only if its weakly held target is still alive.
        if (self->refreshingAction_ && self->refreshingTarget_.lock()) self->refreshingAction_(*self);
        if (self->beginRefreshingCompletionBlock) self->beginRefreshingCompletionBlock();
    });
}
