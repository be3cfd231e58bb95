// The welfare tab's lists against the channel stand-in: activities paged with the empty view and the
// pull-down, a row's link opened only when it is a web page or the box; gift packs by tab, received
// and copied; server openings paged with their notice.
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Pasteboard.h"
#include "tests/usercenter/WelfareFixture.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/welfare/QVActivityCell.h"
#include "usercenter/welfare/QVActivityVC.h"
#include "usercenter/welfare/QVGiftCell.h"
#include "usercenter/welfare/QVGiftVC.h"
#include "usercenter/welfare/QVServerCell.h"
#include "usercenter/welfare/QVServerVC.h"
#include "widgets/refresh/QVRefreshAutoStateFooter.h"
#include "widgets/refresh/QVRefreshHeader.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

namespace {

// Builds count activity rows. The first row's tag colour is a hex string and the others use "red",
// whose tag the cell leaves clear (see the second-row check below).
nlohmann::json posts(int count, const std::string& link = "https://www.tolvek.example/post") {
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 1; i <= count; ++i)
        rows.push_back({{"flag", "热门"},
                        {"flag_color", i == 1 ? "#FF6A00" : "red"},
                        {"post_title", "活动" + std::to_string(i)},
                        {"post_date", "2026-12-01"},
                        {"pic1", ""},
                        {"openurl", link}});
    return rows;
}

// Odd servers have status true and even ones false, so row 0 shows as open and row 1 as waiting.
nlohmann::json servers(int count) {
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 1; i <= count; ++i)
        rows.push_back({{"servername", "S" + std::to_string(i)},
                        {"day", "12-13"},
                        {"hour", "10:00"},
                        {"status", i % 2 == 1}});
    return rows;
}

nlohmann::json gift(const std::string& id, const std::string& name) {
    return {{"id", id},
            {"name", name},
            {"card_context", "设置里兑换"},
            {"end_time", "2030-01-01"},
            {"excerpt", "金币x100"}};
}

// The footer is the one attached to the list's table.
std::shared_ptr<QVRefreshFooter> footerOf(QVRefreshViewController& list) {
    return UIScrollView_QVRefresh::QV_footer(list.tableView());
}

class WelfareLists : public WelfareFixture {
protected:
    // Loads the next pages through the footer until it shows no more, returning the pagecodes sent.
    std::vector<std::string> loadToTheEnd(QVRefreshViewController& list, const std::string& path) {
        std::vector<std::string> sent;
        // The guard stops the loop after 10 rounds, so a footer that never reaches the
        // no-more-data state ends the test instead of spinning forever.
        for (int guard = 0; guard < 10 && footerOf(list)->state() != QVRefreshStateNoMoreData; ++guard) {
            afterReply([&] { footerOf(list)->beginRefreshing(); });
            // Records the page code of the request this round's footer sent.
            sent.push_back(server.lastRequest(path)->param("pagecode"));
        }
        return sent;
    }
    std::shared_ptr<QVSuPagerVC> pager;
};

}  // namespace

