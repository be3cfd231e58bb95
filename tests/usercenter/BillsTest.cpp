// The bills against the channel stand-in: each kind's lists and filters, the "screen" the filter
// sends, the signed amounts, refusals, and the underline under the current tab.
#include "platform/ui/Driver.h"
#include "tests/usercenter/ListScreenFixture.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/records/QVSuBillCell.h"
#include "usercenter/records/QVSuBillVC.h"
#include "widgets/refresh/QVRefreshFooter.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

namespace {

class Bills : public ListScreenFixture {
protected:
    // isPtb and isStars are set as screen properties before the screen is made. With neither set,
    // the screen is the kind whose filter menu stays shown on the spending tab.
    std::shared_ptr<QVSuBillVC> openBill(bool isPtb, bool isStars) {
        QVSuStoryboard::ScreenOptions options;
        if (isPtb) options.properties.set("isPtb", true);
        if (isStars) options.properties.set("isStars", true);
        return open(std::dynamic_pointer_cast<QVSuBillVC>(QVSuStoryboard::makeScreen("QVSuBillVC", options)));
    }
    // Path of the newest request the server received, or empty before any.
    std::string lastPath() {
        auto all = server.requests();
        return all.empty() ? "" : all.back().path;
    }
};

}  // namespace

TEST_F(Bills, EachKindListsIncomeAndSpendingWithItsFilter) {
    struct Case {
        bool isPtb, isStars;
        std::string title, income, spending;
        std::string firstOption;  // "" when the kind has no filter
        bool menuOnSpending;
    };
    const Case cases[] = {
        {true, false, "平台币明细", "Userexpand/getptblog", "Userexpand/payptblog", "", false},
        {false, false, "代金券明细", "Sdkhome/getdjqlog", "Sdkhome/paydjqlog", "后台代充", true},
        {false, true, "星币明细", "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog", "后台发放", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto screen = openBill(c.isPtb, c.isStars);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->navTitleL->text(), c.title);
        EXPECT_EQ(lastPath(), c.income);
        EXPECT_EQ(lastKeys(c.income),
                  (std::vector<std::string>{"appid", "pagecode", "screen", "type", "username"}));
        // screen is "0" only on the first load; after any tab change it is "1", even back on
        // income.
        EXPECT_EQ(sent(c.income, "screen"), "0");
        // The server's first page holds two rows and its next page one more, giving 3 after
        // nextPage.
        EXPECT_EQ(rows(*screen), 2);
        const bool hasMenu = !c.firstOption.empty();
        // A kind without a filter never puts its menu in the view.
        EXPECT_EQ(screen->menu()->superview() != nullptr, hasMenu);
        if (hasMenu) EXPECT_EQ(screen->menu()->title(), c.firstOption);
        auto income = cellAt<QVSuBillCell>(*screen, 0);
        ASSERT_TRUE(income);
        EXPECT_EQ(income->numL->text(), "+10");
        EXPECT_EQ(income->timeL->text(), "2024-01-01");
        EXPECT_EQ(income->extL->text(), "记录1");
        nextPage(*screen);
        EXPECT_EQ(sent(c.income, "pagecode"), "2");
        EXPECT_EQ(rows(*screen), 3);

        afterReply([&] { ui::driver::tap(screen->twoBtn); });
        EXPECT_EQ(lastPath(), c.spending);
        EXPECT_EQ(sent(c.spending, "screen"), "1");
        EXPECT_EQ(sent(c.spending, "pagecode"), "1") << "another list starts at its first page";
        EXPECT_EQ(rows(*screen), 2) << "the income rows are gone";
        // Only the kind that keeps its filter on spending shows the menu there.
        EXPECT_EQ(hasMenu && !screen->menu()->isHidden(), c.menuOnSpending);
        // Spending amounts come signed negative, where income ones were positive.
        EXPECT_EQ(cellAt<QVSuBillCell>(*screen, 0)->numL->text(), "-10");
        afterReply([&] { ui::driver::tap(screen->oneBtn); });
        EXPECT_EQ(lastPath(), c.income);
        // Coming back to income sends "1", not the first load's "0".
        EXPECT_EQ(sent(c.income, "screen"), "1");
    }
    EXPECT_TRUE(server.refusals().empty());
}

TEST_F(Bills, PickingAFilterSendsItsPlace) {
    auto screen = openBill(false, false);
    afterReply([&] { ui::driver::tap(screen->twoBtn); });
    // On the spending tab the filter starts at its first option.
    EXPECT_EQ(screen->menu()->title(), "游戏充值");
    // The value sent is the option's index plus one: 0 sends "1" and 1 sends "2".
    const std::pair<long, std::string> picks[] = {{0, "1"}, {1, "2"}};
    for (const auto& [index, screenValue] : picks) {
        SCOPED_TRACE(index);
        screen->menu()->showDropDown();
        // Lets the drop-down settle before its rows are read.
        ui::driver::settle(0.5);
        auto options = screen->menu()->optionsList();
        ASSERT_EQ(options->numberOfRowsInSection(0), 2);
        afterReply([&] { options->tapRow(ui::IndexPath::forRow(index, 0)); });
        EXPECT_EQ(sent("Sdkhome/paydjqlog", "screen"), screenValue);
    }
}

