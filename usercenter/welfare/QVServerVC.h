// QVServerVC: the game's server openings, loaded once when first shown and extended by the
// automatic footer, with the dynamic-opening notice above them when the server asks for it.
#pragma once

#include <memory>

#include "usercenter/welfare/QVSuPagedListVC.h"

class QVServerVC : public QVSuPagedListVC {
public:
    // The two-line notice on dynamic server openings.
    std::shared_ptr<ui::View> headView();

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;

    std::string className() const override { return "QVServerVC"; }

protected:
    std::string listPath() const override;
    ns::Dictionary listParameters() const override;
    // Shows the notice when the reply's "auto" is true.
    void firstPageLoaded(const ns::Value& reply) override;

private:
    std::shared_ptr<ui::View> headView_;
};
