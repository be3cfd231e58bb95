// STKQueuingScrollView: a horizontally paging scroll view over an unbounded run of pages that holds
// at most three page views (left, centre, right), re-centring after each page step and parking pages
// that scroll away for reuse by identifier.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"

// What a page of the queue offers.
class STKReusablePage {
public:
    virtual ~STKReusablePage() = default;
    virtual void prepareForReuse() = 0;
    virtual std::string reuseIdentifier() const = 0;
    virtual void setReuseIdentifier(const std::string& identifier) = 0;
    virtual bool nonreusable() const = 0;
    virtual void setNonreusable(bool nonreusable) = 0;
    virtual bool focused() const = 0;
    virtual void setFocused(bool focused) = 0;
    // Optional.
    virtual void didBecomeFocusPage() {}
    virtual void didResignFocusPage() {}
};

class STKQueuingScrollView;

class STKQueuingScrollViewDelegate : public ui::ScrollViewDelegate {
public:
    // The page before or after the given one, or none.
    virtual std::shared_ptr<ui::View> queuingScrollView_viewBeforeView(STKQueuingScrollView&,
                                                                       const std::shared_ptr<ui::View>&) = 0;
    virtual std::shared_ptr<ui::View> queuingScrollView_viewAfterView(STKQueuingScrollView&,
                                                                      const std::shared_ptr<ui::View>&) = 0;
    // Optional.
    virtual void queuingScrollViewChangedFocusView_previousFocusView(STKQueuingScrollView&,
                                                                     const std::shared_ptr<ui::View>&) {}
};

class STKQueuingScrollView : public ui::ScrollView {
public:
    explicit STKQueuingScrollView(const ui::Rect& frame = {});

    // Shows the page in the middle; the neighbours are fetched at the next layout.
    void displayView(const std::shared_ptr<ui::View>& page);
    // A parked page of that identifier, prepared for reuse; none when none is parked.
    std::shared_ptr<ui::View> reusableViewWithIdentifer(const std::string& identifier);

    std::shared_ptr<ui::View> focusView() const { return focusView_; }
    double pagePadding = 15;
    std::weak_ptr<STKQueuingScrollViewDelegate> queuingDelegate() const { return delegate_; }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<STKQueuingScrollViewDelegate> delegate);

    void scrollToNextPageAnimated(bool animated);
    void scrollToPreviousPageAnimated(bool animated);
    void locateTargetContentOffset();
    ui::Rect contentBounds() const;
    std::vector<std::shared_ptr<ui::View>> allViews() const;

    // -1 before the first layout; else 0 (centre only), 1 (first page), 2 (both sides), 3 (last page).
    long location() const { return location_; }
    std::shared_ptr<ui::View> leftView() const { return leftView_; }
    std::shared_ptr<ui::View> centerView() const { return centerView_; }
    std::shared_ptr<ui::View> rightView() const { return rightView_; }
    std::size_t parkedCount(const std::string& identifier) const;

    void layoutSubviews() override;
    std::string className() const override { return "STKQueuingScrollView"; }

private:
    void updateForBounds(const ui::Rect& bounds);
    void updateInsets(const ui::Rect& bounds, double translation, bool initialize);
    std::shared_ptr<ui::View> calculateFocusView() const;
    void setFocusView(const std::shared_ptr<ui::View>& page);
    void recycleView(const std::shared_ptr<ui::View>& page);
    bool contentOffsetIsValid() const;
    std::shared_ptr<ui::View> viewBefore(const std::shared_ptr<ui::View>& page);
    std::shared_ptr<ui::View> viewAfter(const std::shared_ptr<ui::View>& page);

    std::shared_ptr<ui::View> focusView_;
    std::map<std::string, std::vector<std::shared_ptr<ui::View>>> reusableViewSets_;
    std::shared_ptr<ui::View> leftView_, centerView_, rightView_;
    long location_ = -1;
    ui::Point targetContentOffset_;
    std::weak_ptr<STKQueuingScrollViewDelegate> delegate_;
};
