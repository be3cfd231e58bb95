// QVStrategyVC: the game's guides, paged with automatic loading (no pull-down); a row opens its page.
#pragma once

#include "usercenter/welfare/QVSuPostListVC.h"

class QVStrategyVC : public QVSuPostListVC {
public:
    std::string className() const override { return "QVStrategyVC"; }

protected:
    std::string listPath() const override;
    std::string cellIdentifier() const override { return "QVStrategyCell"; }
    void registerCell(ui::TableView& table) const override;
    std::string emptyText() const override { return "此游戏暂无攻略，敬请期待哦~"; }
    double rowHeight() const override { return 243; }
    bool pullsToRefresh() const override { return false; }
};
