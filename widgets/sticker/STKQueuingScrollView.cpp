/*
 * Shows a run of pages through three page-wide slots in content three pages wide, with the centre
 * page at offset x equal to one width. Each layout resizes the content and calls updateForBounds.
 * After displayView, the first layout fetches both neighbours from the delegate. When the bounds
 * reach the left or right slot, the pages shift one slot, the far page is parked, a new neighbour
 * is fetched, and updateInsets moves the offset back by one width. The focus page is then picked
 * from the scroll position, and the pages and the delegate are told when it changes.
 */
#include "widgets/sticker/STKQueuingScrollView.h"

#include <algorithm>
#include <utility>

namespace {

STKReusablePage* asPage(const std::shared_ptr<ui::View>& view) {
    // Views that are not STKReusablePage give null and are skipped by recycling and focus changes.
    return dynamic_cast<STKReusablePage*>(view.get());
}

}  // namespace

STKQueuingScrollView::STKQueuingScrollView(const ui::Rect& frame) : ui::ScrollView(frame) {
    showsHorizontalScrollIndicator = false;
    showsVerticalScrollIndicator = false;
    pagingEnabled = true;
    // Three widths for the left, centre and right slots. The same size is reset at each layout for
    // the current bounds.
    setContentSize(ui::Size{frame.width() * 3, frame.height()});
}

void STKQueuingScrollView::setDelegate(std::weak_ptr<STKQueuingScrollViewDelegate> delegate) {
    // A typed weak copy is kept for the page queries, and the base scroll view gets the same
    // delegate for its scroll events.
    delegate_ = delegate;
    ui::ScrollView::setDelegate(std::move(delegate));
}

std::shared_ptr<ui::View> STKQueuingScrollView::viewBefore(const std::shared_ptr<ui::View>& page) {
    auto d = delegate_.lock();
    // Without a delegate there are no neighbours, which makes the current page a single,
    // unscrollable one.
    return d ? d->queuingScrollView_viewBeforeView(*this, page) : nullptr;
}

std::shared_ptr<ui::View> STKQueuingScrollView::viewAfter(const std::shared_ptr<ui::View>& page) {
    auto d = delegate_.lock();
    return d ? d->queuingScrollView_viewAfterView(*this, page) : nullptr;
}

void STKQueuingScrollView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    setContentSize(ui::Size{bounds().width() * 3, bounds().height()});
    updateForBounds(bounds());
    // Focus is chosen after the slots have been updated for these bounds.
    setFocusView(calculateFocusView());
}

void STKQueuingScrollView::updateForBounds(const ui::Rect& b) {
    // Nothing is laid out before displayView has set a centre page.
    if (!centerView_) return;
    const double x = b.minX(), w = b.width(), h = b.height();
    double translation = 0;
    bool moved = true, initialize = false;
    // location_ of -1, set by displayView, means both neighbours are fetched once here.
    if (location_ == -1) {
        leftView_ = viewBefore(centerView_);
        rightView_ = viewAfter(centerView_);
        if (leftView_) addSubview(leftView_);
        if (rightView_) addSubview(rightView_);
        initialize = true;
    } else if (x >= 2 * w) {  // scrolled onto the right page
        // The same view may stand on both sides. It is about to become the centre, so it is
        // neither parked nor removed.
        if (leftView_ != rightView_) {
            recycleView(leftView_);
            if (leftView_) leftView_->removeFromSuperview();
        }
        // The centre becomes the left page and the right page becomes the centre. A translation of
        // -w brings an offset of 640 back to 320 when w is 320.
        leftView_ = std::exchange(centerView_, rightView_);
        rightView_ = viewAfter(centerView_);
        if (rightView_) addSubview(rightView_);
        translation = -w;
    } else if (x <= 0) {  // scrolled onto the left page
        // This mirrors the right step, with the same guard for a view that stands on both sides.
        if (rightView_ != leftView_) {
            recycleView(rightView_);
            if (rightView_) rightView_->removeFromSuperview();
        }
        rightView_ = std::exchange(centerView_, leftView_);
        leftView_ = viewBefore(centerView_);
        if (leftView_) addSubview(leftView_);
        translation = w;
    } else {
        // Between the slot edges no shift happens, and the insets and offset stay as they are.
        moved = false;
    }
    // The bounds origin plays no part: the pages sit at fixed places in the three-page content.
    const ui::Rect center{w + pagePadding, 0, w - 2 * pagePadding, h};
    // With w = 320 and padding 15, the centre frame starts at 335 and is 290 wide, the left frame
    // starts at 15 and the right at 655.
    if (leftView_) leftView_->setFrame(ui::Rect{center.minX() - w, 0, center.width(), h});
    if (centerView_) centerView_->setFrame(center);
    if (rightView_) rightView_->setFrame(ui::Rect{center.minX() + w, 0, center.width(), h});
    // Insets and offset change only after the first fetch or a shift.
    if (moved) updateInsets(b, translation, initialize);
}

