// QVGiftVC: the game's gift packs, one tab per kind; the list is as tall as its rows and reloads on
// each tab change and after each gift received.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class QVGiftVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // The tab buttons: tag 10 + the kind sent as "lx".
    struct Tab {
        int lx;
        const char* title;
    };
    static const std::vector<Tab>& tabs();

    // The scene's outlets.
    std::weak_ptr<ui::View> giftView;
    std::weak_ptr<ui::View> btnsView;
    std::weak_ptr<ui::Button> oneBtn;
    std::weak_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::LayoutConstraint> tableViewH;

    std::weak_ptr<ui::Button> nowBtn;
    // The gift rows of the selected tab.
    std::vector<ns::Value> dataSource;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    // Selects another tab and loads its gifts; the current tab does nothing.
    void doBtnClick(ui::Button& button);
    // The selected tab's gifts.
    void loadData();

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;

    std::string className() const override { return "QVGiftVC"; }

private:
    void _initUI();
};
