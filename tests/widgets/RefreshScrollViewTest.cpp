/*
 * Checks the scroll-view side of the refresh extension: installing a header through setQV_header,
 * and the reload helpers for tables and collection views. Those helpers call a per-list
 * reload-data block with the total count of rows or items over all sections. The parameterized
 * suite builds a table or a collection view over a Sections data source and installs a recording
 * block. It then reloads once and compares what the block was told with what QV_totalDataCount
 * reports.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshNormalHeader.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

namespace {

class RefreshScrollView : public refreshtest::TableFixture {};

TEST_F(RefreshScrollView, InstallingTheSameHeaderAgainChangesNothing) {
    auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshNormalHeader>([] {});
    setQV_header(table, header);
    auto below = std::make_shared<ui::View>();
    // A view placed at index 0, under the header, shows whether reinstalling moves the header.
    table->insertSubview(below, 0);
    int told = 0;
    // Counts change notifications on the QV_header property during the second install only.
    auto token = table->addObserver("QV_header", [&](const ns::Value&, const ns::Value&) { ++told; });
    setQV_header(table, header);
    table->removeObserver(token);
    EXPECT_EQ(told, 0) << "no change to announce";
    EXPECT_EQ(table->subviews().front(), below) << "the header keeps its place above the view put under it";
    EXPECT_EQ(QV_header(table), header);
}

TEST_F(RefreshScrollView, AListWithoutABlockJustReloads) {
    EXPECT_FALSE(QV_reloadDataBlock(table));
    rows->rows = 3;
    // With no reload-data block set, QV_reloadData still reloads the table, which now reports the
    // 3 rows.
    UITableView_QVRefresh::QV_reloadData(table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
}

// Rows of a table or items of a collection view, by section.
class Sections : public ui::TableViewDataSource, public ui::CollectionViewDataSource {
public:
    // Each entry is one section's count; the vector's size is the section count.
    explicit Sections(std::vector<long> counts) : counts_(std::move(counts)) {}
    long numberOfSectionsInTableView(ui::TableView&) override { return static_cast<long>(counts_.size()); }
    // Indexes counts_ unchecked, so the section must be below the section count reported above.
    long tableView_numberOfRowsInSection(ui::TableView&, long section) override { return counts_[section]; }
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override {
        return table.dequeueReusableCellWithIdentifier("row", path);
    }
    long numberOfSectionsInCollectionView(ui::CollectionView&) override {
        return static_cast<long>(counts_.size());
    }
    long collectionView_numberOfItemsInSection(ui::CollectionView&, long section) override {
        return counts_[section];
    }
    std::shared_ptr<ui::CollectionViewCell> collectionView_cellForItemAtIndexPath(
        ui::CollectionView& collection, const ui::IndexPath& path) override {
        return collection.dequeueReusableCellWithReuseIdentifier("item", path);
    }

private:
    std::vector<long> counts_;
};

// A reload tells the reload-data block (a footer's, to hide itself over an empty list) how many rows
// or items all the sections hold together.
struct CountCase {
    const char* name;
    bool collection;
    std::vector<long> counts;
    long total;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class RefreshScrollViewCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RefreshScrollViewCount, AReloadTellsTheBlockEverySection) {
    const CountCase& c = GetParam();
    auto source = std::make_shared<Sections>(c.counts);
    std::shared_ptr<ui::ScrollView> list;
    std::function<void()> reload;
    if (c.collection) {
        auto collection = std::make_shared<ui::CollectionView>(ui::Rect{0, 0, 320, 480});
        collection->registerClass<ui::CollectionViewCell>("item");
        collection->dataSource = source;
        reload = [collection] { UICollectionView_QVRefresh::QV_reloadData(collection); };
        list = collection;
    } else {
        auto table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 480});
        table->registerClass<ui::TableViewCell>("row");
        table->dataSource = source;
        reload = [table] { UITableView_QVRefresh::QV_reloadData(table); };
        list = table;
    }
    std::vector<long> told;
    // The block records each total it is told; a single reload must call it exactly once.
    setQV_reloadDataBlock(list, [&told](long total) { told.push_back(total); });
    reload();
    EXPECT_EQ(told, std::vector<long>{c.total});
    EXPECT_EQ(QV_totalDataCount(*list), c.total);
    // Clears the block so it no longer refers to the local told vector once the test returns.
    setQV_reloadDataBlock(list, nullptr);
}

// Empty sections add nothing: 3 + 0 + 4 and 2 + 0 + 5 both give 7, and two empty sections give 0.
INSTANTIATE_TEST_SUITE_P(Lists, RefreshScrollViewCount,
                         ::testing::Values(CountCase{"Table", false, {3, 0, 4}, 7},
                                           CountCase{"Collection", true, {2, 0, 5}, 7},
                                           CountCase{"EmptyCollection", true, {0, 0}, 0}),
                         [](const ::testing::TestParamInfo<CountCase>& info) {
                             // Names each instance after its case, so the test names read Table,
                             // Collection and EmptyCollection.
                             return std::string(info.param.name);
                         });

}  // namespace
