// ui::TableView: rows in sections from a data source, cells registered by class or nib and reused
// by identifier, fixed or per-row heights, headers and footers, selection, reloads and scrolling
// to a row. Cells exist only for the visible rows, as the platform's. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ReusableView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class TableView;

enum class TableViewStyle { Plain = 0, Grouped };
enum class TableViewScrollPosition { None = 0, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine, SingleLineEtched };
enum class TableViewCellEditingStyle { None = 0, Delete, Insert };

inline constexpr Float TableViewAutomaticDimension = -1;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView&) { return 1; }
    virtual long tableView_numberOfRowsInSection(TableView&, long section) = 0;
    virtual std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> tableView_titleForHeaderInSection(TableView&, long) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableView_titleForFooterInSection(TableView&, long) {
        return std::nullopt;
    }
    virtual bool tableView_canEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void tableView_commitEditingStyle_forRowAtIndexPath(TableView&, TableViewCellEditingStyle,
                                                                const IndexPath&) {}
};

// Optional answers are optionals: none means "the delegate does not answer" and the table's own
// property applies.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<Float> tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<Float> tableView_heightForHeaderInSection(TableView&, long) { return std::nullopt; }
    virtual std::optional<Float> tableView_heightForFooterInSection(TableView&, long) { return std::nullopt; }
    virtual std::shared_ptr<View> tableView_viewForHeaderInSection(TableView&, long) { return nullptr; }
    virtual std::shared_ptr<View> tableView_viewForFooterInSection(TableView&, long) { return nullptr; }
    // The row to select instead (none: do not select).
    virtual std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView&, const IndexPath& path) {
        return path;
    }
    virtual void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableView_didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableView_willDisplayCell_forRowAtIndexPath(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void tableView_didEndDisplayingCell_forRowAtIndexPath(TableView&, TableViewCell&,
                                                                  const IndexPath&) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }
    std::weak_ptr<TableViewDataSource> dataSource;
    std::weak_ptr<TableViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    Float rowHeight = 44;  // or TableViewAutomaticDimension: the cell's own fitting height
    Float estimatedRowHeight = 44;
    Float sectionHeaderHeight = 28;
    Float sectionFooterHeight = 28;
    TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    std::optional<Color> separatorColor;
    EdgeInsets separatorInset{0, 15, 0, 0};
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    bool editing = false;
    std::shared_ptr<View> backgroundView;

    std::shared_ptr<View> tableHeaderView() const { return header_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    std::shared_ptr<View> tableFooterView() const { return footer_; }
    void setTableFooterView(std::shared_ptr<View> view);

    // Cells by reuse identifier: a class (a factory), or a nib whose first view is the cell.
    void registerClass(const std::string& identifier,
                       std::function<std::shared_ptr<TableViewCell>()> factory);
    template <class T>
    void registerClass(const std::string& identifier) {
        registerClass(identifier,
                      [identifier] { return std::make_shared<T>(TableViewCellStyle::Default, identifier); });
    }
    void registerNib(const std::string& nibName, const std::string& identifier);
    // A queued cell, else a new one from the registration, else none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // As above, but the identifier must be registered: raises ns::InternalInconsistencyException
    // otherwise, as the platform.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     const IndexPath& path);

    // Asks the data source again for everything; visible cells go back to the queues.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadSections(const std::vector<long>& sections, TableViewRowAnimation animation);
    // Row insertions and deletions: the data source must already answer the new counts.
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void beginUpdates() {}
    void endUpdates() { layoutIfNeeded(); }

    long numberOfSections();
    long numberOfRowsInSection(long section);
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& path);  // visible rows only
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    Rect rectForRowAtIndexPath(const IndexPath& path);
    Rect rectForHeaderInSection(long section);
    Rect rectForFooterInSection(long section);
    std::shared_ptr<View> headerViewForSection(long section);
    std::shared_ptr<View> footerViewForSection(long section);

    // Programmatic selection: no delegate calls, as the platform.
    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // A tap on a row: will-select, selection (deselecting the previous row), did-select.
    void tapRow(const IndexPath& path);

    void scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated);

    void layoutSubviews() override;
    std::string className() const override { return "UITableView"; }

private:
    struct Section {
        Float headerHeight = 0, footerHeight = 0, top = 0;
        std::vector<Float> rowHeights;
        std::shared_ptr<View> headerView, footerView;
        std::optional<std::string> headerTitle, footerTitle;
    };
    void ensureGeometry();
    void computeGeometry();
    void placeSupplementaryViews(const Rect& visible);
    // The rows whose frames reach into `visible`, with those frames.
    std::vector<std::pair<IndexPath, Rect>> rowsNear(const Rect& visible) const;
    // The data source's cell for the row; raises when it answers none.
    std::shared_ptr<TableViewCell> askCell(const IndexPath& path);
    // Measures the self-sizing rows near `visible` that are not yet; returns the cells it had to ask for.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> measureRowsNear(const Rect& visible);
    std::shared_ptr<View> titleView(const std::string& title, bool header) const;
    Float rowTop(const IndexPath& path) const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDelegate> delegate_;
    CellRecycler<TableViewCell> cells_;
    std::vector<Section> sections_;
    bool geometryValid_ = false;
    std::set<IndexPath> selected_;
    std::map<IndexPath, Float> measuredHeights_;
    std::set<IndexPath> unmeasured_;  // self-sizing rows at the estimate
    Float measuredWidth_ = 0;
    std::shared_ptr<View> header_, footer_;
};

}  // namespace ui
