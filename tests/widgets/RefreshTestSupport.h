// What the refresh suites share: a shown window on the manual clock holding a table of rows that
// the test grows, with the language fixed to English.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

namespace refreshtest {

class Rows : public ui::TableViewDataSource {
public:
    long rows = 20;
    long tableView_numberOfRowsInSection(ui::TableView&, long) override { return rows; }
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row", path);
        cell->textLabel()->setText("row " + std::to_string(path.row));
        return cell;
    }
};

class TableFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        ns::setGlobalDomainValue("AppleLanguages", ns::Array{ns::Value("en-US")});
        window->makeKeyAndVisible();
        table->registerClass<ui::TableViewCell>("row");
        table->dataSource = rows;
        window->addSubview(table);
        table->reloadData();
        table->layoutIfNeeded();
        ui::driver::settle(0);
    }
    void TearDown() override { testkit::endManualClock(); }
    // Sets the row count and reloads, as a screen does once a page arrived.
    void showRows(long count) {
        rows->rows = count;
        table->reloadData();
        table->layoutIfNeeded();
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 480});
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

// A finger that goes too far and comes back before letting go: while the drag is on, once the
// content reaches `reached` it is taken back to `backTo`, once.
class PullBack : public ui::TableViewDelegate {
public:
    PullBack(double reached, double backTo) : reached_(reached), backTo_(backTo) {}
    void scrollViewDidScroll(ui::ScrollView& scroll) override {
        if (done_ || !scroll.isDragging() || scroll.contentOffset().y != reached_) return;
        done_ = true;
        scroll.setContentOffset(ui::Point{0, backTo_});
    }
    bool tookBack() const { return done_; }

private:
    double reached_, backTo_;
    bool done_ = false;
};

}  // namespace refreshtest
