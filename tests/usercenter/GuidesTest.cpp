// The guides tab against the channel stand-in: the two-page pager, the guide list, and the game's
// reviews: sorted through the dropdown, posted and answered through the comment bar, liked, with the
// authors' badges.
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Screen.h"
#include "tests/usercenter/WelfareFixture.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/guides/QVStrategyCell.h"
#include "usercenter/guides/QVStrategyVC.h"
#include "usercenter/guides/QVSuStrategyVC.h"
#include "usercenter/reviews/QVPingCell.h"
#include "usercenter/reviews/QVPingTwoCell.h"
#include "usercenter/reviews/QVPingTwoVC.h"
#include "usercenter/reviews/QVPingVC.h"
#include "widgets/refresh/QVRefreshFooter.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"
#include "widgets/sticker/QVStickerTextView.h"

namespace {

// Builds one review row from the id, a time and a like count, with the id appended to a fixed word
// as its content. The three seeded rows differ in both good and time so that the two sort orders
// put them in different sequences.
nlohmann::json reviewRow(const std::string& id, const std::string& time, int good) {
    return testkit::channelReview(id, "评论" + id, time, good);
}

// Every test starts from three reviews. By likes (9, 5, 1) their order is ids 1, 3, 2, and newest
// first by time it is 2, 3, 1. The 10 passed with them matches the page length the paging test
// sees: 12 rows arrive as 10 and then 12.
class Guides : public WelfareFixture {
protected:
    void SetUp() override {
        WelfareFixture::SetUp();
        server.setReviews(
            nlohmann::json::array({reviewRow("1", "2026-12-01", 9), reviewRow("2", "2026-12-03", 1),
                                   reviewRow("3", "2026-12-02", 5)}),
            10);
    }
    // Opens tab 3, which holds the guides pager, and shows its second page. Showing that page is
    // what sends the first review list request. The forced layout creates the table cells before
    // tests call cellForRowAtIndexPath.
    std::shared_ptr<QVPingVC> openReviews() {
        pager = openTab(3);
        auto reviews = showPage<QVPingVC>(*pager, 1);
        reviews->view()->layoutIfNeeded();
        return reviews;
    }
    // Goes through modelAt for each row up to the data source size and formats every Id with "%@".
    // The result is plain strings in whatever order the list holds at that moment, so it reflects
    // the current sort.
    static std::vector<std::string> ids(QVPingListVC& list) {
        std::vector<std::string> out;
        for (long row = 0; row < static_cast<long>(list.dataSource().size()); ++row)
            out.push_back(ns::format("%@", list.modelAt(row)->Id));
        return out;
    }
    // Yields null when the row has no cell or when its cell is not a QVPingCell, so callers assert
    // on the result before using it.
    std::shared_ptr<QVPingCell> cellAt(QVPingVC& reviews, long row) {
        return std::dynamic_pointer_cast<QVPingCell>(
            reviews.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    }
    // Types the text in the comment bar and taps its send key.
    static void send(QVInputView& bar, const std::string& text) {
        bar.textView()->setText(text);
        // An ASSERT inside this void helper only returns from the helper. The calling test carries
        // on and then fails on its following wait for the server's words.
        ASSERT_TRUE(ui::driver::tap(bar.sendBtn()));
    }
    // Kept on the fixture so that later steps can reach the pager's navigation controller after
    // openReviews has returned.
    std::shared_ptr<QVSuPagerVC> pager;
};

}  // namespace

TEST_F(Guides, TheTabOpensOnTheGuidesAndTheReviewsLoadWhenFirstShown) {
    // One guide with an empty picture and an open address. Its title and date feed the cell
    // checks, and its address is expected on the web page pushed when the row is selected.
    server.setPostList("Sdkdetail/gonglue",
                       nlohmann::json::array({{{"post_title", "新手攻略"},
                                               {"post_date", "2026-12-01"},
                                               {"pic1", ""},
                                               {"openurl", "https://www.tolvek.example/g/1"}}}),
                       10);
    pager = openTab(3);
    ASSERT_TRUE(std::dynamic_pointer_cast<QVSuStrategyVC>(pager));
    EXPECT_EQ(pager->navigationItem().title, "攻略");
    // A top bar 240 wide holding two segments of 120 each, one per page.
    EXPECT_EQ(pager->topView()->frame().size.width, 240);
    EXPECT_EQ(segment(*pager, 0)->currentTitle(), "攻略");
    EXPECT_EQ(segment(*pager, 1)->currentTitle(), "评论");
    EXPECT_EQ(segment(*pager, 1)->frame().size.width, 120);
    auto guides = std::dynamic_pointer_cast<QVStrategyVC>(pager->childViewControllers().at(0));
    ASSERT_TRUE(guides && guides->isViewLoaded());
    // The guides request carries a type parameter and no sort field. The reviews request below
    // carries px in its place.
    EXPECT_EQ(lastKeys("Sdkdetail/gonglue"),
              (std::vector<std::string>{"appid", "cpsId", "gid", "pagecode", "type", "username"}));
    waitUntilIdle();
    // Even after the queue drains, no review list has been asked for and the second page's view is
    // not loaded. The reviews page only loads when it is first shown.
    EXPECT_EQ(server.requestCount("Sdkcomments/get"), 0u);
    EXPECT_FALSE(pager->childViewControllers().at(1)->isViewLoaded());
    EXPECT_FALSE(UIScrollView_QVRefresh::QV_header(guides->tableView())) << "no pull-down on the guides";
    EXPECT_EQ(guides->tableView()->rowHeight, 243);
    auto cell = std::dynamic_pointer_cast<QVStrategyCell>(
        guides->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameL.lock()->text(), "新手攻略");
    EXPECT_EQ(cell->timeL.lock()->text(), "发布时间：2026-12-01");
    // Calls the delegate method directly instead of tapping. The one second of settling lets the
    // push finish before the top controller is read.
    guides->tableView_didSelectRowAtIndexPath(*guides->tableView(), ui::IndexPath::forRow(0, 0));
    ui::driver::settle(1);
    auto page = std::dynamic_pointer_cast<QVSuWebVC>(pager->navigationController()->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "https://www.tolvek.example/g/1");
    // Popped without animation so that the pager is back on top before its second page is shown.
    pager->navigationController()->popViewControllerAnimated(false);

    showPage<QVPingVC>(*pager, 1);
    // Showing the reviews page sends exactly one list request.
    EXPECT_EQ(server.requestCount("Sdkcomments/get"), 1u);
    expectNoRefusals();
}

TEST_F(Guides, AnEmptyGuideListShowsItsEmptyText) {
    server.setPostList("Sdkdetail/gonglue", nlohmann::json::array(), 10);
    pager = openTab(3);
    auto guides = std::dynamic_pointer_cast<QVStrategyVC>(pager->childViewControllers().at(0));
    // The empty-state view sits directly in the guides view, and its text is on screen.
    EXPECT_EQ(guides->tempView()->superview(), guides->view());
    EXPECT_TRUE(shows("此游戏暂无攻略，敬请期待哦~"));
}

TEST_F(Guides, ReviewsStartByPopularityAndTheDropdownSortsByTimeFromPageOne) {
    auto reviews = openReviews();
    auto first = server.lastRequest("Sdkcomments/get");
    // The first list request carries px and pagecode. px "1" is the popularity order, which is the
    // one the reviews page opens with.
    EXPECT_EQ(first->keys(),
              (std::vector<std::string>{"appid", "cpsId", "gid", "pagecode", "px", "username"}));
    EXPECT_EQ(first->param("px"), "1");
    EXPECT_EQ(reviews->menu()->title(), "按热度");
    EXPECT_EQ(ids(*reviews), (std::vector<std::string>{"1", "3", "2"}));

    // One dropdown choice per case: the row index tapped, the menu title expected after it, the px
    // sent, and the resulting id order.
    struct Case {
        unsigned long option;
        std::string title, px;
        std::vector<std::string> order;
    };
    // The second case picks time again while time is already active. The same title, px, page and
    // order are expected, so choosing the current option leaves the list as it was.
    const Case cases[] = {{0, "按时间", "0", {"2", "3", "1"}},
                          {0, "按时间", "0", {"2", "3", "1"}},
                          {1, "按热度", "1", {"1", "3", "2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto menu = reviews->menu();
        // The options list only takes a selection once the main button has opened the menu and the
        // opening has settled.
        ASSERT_TRUE(ui::driver::tap(menu->mainBtn()));
        ui::driver::settle(1);
        ASSERT_TRUE(menu->isOpened());
        // afterReply runs the selection and returns only after the server's answer has been
        // handled, so the checks below see the reloaded list.
        afterReply([&] {
            menu->tableView_didSelectRowAtIndexPath(*menu->optionsList(),
                                                    ui::IndexPath::forRow(static_cast<long>(c.option), 0));
        });
        auto sent = server.lastRequest("Sdkcomments/get");
        EXPECT_EQ(sent->param("px"), c.px);
        EXPECT_EQ(sent->param("pagecode"), "1");
        EXPECT_EQ(menu->title(), c.title);
        // flag follows the chosen row index: 0 for time, 1 for popularity.
        EXPECT_EQ(reviews->flag, static_cast<int>(c.option));
        EXPECT_EQ(ids(*reviews), c.order);
    }
    expectNoRefusals();
}

TEST_F(Guides, ReviewsLoadPageByPageAndARefusedFirstPageKeepsTheRows) {
    nlohmann::json rows = nlohmann::json::array();
    // Twelve rows whose likes run from 99 down to 88, so the popularity order is the same as the
    // id order.
    for (int i = 1; i <= 12; ++i) rows.push_back(reviewRow(std::to_string(i), "2026-12-01", 100 - i));
    server.setReviews(rows, 10);
    auto reviews = openReviews();
    EXPECT_EQ(reviews->dataSource().size(), 10u);
    auto footer = UIScrollView_QVRefresh::QV_footer(reviews->tableView());
    ASSERT_TRUE(footer);
    // With 12 rows at 10 per page there is a second page, so the footer stays idle instead of
    // reporting no more data.
    EXPECT_EQ(footer->state(), QVRefreshStateIdle) << "the server counts two pages";
    // The footer's refresh asks for pagecode 2, and the last 2 rows are appended to the first 10.
    afterReply([&] { footer->beginRefreshing(); });
    EXPECT_EQ(server.lastRequest("Sdkcomments/get")->param("pagecode"), "2");
    EXPECT_EQ(reviews->dataSource().size(), 12u);
    ui::driver::settle(0.5);
    // Once all 12 of 12 are held, the footer moves to the no-more-data state after a short settle.
    EXPECT_EQ(footer->state(), QVRefreshStateNoMoreData);

    // An answer with a of "0" is a refusal that carries its message in b. A pull-down reload that
    // gets it shows the message and keeps the 12 rows instead of emptying the list.
    server.setReply("Sdkcomments/get", {{"a", "0"}, {"b", "评论区维护中"}});
    afterReply([&] { reviews->tableViewDidTriggerHeaderRefresh(); });
    EXPECT_TRUE(shows("评论区维护中"));
    EXPECT_EQ(reviews->dataSource().size(), 12u);
}

TEST_F(Guides, SendingAReviewClearsTheBarAtOnceAndShowsTheServersWords) {
    auto reviews = openReviews();
    auto bar = reviews->inputView();
    // The list request count before sending, compared after the post to show that a successful
    // review does not reload the list.
    const auto lists = server.requestCount("Sdkcomments/get");
    send(*bar, "很好玩");
    EXPECT_EQ(bar->plainText(), "") << "cleared before the server answers";
    ASSERT_TRUE(waitFor([&] { return shows("评论成功，审核后展示"); }));
    auto posted = server.lastRequest("Sdkcomments/commit");
    ASSERT_TRUE(posted);
    // A new review carries no pid. The reply test below shows that pid is what marks a post as an
    // answer to a review.
    EXPECT_EQ(posted->keys(), (std::vector<std::string>{"appid", "content", "cpsId", "gid", "username"}));
    EXPECT_EQ(posted->param("content"), "很好玩");
    waitUntilIdle();
    EXPECT_EQ(server.requestCount("Sdkcomments/get"), lists) << "the list is not reloaded";
    EXPECT_EQ(reviews->dataSource().size(), 3u);

    // An empty text is the server's to refuse; a failure shows the server error.
    send(*bar, "");
    // An empty text is still posted, and the bar shows the refusal text the server sends back.
    ASSERT_TRUE(waitFor([&] { return shows("内容不能为空"); }));
    server.setFault("Sdkcomments/commit", testkit::ChannelFault::ServerError);
    send(*bar, "再来");
    ASSERT_TRUE(waitFor([&] { return shows("服务器错误"); }));
}

TEST_F(Guides, ALikeCountsOnceAndDisablesTheButtonWithoutReloading) {
    auto reviews = openReviews();
    auto cell = cellAt(*reviews, 0);
    ASSERT_TRUE(cell);
    // Row 0 in popularity order is review 1, whose count is 9.
    EXPECT_EQ(cell->numberL.lock()->text(), "9");
    EXPECT_TRUE(cell->goodBtn.lock()->isEnabled());
    const auto lists = server.requestCount("Sdkcomments/get");
    // The tap runs inside afterReply, so the like's answer has been handled before the count is
    // read.
    afterReply([&] { ASSERT_TRUE(ui::driver::tap(cell->goodBtn.lock())); });
    EXPECT_EQ(server.lastRequest("Sdkcomments/good")->keys(),
              (std::vector<std::string>{"appid", "comments_id", "username"}));
    EXPECT_EQ(server.lastRequest("Sdkcomments/good")->param("comments_id"), "1");
    // Success raises the shown count by one, from 9 to 10. It also disables the button and marks
    // the model as liked, all without a list request.
    EXPECT_EQ(cell->numberL.lock()->text(), "10");
    EXPECT_FALSE(cell->goodBtn.lock()->isEnabled());
    EXPECT_EQ(cell->model()->isgood.intValue(), 1);
    waitUntilIdle();
    EXPECT_EQ(server.requestCount("Sdkcomments/get"), lists);

    // Reloaded, the server's own count and the liked state come back the same.
    afterReply([&] { reviews->tableViewDidTriggerHeaderRefresh(); });
    ui::driver::settle(0.5);
    // The cell is fetched again after the reload because the table may hand back a different cell
    // object.
    cell = cellAt(*reviews, 0);
    EXPECT_EQ(cell->numberL.lock()->text(), "10");
    EXPECT_FALSE(cell->goodBtn.lock()->isEnabled());

    // A refused like changes nothing and leaves the button for another try.
    auto other = cellAt(*reviews, 1);
    // A refused like: a of "0" with a message.
    server.setReply("Sdkcomments/good", {{"a", "0"}, {"b", "操作太频繁"}});
    afterReply([&] { ASSERT_TRUE(ui::driver::tap(other->goodBtn.lock())); });
    // Row 1 in popularity order is review 3, with 5 likes. The refusal leaves that 5, leaves the
    // button enabled and shows no message.
    EXPECT_EQ(other->numberL.lock()->text(), "5");
    EXPECT_TRUE(other->goodBtn.lock()->isEnabled());
    EXPECT_FALSE(shows("操作太频繁"));
}

// A like answered after its cell was given another review counts for the liked review only: the
// cell goes on showing the review it holds now.
TEST_F(Guides, ALikeAnsweredAfterItsCellWasReusedLeavesTheNewRowAlone) {
    auto reviews = openReviews();
    auto cell = cellAt(*reviews, 0);
    ASSERT_TRUE(cell);
    // The model of the review being liked is kept apart from the cell, which will be given row 1's
    // model before the answer is handled.
    auto liked = cell->model();
    auto other = reviews->modelAt(1);
    ASSERT_EQ(other->good.intValue(), 5);
    afterReply([&] {
        ASSERT_TRUE(ui::driver::tap(cell->goodBtn.lock()));
        cell->setModel(other);  // the reply is handled on this thread, after this
    });
    // The answer lands on the liked model, which goes from 9 to 10 and is marked liked. The cell
    // still shows row 1's 5 with its button enabled.
    EXPECT_EQ(liked->good.intValue(), 10);
    EXPECT_EQ(liked->isgood.intValue(), 1);
    EXPECT_EQ(cell->numberL.lock()->text(), "5");
    EXPECT_TRUE(cell->goodBtn.lock()->isEnabled());
}

TEST_F(Guides, TheAuthorsBadgesFollowLevelVipAndPayment) {
    // Per case: the author's level, vip picture and pay picture sent in the row, then which badges
    // are expected, the gold label colour, and the pay badge's left constraint.
    struct Case {
        std::string level, vippic;
        nlohmann::json paypic;
        bool gold;
        std::string goldColour;
        bool vip, pay;
        double payLeft;
    };
    // Level 0 shows no gold. Level 1 with a vip picture moves the pay badge to 60, and level 2
    // without one keeps it at 5. A pay picture sent as an array instead of an object with pic
    // shows no pay badge.
    const Case cases[] = {
        {"0", "", nlohmann::json::object(), false, "", false, false, 0},
        {"1",
         "https://img.tolvek.example/vip.png",
         {{"pic", "https://img.tolvek.example/pay.png"}},
         true,
         "#6137E7",
         true,
         true,
         60},
        {"2", "", {{"pic", "https://img.tolvek.example/pay.png"}}, true, "#e6a04d", false, true, 5},
        {"0", "", nlohmann::json::array({"https://img.tolvek.example/pay.png"}), false, "", false, false, 0},
    };
    nlohmann::json rows = nlohmann::json::array();
    int id = 1;
    for (const Case& c : cases) {
        // Likes of 99, 98, 97 and 96 keep the popularity order equal to the case order, so cell i
        // holds case i.
        auto row = reviewRow(std::to_string(id), "2026-12-01", 100 - id);
        row["level"] = c.level;
        // Every row rewards 50 gold, which the gold label is expected to read.
        row["goldcoin"] = "50";
        row["vippic"] = c.vippic;
        row["paypic"] = c.paypic;
        rows.push_back(row);
        ++id;
    }
    server.setReviews(rows, 10);
    auto reviews = openReviews();
    for (long i = 0; i < static_cast<long>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.level);
        auto cell = cellAt(*reviews, i);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->goldView.lock()->isHidden(), !c.gold);
        if (c.gold) {
            EXPECT_EQ(cell->goldL.lock()->text(), "奖励50金币");
            EXPECT_EQ(cell->goldL.lock()->textColor(), UIColor_XTExtention::colorWithHexString(c.goldColour));
            // The gold picture's name is built from the level, so level "2" expects
            // qv_tab_ping_gold2.png.
            EXPECT_EQ(cell->goldPicView.lock()->image(),
                      UIImage_QVColor::sdkImageNamed("qv_tab_ping_gold" + c.level + ".png"));
        }
        EXPECT_EQ(cell->vipPic.lock()->isHidden(), !c.vip);
        EXPECT_EQ(cell->payPic.lock()->isHidden(), !c.pay);
        if (c.pay) EXPECT_EQ(cell->payPicLeft->constant, c.payLeft);
    }
}

TEST_F(Guides, TheBannerOpensTheRulesAndAPayBadgeTheTitleLevels) {
    auto rows = nlohmann::json::array({reviewRow("1", "2026-12-01", 3)});
    rows[0]["paypic"] = {{"pic", "https://img.tolvek.example/pay.png"}};
    server.setReviews(rows, 10);
    auto reviews = openReviews();
    struct Case {
        std::string title;
        // The view is fetched lazily so that the cell is looked up after the previous case's page
        // has been popped.
        std::function<std::shared_ptr<ui::View>()> view;
        std::string path;
    };
    const Case cases[] = {
        {"评论规则", [&] { return std::static_pointer_cast<ui::View>(reviews->picView()); }, "Agreement/yz"},
        {"用户头衔等级说明",
         [&] {
             auto cell = cellAt(*reviews, 0);
             return cell ? std::static_pointer_cast<ui::View>(cell->payPic.lock()) : nullptr;
         },
         "Agreement/tx"}};
    auto nav = pager->navigationController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(ui::driver::tap(c.view()));
        ui::driver::settle(1);
        auto page = std::dynamic_pointer_cast<QVSuWebVC>(nav->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->name, c.title);
        // Only checks that the page address contains the expected path, so the rest of the address
        // is free to vary.
        EXPECT_NE(page->url.find(c.path), std::string::npos) << page->url;
        // Popped and settled so that the next case's view is tapped with the reviews page back on
        // top.
        nav->popViewControllerAnimated(false);
        ui::driver::settle(1);
    }
}

