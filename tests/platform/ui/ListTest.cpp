/*
 * Exercises the table view, collection view, scroll view, table cell, nib and storyboard classes
 * through small data sources and delegates defined alongside the tests, which record what they are
 * asked so the tests can check which rows, items and callbacks the views produce. Most table tests
 * follow one order: set the data source and delegate, register a cell class or nib under an
 * identifier, reload, then lay out, and only after that query rects, cells and selection. Scroll
 * tests switch to a manual clock so deceleration and animated offsets move only when the test
 * advances time by ScrollAnimationDuration. Expected geometry is traced by hand from frame sizes,
 * row and header heights and insets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GeometryValue.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

using namespace ui;

namespace {

// Data source and delegate for one section of `rows` rows that logs every row asked for, every
// selection and each distinct cell object it hands out, so a test can tell reused cells from new
// ones.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    // Answered for every section; a test may change it before reloading to shrink the table.
    long rows = 20;
    std::vector<IndexPath> asked;
    std::vector<IndexPath> selected;
    // Compared only by address, to count how many distinct cells the table has created.
    std::vector<TableViewCell*> made;
    long tableView_numberOfRowsInSection(TableView&, long) override { return rows; }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                   const IndexPath& path) override {
        asked.push_back(path);
        auto cell = table.dequeueReusableCellWithIdentifier("row", path);
        // Each address is kept once, so a dequeued cell that is already in the list counts as
        // reuse and does not grow it.
        if (std::find(made.begin(), made.end(), cell.get()) == made.end()) made.push_back(cell.get());
        cell->textLabel()->setText("row " + std::to_string(path.row));
        return cell;
    }
    // Returning nullopt leaves the row at the table's own height, which these tests expect to be
    // 44 (100 + 19 x 44 below).
    std::optional<Float> tableView_heightForRowAtIndexPath(TableView&, const IndexPath& path) override {
        return path.row == 0 ? std::optional<Float>(100) : std::nullopt;
    }
    void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& path) override {
        selected.push_back(path);
    }
};

}  // namespace

// Checks that only rows meeting the visible bounds are requested, that cells leaving the screen
// are reused, and how scrolling, tapping and reloading behave.
TEST(UiTableView, AsksItsDataSourceForVisibleRowsAndReusesCells) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 200});
    auto rows = std::make_shared<Rows>();
    table->dataSource = rows;
    table->setDelegate(rows);
    // Nothing is registered under "row" yet, so dequeuing throws instead of answering a cell.
    EXPECT_THROW(table->dequeueReusableCellWithIdentifier("row", IndexPath{0, 0}), ns::Exception);
    table->registerClass<TableViewCell>("row");
    table->reloadData();
    table->layoutIfNeeded();
    // Row 0 is 100 high, the rest 44: rows 0..3 meet the first 200 points.
    EXPECT_EQ(rows->asked, (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    // Row 0 at 100 plus the other 19 rows at 44 each gives 936.
    EXPECT_EQ(table->contentSize().height, 100 + 19 * 44);
    // Row 2 starts below row 0 (100) and row 1 (44), at 144.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), (Rect{0, 144, 320, 44}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "row 1");
    // Row 10 starts at 100 + 9 x 44 = 496, far below the 200-point window, so it has no cell.
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 10}));

    // Snapshot of the distinct cells made so far, to see how many more the scroll needs.
    const std::size_t madeBefore = rows->made.size();
    // The window now covers 400 to 600: row 8 (408 to 452) is inside it and row 0 (0 to 100) is
    // not.
    table->setContentOffset({0, 400});
    table->layoutIfNeeded();
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 8}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0}));
    EXPECT_LE(rows->made.size(), madeBefore + 2) << "cells that left the screen came back for new rows";

    table->scrollToRowAtIndexPath({0, 19}, TableViewScrollPosition::Bottom, false);
    // Bottom aligns the last row with the window's bottom edge: 936 - 200 = 736.
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 200);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 19}));

    // A simulated tap goes through the delegate, which records the selection.
    table->tapRow({0, 18});
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 18}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 18})->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 18}));

    rows->asked.clear();
    // Reloading a single row asks the data source again for that row only.
    table->reloadRowsAtIndexPaths({{0, 19}}, TableViewRowAnimation::None);
    EXPECT_EQ(rows->asked, (std::vector<IndexPath>{{0, 19}}));
    // Two rows make 144 points of content, less than the 200-point window, so after the reload the
    // offset of 736 has to come back to 0.
    rows->rows = 2;
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->contentOffset().y, 0) << "the offset settles within the smaller content";
}

// Cells built from a registered nib, section headers taken from titles, and a table footer placed
// after the last section.
TEST(UiTableView, CellsFromANibByIdentifierWithHeadersAndFooter) {
    // The builder ignores its Responder argument and answers one cell whose content view holds a
    // label tagged 11, which the data source finds again by tag.
    Nib::registerNib("PriceCell", [](const std::shared_ptr<Responder>&) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
        auto price = std::make_shared<Label>(Rect{200, 10, 100, 20});
        price->tag = 11;
        cell->contentView()->addSubview(price);
        return std::vector<std::shared_ptr<View>>{cell};
    });
    // Two sections, where section s holds s + 1 rows.
    struct Source : TableViewDataSource {
        long numberOfSectionsInTableView(TableView&) override { return 2; }
        long tableView_numberOfRowsInSection(TableView&, long s) override { return s + 1; }
        std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& t,
                                                                       const IndexPath& p) override {
            auto cell = t.dequeueReusableCellWithIdentifier("price", p);
            // dynamic_pointer_cast answers null unless the tagged view is a Label; the nib builder
            // above ensures that it is.
            std::dynamic_pointer_cast<Label>(cell->viewWithTag(11))->setText(std::to_string(p.row));
            return cell;
        }
        std::optional<std::string> tableView_titleForHeaderInSection(TableView&, long s) override {
            return "section " + std::to_string(s);
        }
    };
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
    auto source = std::make_shared<Source>();
    table->dataSource = source;
    // Cells dequeued as "price" come from the nib registered as "PriceCell".
    table->registerNib("PriceCell", "price");
    table->setTableFooterView(std::make_shared<View>(Rect{0, 0, 320, 60}));
    // No reloadData call comes first: the test relies on the first layout to load the data.
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 2);
    // Header 28, one row 44, header 28, two rows 88, then the 60-point footer view, 248 in all;
    // sections without a footer title add nothing.
    EXPECT_EQ(table->contentSize().height, 28 + 44 + 28 + 88 + 60);
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->reuseIdentifier, "price");
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(table->headerViewForSection(1))->text(), "section 1");
    // The footer begins where the last row ends: 28 + 44 + 28 + 88 = 188.
    EXPECT_EQ(table->tableFooterView()->frame().minY(), 28 + 44 + 28 + 88);
}

namespace {

// A number of items, each a cell of the class registered as "item".
struct Items : CollectionViewDataSource {
    // Every section answers `count` items, and each cell is dequeued under "item".
    explicit Items(long count) : count(count) {}
    long count;
    long collectionView_numberOfItemsInSection(CollectionView&, long) override { return count; }
    std::shared_ptr<CollectionViewCell> collectionView_cellForItemAtIndexPath(CollectionView& c,
                                                                              const IndexPath& p) override {
        return c.dequeueReusableCellWithReuseIdentifier("item", p);
    }
};

}  // namespace

// Flow layout places items left to right and wraps to a new line when the next item would not fit
// in the width.
TEST(UiCollectionView, FlowLayoutWrapsItemsIntoLines) {
    CollectionViewFlowLayout layout;
    layout.itemSize = {100, 50};
    layout.minimumInteritemSpacing = 10;
    layout.minimumLineSpacing = 5;
    layout.sectionInset = {10, 10, 10, 10};
    auto collection = std::make_shared<CollectionView>(Rect{0, 0, 340, 120}, layout);
    auto items = std::make_shared<Items>(7);
    collection->dataSource = items;
    collection->registerClass<CollectionViewCell>("item");
    collection->layoutIfNeeded();
    // Three items a line (10 + 3 x 100 + 2 x 10 = 330 <= 330), three lines.
    EXPECT_EQ(collection->frameForItemAtIndexPath({0, 3}), (Rect{10, 65, 100, 50}));
    // Content is as wide as the frame; its height is three 50-point lines, two 5-point gaps and 10
    // of inset at top and bottom, 180.
    EXPECT_EQ(collection->contentSize(), (Size{340, 10 + 50 + 5 + 50 + 5 + 50 + 10}));
    // The frame is 120 high and the third line starts at 130, so only the six items on the first
    // two lines have cells.
    EXPECT_EQ(collection->visibleCells().size(), 6u) << "the third line starts below the visible part";
    // Item 2 spans x 230 to 330 (10 + 2 x 110) and y 10 to 60, so the point (230, 20) falls on it.
    EXPECT_EQ(collection->indexPathForItemAtPoint({230, 20}), (IndexPath{0, 2}));
}

// Setting the offset directly while paging decelerates stops the deceleration, and the offset
// stays where it was put.
TEST(UiScrollView, AnExplicitOffsetEndsADecelerationWhereItIs) {
    // From here on, time moves only when the test calls Clock::advance.
    ns::Clock::useManualClock();
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
    scroll->setContentSize({300, 100});
    scroll->pagingEnabled = true;
    // Dragging 60 to the left moves the offset 60 to the right; with paging enabled the release
    // starts a deceleration toward a page.
    scroll->drag({-60, 0});
    ASSERT_TRUE(scroll->isDecelerating());
    scroll->setContentOffset({30, 0});
    EXPECT_FALSE(scroll->isDecelerating());
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(scroll->contentOffset().x, 30);
    // Switches back so later tests see real time.
    ns::Clock::useRealClock();
}

// A paged drag settles on the nearest page and reports its delegate callbacks, pan states and
// offsets in order; it also covers bouncing and an animated offset.
TEST(UiScrollView, DragPagesAndReportsItsStates) {
    ns::Clock::useManualClock();
    // Records delegate calls as strings; "?" marks a will-begin call that arrives while the view
    // does not report itself as dragging.
    struct Watcher : ScrollViewDelegate {
        std::vector<std::string> calls;
        void scrollViewWillBeginDragging(ScrollView& s) override {
            calls.push_back(s.isDragging() ? "begin" : "?");
        }
        void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
            calls.push_back(decelerate ? "end+decelerate" : "end");
        }
        void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("stopped"); }
        void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("animated"); }
    };
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
    scroll->setContentSize({300, 100});
    scroll->pagingEnabled = true;
    auto watcher = std::make_shared<Watcher>();
    scroll->setDelegate(watcher);
    std::vector<int> panStates;
    // The token is kept so the observer can be removed at the end of the test.
    auto token = scroll->panGestureRecognizer()->addObserver(
        "state", [&](const ns::Value&, const ns::Value& now) { panStates.push_back(now.intValue()); });
    std::vector<Float> offsets;
    // Records the x of each contentOffset change the view reports.
    scroll->addObserver("contentOffset", [&](const ns::Value&, const ns::Value& now) {
        offsets.push_back(pointValue(now).x);
    });

    scroll->drag({-60, 0});
    EXPECT_TRUE(scroll->isDecelerating());
    // At release the offset has already taken a first step toward the page, so it lies between 60
    // and 100.
    EXPECT_GT(scroll->contentOffset().x, 60) << "the first step toward rest comes at the release";
    EXPECT_LT(scroll->contentOffset().x, 100);
    // Half of the animation time leaves the deceleration still running.
    ns::Clock::advance(ScrollAnimationDuration / 2);
    EXPECT_TRUE(scroll->isDecelerating());
    ns::Clock::advance(ScrollAnimationDuration / 2);
    // With 100-point pages, an offset of 60 is past the halfway mark of 50, so the view settles on
    // page 1 at x = 100.
    EXPECT_EQ(scroll->contentOffset().x, 100) << "60 points past half a page: the next page";
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(watcher->calls, (std::vector<std::string>{"begin", "end+decelerate", "stopped"}));
    EXPECT_EQ(panStates.front(), 1);
    EXPECT_EQ(panStates.back(), 3);
    // The first reported offset is one step of the drag, before it reaches its full 60.
    EXPECT_EQ(offsets.front(), 15);

    // Dragging 200 to the right from x = 100 would end at -100, before the content's start;
    // bouncing brings it back to 0.
    scroll->drag({200, 0});  // past the start: bounces back to 0
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    // Without bouncing, a drag past the start is held at 0 straight away, with no clock advance
    // needed.
    scroll->bounces = false;
    scroll->drag({50, 0});
    EXPECT_EQ(scroll->contentOffset().x, 0);

    watcher->calls.clear();
    // The test expects an animated offset to read as its target at once; the delegate hears
    // "animated" only after the animation time has passed.
    scroll->setContentOffset({200, 0}, true);
    EXPECT_EQ(scroll->contentOffset().x, 200);
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(watcher->calls, (std::vector<std::string>{"animated"}));
    scroll->panGestureRecognizer()->removeObserver(token);
}

namespace {

// Two sections of two rows with titled headers and footers; row {1, 1} asks for a negative height.
class TwoByTwo : public TableViewDataSource, public TableViewDelegate {
public:
    // Two sections of two rows each. Header and footer titles give every section a header and a
    // footer.
    long numberOfSectionsInTableView(TableView&) override { return 2; }
    long tableView_numberOfRowsInSection(TableView&, long) override { return 2; }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                   const IndexPath& path) override {
        return table.dequeueReusableCellWithIdentifier("cell", path);
    }
    std::optional<std::string> tableView_titleForHeaderInSection(TableView&, long s) override {
        return "header " + std::to_string(s);
    }
    std::optional<std::string> tableView_titleForFooterInSection(TableView&, long s) override {
        return "footer " + std::to_string(s);
    }
    std::optional<Float> tableView_heightForRowAtIndexPath(TableView&, const IndexPath& path) override {
        // Only row {1, 1} asks for a height, and it is negative; every other row keeps the table's
        // own height.
        return path == IndexPath{1, 1} ? std::optional<Float>(-10) : std::nullopt;
    }
};

// Three rows; records the selection calls and may refuse a selection.
class Picker : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> calls;
    // When set, the will-select answer refuses the tapped row.
    bool refuse = false;
    long tableView_numberOfRowsInSection(TableView&, long) override { return 3; }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                   const IndexPath& path) override {
        return table.dequeueReusableCellWithIdentifier("cell", path);
    }
    // Answering nullopt refuses the selection, so did-select is never called.
    std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView&, const IndexPath& path) override {
        if (refuse) return std::nullopt;
        return path;
    }
    void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& path) override {
        calls.push_back("select " + path.description());
    }
    void tableView_didDeselectRowAtIndexPath(TableView&, const IndexPath& path) override {
        calls.push_back("deselect " + path.description());
    }
};

// Builds a table with the given data source and delegate, registers the plain cell class as
// "cell", reloads and lays out, so rects, cells and selection are ready to query.
std::shared_ptr<TableView> tableOf(const std::shared_ptr<TableViewDataSource>& source,
                                   const std::shared_ptr<TableViewDelegate>& delegate, Rect frame) {
    auto table = std::make_shared<TableView>(frame);
    table->dataSource = source;
    table->setDelegate(delegate);
    table->registerClass<TableViewCell>("cell");
    table->reloadData();
    table->layoutIfNeeded();
    return table;
}

}  // namespace

// Sections and rows outside the data answer empty rects, null views and zero counts instead of
// failing.
TEST(UiTableView, AnswersNothingForSectionsAndRowsOutsideItsData) {
    auto source = std::make_shared<TwoByTwo>();
    auto table = tableOf(source, source, Rect{0, 0, 320, 480});
    ASSERT_EQ(table->numberOfSections(), 2);
    // -1 and 2 lie just outside the two sections 0 and 1.
    for (long s : {-1L, 2L}) {
        EXPECT_EQ(table->numberOfRowsInSection(s), 0) << s;
        EXPECT_EQ(table->rectForHeaderInSection(s), Rect{}) << s;
        EXPECT_EQ(table->rectForFooterInSection(s), Rect{}) << s;
        EXPECT_FALSE(table->headerViewForSection(s)) << s;
        EXPECT_FALSE(table->footerViewForSection(s)) << s;
    }
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    // Section 1's header follows header 0 (28), two rows (88) and footer 0 (28): y = 144.
    EXPECT_EQ(table->rectForHeaderInSection(1), (Rect{0, 28 + 44 + 44 + 28, 320, 28}));
    // Footer 1 follows the first 144 points, header 1 (28) and row {1, 0} (44), at 216; row {1, 1}
    // adds no height.
    EXPECT_EQ(table->rectForFooterInSection(1), (Rect{0, 28 + 88 + 28 + 28 + 44, 320, 28}));
    EXPECT_TRUE(table->headerViewForSection(1));
    EXPECT_TRUE(table->footerViewForSection(1));
    for (IndexPath path : {IndexPath{0, -1}, IndexPath{0, 2}, IndexPath{-1, 0}, IndexPath{2, 0}})
        EXPECT_EQ(table->rectForRowAtIndexPath(path), Rect{}) << path.description();
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), (Rect{0, 28 + 44, 320, 44}));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 1}).height(), 0) << "a negative height counts as none";
    // Four headers and footers at 28 each and three 44-point rows, since the fourth row has no
    // height: 244.
    EXPECT_EQ(table->contentSize().height, 4 * 28 + 3 * 44);
}

// Taps select only rows that exist, and only when the delegate and allowsSelection let them. It
// checks single and multiple selection, and selection made in code.
TEST(UiTableView, TapsSelectOnlyRowsThatExistAndAsTheDelegateAllows) {
    auto picker = std::make_shared<Picker>();
    auto table = tableOf(picker, picker, Rect{0, 0, 320, 480});
    // Negative rows, a row past the end and sections that do not exist are all ignored, with no
    // delegate calls.
    for (IndexPath path : {IndexPath{0, -1}, IndexPath{0, 3}, IndexPath{1, 0}, IndexPath{-1, 0}})
        table->tapRow(path);
    EXPECT_TRUE(picker->calls.empty());
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // One row at a time: the next row takes over; a second tap on it selects it again.
    table->tapRow({0, 0});
    table->tapRow({0, 1});
    // With single selection, a second tap on the selected row reports "select" again instead of
    // deselecting it.
    table->tapRow({0, 1});
    EXPECT_EQ(picker->calls, (std::vector<std::string>{"select {0, 0}", "deselect {0, 0}", "select {0, 1}",
                                                       "select {0, 1}"}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0})->isSelected());
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());

    picker->calls.clear();
    picker->refuse = true;
    // The delegate refuses this tap, so nothing is reported and the earlier selection stays.
    table->tapRow({0, 2});
    picker->refuse = false;
    table->allowsSelection = false;
    // With allowsSelection off, the tap is ignored before the delegate is asked anything.
    table->tapRow({0, 2});
    table->allowsSelection = true;
    EXPECT_TRUE(picker->calls.empty()) << "refused, then selection off";
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));

    // Several rows: a tap toggles its row.
    table->allowsMultipleSelection = true;
    // With multiple selection, tapping an unselected row adds it and tapping a selected row
    // removes it.
    table->tapRow({0, 2});
    table->tapRow({0, 1});
    EXPECT_EQ(picker->calls, (std::vector<std::string>{"select {0, 2}", "deselect {0, 1}"}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));

    // Selection by code: one row again, none while selection is off; the delegate hears nothing.
    picker->calls.clear();
    table->allowsMultipleSelection = false;
    // Selecting in code replaces the selection with one row and calls no delegate method.
    table->selectRowAtIndexPath(IndexPath{0, 0}, false, TableViewScrollPosition::None);
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 0}}));
    table->allowsSelection = false;
    // With selection off, the call selects nothing, and the test expects the earlier selected row
    // to be cleared too.
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_TRUE(picker->calls.empty());
}

// Scrolling to a row that does not exist throws. Scrolling to a row that does exist keeps the
// offset within the content.
TEST(UiTableView, ScrollsOnlyToRowsThatExistAndStaysWithinTheContent) {
    auto picker = std::make_shared<Picker>();
    auto table = tableOf(picker, picker, Rect{0, 0, 320, 100});
    ASSERT_EQ(table->contentSize().height, 3 * 44);
    // Unlike taps, which ignore rows that do not exist, scrolling to one throws.
    EXPECT_THROW(table->scrollToRowAtIndexPath({0, 3}, TableViewScrollPosition::Top, false), ns::Exception);
    EXPECT_THROW(table->scrollToRowAtIndexPath({1, 0}, TableViewScrollPosition::Top, false), ns::Exception);
    table->scrollToRowAtIndexPath({0, 2}, TableViewScrollPosition::Top, false);
    // Top on row 2 would ask for an offset of 88; the offset stops at 132 - 100 = 32.
    EXPECT_EQ(table->contentOffset().y, 3 * 44 - 100) << "no further than the content's end";
    table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Bottom, false);
    // Bottom on row 0 would ask for 44 - 100 = -56; the offset stops at 0.
    EXPECT_EQ(table->contentOffset().y, 0) << "never above the content";
}

// With automatic row height, each row takes its cell's fitting height, and a data source answering
// no cell makes layout throw.
TEST(UiTableView, RowsTakeTheirCellsFittingHeightsAndADataSourceMustAnswerACell) {
    // Each cell holds an 80-point block, added only when the cell lacks the view tagged 5, so a
    // reused cell never gains a second block.
    struct Tall : TableViewDataSource {
        bool none = false;
        long tableView_numberOfRowsInSection(TableView&, long) override { return 2; }
        std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                       const IndexPath& path) override {
            if (none) return nullptr;
            auto cell = table.dequeueReusableCellWithIdentifier("cell", path);
            if (!cell->viewWithTag(5)) {
                auto block = std::make_shared<View>(Rect{0, 0, 10, 80});
                block->tag = 5;
                cell->contentView()->addSubview(block);
            }
            return cell;
        }
    };
    auto source = std::make_shared<Tall>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
    table->dataSource = source;
    table->rowHeight = TableViewAutomaticDimension;
    table->registerClass<TableViewCell>("cell");
    table->reloadData();
    table->layoutIfNeeded();
    // Row 0 takes the block's 80 points, so row 1 starts at 80.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), (Rect{0, 80, 320, 80}));
    EXPECT_EQ(table->contentSize().height, 160);

    source->none = true;
    table->reloadData();
    // With `none` set, the data source answers null, and the next layout throws.
    EXPECT_THROW(table->layoutIfNeeded(), ns::Exception);
}

// A detail label exists only for cell styles that show a detail, and an image view with no image
// leaves the text label at its usual inset.
TEST(UiTableViewCell, OnlyStylesWithADetailHaveADetailLabel) {
    auto plain = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "plain");
    EXPECT_FALSE(plain->detailTextLabel());
    auto subtitle = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "subtitle");
    ASSERT_TRUE(subtitle->detailTextLabel());
    // The test expects the subtitle's detail label to use a 12-point font.
    EXPECT_EQ(subtitle->detailTextLabel()->font().pointSize(), 12);
    // An image view without an image takes no room.
    plain->imageView();
    plain->textLabel()->setText("name");
    plain->setNeedsLayout();
    plain->layoutIfNeeded();
    // The text label starts 15 points in, as if there were no image view.
    EXPECT_EQ(plain->textLabel()->frame().minX(), 15);
}

// Queries and taps on items outside the data answer nothing. A tap selects only when the delegate
// and allowsSelection let it.
TEST(UiCollectionView, AnswersAndTapsOnlyItemsThatExist) {
    struct Grid : CollectionViewDataSource, CollectionViewDelegate {
        std::vector<std::string> calls;
        bool refuse = false, none = false;
        long collectionView_numberOfItemsInSection(CollectionView&, long) override { return 4; }
        std::shared_ptr<CollectionViewCell> collectionView_cellForItemAtIndexPath(
            CollectionView& c, const IndexPath& p) override {
            // With `none` set, no cell is answered, which layout treats as an error.
            return none ? nullptr : c.dequeueReusableCellWithReuseIdentifier("item", p);
        }
        // Answering false refuses the selection, so did-select is not called.
        bool collectionView_shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) override {
            return !refuse;
        }
        void collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath& p) override {
            calls.push_back("select " + p.description());
        }
    };
    CollectionViewFlowLayout layout;
    layout.itemSize = {100, 50};
    auto collection = std::make_shared<CollectionView>(Rect{0, 0, 320, 480}, layout);
    auto grid = std::make_shared<Grid>();
    collection->dataSource = grid;
    collection->setDelegate(grid);
    // Dequeuing before "item" is registered throws.
    EXPECT_THROW(collection->dequeueReusableCellWithReuseIdentifier("item", {0, 0}), ns::Exception);
    collection->registerClass<CollectionViewCell>("item");
    collection->layoutIfNeeded();
    // Only section 0 exists, so -1 and 1 both count zero items.
    for (long s : {-1L, 1L}) EXPECT_EQ(collection->numberOfItemsInSection(s), 0) << s;
    for (IndexPath path : {IndexPath{0, -1}, IndexPath{0, 4}, IndexPath{-1, 0}, IndexPath{1, 0}})
        EXPECT_EQ(collection->frameForItemAtIndexPath(path), Rect{}) << path.description();
    // A valid item's frame takes the layout's item size.
    EXPECT_EQ(collection->frameForItemAtIndexPath({0, 3}).size, (Size{100, 50}));

    // These taps name items or sections that do not exist, so they report nothing.
    for (IndexPath path : {IndexPath{0, -1}, IndexPath{0, 4}, IndexPath{1, 0}}) collection->tapItem(path);
    grid->refuse = true;
    collection->tapItem({0, 1});
    grid->refuse = false;
    collection->allowsSelection = false;
    collection->tapItem({0, 1});
    collection->allowsSelection = true;
    EXPECT_TRUE(grid->calls.empty());
    collection->tapItem({0, 3});
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select {0, 3}"}));

    grid->none = true;
    collection->reloadData();
    EXPECT_THROW(collection->layoutIfNeeded(), ns::Exception);
}

// An item wider than the view still takes a line of its own at the left edge instead of being
// dropped or shrunk.
TEST(UiCollectionView, AnItemWiderThanTheLineStartsItsLineWhereItIs) {
    CollectionViewFlowLayout layout;
    layout.itemSize = {150, 50};
    layout.minimumLineSpacing = 10;
    auto collection = std::make_shared<CollectionView>(Rect{0, 0, 100, 480}, layout);
    auto items = std::make_shared<Items>(2);
    collection->dataSource = items;
    collection->registerClass<CollectionViewCell>("item");
    collection->layoutIfNeeded();
    EXPECT_EQ(collection->frameForItemAtIndexPath({0, 0}), (Rect{0, 0, 150, 50}));
    // The second item starts a new line below the first: 50 + 10 of line spacing = 60. The test
    // expects no section inset.
    EXPECT_EQ(collection->frameForItemAtIndexPath({0, 1}), (Rect{0, 60, 150, 50}));
}

// A drag does nothing while scrolling is off or the view is hidden; a drag with zero steps moves
// in one step.
TEST(UiScrollView, ADragMovesOnlyAShownScrollableViewAndTakesAtLeastOneStep) {
    ns::Clock::useManualClock();
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
    scroll->setContentSize({100, 300});
    scroll->scrollEnabled = false;
    scroll->drag({0, -50});
    EXPECT_EQ(scroll->contentOffset().y, 0) << "scrolling off";
    scroll->scrollEnabled = true;
    scroll->setHidden(true);
    scroll->drag({0, -50});
    EXPECT_EQ(scroll->contentOffset().y, 0) << "hidden";
    scroll->setHidden(false);
    // With zero steps, the whole 50 points is applied at once and no deceleration follows.
    scroll->drag({0, -50}, 0);
    EXPECT_EQ(scroll->contentOffset().y, 50) << "no steps is one step";
    EXPECT_FALSE(scroll->isDecelerating());
}

// Only the last animated scroll reports its end; a later offset set without animation cancels the
// animation and reports nothing.
TEST(UiScrollView, OnlyTheLastAnimatedScrollReportsItsEnd) {
    ns::Clock::useManualClock();
    struct Ends : ScrollViewDelegate {
        int ended = 0;
        void scrollViewDidEndScrollingAnimation(ScrollView&) override { ++ended; }
    };
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
    scroll->setContentSize({100, 300});
    auto ends = std::make_shared<Ends>();
    scroll->setDelegate(ends);
    scroll->setContentOffset({0, 50}, true);
    // The second animated offset takes over from the first, so one end is reported after the
    // animation time.
    scroll->setContentOffset({0, 100}, true);
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(ends->ended, 1);
    scroll->setContentOffset({0, 20}, true);
    // This direct offset replaces the running animation, which then ends without a report.
    scroll->setContentOffset({0, 10});
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(ends->ended, 1) << "an offset set without animation ends the animation unreported";
    EXPECT_EQ(scroll->contentOffset().y, 10);
}

// A storyboard whose only scene was registered with a false last argument answers no initial
// controller but still builds that scene by identifier.
TEST(UiNib, AStoryboardWithoutAnInitialSceneAnswersNone) {
    Storyboard::registerScene(
        "KxSceneWithoutStart", "only", [] { return std::make_shared<ViewController>(); }, false);
    auto board = Storyboard::storyboardWithName("KxSceneWithoutStart");
    ASSERT_TRUE(board);
    EXPECT_FALSE(board->instantiateInitialViewController());
    EXPECT_TRUE(board->instantiateViewControllerWithIdentifier("only"));
}

namespace {

// A note row as a nib lays it out at 80 points: a fixed icon, and on a card that follows the row's
// size the note's wrapping text (following the card's height) above a date kept at the card's bottom.
class NoteCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    // Builds the cell at the nib's 320 x 80 size, so every autoresizing margin is fixed relative
    // to 80 points. It is passed to registerClass below as the factory for "note".
    static std::shared_ptr<TableViewCell> make() {
        auto cell = std::make_shared<NoteCell>(TableViewCellStyle::Default, "note");
        cell->setFrame(Rect{0, 0, 320, 80});
        auto icon = std::make_shared<View>(Rect{16, 10, 40, 40});
        cell->contentView()->addSubview(icon);
        // The card keeps 8 points above and below within 80 (64 high) and starts at 64, so its
        // width follows the row: 248 in a 320-point row.
        cell->card = std::make_shared<View>(Rect{64, 8, 248, 64});
        cell->card->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
        cell->contentView()->addSubview(cell->card);
        // The label keeps 8 points at each side of the card (232 wide) and starts 20 high. Its
        // flexible height lets it grow as the card grows.
        cell->text = std::make_shared<Label>(Rect{8, 6, 232, 20});
        cell->text->setFont(Font::systemFontOfSize(15));
        cell->text->setNumberOfLines(0);
        cell->text->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
        cell->card->addSubview(cell->text);
        // With a flexible top margin the date keeps its 6-point gap to the card's bottom (64 - 34
        // - 24), so it moves down when the card grows.
        cell->date = std::make_shared<Label>(Rect{8, 34, 232, 24});
        cell->date->setText("2026-12-01");
        cell->date->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin;
        cell->card->addSubview(cell->date);
        return cell;
    }
    std::shared_ptr<View> card;
    std::shared_ptr<Label> text, date;
};

// The shortest run of a character that wraps to `lines` lines at the width.
std::string textOfLines(int lines, Float width) {
    auto probe = std::make_shared<Label>();
    probe->setFont(Font::systemFontOfSize(15));
    probe->setNumberOfLines(0);
    probe->setText("字");
    // The height of one character at this width is taken as one line.
    const Float line = probe->sizeThatFits({width, 0}).height;
    std::string text = "字";
    // Adds one character at a time until the wrapped height reaches `lines` lines. The 1-point
    // allowance absorbs rounding, and for one line the loop does not run.
    while (probe->sizeThatFits({width, 0}).height < line * lines - 1) {
        text += "字";
        probe->setText(text);
    }
    return text;
}

}  // namespace

TEST(UiTableView, SelfSizingRowsTakeTheHeightTheirWrappedTextNeeds) {
    struct Notes : TableViewDataSource {
        std::vector<std::string> texts;
        long tableView_numberOfRowsInSection(TableView&, long) override {
            return static_cast<long>(texts.size());
        }
        std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                       const IndexPath& path) override {
            auto cell =
                std::static_pointer_cast<NoteCell>(table.dequeueReusableCellWithIdentifier("note", path));
            cell->text->setText(texts.at(static_cast<std::size_t>(path.row)));
            return cell;
        }
    };
    auto source = std::make_shared<Notes>();
    // The text's width in a 375-point row: the card takes 375 - 72, the text 16 less.
    const Float textWidth = 375 - 72 - 16;
    const std::string one = textOfLines(1, textWidth), two = textOfLines(2, textWidth),
                      three = textOfLines(3, textWidth);
    for (int i = 0; i < 10; ++i)
        for (const auto* text : {&three, &one, &two}) source->texts.push_back(*text);
    auto table = std::make_shared<TableView>(Rect{0, 0, 375, 600});
    table->dataSource = source;
    table->rowHeight = TableViewAutomaticDimension;
    // Rows not yet measured count as 44 points until their cells are laid out.
    table->estimatedRowHeight = 44;
    table->registerClass("note", &NoteCell::make);
    table->reloadData();
    table->layoutIfNeeded();

    auto probe = std::make_shared<Label>();
    probe->setFont(Font::systemFontOfSize(15));
    probe->setNumberOfLines(0);
    const auto needed = [&](const std::string& text) {
        probe->setText(text);
        return probe->sizeThatFits({textWidth, 0}).height;
    };
    // The nib's 80 points hold 20 of text: each row grows or shrinks by what its text needs beyond.
    const Float heights[] = {80 + needed(three) - 20, 80 + needed(one) - 20, 80 + needed(two) - 20};
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_LT(heights[2], heights[0]);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        // An ASSERT inside the lambda leaves only the lambda, so the test goes on to the next
        // check.
        ASSERT_FALSE(table->indexPathsForVisibleRows().empty());
        for (const auto& path : table->indexPathsForVisibleRows()) {
            SCOPED_TRACE(path.row);
            const Rect row = table->rectForRowAtIndexPath(path);
            EXPECT_EQ(row.height(), heights[path.row % 3]);
            // Each row starts exactly where the one before it ends.
            if (path.row > 0) EXPECT_EQ(row.minY(), table->rectForRowAtIndexPath({0, path.row - 1}).maxY());
            auto cell = std::static_pointer_cast<NoteCell>(table->cellForRowAtIndexPath(path));
            EXPECT_EQ(cell->frame(), row);
            // Laid out inside that height: the whole text, and the date below it inside the card.
            EXPECT_EQ(cell->text->frame().height(), needed(cell->text->text()));
            EXPECT_GE(cell->date->frame().minY(), cell->text->frame().maxY());
            EXPECT_LE(cell->card->frame().maxY(), row.height());
        }
    };
    check("first rows");
    // Further down, cells made for one text come back for another and are measured again.
    table->setContentOffset({0, heights[0] * 10});
    table->layoutIfNeeded();
    check("after a scroll");
}
