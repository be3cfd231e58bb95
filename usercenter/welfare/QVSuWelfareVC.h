// QVSuWelfareVC: the user centre's welfare tab: the welfare page, activities, gift packs and server
// openings, four pages under one segment bar.
#pragma once

#include "usercenter/welfare/QVSuPagerVC.h"

class QVSuWelfareVC : public QVSuPagerVC {
public:
    std::string className() const override { return "QVSuWelfareVC"; }

protected:
    std::string navigationTitle() const override { return "福利"; }
    std::vector<Page> pages() const override;
    double barWidth(double viewWidth) const override { return viewWidth - 64; }
};
