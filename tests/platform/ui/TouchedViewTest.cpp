/*
 * Tests that a tap recognizer's delegate is offered the view a touch actually hit, not the view
 * the recognizer is attached to. A window holds a full-size cover view with the tap recognizer,
 * and inside it a one-row table spanning y 100 to 144. TouchFilter logs the class name of each
 * offered view and turns away touches on a cell's content view, so a tap there reaches the table
 * and selects the row instead of firing the recognizer. OneRow supplies that single cell.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Driver.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Records the class of every view a recognizer was offered a touch on, and refuses cell content.
class TouchFilter : public GestureRecognizerDelegate {
public:
    std::vector<std::string> offered;
    // An expired view is logged as an empty string, which the filter accepts.
    bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, const Touch& touch) override {
        auto view = touch.view.lock();
        offered.push_back(view ? view->className() : "");
        return offered.back() != "UITableViewCellContentView";
    }
};

class OneRow : public TableViewDataSource {
public:
    // Every section has exactly one row.
    long tableView_numberOfRowsInSection(TableView&, long) override { return 1; }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView&, const IndexPath&) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("only row");
        return cell;
    }
};

}  // namespace

TEST(UiTouchedView, ARecognizerSeesTheViewTheTouchHit) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto cover = std::make_shared<View>(window->bounds());
    window->addSubview(cover);
    auto table = std::make_shared<TableView>(Rect{0, 100, 320, 44});
    auto rows = std::make_shared<OneRow>();
    table->dataSource = rows;
    cover->addSubview(table);
    auto filter = std::make_shared<TouchFilter>();
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    tap->delegate = filter;
    cover->addGestureRecognizer(tap);
    table->reloadData();

    // y 300 lies below the table, so the touch hits the cover, which is logged as "UIView" and
    // accepted, giving the only counted tap. y 120 lands in the row.
    EXPECT_TRUE(driver::tapAt(window, Point{100, 300}));
    EXPECT_TRUE(driver::tapAt(window, Point{100, 120}));  // the label takes no touches: its content view
    EXPECT_EQ(filter->offered, (std::vector<std::string>{"UIView", "UITableViewCellContentView"}));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0})) << "the refused tap selected the row";
}
