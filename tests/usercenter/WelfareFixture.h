// The welfare and guides tabs against the channel stand-in: the centre opened on a tab, its pager,
// a page of it shown by its segment button, and the toast and request helpers.
#pragma once

#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/welfare/QVSuPagerVC.h"

class WelfareFixture : public UserCentreFixture {
protected:
    // The centre opened, then the tab selected and its first page's request answered.
    std::shared_ptr<QVSuPagerVC> openTab(int index) {
        centre = openCentre();
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers().at(index));
        auto pager = std::dynamic_pointer_cast<QVSuPagerVC>(nav->viewControllers().front());
        afterReply([&] { centre->tapTab(index); });
        return pager;
    }
    // Taps the page's segment button and lets the scroll end (its page's first request answered).
    template <class Page>
    std::shared_ptr<Page> showPage(QVSuPagerVC& pager, int index) {
        afterReply([&] { ASSERT_TRUE(ui::driver::tap(segment(pager, index))); });
        return std::dynamic_pointer_cast<Page>(
            pager.childViewControllers().at(static_cast<std::size_t>(index)));
    }
    static std::shared_ptr<ui::Button> segment(QVSuPagerVC& pager, int index) {
        return std::dynamic_pointer_cast<ui::Button>(pager.topView()->viewWithTag(10 + index));
    }
    // The requests the stand-in refused (none expected: every screen sends what the server takes).
    void expectNoRefusals() {
        for (const auto& refused : server.refusals())
            ADD_FAILURE() << refused.path << ": " << refused.refusal;
    }

    std::shared_ptr<QVSuTabBarVC> centre;
};