// The tab already shown, tapped again, asks for nothing and keeps the filter picked.
TEST_F(Bills, TheCurrentTabTappedAgainKeepsItsListAndFilter) {
    auto screen = openBill(false, false);
    afterReply([&] { ui::driver::tap(screen->twoBtn); });
    screen->menu()->showDropDown();
    ui::driver::settle(0.5);
    afterReply([&] { screen->menu()->optionsList()->tapRow(ui::IndexPath::forRow(1, 0)); });
    // Picking option 1 renames the menu to that option's title.
    ASSERT_EQ(screen->menu()->title(), "代理撤回");
    const auto before = server.requests().size();
    ASSERT_TRUE(ui::driver::tap(screen->twoBtn));
    waitUntilIdle();
    // Tapping the current tab sends no request and leaves the picked filter in place.
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(screen->menu()->title(), "代理撤回");
    EXPECT_EQ(screen->flag, 2);
}

TEST_F(Bills, ARefusedFirstPageShowsTheTextAndKeepsTheRows) {
    auto screen = openBill(true, false);
    // Status "0" with text in b is a refusal of this list.
    server.setReply("Userexpand/getptblog", {{"a", "0"}, {"b", "记录暂不可查"}});
    afterReply([&] { screen->tableViewDidTriggerHeaderRefresh(); });
    EXPECT_TRUE(shows("记录暂不可查"));
    // The refused reload leaves the rows of the first load in place.
    EXPECT_EQ(rows(*screen), 2);
}

// Only the first page's status is looked at: a further page is read whatever its status, and only the
// first page sets the page count.
TEST_F(Bills, AFurtherPageIsReadWhateverItsStatusAndKeepsTheFirstPageCount) {
    auto screen = openBill(true, false);
    // The page count from the first load; the further reply's larger total must not replace it.
    const std::int32_t pages = screen->totalPage;
    server.setReply(
        "Userexpand/getptblog",
        {{"a", "0"},
         {"b", "记录暂不可查"},
         {"c",
          {{"lists", nlohmann::json::array({{{"num", "+30"}, {"time", "2024-02-02"}, {"ext", "记录9"}}})},
           {"now_page", "2"},
           {"total_page", std::to_string(pages + 7)}}}});
    nextPage(*screen);
    // Its status is "0", yet the further page's refusal text is not shown and its row is added.
    EXPECT_FALSE(shows("记录暂不可查"));
    EXPECT_EQ(rows(*screen), 3);
    EXPECT_EQ(screen->page, 2);
    EXPECT_EQ(screen->totalPage, pages);
}

TEST_F(Bills, TheUnderlineStaysUnderTheCurrentTabThroughLayout) {
    auto screen = openBill(false, false);
    afterReply([&] { ui::driver::tap(screen->twoBtn); });
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    // After a forced layout the indicator is re-centred under the tab now picked.
    EXPECT_EQ(screen->indicator->center().x, screen->twoBtn->center().x);
    const ui::Size size = screen->view()->bounds().size;
    const ui::Rect frame = screen->tableView()->frame();
    // The table is inset 16 points on each side and starts 5 points below bgView.
    EXPECT_EQ(frame.origin.x, 16);
    EXPECT_EQ(frame.size.width, size.width - 32);
    EXPECT_EQ(frame.origin.y, screen->bgView->frame().origin.y + screen->bgView->frame().size.height + 5);
}

// The first page's count of pages decides whether the footer offers more.
TEST_F(Bills, TheFooterOffersMoreUntilTheServersLastPage) {
    struct Case {
        const char* totalPage;
        QVRefreshState afterFirst;
    };
    // A total of "1" makes the first page the last, so the footer has no more data; "2" leaves it
    // idle for a further page.
    const Case cases[] = {{"1", QVRefreshStateNoMoreData}, {"2", QVRefreshStateIdle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.totalPage);
        // Set before opening so the very first load reads this page count.
        server.setReply("Userexpand/getptblog",
                        {{"a", "1"},
                         {"c",
                          {{"lists", nlohmann::json::array({{{"num", "+10"}, {"time", "2024-01-01"}}})},
                           {"now_page", "1"},
                           {"total_page", c.totalPage}}}});
        auto screen = openBill(true, false);
        ui::driver::settle(0.5);
        auto footer = UIScrollView_QVRefresh::QV_footer(screen->tableView());
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->state(), c.afterFirst);
    }
}