void STKQueuingScrollView::updateInsets(const ui::Rect& b, double translation, bool initialize) {
    const double w = b.width();
    // The first fetch goes straight to the centre slot. After a shift the overshoot is kept, so x
    // = 650 with w = 320 becomes 330.
    const double offsetX = initialize ? w : b.minX() + translation;
    // A side with no neighbour gets an inset of minus one width, which takes that slot out of the
    // scrollable range. A side with a neighbour gets ten widths.
    if (!leftView_ && rightView_) {
        setContentInset(ui::EdgeInsets{0, -w, 0, 10 * w});
        location_ = 1;
    } else if (leftView_ && !rightView_) {
        setContentInset(ui::EdgeInsets{0, 10 * w, 0, -w});
        location_ = 3;
    } else if (!leftView_ && !rightView_) {
        setContentInset(ui::EdgeInsets{0, -w, 0, -w});
        location_ = 0;
    } else {
        setContentInset(ui::EdgeInsets{0, 10 * w, 0, 10 * w});
        location_ = 2;
    }
    setContentOffset(ui::Point{offsetX, 0});
}

std::shared_ptr<ui::View> STKQueuingScrollView::calculateFocusView() const {
    const double x = bounds().minX(), w = bounds().width();
    // Focus moves at half a width: with w = 320, x below 160 focuses an existing left page and x
    // above 480 an existing right page.
    if (x < 0.5 * w && leftView_) return leftView_;
    if (x > 1.5 * w && rightView_) return rightView_;
    return centerView_;
}

void STKQueuingScrollView::setFocusView(const std::shared_ptr<ui::View>& page) {
    // An unchanged focus sends no callbacks.
    if (page == focusView_) return;
    auto previous = focusView_;
    if (auto* old = asPage(previous)) {
        old->setFocused(false);
        old->didResignFocusPage();
    }
    if (auto* next = asPage(page)) {
        next->setFocused(true);
        next->didBecomeFocusPage();
    }
    focusView_ = page;
    // The delegate gets the previous focus, which is null the first time.
    if (auto d = delegate_.lock()) d->queuingScrollViewChangedFocusView_previousFocusView(*this, previous);
}

void STKQueuingScrollView::recycleView(const std::shared_ptr<ui::View>& page) {
    auto* reusable = asPage(page);
    // Pages without an identifier, or marked nonreusable, are dropped rather than parked.
    if (!reusable || reusable->reuseIdentifier().empty() || reusable->nonreusable()) return;
    auto& parked = reusableViewSets_[reusable->reuseIdentifier()];
    // A page is parked at most once per pool.
    if (std::find(parked.begin(), parked.end(), page) == parked.end()) parked.push_back(page);
}

std::shared_ptr<ui::View> STKQueuingScrollView::reusableViewWithIdentifer(const std::string& identifier) {
    auto set = reusableViewSets_.find(identifier);
    if (set == reusableViewSets_.end() || set->second.empty()) return nullptr;
    // The last page parked is handed out first, after prepareForReuse.
    auto page = set->second.back();
    set->second.pop_back();
    if (auto* reusable = asPage(page)) reusable->prepareForReuse();
    return page;
}

std::size_t STKQueuingScrollView::parkedCount(const std::string& identifier) const {
    auto set = reusableViewSets_.find(identifier);
    return set == reusableViewSets_.end() ? 0 : set->second.size();
}

void STKQueuingScrollView::displayView(const std::shared_ptr<ui::View>& page) {
    // The page asked for may be one of those shown: it stays out of the pool, or the next page asked
    // of the pool would be the one on screen.
    for (auto* side : {&leftView_, &rightView_}) {
        if (*side != page) recycleView(*side);
        if (*side) (*side)->removeFromSuperview();
        side->reset();
    }
    // The next layout fetches the neighbours again around the new centre.
    location_ = -1;
    if (centerView_ != page) recycleView(centerView_);
    if (centerView_) centerView_->removeFromSuperview();
    addSubview(page);
    centerView_ = page;
    setFocusView(page);
    // The offset returns to the centre slot at x equal to one width.
    setContentOffset(ui::Point{bounds().width(), 0});
    setNeedsLayout();
}

bool STKQueuingScrollView::contentOffsetIsValid() const {
    const double x = contentOffset().x, w = bounds().width();
    // Page steps start only from rest, at exactly 0, w or 2w; a request made mid-scroll is
    // ignored.
    return x == 0 || x == w || x == 2 * w;
}

void STKQueuingScrollView::scrollToNextPageAnimated(bool animated) {
    if (!contentOffsetIsValid()) return;
    // The target is remembered so that locateTargetContentOffset can jump to it.
    targetContentOffset_ = ui::Point{contentOffset().x + bounds().width(), contentOffset().y};
    setContentOffset(targetContentOffset_, animated);
}

void STKQueuingScrollView::scrollToPreviousPageAnimated(bool animated) {
    if (!contentOffsetIsValid()) return;
    targetContentOffset_ = ui::Point{contentOffset().x - bounds().width(), contentOffset().y};
    setContentOffset(targetContentOffset_, animated);
}

void STKQueuingScrollView::locateTargetContentOffset() {
    // This jumps, without animation, to the target of the last page step requested.
    setContentOffset(targetContentOffset_);
}

ui::Rect STKQueuingScrollView::contentBounds() const {
    // The size a page gets inside the padding: 320 by 50 bounds with padding 15 give 290 by 50.
    return ui::Rect{0, 0, bounds().width() - 2 * pagePadding, bounds().height()};
}

std::vector<std::shared_ptr<ui::View>> STKQueuingScrollView::allViews() const {
    std::vector<std::shared_ptr<ui::View>> views;
    // Pages are listed left, centre, right, and empty slots are skipped.
    for (const auto& page : {leftView_, centerView_, rightView_})
        if (page) views.push_back(page);
    return views;
}