TEST_F(Guides, AReviewOpensItsRepliesWhereTheBarPostsAReply) {
    auto rows = nlohmann::json::array({reviewRow("1", "2026-12-01", 3)});
    // A 400-character content makes the header's text span several lines, so its height is not
    // just the fixed part.
    rows[0]["content"] = std::string(400, 'x');
    rows[0]["replies"] =
        nlohmann::json::array({reviewRow("11", "2026-12-02", 0), reviewRow("12", "2026-12-03", 0)});
    // A long second reply, so the row-content check covers a reply whose text wraps.
    rows[0]["replies"][1]["content"] =
        "同意楼上的看法，这个版本的活动奖励确实丰富，每天登录都能领到不少东西，值得推荐给朋友";
    server.setReviews(rows, 10);
    auto reviews = openReviews();
    expectRowsHoldTheirContent(*reviews->tableView());
    // Selecting the review pushes the replies screen. Its listscomments request names the review
    // through comments_id.
    afterReply([&] {
        reviews->tableView_didSelectRowAtIndexPath(*reviews->tableView(), ui::IndexPath::forRow(0, 0));
    });
    ui::driver::settle(1);
    auto replies = std::dynamic_pointer_cast<QVPingTwoVC>(pager->navigationController()->topViewController());
    ASSERT_TRUE(replies);
    auto sent = server.lastRequest("Sdkcomments/listscomments");
    EXPECT_EQ(sent->keys(),
              (std::vector<std::string>{"appid", "comments_id", "cpsId", "gid", "pagecode", "username"}));
    EXPECT_EQ(sent->param("comments_id"), "1");
    EXPECT_EQ(replies->navTitleL->text(), "评论");
    EXPECT_EQ(ids(*replies), (std::vector<std::string>{"11", "12"}));
    auto reply = std::dynamic_pointer_cast<QVPingTwoCell>(
        replies->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->nameL.lock()->text(), "玩家11");
    expectRowsHoldTheirContent(*replies->tableView());

    // The header holds the review at its text's height plus 147.5, computed once.
    const double width = ui::Screen::mainScreen().bounds().size.width - 32;
    const double expected = NSString_URLEncode::getHeightWithText(std::string(400, 'x'), width, 13) + 147.5;
    // Guards that the text adds more than 13, so a header that ignored the text height would fail
    // the equality below.
    EXPECT_GT(expected, 147.5 + 13);
    EXPECT_EQ(replies->headView()->frame().size.height, expected);
    EXPECT_EQ(replies->tableView()->tableHeaderView(), replies->headView());
    // The content is changed after the header was built. headH is expected to keep the first
    // height, so it is not recomputed from the new text.
    replies->headModel->content = "short";
    EXPECT_EQ(replies->headModel->headH(), expected);

    send(*replies->inputView(), "同意");
    ASSERT_TRUE(waitFor([&] { return shows("回复成功"); }));
    auto posted = server.lastRequest("Sdkcomments/commit");
    // A reply is posted through the same commit request as a review, with pid set to the review's
    // id, 1.
    EXPECT_EQ(posted->param("pid"), "1");
    EXPECT_EQ(posted->param("content"), "同意");
    // The server now holds 3 replies while the screen still lists 2, because posting a reply does
    // not reload the list.
    EXPECT_EQ(server.reviews()[0]["replies"].size(), 3u);
    EXPECT_EQ(replies->dataSource().size(), 2u) << "the replies are not reloaded";
    expectNoRefusals();
}
