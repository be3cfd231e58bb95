/*
 * Lays out a flow of cells and manages the visible cells, their reuse and the selection.
 * computeLayout asks the data source for counts and the delegate for per-section and per-item
 * overrides, packs items into lines, and caches each section's item frames in frames_ along with
 * the content size. layoutValid_ marks that cache, and every query about sections, items or points
 * goes through ensureLayout first. layoutSubviews passes the flattened frames to cells_, which
 * tiles the cells and asks the data source for new ones. The selection lives in selected_ as index
 * paths and is copied onto visible cells as they appear.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/foundation/Error.h"
#include "platform/ui/Nib.h"

namespace ui {

CollectionViewCell::CollectionViewCell(const Rect& frame) : ReusableView(frame) {}

// Made once at the current bounds with flexible width and height, so it follows the cell's size
// after that.
std::shared_ptr<View> CollectionViewCell::contentView() {
    if (!content_) {
        content_ = std::make_shared<View>(bounds());
        content_->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
        addSubview(content_);
    }
    return content_;
}

// The selected background view is hidden whenever the cell is not selected.
void CollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    if (selectedBackgroundView) selectedBackgroundView->setHidden(!selected);
}

// The content view is reset to the bounds and brought to the front after the background views are
// placed, so it stays above them.
void CollectionViewCell::layoutSubviews() {
    Rect b = bounds();
    placeBackgroundViews(backgroundView, selectedBackgroundView, selected_);
    if (content_) {
        content_->setFrame(b);
        bringSubviewToFront(content_);
    }
}

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout)
    : ScrollView(frame), layout_(layout) {}

// A new layout drops the cached frames; they are rebuilt at the next layout pass or query.
void CollectionView::setCollectionViewLayout(CollectionViewFlowLayout layout) {
    layout_ = layout;
    layoutValid_ = false;
    setNeedsLayout();
}

// The typed pointer is kept for the flow-layout calls, and the same pointer is given to ScrollView
// for scrolling callbacks.
void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    delegate_ = delegate;
    ScrollView::setDelegate(std::move(delegate));
}

void CollectionView::registerClass(const std::string& identifier,
                                   std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    cells_.registerFactory(identifier, std::move(factory));
}

// The factory looks the nib up each time it runs and returns the first top-level view that is a
// CollectionViewCell, or null when the nib is missing or holds none.
void CollectionView::registerNib(const std::string& nibName, const std::string& identifier) {
    cells_.registerFactory(identifier, [nibName]() -> std::shared_ptr<CollectionViewCell> {
        auto nib = Nib::nibWithNibName(nibName);
        if (!nib) return nullptr;
        for (const auto& view : nib->instantiateWithOwner(nullptr))
            if (auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view)) return cell;
        return nullptr;
    });
}

// An identifier with no registered class or nib throws, and the index path is not used.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const IndexPath&) {
    if (!cells_.isRegistered(identifier))
        throw ns::Exception(ns::InternalInconsistencyException,
                            "could not dequeue a view of kind: UICollectionElementKindCell with identifier " +
                                identifier + " - must register a nib or a class for the identifier");
    return cells_.dequeue(identifier);
}

// Example: vertical, width 340, insets 10 on every side, items 100x50, spacing 10 both ways, 5
// items, no header or footer. The limit is 330, so items start at x 10, 120 and 230 (230+100 fits
// exactly); the fourth wraps to y 70 (10 + 50 + 10). along ends at 120, plus the bottom inset,
// giving a content size of 340x130.
void CollectionView::computeLayout() {
    frames_.clear();
    layoutValid_ = true;
    auto source = dataSource.lock();
    auto d = delegate_.lock();
    // With no data source, every cached frame is gone and the content size is zero.
    if (!source) {
        setContentSize({});
        return;
    }
    const bool vertical = layout_.scrollDirection == CollectionViewScrollDirection::Vertical;
    const Float across = vertical ? bounds().width() : bounds().height();
    Float along = 0;  // position along the scrolling axis
    // Negative counts from the data source are treated as zero.
    long sections = std::max(0L, source->numberOfSectionsInCollectionView(*this));
    for (long s = 0; s < sections; ++s) {
        EdgeInsets inset =
            d ? d->collectionView_layout_insetForSectionAtIndex(*this, s).value_or(layout_.sectionInset)
              : layout_.sectionInset;
        Float lineSpacing =
            d ? d->collectionView_layout_minimumLineSpacingForSectionAtIndex(*this, s).value_or(
                    layout_.minimumLineSpacing)
              : layout_.minimumLineSpacing;
        Float itemSpacing =
            d ? d->collectionView_layout_minimumInteritemSpacingForSectionAtIndex(*this, s).value_or(
                    layout_.minimumInteritemSpacing)
              : layout_.minimumInteritemSpacing;
        along += vertical ? layout_.headerReferenceSize.height : layout_.headerReferenceSize.width;
        along += vertical ? inset.top : inset.left;
        const Float start = vertical ? inset.left : inset.top;
        const Float limit = across - (vertical ? inset.right : inset.bottom);
        Float cursor = start, lineDepth = 0;
        bool lineEmpty = true;
        std::vector<Rect> items;
        long count = std::max(0L, source->collectionView_numberOfItemsInSection(*this, s));
        for (long i = 0; i < count; ++i) {
            Size size =
                d ? d->collectionView_layout_sizeForItemAtIndexPath(*this, {s, i}).value_or(layout_.itemSize)
                  : layout_.itemSize;
            Float w = vertical ? size.width : size.height;  // extent across the lines
            Float h = vertical ? size.height : size.width;  // extent along the scroll
            // The first item on a line is always placed, even when it is wider than the limit; the
            // 1e-9 tolerance lets an item that ends exactly at the limit stay on the line.
            if (!lineEmpty && cursor + w > limit + 1e-9) {
                along += lineDepth + lineSpacing;
                cursor = start;
                lineDepth = 0;
                lineEmpty = true;
            }
            items.push_back(vertical ? Rect{cursor, along, size.width, size.height}
                                     : Rect{along, cursor, size.width, size.height});
            cursor += w + itemSpacing;
            lineDepth = std::max(lineDepth, h);
            lineEmpty = false;
        }
        // The last line's depth is added only when the section has items, so an empty section adds
        // only its header, insets and footer.
        if (!lineEmpty) along += lineDepth;
        along += vertical ? inset.bottom : inset.right;
        along += vertical ? layout_.footerReferenceSize.height : layout_.footerReferenceSize.width;
        frames_.push_back(std::move(items));
    }
    // The extent across the scroll always equals the bounds; only the extent along it grows.
    setContentSize(vertical ? Size{bounds().width(), along} : Size{along, bounds().height()});
}

void CollectionView::ensureLayout() {
    if (!layoutValid_) computeLayout();
}

long CollectionView::numberOfSections() {
    ensureLayout();
    return static_cast<long>(frames_.size());
}

long CollectionView::numberOfItemsInSection(long section) {
    ensureLayout();
    if (section < 0 || section >= static_cast<long>(frames_.size())) return 0;
    return static_cast<long>(frames_[static_cast<std::size_t>(section)].size());
}

// The section check inside numberOfItemsInSection also covers the section index used below; an
// out-of-range path gives the zero Rect.
Rect CollectionView::frameForItemAtIndexPath(const IndexPath& path) {
    if (path.row < 0 || path.row >= numberOfItemsInSection(path.section)) return Rect{};
    return frames_[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)];
}

// The background view is added at index 0 when it is not already a subview, and is sent back again
// after tiling to keep it below every cell.
void CollectionView::layoutSubviews() {
    ensureLayout();
    if (backgroundView) {
        backgroundView->setFrame(bounds());
        if (backgroundView->superview().get() != this) insertSubview(backgroundView, 0);
    }
    std::vector<std::pair<IndexPath, Rect>> frames;
    for (std::size_t s = 0; s < frames_.size(); ++s)
        for (std::size_t i = 0; i < frames_[s].size(); ++i)
            frames.push_back({IndexPath{static_cast<long>(s), static_cast<long>(i)}, frames_[s][i]});
    auto source = dataSource.lock();
    cells_.tile(
        frames, bounds(), *this,
        [&](const IndexPath& path) -> std::shared_ptr<CollectionViewCell> {
            if (!source) return nullptr;
            auto cell = source->collectionView_cellForItemAtIndexPath(*this, path);
            if (!cell)
                throw ns::Exception(ns::InternalInconsistencyException,
                                    "the cell returned from -collectionView:cellForItemAtIndexPath: is nil");
            return cell;
        },
        [&](CollectionViewCell& cell, const IndexPath& path) {
            cell.setSelected(selected_.count(path) > 0);
            if (auto d = delegate_.lock())
                d->collectionView_willDisplayCell_forItemAtIndexPath(*this, cell, path);
        },
        nullptr);
    if (backgroundView) sendSubviewToBack(backgroundView);
    // Each visible cell lays itself out now, so its content view matches its new frame.
    for (auto& [path, cell] : cells_.visible) cell->layoutIfNeeded();
}

// Clears the selection as well as the cells; the layout is rebuilt at the next layout pass, not
// here.
void CollectionView::reloadData() {
    cells_.recycleAll(nullptr);
    selected_.clear();
    layoutValid_ = false;
    setNeedsLayout();
}

// Forgotten paths make the tiling ask the data source for fresh cells; the layout is rebuilt and
// applied at once, not deferred.
void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    for (const auto& p : paths) cells_.forget(p);
    layoutValid_ = false;
    layoutSubviews();
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& path) {
    auto it = cells_.visible.find(path);
    return it == cells_.visible.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (const auto& [path, cell] : cells_.visible) out.push_back(cell);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    std::vector<IndexPath> out;
    for (const auto& [path, cell] : cells_.visible) out.push_back(path);
    return out;
}

// A linear scan over the visible cells only; a cell that is not shown gives nullopt.
std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (const auto& [path, c] : cells_.visible)
        if (c.get() == &cell) return path;
    return std::nullopt;
}

// The point is compared with frames_ as stored, so it must be in the same coordinates as the item
// frames; the first match in section order, then item order, wins.
std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
    ensureLayout();
    for (std::size_t s = 0; s < frames_.size(); ++s)
        for (std::size_t i = 0; i < frames_[s].size(); ++i)
            if (frames_[s][i].contains(point)) return IndexPath{static_cast<long>(s), static_cast<long>(i)};
    return std::nullopt;
}

// In single-selection mode every other path is deselected first, without delegate calls, even when
// selection is off; a nullopt path then only clears. The set is copied because deselecting erases
// from selected_ during the loop.
void CollectionView::selectItemAtIndexPath(std::optional<IndexPath> path, bool animated,
                                           CollectionViewScrollPosition position) {
    if (!allowsMultipleSelection)
        for (const auto& old : std::set(selected_))
            if (!path || old != *path) deselectItemAtIndexPath(old, false);
    if (!path || !allowsSelection) return;
    selected_.insert(*path);
    if (auto cell = cellForItemAtIndexPath(*path)) cell->setSelected(true);
    if (position != CollectionViewScrollPosition::None) scrollToItemAtIndexPath(*path, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& path, bool) {
    selected_.erase(path);
    if (auto cell = cellForItemAtIndexPath(path)) cell->setSelected(false);
}

// Unlike selectItemAtIndexPath, this informs the delegate: shouldSelect first, then didDeselect
// for each replaced item, then didSelect. shared_from_this keeps the view alive while delegate
// code runs.
void CollectionView::tapItem(const IndexPath& path) {
    if (!allowsSelection || path.row < 0 || path.row >= numberOfItemsInSection(path.section)) return;
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (d && !d->collectionView_shouldSelectItemAtIndexPath(*this, path)) return;
    if (!allowsMultipleSelection)
        for (const auto& old : std::set(selected_))
            if (old != path) {
                deselectItemAtIndexPath(old, false);
                if (d) d->collectionView_didDeselectItemAtIndexPath(*this, old);
            }
    selected_.insert(path);
    if (auto cell = cellForItemAtIndexPath(path)) cell->setSelected(true);
    if (d) d->collectionView_didSelectItemAtIndexPath(*this, path);
}

// The position is a bitmask; within each axis, a later check overrides an earlier one, so
// Top|Bottom acts as Bottom. Example: an item at y 500 that is 50 high, bounds 400 high,
// CenteredVertically: 525 - 200 gives 325, then clamped to the allowed offsets.
void CollectionView::scrollToItemAtIndexPath(const IndexPath& path, CollectionViewScrollPosition position,
                                             bool animated) {
    Rect item = frameForItemAtIndexPath(path);
    Rect b = bounds();
    Point target = contentOffset();
    auto p = static_cast<unsigned>(position);
    if (p & static_cast<unsigned>(CollectionViewScrollPosition::Top)) target.y = item.minY();
    if (p & static_cast<unsigned>(CollectionViewScrollPosition::CenteredVertically))
        target.y = item.midY() - b.height() / 2;
    if (p & static_cast<unsigned>(CollectionViewScrollPosition::Bottom)) target.y = item.maxY() - b.height();
    if (p & static_cast<unsigned>(CollectionViewScrollPosition::Left)) target.x = item.minX();
    if (p & static_cast<unsigned>(CollectionViewScrollPosition::CenteredHorizontally))
        target.x = item.midX() - b.width() / 2;
    if (p & static_cast<unsigned>(CollectionViewScrollPosition::Right)) target.x = item.maxX() - b.width();
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    setContentOffset({std::clamp(target.x, lo.x, hi.x), std::clamp(target.y, lo.y, hi.y)}, animated);
    // Lays out at once, so the cells for the new offset are tiled before this returns.
    layoutIfNeeded();
}

}  // namespace ui
