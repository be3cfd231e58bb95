/*
 * Builds a table on the scroll view: it asks its data source and delegate for sections, rows and
 * heights, stacks them vertically, and keeps cells only for rows near the visible bounds. The
 * geometry is cached in sections_ and rebuilt lazily whenever geometryValid_ is false, and public
 * queries call ensureGeometry first. Rows of automatic height start at the estimate, are measured
 * with real cells during layout and stored in measuredHeights_, which holds only for the width it
 * was measured at. Selection is a set of index paths applied to cells as they are displayed.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Error.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"

namespace ui {

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    // Only the grouped style changes the background.
    if (style == TableViewStyle::Grouped) setBackgroundColor(Color::groupTableViewBackgroundColor());
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    // The table keeps its own typed reference for table callbacks and passes the same object on
    // for scroll callbacks.
    delegate_ = delegate;
    ScrollView::setDelegate(std::move(delegate));
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    // Geometry is invalidated because the header height shifts every section.
    if (header_) header_->removeFromSuperview();
    header_ = std::move(view);
    if (header_) addSubview(header_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(view);
    if (footer_) addSubview(footer_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::registerClass(const std::string& identifier,
                              std::function<std::shared_ptr<TableViewCell>()> factory) {
    cells_.registerFactory(identifier, std::move(factory));
}

void TableView::registerNib(const std::string& nibName, const std::string& identifier) {
    // The nib is loaded on each call; the first top-level view that is a table cell is returned,
    // or null when the nib is missing or holds none.
    cells_.registerFactory(identifier, [nibName]() -> std::shared_ptr<TableViewCell> {
        auto nib = Nib::nibWithNibName(nibName);
        if (!nib) return nullptr;
        for (const auto& view : nib->instantiateWithOwner(nullptr))
            if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) return cell;
        return nullptr;
    });
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // Unlike the index-path form, an unregistered identifier does not throw here.
    return cells_.dequeue(identifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                            const IndexPath&) {
    // An unregistered identifier throws an internal-inconsistency exception.
    if (!cells_.isRegistered(identifier))
        throw ns::Exception(ns::InternalInconsistencyException,
                            "unable to dequeue a cell with identifier " + identifier +
                                " - must register a nib or a class for the identifier or connect a prototype "
                                "cell in a storyboard");
    return cells_.dequeue(identifier);
}

std::shared_ptr<View> TableView::titleView(const std::string& title, bool header) const {
    // Section titles become labels, 15 points for headers and 13 for footers.
    auto label = std::make_shared<Label>();
    label->setText(title);
    label->setFont(Font::systemFontOfSize(header ? 15 : 13));
    return label;
}

void TableView::computeGeometry() {
    // Rebuilds the whole cache. Old section views are detached first, since the delegate may hand
    // back new ones. Sections stack from just below the table header, each holding its top and its
    // header, row and footer heights, so any position is a sum of these.
    auto source = dataSource.lock();
    auto d = delegate_.lock();
    for (auto& s : sections_) {
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    sections_.clear();
    unmeasured_.clear();
    // Marked valid before the data source is asked, so a query made during those callbacks reads
    // the partial cache rather than rebuilding again; without a data source the table is empty.
    geometryValid_ = true;
    if (!source) return;
    // Negative section and row counts count as zero.
    long count = std::max(0L, source->numberOfSectionsInTableView(*this));
    Float y = header_ ? header_->frame().height() : 0;
    for (long s = 0; s < count; ++s) {
        Section sec;
        sec.top = y;
        sec.headerTitle = source->tableView_titleForHeaderInSection(*this, s);
        sec.footerTitle = source->tableView_titleForFooterInSection(*this, s);
        if (d) sec.headerView = d->tableView_viewForHeaderInSection(*this, s);
        if (d) sec.footerView = d->tableView_viewForFooterInSection(*this, s);
        // A delegate view wins over a title; a title alone makes a label.
        if (!sec.headerView && sec.headerTitle) sec.headerView = titleView(*sec.headerTitle, true);
        if (!sec.footerView && sec.footerTitle) sec.footerView = titleView(*sec.footerTitle, false);
        auto headerAsked = d ? d->tableView_heightForHeaderInSection(*this, s) : std::nullopt;
        auto footerAsked = d ? d->tableView_heightForFooterInSection(*this, s) : std::nullopt;
        // The delegate's height comes first, else the default height when there is a view, else 0:
        // a title with no delegate height gets sectionHeaderHeight, no view and no title get 0.
        sec.headerHeight = headerAsked ? *headerAsked : sec.headerView ? sectionHeaderHeight : 0;
        sec.footerHeight = footerAsked ? *footerAsked : sec.footerView ? sectionFooterHeight : 0;
        y += sec.headerHeight;
        long rows = std::max(0L, source->tableView_numberOfRowsInSection(*this, s));
        for (long r = 0; r < rows; ++r) {
            IndexPath path{s, r};
            auto asked = d ? d->tableView_heightForRowAtIndexPath(*this, path) : std::nullopt;
            Float h = asked ? *asked : rowHeight;
            // An automatic row uses its stored height, else the estimate, and goes into
            // unmeasured_ so layout measures it.
            if (h == TableViewAutomaticDimension) {
                auto measured = measuredHeights_.find(path);
                if (measured == measuredHeights_.end()) unmeasured_.insert(path);
                h = measured != measuredHeights_.end() ? measured->second : estimatedRowHeight;
            }
            // Negative heights are stored as zero.
            sec.rowHeights.push_back(std::max<Float>(0, h));
            y += sec.rowHeights.back();
        }
        y += sec.footerHeight;
        sections_.push_back(std::move(sec));
    }
    if (footer_) y += footer_->frame().height();
    // The content width follows the bounds, so the table scrolls only vertically.
    setContentSize({bounds().width(), y});
    // A shorter table pulls its offset back within the content, as the platform's does.
    Point max = maximumContentOffset();
    // Skipped while dragging, so a shrinking table leaves content under the finger alone.
    if (!isDragging() && contentOffset().y > max.y) setContentOffset({contentOffset().x, max.y});
}

void TableView::ensureGeometry() {
    if (!geometryValid_) computeGeometry();
}

long TableView::numberOfSections() {
    ensureGeometry();
    return static_cast<long>(sections_.size());
}

long TableView::numberOfRowsInSection(long section) {
    ensureGeometry();
    // Out-of-range sections have no rows.
    if (section < 0 || section >= static_cast<long>(sections_.size())) return 0;
    return static_cast<long>(sections_[static_cast<std::size_t>(section)].rowHeights.size());
}

Float TableView::rowTop(const IndexPath& path) const {
    // No bounds check: callers pass a path within the cache. The cost grows with the row index,
    // since earlier rows are summed.
    const Section& s = sections_[static_cast<std::size_t>(path.section)];
    Float y = s.top + s.headerHeight;
    for (long r = 0; r < path.row; ++r) y += s.rowHeights[static_cast<std::size_t>(r)];
    return y;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& path) {
    // Bad paths give an empty rect at the origin, which scrollToRowAtIndexPath looks for.
    if (path.section < 0 || path.row < 0 || path.row >= numberOfRowsInSection(path.section)) return Rect{};
    return Rect{
        0, rowTop(path), bounds().width(),
        sections_[static_cast<std::size_t>(path.section)].rowHeights[static_cast<std::size_t>(path.row)]};
}

Rect TableView::rectForHeaderInSection(long section) {
    if (section < 0 || section >= numberOfSections()) return Rect{};
    const Section& s = sections_[static_cast<std::size_t>(section)];
    return Rect{0, s.top, bounds().width(), s.headerHeight};
}

Rect TableView::rectForFooterInSection(long section) {
    if (section < 0 || section >= numberOfSections()) return Rect{};
    const Section& s = sections_[static_cast<std::size_t>(section)];
    // Example: top 100, header 28 and rows 44 and 60 put the footer at y 232.
    Float rows = 0;
    for (Float h : s.rowHeights) rows += h;
    return Rect{0, s.top + s.headerHeight + rows, bounds().width(), s.footerHeight};
}

std::shared_ptr<View> TableView::headerViewForSection(long section) {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<std::size_t>(section)].headerView;
}

std::shared_ptr<View> TableView::footerViewForSection(long section) {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<std::size_t>(section)].footerView;
}

// A section view is a subview only while its rect has height and meets the visible area; it is
// removed when it leaves.
void TableView::placeSupplementaryViews(const Rect& visible) {
    Float width = bounds().width();
    if (header_) header_->setFrame(Rect{0, 0, width, header_->frame().height()});
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        Section& sec = sections_[s];
        auto place = [&](const std::shared_ptr<View>& v, const Rect& r) {
            if (!v) return;
            if (r.height() > 0 && r.intersects(visible)) {
                v->setFrame(r);
                if (v->superview().get() != this) addSubview(v);
            } else if (v->superview().get() == this) {
                v->removeFromSuperview();
            }
        };
        place(sec.headerView, rectForHeaderInSection(static_cast<long>(s)));
        place(sec.footerView, rectForFooterInSection(static_cast<long>(s)));
    }
    if (footer_) {
        // The table footer sits at the end of the content.
        Float y = contentSize().height - footer_->frame().height();
        footer_->setFrame(Rect{0, y, width, footer_->frame().height()});
    }
}

// A row is near when it touches the visible rect, edges included; every row of every section is
// scanned.
std::vector<std::pair<IndexPath, Rect>> TableView::rowsNear(const Rect& visible) const {
    std::vector<std::pair<IndexPath, Rect>> frames;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        Float y = sections_[s].top + sections_[s].headerHeight;
        for (std::size_t r = 0; r < sections_[s].rowHeights.size(); ++r) {
            Float h = sections_[s].rowHeights[r];
            if (y + h >= visible.minY() && y <= visible.maxY())
                frames.push_back(
                    {IndexPath{static_cast<long>(s), static_cast<long>(r)}, Rect{0, y, visible.width(), h}});
            y += h;
        }
    }
    return frames;
}

std::shared_ptr<TableViewCell> TableView::askCell(const IndexPath& path) {
    auto source = dataSource.lock();
    // With no data source no cell is made; a data source that answers null throws.
    if (!source) return nullptr;
    auto cell = source->tableView_cellForRowAtIndexPath(*this, path);
    if (!cell)
        throw ns::Exception(
            ns::InternalInconsistencyException,
            "UITableView dataSource must return a cell from tableView:cellForRowAtIndexPath:");
    return cell;
}

std::map<IndexPath, std::shared_ptr<TableViewCell>> TableView::measureRowsNear(const Rect& visible) {
    // Rows that size themselves are measured before they are placed: a cell laid out at the estimate
    // first would squeeze its content. Measured rows move those below, which may bring new ones near.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> made;
    while (true) {
        bool measured = false;
        for (const auto& [path, frame] : rowsNear(visible)) {
            if (!unmeasured_.count(path)) continue;
            // A row already on screen is measured with its visible cell.
            auto cell = cellForRowAtIndexPath(path);
            // Other rows get a cell from the data source, kept in made so tiling uses it instead
            // of asking twice.
            if (!cell) cell = made[path] = askCell(path);
            if (!cell) continue;
            // The height is fitted at the visible width, starting from zero height.
            measuredHeights_[path] = cell->systemLayoutSizeFittingSize({visible.width(), 0}).height;
            measured = true;
        }
        // Stops once a pass measures nothing; each rebuild refills unmeasured_ only with paths
        // still lacking a height, so measured rows drop out.
        if (!measured) return made;
        computeGeometry();
    }
}

void TableView::layoutSubviews() {
    Rect visible = bounds();
    // A width change, as on rotation, drops all measured heights and the cache.
    if (visible.width() != measuredWidth_) {
        // Fitting heights hold for the width they were measured at.
        measuredWidth_ = visible.width();
        measuredHeights_.clear();
        geometryValid_ = false;
    }
    ensureGeometry();
    auto made = measureRowsNear(visible);
    // The callbacks give tile a cell for a path, preferring one made while measuring; apply
    // selection and tell the delegate before display; and tell it when a cell stops being
    // displayed.
    cells_.tile(
        rowsNear(visible), visible, *this,
        [&](const IndexPath& path) -> std::shared_ptr<TableViewCell> {
            auto it = made.find(path);
            return it != made.end() ? it->second : askCell(path);
        },
        [&](TableViewCell& cell, const IndexPath& path) {
            cell.setSelected(selected_.count(path) > 0);
            if (auto d = delegate_.lock()) d->tableView_willDisplayCell_forRowAtIndexPath(*this, cell, path);
        },
        [&](TableViewCell& cell, const IndexPath& path) {
            if (auto d = delegate_.lock())
                d->tableView_didEndDisplayingCell_forRowAtIndexPath(*this, cell, path);
        });
    // A cell made to measure whose row is no longer near goes back to the queue.
    for (const auto& [path, cell] : made)
        if (!cells_.visible.count(path)) cells_.enqueue(cell);
    // Visible cells lay out now, so their subviews are placed when layout returns.
    for (auto& [path, cell] : cells_.visible) cell->layoutIfNeeded();
    placeSupplementaryViews(visible);
}

void TableView::reloadData() {
    // Every visible cell is recycled with an end-display call, and selection and measured heights
    // are cleared; the next layout asks the data source again.
    cells_.recycleAll([&](TableViewCell& cell, const IndexPath& path) {
        if (auto d = delegate_.lock()) d->tableView_didEndDisplayingCell_forRowAtIndexPath(*this, cell, path);
    });
    selected_.clear();
    measuredHeights_.clear();
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    for (const auto& p : paths) {
        // Only the named rows leave the visible set and lose their measured height; layout runs at
        // once, so their new cells exist on return.
        cells_.forget(p);
        measuredHeights_.erase(p);
    }
    geometryValid_ = false;
    layoutSubviews();  // the reloaded rows are asked for at once
}

void TableView::reloadSections(const std::vector<long>& sections, TableViewRowAnimation animation) {
    std::vector<IndexPath> paths;
    // Only the rows of those sections that have visible cells are collected; the rebuild picks up
    // the sections' new counts and heights.
    for (const auto& [path, cell] : cells_.visible)
        if (std::find(sections.begin(), sections.end(), path.section) != sections.end())
            paths.push_back(path);
    reloadRowsAtIndexPaths(paths, animation);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) {
    // An insert rebuilds the whole table through reloadData, clearing selection, and lays it out
    // at once.
    reloadData();
    layoutIfNeeded();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) {
    reloadData();
    layoutIfNeeded();
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& path) {
    // Only displayed rows have a cell here; other rows give null.
    auto it = cells_.visible.find(path);
    return it == cells_.visible.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (const auto& [path, cell] : cells_.visible) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    std::vector<IndexPath> out;
    for (const auto& [path, cell] : cells_.visible) out.push_back(path);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    // Matches by identity, so a cell not on screen gives nullopt.
    for (const auto& [path, c] : cells_.visible)
        if (c.get() == &cell) return path;
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
    ensureGeometry();
    // The first row whose rect holds the point wins; points in headers, footers or past the rows
    // give nullopt.
    for (long s = 0; s < static_cast<long>(sections_.size()); ++s)
        for (long r = 0; r < numberOfRowsInSection(s); ++r)
            if (rectForRowAtIndexPath({s, r}).contains(point)) return IndexPath{s, r};
    return std::nullopt;
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated,
                                     TableViewScrollPosition position) {
    // Single selection first clears the other rows without delegate calls, and nullopt clears all.
    // A copy of selected_ is iterated, since deselecting erases from it.
    if (!allowsMultipleSelection)
        for (const auto& old : std::set(selected_))
            if (!path || old != *path) deselectRowAtIndexPath(old, false);
    // With selection off, rows are still cleared above but none is added.
    if (!path || !allowsSelection) return;
    selected_.insert(*path);
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated) {
    selected_.erase(path);
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // With several selected, the smallest path in set order is answered.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return {selected_.begin(), selected_.end()};
}

void TableView::tapRow(const IndexPath& path) {
    // Taps on bad rows or with selection off are ignored; keep holds the table alive through
    // delegate callbacks.
    if (!allowsSelection || path.row < 0 || path.row >= numberOfRowsInSection(path.section)) return;
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    // In multiple selection a tap on a selected row deselects it without asking will-select.
    if (allowsMultipleSelection && selected_.count(path)) {
        deselectRowAtIndexPath(path, false);
        if (d) d->tableView_didDeselectRowAtIndexPath(*this, path);
        return;
    }
    // The delegate may redirect the selection to another path or cancel it with nullopt.
    std::optional<IndexPath> target = d ? d->tableView_willSelectRowAtIndexPath(*this, path) : path;
    if (!target) return;
    if (!allowsMultipleSelection)
        for (const auto& old : std::set(selected_))
            if (old != *target) {
                deselectRowAtIndexPath(old, false);
                if (d) d->tableView_didDeselectRowAtIndexPath(*this, old);
            }
    selected_.insert(*target);
    if (auto cell = cellForRowAtIndexPath(*target)) cell->setSelected(true, false);
    if (d) d->tableView_didSelectRowAtIndexPath(*this, *target);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position,
                                       bool animated) {
    Rect row = rectForRowAtIndexPath(path);
    // An empty rect at the origin may mean a bad path; a row past the section's count throws a
    // range exception, and other cases go on with that rect.
    if (row.isEmpty() && row.origin == Point{}) {
        if (path.row >= numberOfRowsInSection(path.section))
            throw ns::Exception(ns::RangeException,
                                "Attempted to scroll the table view to an out-of-bounds row (" +
                                    std::to_string(path.row) + ") when there are only " +
                                    std::to_string(numberOfRowsInSection(path.section)) +
                                    " rows in section " + std::to_string(path.section) + ".");
    }
    Float h = bounds().height();
    Float y = contentOffset().y;
    // Example for Middle: row y 400–444 in a view 300 high gives y 422 - 150 = 272. None moves
    // only as far as needed to show the whole row.
    switch (position) {
        case TableViewScrollPosition::Top:
            y = row.minY();
            break;
        case TableViewScrollPosition::Middle:
            y = row.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = row.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            if (row.minY() < y)
                y = row.minY();
            else if (row.maxY() > y + h)
                y = row.maxY() - h;
            break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Clamping keeps rows near either end from reaching the asked position; layout runs at once,
    // so cells for the new offset exist on return.
    setContentOffset({contentOffset().x, std::clamp(y, lo.y, hi.y)}, animated);
    layoutIfNeeded();
}

}  // namespace ui
