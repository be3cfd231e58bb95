// QVSuSubNameVC: the user centre's sub-account screen ("小号管理"): lists the account's sub-accounts
// with their game roles, adds one and renames one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/accounts/QVSuSubNameModel.h"

class QVSuSubNameVC : public ui::ViewController,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
public:
    std::shared_ptr<ui::ImageView> iconView;
    std::shared_ptr<ui::Label> nameL;
    std::shared_ptr<ui::TableView> tableView;

    std::vector<std::shared_ptr<QVSuSubNameModel>> dataSource;  // empty until the first good reply
    std::function<void()> logoutBlock;
    std::string iconUrl;  // the avatar's address

    void loadView() override;
    void viewDidLoad() override;

    // The list request; a good reply replaces the rows (collapsed).
    void loadData();
    // The add dialog, and the add request for a valid name.
    void addSubName();
    void addSubNameWithName(const std::string& name);
    // The rename dialog, and the rename request for a valid name.
    void showEditSubnameAlterWithModel(const std::shared_ptr<QVSuSubNameModel>& model);
    void doEditSubNameWithModel(const std::shared_ptr<QVSuSubNameModel>& model, const std::string& nickname);
    void doLogout();

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    std::optional<ui::Float> tableView_heightForRowAtIndexPath(ui::TableView&,
                                                               const ui::IndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override;

    std::string className() const override { return "QVSuSubNameVC"; }

private:
    void _initUI();
    // An alert with one empty name field; "确认" hands a valid name (1 to 8 characters) to `apply`.
    void showNameAlert(const std::string& title, std::function<void(const std::string& name)> apply);
};
