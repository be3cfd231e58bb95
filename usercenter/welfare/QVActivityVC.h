// QVActivityVC: the game's activity posts, paged, with pull-down and automatic loading; a row opens
// its page.
#pragma once

#include "usercenter/welfare/QVSuPostListVC.h"

class QVActivityVC : public QVSuPostListVC {
public:
    std::string className() const override { return "QVActivityVC"; }

protected:
    std::string listPath() const override;
    std::string cellIdentifier() const override { return "QVActivityCell"; }
    void registerCell(ui::TableView& table) const override;
    std::string emptyText() const override { return "此游戏暂无活动，敬请期待哦~"; }
    double rowHeight() const override { return ui::TableViewAutomaticDimension; }
    bool pullsToRefresh() const override { return true; }
};