TEST_F(WelfareLists, ActivitiesLoadPageByPageUntilTheLastOne) {
    struct Case {
        int rows;
        std::vector<std::string> nextPages;
    };
    // Pages hold 10 rows. Three or ten rows fit on the first page, so nothing further is asked.
    // Twenty-five rows are 10 + 10 + 5, so pages 2 and 3 are asked for.
    const Case cases[] = {{3, {}}, {10, {}}, {25, {"2", "3"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        server.setPostList("Sdkdetail/gameActivity", posts(c.rows), 10);
        // Each case opens a fresh centre on tab 1 and shows the activities page, which is at
        // segment 1.
        pager = openTab(1);
        auto list = showPage<QVActivityVC>(*pager, 1);
        EXPECT_EQ(server.lastRequest("Sdkdetail/gameActivity")->param("pagecode"), "1");
        EXPECT_EQ(server.lastRequest("Sdkdetail/gameActivity")->param("type"), "ios");
        EXPECT_EQ(list->dataSource().size(), static_cast<std::size_t>(std::min(c.rows, 10)));
        EXPECT_EQ(loadToTheEnd(*list, "Sdkdetail/gameActivity"), c.nextPages);
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(footerOf(*list)->state(), QVRefreshStateNoMoreData);
        EXPECT_TRUE(shows("已全部加载完毕"));
        EXPECT_FALSE(list->tempView()->superview());
        // Closes the centre before the next case opens a new one.
        pager->goBack();
        ui::driver::settle(1);
    }
    expectNoRefusals();
}

TEST_F(WelfareLists, AnActivityRowShowsItsTagTitleAndDate) {
    auto rows = posts(3);
    rows[1]["post_title"] = "新服开启：连续七天登录领取坐骑、时装与大量金币，另有充值返利活动同时进行";
    server.setPostList("Sdkdetail/gameActivity", rows, 10);
    pager = openTab(1);
    auto list = showPage<QVActivityVC>(*pager, 1);
    auto table = list->tableView();
    auto first =
        std::dynamic_pointer_cast<QVActivityCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    auto second =
        std::dynamic_pointer_cast<QVActivityCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->nameL.lock()->text(), "活动1");
    EXPECT_EQ(first->tagL.lock()->text(), "热门");
    EXPECT_EQ(first->timeL.lock()->text(), "发布时间：2026-12-01");
    EXPECT_EQ(first->tagL.lock()->backgroundColor(), UIColor_XTExtention::colorWithHexString("#FF6A00"));
    // The second row's colour "red" is not a hex string, so its tag is clear.
    EXPECT_EQ(second->tagL.lock()->backgroundColor(), ui::Color::clearColor());
    // Each row is as tall as its card: a title on two lines makes a taller row, nothing overlaps.
    expectRowsHoldTheirContent(*table);
    // The two-line title makes row 1 taller than row 0, which has a one-line title.
    EXPECT_GT(table->rectForRowAtIndexPath(ui::IndexPath::forRow(1, 0)).height(),
              table->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height());
}

TEST_F(WelfareLists, AnEmptyFirstPageShowsTheEmptyViewUntilAPullDownBringsRows) {
    server.setPostList("Sdkdetail/gameActivity", nlohmann::json::array(), 10);
    pager = openTab(1);
    auto list = showPage<QVActivityVC>(*pager, 1);
    // An empty first page puts the empty view into the list's view, horizontally centred on the
    // table.
    EXPECT_EQ(list->tempView()->superview(), list->view());
    EXPECT_TRUE(shows("此游戏暂无活动，敬请期待哦~"));
    list->view()->layoutIfNeeded();
    EXPECT_EQ(list->tempView()->center().x, list->tableView()->center().x);

    server.setPostList("Sdkdetail/gameActivity", posts(4), 10);
    auto header = UIScrollView_QVRefresh::QV_header(list->tableView());
    ASSERT_TRUE(header);
    // The pull-down asks for page 1 again. Its four rows replace the empty view.
    afterReply([&] { header->beginRefreshing(); });
    EXPECT_EQ(server.lastRequest("Sdkdetail/gameActivity")->param("pagecode"), "1");
    EXPECT_EQ(list->dataSource().size(), 4u);
    EXPECT_FALSE(list->tempView()->superview());
}

TEST_F(WelfareLists, ATagColourThatIsNoTextLeavesTheTagClear) {
    auto rows = posts(1);
    // A number instead of text for the colour also leaves the tag clear.
    rows[0]["flag_color"] = 123456;
    server.setPostList("Sdkdetail/gameActivity", rows, 10);
    pager = openTab(1);
    auto list = showPage<QVActivityVC>(*pager, 1);
    auto cell = std::dynamic_pointer_cast<QVActivityCell>(
        list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->tagL.lock()->backgroundColor(), ui::Color::clearColor());
}

TEST_F(WelfareLists, ARowOpensOnlyAWebPageOrTheBox) {
    struct Case {
        std::string link;
        bool pushed;
        bool boxOpened;
    };
    const Case cases[] = {{"https://www.tolvek.example/post/1", true, false},
                          {"http://www.tolvek.example/post/2", true, false},
                          {"tarnbox://open?game=1", false, true},
                          {"javascript:alert(1)", false, false},
                          {"file:///etc/passwd", false, false},
                          {"", false, false}};
    std::vector<std::string> opened;
    // The box's scheme is registered as installed, so opening it calls this handler, which records
    // the URL.
    ui::Application::sharedApplication().registerInstalledScheme(
        "tarnbox", [&](const ns::URL& url, const ns::Dictionary&) {
            opened.push_back(url.absoluteString());
            return true;
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        opened.clear();
        // The records are not cleared here, so the count from before the case is kept to measure
        // what this case adds.
        const std::size_t asked = ui::driver::openURLRecords().size();
        server.setPostList("Sdkdetail/gameActivity", posts(1, c.link), 10);
        pager = openTab(1);
        auto list = showPage<QVActivityVC>(*pager, 1);
        // Selects the row through the delegate call, as a tap would.
        list->tableView_didSelectRowAtIndexPath(*list->tableView(), ui::IndexPath::forRow(0, 0));
        ui::driver::settle(1);
        auto nav = pager->navigationController();
        auto page = std::dynamic_pointer_cast<QVSuWebVC>(nav->topViewController());
        EXPECT_EQ(page != nullptr, c.pushed);
        if (page) {
            // A pushed web page carries the row's link, an empty name and isShowSuperVc set.
            EXPECT_EQ(page->url, c.link);
            EXPECT_EQ(page->name, "");
            EXPECT_TRUE(page->isShowSuperVc);
            nav->popViewControllerAnimated(false);
        }
        EXPECT_EQ(opened.size(), c.boxOpened ? 1u : 0u);
        // No other link is handed to the system at all.
        if (!c.pushed) EXPECT_EQ(ui::driver::openURLRecords().size(), asked + (c.boxOpened ? 1u : 0u));
        pager->goBack();
        ui::driver::settle(1);
    }
}

TEST_F(WelfareLists, GiftTabsReplaceTheListAndTheCurrentTabAsksNothing) {
    server.setGifts("1", nlohmann::json::array({gift("1", "新手礼包"), gift("2", "每日礼包")}));
    server.setGifts("2", nlohmann::json::array({gift("3", "充值礼包")}));
    pager = openTab(1);
    auto gifts = showPage<QVGiftVC>(*pager, 2);
    // The gift list sends exactly these keys: the kind "lx" and the sub-account from the session.
    EXPECT_EQ(lastKeys("Sdkdetail1/card"),
              (std::vector<std::string>{"appid", "gid", "lx", "username", "xiaohao_id"}));
    EXPECT_EQ(server.lastRequest("Sdkdetail1/card")->param("lx"), "1");
    EXPECT_EQ(server.lastRequest("Sdkdetail1/card")->param("xiaohao_id"), "1001");
    EXPECT_EQ(gifts->dataSource.size(), 2u);
    // The table height is 120 per row: 2 rows give 240, 1 row gives 120, and none gives 0.
    EXPECT_EQ(gifts->tableViewH->constant, 240);

    // Kind buttons are tagged 11, 12 and 13. The one tagged 12 asks for lx "2".
    auto second = std::dynamic_pointer_cast<ui::Button>(gifts->btnsView.lock()->viewWithTag(12));
    afterReply([&] { ASSERT_TRUE(ui::driver::tap(second)); });
    EXPECT_EQ(server.lastRequest("Sdkdetail1/card")->param("lx"), "2");
    EXPECT_EQ(gifts->dataSource.size(), 1u);
    EXPECT_EQ(gifts->tableViewH->constant, 120);
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(gifts->oneBtn.lock()->isSelected());

    const auto before = server.requestCount("Sdkdetail1/card");
    // Tapping the kind already selected sends no request.
    ASSERT_TRUE(ui::driver::tap(second));
    waitUntilIdle();
    EXPECT_EQ(server.requestCount("Sdkdetail1/card"), before);

    // An empty kind and a reply that is no row array both hold no rows.
    auto third = std::dynamic_pointer_cast<ui::Button>(gifts->btnsView.lock()->viewWithTag(13));
    afterReply([&] { ASSERT_TRUE(ui::driver::tap(third)); });
    EXPECT_EQ(gifts->dataSource.size(), 0u);
    EXPECT_EQ(gifts->tableViewH->constant, 0);
    server.setReply("Sdkdetail1/card", {{"a", "0"}, {"b", "参数错误"}});
    afterReply([&] { ASSERT_TRUE(ui::driver::tap(second)); });
    EXPECT_EQ(gifts->dataSource.size(), 0u);
    EXPECT_EQ(gifts->tableViewH->constant, 0);
    expectNoRefusals();
}

TEST_F(WelfareLists, ReceivingAGiftShowsTheServersWordsAndThenItsCodeToCopy) {
    server.setGifts("1", nlohmann::json::array({gift("7", "新手礼包")}));
    pager = openTab(1);
    auto gifts = showPage<QVGiftVC>(*pager, 2);
    auto table = gifts->tableView.lock();
    auto cell =
        std::dynamic_pointer_cast<QVGiftCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    // Before receiving, the button reads "领取" and the two labels show the excerpt and the end
    // date.
    EXPECT_EQ(cell->btn.lock()->currentTitle(), "领取");
    EXPECT_EQ(cell->showL.lock()->text(), "金币x100");
    EXPECT_EQ(cell->timeL.lock()->text(), "有效期至：2030-01-01");

    const auto lists = server.requestCount("Sdkdetail1/card");
    // The receive sends the card's id as cardid and the session's sub-account.
    afterReply([&] { ASSERT_TRUE(ui::driver::tap(cell->btn.lock())); });
    auto receive = server.lastRequest("Card1/receive");
    ASSERT_TRUE(receive);
    EXPECT_EQ(receive->transport, 'A');
    EXPECT_EQ(receive->param("cardid"), "7");
    EXPECT_EQ(receive->param("xiaohao_id"), "1001");
    EXPECT_TRUE(shows("领取成功"));
    // A successful receive reloads the list. The test waits for that request and then for the row
    // to come back with status true.
    ASSERT_TRUE(waitFor([&] { return server.requestCount("Sdkdetail1/card") > lists; }));
    ASSERT_TRUE(
        waitFor([&] { return gifts->dataSource.size() == 1 && gifts->dataSource[0]["status"].boolValue(); }));
    ui::driver::settle(0.5);

    cell = std::dynamic_pointer_cast<QVGiftCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    const std::string code = gifts->dataSource[0]["code"].stringValue();
    EXPECT_FALSE(code.empty());
    // Once received, the button switches to copy, the code appears in the text, and the time label
    // shows card_context in place of the date.
    EXPECT_EQ(cell->btn.lock()->currentTitle(), "复制");
    EXPECT_EQ(cell->showL.lock()->text(), "礼包码：" + code);
    EXPECT_EQ(cell->timeL.lock()->text(), "设置里兑换");

    const auto receives = server.requestCount("Card1/receive");
    ui::driver::settle(5);
    // The copy goes to the general pasteboard at once.
    ASSERT_TRUE(ui::driver::tap(cell->btn.lock()));
    EXPECT_EQ(ui::Pasteboard::generalPasteboard()->string(), code);
    ui::driver::settle(0.05);
    // At 0.05 s the toast is not there yet. At 0.15 s it is, so it is delayed by a tenth of a
    // second.
    EXPECT_FALSE(shows("复制成功")) << "the toast waits a tenth of a second";
    ui::driver::settle(0.1);
    EXPECT_TRUE(shows("复制成功"));
    waitUntilIdle();
    // Copying sends no further receive.
    EXPECT_EQ(server.requestCount("Card1/receive"), receives);
    expectNoRefusals();
}

TEST_F(WelfareLists, ARefusedReceiveShowsTheServersWordsWithoutReloading) {
    struct Case {
        nlohmann::json reply;  // none: transport failure
        std::string shown;
        bool reloads;
    };
    // "a" = "2" shows the server's text and reloads the list. "a" = "0" shows the text without a
    // reload. A transport failure shows "服务器错误" without a reload.
    const Case cases[] = {{{{"a", "2"}, {"b", "已发放到邮箱"}}, "已发放到邮箱", true},
                          {{{"a", "0"}, {"b", "礼包已领完"}}, "礼包已领完", false},
                          {nullptr, "服务器错误", false}};
    server.setGifts("1", nlohmann::json::array({gift("7", "新手礼包")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        server.clearOverrides();
        if (c.reply.is_null())
            server.setFault("Card1/receive", testkit::ChannelFault::ServerError);
        else
            server.setReply("Card1/receive", c.reply);
        pager = openTab(1);
        auto gifts = showPage<QVGiftVC>(*pager, 2);
        std::shared_ptr<QVGiftCell> cell;
        // The list's reply can arrive after showPage returns, so the test waits until row 0
        // exists.
        ASSERT_TRUE(waitFor([&] {
            cell = std::dynamic_pointer_cast<QVGiftCell>(
                gifts->tableView.lock()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
            return cell != nullptr;
        })) << "the gift list never showed its row";
        const auto lists = server.requestCount("Sdkdetail1/card");
        afterReply([&] { ASSERT_TRUE(ui::driver::tap(cell->btn.lock())); });
        EXPECT_TRUE(shows(c.shown));
        if (c.reloads)
            EXPECT_TRUE(waitFor([&] { return server.requestCount("Sdkdetail1/card") == lists + 1; }));
        // The reload's reply is handled here, so the next round's replies are its own.
        waitUntilIdle();
        if (!c.reloads) EXPECT_EQ(server.requestCount("Sdkdetail1/card"), lists);
        pager->goBack();
        ui::driver::settle(5);
    }
}

TEST_F(WelfareLists, ServerOpeningsShowTheNoticeWhenAskedAndLoadByTheFooter) {
    for (bool notice : {true, false}) {
        SCOPED_TRACE(notice);
        server.setServerNotice(notice);
        // Fifteen servers make two pages, so the footer asks for page 2 only and the list ends up
        // with 15 rows.
        server.setPostList("Server/lists2", servers(15), 10);
        pager = openTab(1);
        auto list = showPage<QVServerVC>(*pager, 3);
        EXPECT_EQ(lastKeys("Server/lists2"), (std::vector<std::string>{"gid", "pagecode"}));
        EXPECT_EQ(list->tableView()->tableHeaderView() == list->headView(), notice);
        if (!notice) EXPECT_FALSE(list->tableView()->tableHeaderView());
        EXPECT_FALSE(UIScrollView_QVRefresh::QV_header(list->tableView())) << "no pull-down here";
        auto open = std::dynamic_pointer_cast<QVServerCell>(
            list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
        auto waiting = std::dynamic_pointer_cast<QVServerCell>(
            list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
        ASSERT_TRUE(open && waiting);
        EXPECT_EQ(open->serverL.lock()->text(), "S1");
        EXPECT_EQ(open->timeL.lock()->text(), "12-13 10:00");
        // An open server shows "已开服" on light grey. A waiting one shows "未开服" on the hex colour.
        EXPECT_EQ(open->statusL.lock()->text(), "已开服");
        EXPECT_EQ(open->statusL.lock()->backgroundColor(), ui::Color::lightGrayColor());
        EXPECT_EQ(waiting->statusL.lock()->text(), "未开服");
        EXPECT_EQ(waiting->statusL.lock()->backgroundColor(),
                  UIColor_XTExtention::colorWithHexString("#6137E7"));
        EXPECT_EQ(loadToTheEnd(*list, "Server/lists2"), std::vector<std::string>{"2"});
        EXPECT_EQ(list->dataSource().size(), 15u);
        pager->goBack();
        ui::driver::settle(1);
    }
    expectNoRefusals();
}

TEST_F(WelfareLists, AFailedNextPageKeepsTheRowsAndTheNextTryAsksForThePageAfter) {
    server.setPostList("Server/lists2", servers(35), 10);
    pager = openTab(1);
    auto list = showPage<QVServerVC>(*pager, 3);
    const auto picked = ui::IndexPath::forRow(2, 0);
    // A selected row reveals whether the table was reloaded.
    list->tableView()->selectRowAtIndexPath(picked, false, ui::TableViewScrollPosition::None);
    server.setFault("Server/lists2", testkit::ChannelFault::ServerError);
    afterReply([&] { footerOf(*list)->beginRefreshing(); });
    // After the failed page 2 the rows stay at 10, but the page count has already moved to 2.
    EXPECT_EQ(list->dataSource().size(), 10u);
    EXPECT_EQ(list->page, 2);
    // Nothing new to show: the table is not reloaded, so the picked row stays picked.
    EXPECT_EQ(list->tableView()->indexPathForSelectedRow(), std::optional(picked));
    server.clearOverrides();
    afterReply([&] { footerOf(*list)->beginRefreshing(); });
    // So the retry asks for page 3, and its 10 rows bring the list to 20.
    EXPECT_EQ(server.lastRequest("Server/lists2")->param("pagecode"), "3");
    EXPECT_EQ(list->dataSource().size(), 20u);
}

// A further page counts as the page its reply names, so the next one asks for the page after that.
TEST_F(WelfareLists, TheNextPageFollowsThePageTheReplyNames) {
    server.setPostList("Server/lists2", servers(60), 10);
    pager = openTab(1);
    auto list = showPage<QVServerVC>(*pager, 3);
    // The list asks for page 2, but the reply names page 4, so the page becomes 4.
    server.setReply("Server/lists2", {{"lists", servers(10)}, {"now_page", "4"}, {"total_page", "6"}});
    afterReply([&] { footerOf(*list)->beginRefreshing(); });
    EXPECT_EQ(server.lastRequest("Server/lists2")->param("pagecode"), "2");
    EXPECT_EQ(list->page, 4);
    server.clearOverrides();
    afterReply([&] { footerOf(*list)->beginRefreshing(); });
    // The next footer load then asks for page 5.
    EXPECT_EQ(server.lastRequest("Server/lists2")->param("pagecode"), "5");
}
