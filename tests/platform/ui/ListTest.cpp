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

using namespace ui;

namespace {

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    long rows = 20;
    std::vector<IndexPath> asked;
    std::vector<IndexPath> selected;
    std::vector<TableViewCell*> made;
    long tableView_numberOfRowsInSection(TableView&, long) override { return rows; }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                   const IndexPath& path) override {
        asked.push_back(path);
        auto cell = table.dequeueReusableCellWithIdentifier("row", path);
        if (std::find(made.begin(), made.end(), cell.get()) == made.end()) made.push_back(cell.get());
        cell->textLabel()->setText("row " + std::to_string(path.row));
        return cell;
    }
    std::optional<Float> tableView_heightForRowAtIndexPath(TableView&, const IndexPath& path) override {
        return path.row == 0 ? std::optional<Float>(100) : std::nullopt;
    }
    void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& path) override {
        selected.push_back(path);
    }
};

}  // namespace

TEST(UiTableView, AsksItsDataSourceForVisibleRowsAndReusesCells) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 200});
    auto rows = std::make_shared<Rows>();
    table->dataSource = rows;
    table->setDelegate(rows);
    EXPECT_THROW(table->dequeueReusableCellWithIdentifier("row", IndexPath{0, 0}), ns::Exception);
    table->registerClass<TableViewCell>("row");
    table->reloadData();
    table->layoutIfNeeded();
    // Row 0 is 100 high, the rest 44: rows 0..3 meet the first 200 points.
    EXPECT_EQ(rows->asked, (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(table->contentSize().height, 100 + 19 * 44);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), (Rect{0, 144, 320, 44}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "row 1");
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 10}));

    const std::size_t madeBefore = rows->made.size();
    table->setContentOffset({0, 400});
    table->layoutIfNeeded();
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 8}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0}));
    EXPECT_LE(rows->made.size(), madeBefore + 2) << "cells that left the screen came back for new rows";

    table->scrollToRowAtIndexPath({0, 19}, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 200);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 19}));

    table->tapRow({0, 18});
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 18}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 18})->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 18}));

    rows->asked.clear();
    table->reloadRowsAtIndexPaths({{0, 19}}, TableViewRowAnimation::None);
    EXPECT_EQ(rows->asked, (std::vector<IndexPath>{{0, 19}}));
    rows->rows = 2;
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->contentOffset().y, 0) << "the offset settles within the smaller content";
}

TEST(UiTableView, CellsFromANibByIdentifierWithHeadersAndFooter) {
    Nib::registerNib("PriceCell", [](const std::shared_ptr<Responder>&) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
        auto price = std::make_shared<Label>(Rect{200, 10, 100, 20});
        price->tag = 11;
        cell->contentView()->addSubview(price);
        return std::vector<std::shared_ptr<View>>{cell};
    });
    struct Source : TableViewDataSource {
        long numberOfSectionsInTableView(TableView&) override { return 2; }
        long tableView_numberOfRowsInSection(TableView&, long s) override { return s + 1; }
        std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& t,
                                                                       const IndexPath& p) override {
            auto cell = t.dequeueReusableCellWithIdentifier("price", p);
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
    table->registerNib("PriceCell", "price");
    table->setTableFooterView(std::make_shared<View>(Rect{0, 0, 320, 60}));
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->contentSize().height, 28 + 44 + 28 + 88 + 60);
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->reuseIdentifier, "price");
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(table->headerViewForSection(1))->text(), "section 1");
    EXPECT_EQ(table->tableFooterView()->frame().minY(), 28 + 44 + 28 + 88);
}

TEST(UiCollectionView, FlowLayoutWrapsItemsIntoLines) {
    struct Items : CollectionViewDataSource {
        long collectionView_numberOfItemsInSection(CollectionView&, long) override { return 7; }
        std::shared_ptr<CollectionViewCell> collectionView_cellForItemAtIndexPath(
            CollectionView& c, const IndexPath& p) override {
            return c.dequeueReusableCellWithReuseIdentifier("item", p);
        }
    };
    CollectionViewFlowLayout layout;
    layout.itemSize = {100, 50};
    layout.minimumInteritemSpacing = 10;
    layout.minimumLineSpacing = 5;
    layout.sectionInset = {10, 10, 10, 10};
    auto collection = std::make_shared<CollectionView>(Rect{0, 0, 340, 120}, layout);
    auto items = std::make_shared<Items>();
    collection->dataSource = items;
    collection->registerClass<CollectionViewCell>("item");
    collection->layoutIfNeeded();
    // Three items a line (10 + 3 x 100 + 2 x 10 = 330 <= 330), three lines.
    EXPECT_EQ(collection->frameForItemAtIndexPath({0, 3}), (Rect{10, 65, 100, 50}));
    EXPECT_EQ(collection->contentSize(), (Size{340, 10 + 50 + 5 + 50 + 5 + 50 + 10}));
    EXPECT_EQ(collection->visibleCells().size(), 6u) << "the third line starts below the visible part";
    EXPECT_EQ(collection->indexPathForItemAtPoint({230, 20}), (IndexPath{0, 2}));
}

TEST(UiScrollView, AnExplicitOffsetEndsADecelerationWhereItIs) {
    ns::Clock::useManualClock();
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
    scroll->setContentSize({300, 100});
    scroll->pagingEnabled = true;
    scroll->drag({-60, 0});
    ASSERT_TRUE(scroll->isDecelerating());
    scroll->setContentOffset({30, 0});
    EXPECT_FALSE(scroll->isDecelerating());
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(scroll->contentOffset().x, 30);
    ns::Clock::useRealClock();
}

TEST(UiScrollView, DragPagesAndReportsItsStates) {
    ns::Clock::useManualClock();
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
    auto token = scroll->panGestureRecognizer()->addObserver(
        "state", [&](const ns::Value&, const ns::Value& now) { panStates.push_back(now.intValue()); });
    std::vector<Float> offsets;
    scroll->addObserver("contentOffset", [&](const ns::Value&, const ns::Value& now) {
        offsets.push_back(pointValue(now).x);
    });

    scroll->drag({-60, 0});
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_GT(scroll->contentOffset().x, 60) << "the first step toward rest comes at the release";
    EXPECT_LT(scroll->contentOffset().x, 100);
    ns::Clock::advance(ScrollAnimationDuration / 2);
    EXPECT_TRUE(scroll->isDecelerating());
    ns::Clock::advance(ScrollAnimationDuration / 2);
    EXPECT_EQ(scroll->contentOffset().x, 100) << "60 points past half a page: the next page";
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(watcher->calls, (std::vector<std::string>{"begin", "end+decelerate", "stopped"}));
    EXPECT_EQ(panStates.front(), 1);
    EXPECT_EQ(panStates.back(), 3);
    EXPECT_EQ(offsets.front(), 15);

    scroll->drag({200, 0});  // past the start: bounces back to 0
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    scroll->bounces = false;
    scroll->drag({50, 0});
    EXPECT_EQ(scroll->contentOffset().x, 0);

    watcher->calls.clear();
    scroll->setContentOffset({200, 0}, true);
    EXPECT_EQ(scroll->contentOffset().x, 200);
    ns::Clock::advance(ScrollAnimationDuration);
    EXPECT_EQ(watcher->calls, (std::vector<std::string>{"animated"}));
    scroll->panGestureRecognizer()->removeObserver(token);
}
