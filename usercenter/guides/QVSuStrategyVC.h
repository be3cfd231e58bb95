// QVSuStrategyVC: the user centre's guides tab: the game's guides and its reviews, two pages under
// one segment bar.
#pragma once

#include "usercenter/welfare/QVSuPagerVC.h"

class QVSuStrategyVC : public QVSuPagerVC {
public:
    std::string className() const override { return "QVSuStrategyVC"; }

protected:
    std::string navigationTitle() const override { return "攻略"; }
    std::vector<Page> pages() const override;
    double barWidth(double) const override { return 240; }
};
