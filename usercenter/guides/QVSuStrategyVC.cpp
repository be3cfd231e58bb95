/*
 * Supplies the pager's two pages, guides first and reviews second; each factory lambda makes a new
 * screen every time it is called.
 */
#include "usercenter/guides/QVSuStrategyVC.h"

#include "usercenter/guides/QVStrategyVC.h"
#include "usercenter/reviews/QVPingVC.h"

std::vector<QVSuPagerVC::Page> QVSuStrategyVC::pages() const {
    return {{"攻略", [] { return std::make_shared<QVStrategyVC>(); }},
            {"评论", [] { return std::make_shared<QVPingVC>(); }}};
}
