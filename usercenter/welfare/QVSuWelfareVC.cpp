/*
 * Lists the tab's four pages in segment order, each with its title and a factory for its
 * controller: the activities page is constructed directly, the other three come from the
 * storyboard by name.
 */
#include "usercenter/welfare/QVSuWelfareVC.h"

#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/welfare/QVActivityVC.h"

std::vector<QVSuPagerVC::Page> QVSuWelfareVC::pages() const {
    return {{"福利", [] { return QVSuStoryboard::instantiate("QVWelfareVC"); }},
            {"活动", [] { return std::make_shared<QVActivityVC>(); }},
            {"礼包", [] { return QVSuStoryboard::instantiate("QVGiftVC"); }},
            {"开服", [] { return QVSuStoryboard::instantiate("QVServerVC"); }}};
}
