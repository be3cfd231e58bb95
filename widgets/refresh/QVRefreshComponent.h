// QVRefreshComponent: the base of the pull-to-refresh header and footer views: five states, the
// observation of the scroll view it sits in, and the begin/end protocol with its callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/runloop/Observation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

using QVRefreshState = std::int64_t;
inline constexpr QVRefreshState QVRefreshStateIdle = 1;
inline constexpr QVRefreshState QVRefreshStatePulling = 2;
inline constexpr QVRefreshState QVRefreshStateRefreshing = 3;
inline constexpr QVRefreshState QVRefreshStateWillRefresh = 4;
inline constexpr QVRefreshState QVRefreshStateNoMoreData = 5;

class QVRefreshComponent : public ui::View {
public:
    using Block = std::function<void()>;
    using Action = std::function<void(QVRefreshComponent&)>;
    // An observed change: the old and the new value under "old" and "new".
    using Change = ns::Dictionary;

    // Makes a widget of a kind: constructed, then prepared and put in state 1.
    template <class T>
    static std::shared_ptr<T> make(const ui::Rect& frame = {}) {
        auto widget = std::make_shared<T>(frame);
        QVRefreshComponent& base = *widget;  // the kinds' hooks are reached through the base
        base.prepare();
        base.setState(QVRefreshStateIdle);
        return widget;
    }

    explicit QVRefreshComponent(const ui::Rect& frame = {}) : ui::View(frame) {}
    // Stops observing, so that the scroll view never calls into a freed widget.
    ~QVRefreshComponent() override;

    ui::EdgeInsets scrollViewOriginalInset() const { return scrollViewOriginalInset_; }
    std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_.lock(); }
    std::shared_ptr<ui::PanGestureRecognizer> pan() const { return pan_; }

    bool isAutomaticallyChangeAlpha() const { return automaticallyChangeAlpha_; }
    void setAutomaticallyChangeAlpha(bool on);
    bool isAutoChangeAlpha() const { return isAutomaticallyChangeAlpha(); }
    void setAutoChangeAlpha(bool on) { setAutomaticallyChangeAlpha(on); }

    Block refreshingBlock;
    Block beginRefreshingCompletionBlock;
    Block endRefreshingCompletionBlock;
    // The target is held weakly; the action runs only while it lives.
    void setRefreshingTarget(std::weak_ptr<const void> target, Action action);

    QVRefreshState state() const { return state_; }
    virtual void setState(QVRefreshState state);
    double pullingPercent() const { return pullingPercent_; }
    virtual void setPullingPercent(double percent);

    void beginRefreshing();
    void beginRefreshingWithCompletionBlock(Block block);
    virtual void endRefreshing();
    void endRefreshingWithCompletionBlock(Block block);
    bool isRefreshing() const;

    void layoutSubviews() override;
    void willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) override;
    void drawRect(const ui::Rect& rect) override;
    std::string className() const override { return "QVRefreshComponent"; }

protected:
    // The kinds' settings; each override calls the inherited one first.
    virtual void prepare();
    virtual void placeSubviews() {}
    virtual void scrollViewContentOffsetDidChange(const Change&) {}
    virtual void scrollViewContentSizeDidChange(const Change&) {}
    virtual void scrollViewPanStateDidChange(const Change&) {}
    // Queues the refresh callbacks on the main queue.
    void executeRefreshingCallback();
    void setScrollViewOriginalInset(const ui::EdgeInsets& inset) { scrollViewOriginalInset_ = inset; }

    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    void addObservers();
    void removeObservers();
    void observed(std::string_view keyPath, const ns::Value& oldValue, const ns::Value& newValue);

    ui::EdgeInsets scrollViewOriginalInset_;
    std::weak_ptr<ui::ScrollView> scrollView_;
    std::weak_ptr<ui::ScrollView> observedScrollView_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    ns::ObserverToken offsetToken_, sizeToken_, panToken_;
    bool automaticallyChangeAlpha_ = false;
    std::weak_ptr<const void> refreshingTarget_;
    Action refreshingAction_;
    QVRefreshState state_ = 0;  // none until made: the first state is then a change
    double pullingPercent_ = 0;
};
