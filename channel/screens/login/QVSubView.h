// QVSubView: the sub-account picker, the last step of every sign-in: it lists the signed-in
// account's game sub-accounts, lets the player add one, records the choice with the server's login
// log and hands the chosen sub-account to the login window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/screens/login/QVSubViewModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class QVSubView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::weak_ptr<ui::TableView> tableView;
    std::weak_ptr<ui::Label> nameL;
    std::weak_ptr<ui::ImageView> iconView;

    std::vector<QVSubViewModel> dataSource;
    // Presents the picker's alerts (the login window).
    std::weak_ptr<ui::ViewController> myVC;
    // The chosen sub-account, once the server has accepted the choice.
    std::function<void(const QVSubViewModel& model)> loginBlock;

    void awakeFromNib();
    // Asks the server for the account's sub-accounts.
    void loadData();
    // Asks the player for a new sub-account's name.
    void addSub(ui::Button& button);
    void addSubNameWithName(const std::string& name);
    // Records the choice in the server's login log; on acceptance hands the model on.
    void checkLoginDataWithModel(const QVSubViewModel& model);
    // An alert with the server's text whose one action empties and removes the picker.
    void showAlterWithTitle(const std::string& message);
    void doLogout();

    long tableView_numberOfRowsInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    std::string className() const override { return "QVSubView"; }
    using ui::View::View;

private:
    void _initUI();
    void showIcon(const ns::Value& url);
};
