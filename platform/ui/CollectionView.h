// ui::CollectionView with ui::CollectionViewFlowLayout: items in sections placed in lines (rows
// for vertical scrolling, columns for horizontal), cells registered by class or nib and reused by
// identifier, selection, reloads and scrolling to an item. Lines are filled from their start with
// the minimum spacing between items. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ReusableView.h"
#include "platform/ui/ScrollView.h"

namespace ui {

// Forward declaration so the cell, data source and delegate types declared before CollectionView
// can take it by reference.
class CollectionView;

// A reusable cell: content_ backs contentView(), and selected_ and highlighted_ back the state
// readers, while the two background views are public fields anyone may set.
class CollectionViewCell : public ReusableView {
public:
    explicit CollectionViewCell(const Rect& frame = {});
    std::shared_ptr<View> contentView();
    std::shared_ptr<View> backgroundView, selectedBackgroundView;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    // The base setter only stores the flag; since highlighted_ is private, an override that does
    // not call through leaves isHighlighted() answering the old value.
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    void layoutSubviews() override;
    std::string className() const override { return "UICollectionViewCell"; }

private:
    std::shared_ptr<View> content_;
    bool selected_ = false, highlighted_ = false;
};

enum class CollectionViewScrollDirection { Vertical = 0, Horizontal };
// Each position is its own bit (1 to 32), so a vertical and a horizontal position can be combined
// through the unsigned underlying type, which this enum class needs explicit casts for.
enum class CollectionViewScrollPosition : unsigned {
    None = 0,
    Top = 1,
    CenteredVertically = 2,
    Bottom = 4,
    Left = 8,
    CenteredHorizontally = 16,
    Right = 32
};

// Defaults are 50 by 50 items, 10 points between lines and between items, no section insets and
// zero-size headers and footers.
struct CollectionViewFlowLayout {
    CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;
    Size itemSize{50, 50};
    // When the delegate answers the per-section spacing or inset questions, that answer is used
    // for the section instead of these fields.
    Float minimumLineSpacing = 10;
    Float minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    Size footerReferenceSize;
};

// Only the item count and the cell are required; a cell for a path can come from
// dequeueReusableCellWithReuseIdentifier with the same path.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    // With this default, a data source that only answers item counts shows everything in section
    // 0.
    virtual long numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual long collectionView_numberOfItemsInSection(CollectionView&, long section) = 0;
    virtual std::shared_ptr<CollectionViewCell> collectionView_cellForItemAtIndexPath(CollectionView&,
                                                                                      const IndexPath&) = 0;
};

// The delegate also answers the flow layout's per-item and per-section questions (none: the
// layout's own values apply).
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // Returning false vetoes the selection step of tapItem, which asks this first.
    virtual bool collectionView_shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) {
        return true;
    }
    virtual void collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void collectionView_didDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void collectionView_willDisplayCell_forItemAtIndexPath(CollectionView&, CollectionViewCell&,
                                                                   const IndexPath&) {}
    // Answering a size for some paths lets items differ; an empty optional leaves layout_.itemSize
    // for that item.
    virtual std::optional<Size> collectionView_layout_sizeForItemAtIndexPath(CollectionView&,
                                                                             const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> collectionView_layout_insetForSectionAtIndex(CollectionView&, long) {
        return std::nullopt;
    }
    virtual std::optional<Float> collectionView_layout_minimumLineSpacingForSectionAtIndex(CollectionView&,
                                                                                           long) {
        return std::nullopt;
    }
    virtual std::optional<Float> collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
        CollectionView&, long) {
        return std::nullopt;
    }
};

// dataSource and delegate_ are weak_ptrs, so the collection view does not keep them alive; once
// their owners release them they can no longer be locked.
class CollectionView : public ScrollView {
public:
    explicit CollectionView(const Rect& frame = {}, CollectionViewFlowLayout layout = {});

    // The returned reference edits layout_ in place without going through setCollectionViewLayout.
    CollectionViewFlowLayout& collectionViewLayout() { return layout_; }
    void setCollectionViewLayout(CollectionViewFlowLayout layout);
    std::weak_ptr<CollectionViewDataSource> dataSource;
    std::weak_ptr<CollectionViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);
    bool allowsSelection = true;
    // Selections live in a std::set, so selecting the same path twice stores it once.
    bool allowsMultipleSelection = false;
    std::shared_ptr<View> backgroundView;

    // Registers a factory under an identifier; registering the same identifier again goes through
    // this same call.
    void registerClass(const std::string& identifier,
                       std::function<std::shared_ptr<CollectionViewCell>()> factory);
    template <class T>
    void registerClass(const std::string& identifier) {
        // T must be default-constructible and derive from CollectionViewCell so that
        // make_shared<T> converts to the factory's return type.
        registerClass(identifier, [] { return std::make_shared<T>(); });
    }
    void registerNib(const std::string& nibName, const std::string& identifier);
    // The identifier must be registered: raises ns::InternalInconsistencyException otherwise.
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                               const IndexPath& path);

    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    long numberOfSections();
    long numberOfItemsInSection(long section);
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& path);  // visible items only
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point point);
    // The item's frame in content coordinates (empty when there is no such item).
    Rect frameForItemAtIndexPath(const IndexPath& path);

    void selectItemAtIndexPath(std::optional<IndexPath> path, bool animated,
                               CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath& path, bool animated);
    // Copies selected_ in std::set order, sorted by IndexPath's ordering rather than by the order
    // items were selected.
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    // A tap on an item: should-select, selection, did-select.
    void tapItem(const IndexPath& path);
    void scrollToItemAtIndexPath(const IndexPath& path, CollectionViewScrollPosition position, bool animated);

    void layoutSubviews() override;
    std::string className() const override { return "UICollectionView"; }

private:
    void ensureLayout();
    void computeLayout();

    CollectionViewFlowLayout layout_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    CellRecycler<CollectionViewCell> cells_;
    // frames_ is indexed as frames_[section][item], one Rect per item.
    std::vector<std::vector<Rect>> frames_;  // per section, per item
    // Starts false, so no frames count as current until a layout has been computed.
    bool layoutValid_ = false;
    // Ordered and free of duplicates; this is the source of indexPathsForSelectedItems.
    std::set<IndexPath> selected_;
};

}  // namespace ui
