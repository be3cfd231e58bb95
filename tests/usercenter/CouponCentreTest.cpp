// The coupon centre against the channel stand-in: the list with claimed rows hidden at height 0,
// claiming one voucher and all of them, refusals and failures, and the sub-account picker.
#include "platform/device/DeviceProfile.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/coupons/QVSuCouponCell.h"
#include "usercenter/coupons/QVSuCouponSubView.h"
#include "usercenter/coupons/QVSuCouponVC.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "widgets/refresh/QVRefreshAutoStateFooter.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

namespace {

// One coupon as the server sends it; is_get is "1" for a claimed coupon and "0" otherwise, every
// other field being fixed.
nlohmann::json coupon(const std::string& cid, const std::string& money, bool claimed) {
    return {{"gamename", "纸鸢远航"},  {"time", "2026-12-31前有效"}, {"cid", cid},
            {"coupon_money", money},   {"pay_money", "100"},         {"is_get", claimed ? "1" : "0"},
            {"end_time", "1798646400"}};
}

class CouponCentre : public UserCentreFixture {
protected:
    void SetUp() override {
        UserCentreFixture::SetUp();
        // Every test starts with three coupons, the middle one already claimed.
        server.setCoupons(nlohmann::json::array(
            {coupon("11", "10", false), coupon("12", "20", true), coupon("13", "30", false)}));
    }
    // The coupon centre pushed on a stack in the window, its list loaded.
    std::shared_ptr<QVSuCouponVC> open() {
        auto screen = QVSuStoryboard::instantiate<QVSuCouponVC>("QVSuCouponVC");
        // The coupon screen is pushed over a plain root controller, so the navigation button has a
        // stack to push onto.
        nav = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        // The push runs inside afterReply, so the list's reply is handled before open returns.
        afterReply([&] { nav->pushViewController(screen, false); });
        // Lays the view out so rows have frames before heights are read.
        screen->view()->layoutIfNeeded();
        return screen;
    }
    // Row heights as the table lays them out; a claimed row stays in the table at height 0.
    static std::vector<double> heights(QVSuCouponVC& screen) {
        std::vector<double> out;
        auto table = screen.tableView();
        for (long row = 0; row < table->numberOfRowsInSection(0); ++row)
            out.push_back(table->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0)).size.height);
        return out;
    }
    std::shared_ptr<ui::NavigationController> nav;
};

}  // namespace

TEST_F(CouponCentre, ListsTheVouchersWithClaimedOnesAtHeightZero) {
    auto screen = open();
    EXPECT_EQ(lastKeys("Sdkdetailxiao/couponlists"),
              (std::vector<std::string>{"cpsId", "gid", "type", "username", "xiaohao_id"}));
    EXPECT_EQ(server.lastRequest("Sdkdetailxiao/couponlists")->transport, 'B');
    // All three rows stay in the table; the claimed middle one is 0 high and the others 110.
    EXPECT_EQ(heights(*screen), (std::vector<double>{110, 0, 110}));
    auto table = screen->tableView();
    auto first =
        std::dynamic_pointer_cast<QVSuCouponCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->moneyL->text(), "10");
    EXPECT_EQ(first->manL->text(), "满100元可用");
    EXPECT_EQ(first->showL->text(), "适用于《纸鸢远航》");
    EXPECT_EQ(first->timeL->text(), "2026-12-31前有效");
    auto claimed = table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    // A zero-height row may have no cell at all, or only a hidden one.
    EXPECT_TRUE(!claimed || claimed->isHidden());
    EXPECT_EQ(screen->navTitleL->text(), "抵扣券领取");
    EXPECT_EQ(screen->navBtn()->currentTitle(), "我的抵扣券");
    auto footer =
        std::dynamic_pointer_cast<QVRefreshAutoStateFooter>(UIScrollView_QVRefresh::QV_footer(table));
    ASSERT_TRUE(footer);
    // Three rows on one page, so the footer offers no more.
    EXPECT_EQ(footer->state(), QVRefreshStateNoMoreData);
}

TEST_F(CouponCentre, TableSitsBetweenHeaderAndBottomBarByTheHomeBar) {
    // Without a home bar the top inset is 20 and the table runs from 131 down to 812 - 72. With a
    // 34-point home bar and a 44 top inset it starts 24 lower at 155, and the space under it grows
    // by 34 to 106.
    const std::pair<double, ui::Rect> cases[] = {{0, {{0, 131}, {375, 812 - 131 - 72}}},
                                                 {34, {{0, 155}, {375, 812 - 155 - 106}}}};
    for (const auto& [inset, frame] : cases) {
        SCOPED_TRACE(inset);
        auto profile = dev::DeviceProfile::current();
        profile.safeAreaInsets = {inset > 0 ? 44.0 : 20.0, 0, inset, 0};
        // Set before open so the screen lays out against this profile.
        dev::DeviceProfile::setCurrent(profile);
        auto screen = open();
        screen->view()->setFrame({{0, 0}, {375, 812}});
        // The layout hook is called directly after forcing a 375 by 812 frame, so the table frame
        // is recomputed from it.
        screen->viewWillLayoutSubviews();
        EXPECT_EQ(screen->tableView()->frame(), frame);
    }
}

TEST_F(CouponCentre, ClaimingOneHidesItsRowWithoutAskingForTheListAgain) {
    auto screen = open();
    // Row 2 is the coupon with cid 13.
    afterReply([&] { screen->tableView()->tapRow(ui::IndexPath::forRow(2, 0)); });
    EXPECT_EQ(lastKeys("Sdkdetailxiao/getcoupon"),
              (std::vector<std::string>{"cid", "username", "xiaohao_id"}));
    EXPECT_EQ(server.lastRequest("Sdkdetailxiao/getcoupon")->param("cid"), "13");
    EXPECT_TRUE(shows("领取成功"));
    // Only the claimed row drops to 0 in place; the list was asked for once, on open, and not
    // again.
    EXPECT_EQ(heights(*screen), (std::vector<double>{110, 0, 0}));
    EXPECT_EQ(server.requestCount("Sdkdetailxiao/couponlists"), 1u);

    // The server refuses a second claim of the same voucher; its text shows and the row stays hidden.
    afterReply([&] { screen->tableView()->tapRow(ui::IndexPath::forRow(2, 0)); });
    EXPECT_TRUE(shows("已领取过该抵扣券"));
    // An empty body counts as a server error, and the failed claim of row 0 leaves that row at
    // full height.
    server.setFault("Sdkdetailxiao/getcoupon", testkit::ChannelFault::EmptyBody);
    afterReply([&] { screen->tableView()->tapRow(ui::IndexPath::forRow(0, 0)); });
    EXPECT_TRUE(shows("服务器错误"));
    EXPECT_EQ(heights(*screen), (std::vector<double>{110, 0, 0}));
}

TEST_F(CouponCentre, LoadingAgainReplacesTheRows) {
    auto screen = open();
    // A reload replaces the rows instead of appending: still three, the same heights.
    afterReply([&] { screen->tableViewDidTriggerHeaderRefresh(); });
    EXPECT_EQ(heights(*screen), (std::vector<double>{110, 0, 110}));
}

TEST_F(CouponCentre, TheNavigationButtonOpensMyCoupons) {
    auto screen = open();
    afterReply([&] { ASSERT_TRUE(ui::driver::tap(screen->navBtn())); });
    ui::driver::settle(1);
    EXPECT_EQ(nav->topViewController()->className(), "QVSuMyCouponVC");
}

TEST_F(CouponCentre, ClaimingAllEmptiesTheList) {
    auto screen = open();
    afterReply([&] { ASSERT_TRUE(ui::driver::tapText("一键领取")); });
    EXPECT_EQ(lastKeys("Sdkdetailxiao/getcouponall"),
              (std::vector<std::string>{"gid", "username", "xiaohao_id"}));
    EXPECT_TRUE(shows("领取成功"));
    // Claiming all removes every row instead of zeroing heights, still without asking for the list
    // again.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(server.requestCount("Sdkdetailxiao/couponlists"), 1u);
    afterReply([&] { ASSERT_TRUE(ui::driver::tapText("一键领取")); });
    // With no rows left, a second claim-all shows the empty message.
    EXPECT_TRUE(shows("暂无可领取的抵扣券"));
}

TEST_F(CouponCentre, AFailedListShowsItsReasonOrNothing) {
    // The refused list shows the server's text from b and no rows.
    server.setReply("Sdkdetailxiao/couponlists", {{"a", "0"}, {"b", "活动已结束"}});
    auto refused = open();
    EXPECT_TRUE(shows("活动已结束"));
    EXPECT_EQ(refused->tableView()->numberOfRowsInSection(0), 0);
    // Drops the refusal reply so only the fault applies to the second open.
    server.clearOverrides();
    server.setFault("Sdkdetailxiao/couponlists", testkit::ChannelFault::ServerError);
    auto failed = open();
    EXPECT_EQ(failed->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(shows("服务器错误")) << "a failed list says nothing";
}

TEST_F(CouponCentre, TheBoxButtonOpensTheBoxAddress) {
    auto screen = open();
    // Cleared first, so exactly one record means goToBox opened it.
    ui::Application::sharedApplication().clearOpenURLRecords();
    screen->goToBox();
    ASSERT_EQ(ui::driver::openURLRecords().size(), 1u);
    EXPECT_EQ(ui::driver::openURLRecords().back().url, "https://box.tolvek.example/welcome");
}

TEST_F(CouponCentre, PickerClaimsForThePickedSubAccountOnly) {
    struct Case {
        const char* cid;
        const char* listPath;
        const char* claimPath;
        std::vector<std::string> claimKeys;
    };
    // cid "11" lists sub-accounts through record and claims one coupon. cid "0" lists through
    // allRecord and claims all, sending cid and gid as well.
    const Case cases[] = {
        {"11", "Sdkdetailxiao/record", "Sdkdetailxiao/getcoupon", {"cid", "username", "xiaohao_id"}},
        {"0",
         "Sdkdetailxiao/allRecord",
         "Sdkdetailxiao/getcouponall",
         {"cid", "gid", "username", "xiaohao_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cid);
        server.setCoupons(nlohmann::json::array({coupon("11", "10", false)}));
        auto picker = QVSuCouponSubView::viewFromXib();
        // The picker sits inside a cover view, so closing it can be checked on both.
        auto cover = std::make_shared<ui::View>(window->bounds());
        cover->addSubview(picker);
        window->addSubview(cover);
        picker->cid = c.cid;
        afterReply([&] { picker->loadData(); });
        EXPECT_EQ(server.lastRequest(c.listPath)->param("username"), testkit::ChannelServer::kSeedUser);
        ASSERT_EQ(picker->collectionView->numberOfItemsInSection(0), 1);

        // finished_ must not move when doGet runs with no sub-account picked.
        int before = finished_;
        picker->doGet();
        ui::driver::settle(0.5);
        EXPECT_TRUE(shows("请选择要领取的小号"));
        EXPECT_EQ(finished_, before) << "nothing sent without a pick";

        // Item 0 is the seed user's first sub-account, whose id must go out as xiaohao_id.
        picker->collectionView->tapItem(ui::IndexPath::forItem(0, 0));
        afterReply([&] { picker->doGet(); });
        // An empty refusal on the claim means the server accepted it.
        EXPECT_EQ(server.lastRequest(c.claimPath)->refusal, "");
        EXPECT_EQ(lastKeys(c.claimPath), c.claimKeys);
        EXPECT_EQ(server.lastRequest(c.claimPath)->param("xiaohao_id"),
                  server.account(testkit::ChannelServer::kSeedUser)->subAccounts.front().id);
        EXPECT_TRUE(shows("领取成功"));
        EXPECT_FALSE(picker->superview()) << "closed after a good claim";
        EXPECT_FALSE(cover->superview());
        // A good claim also clears the pick and the loaded list.
        EXPECT_TRUE(picker->selectDic.isNil());
        EXPECT_EQ(picker->dataSource.count(), 0u);
    }
}

TEST_F(CouponCentre, PickerShowsWhatTheServerRefusesAndStaysOpen) {
    auto picker = QVSuCouponSubView::viewFromXib();
    auto cover = std::make_shared<ui::View>(window->bounds());
    cover->addSubview(picker);
    window->addSubview(cover);
    picker->cid = "11";
    // A refused list says why; a list reply whose data is no row array holds no rows.
    const std::pair<nlohmann::json, std::string> lists[] = {
        {{{"a", "0"}, {"b", "小号列表暂不可用"}}, "小号列表暂不可用"},
        {{{"a", "1"}, {"b", ""}, {"c", {{"id", "1001"}, {"nickname", "小号1"}}}}, ""}};
    for (const auto& [reply, said] : lists) {
        SCOPED_TRACE(reply.dump());
        server.setReply("Sdkdetailxiao/record", reply);
        afterReply([&] { picker->loadData(); });
        if (!said.empty()) EXPECT_TRUE(shows(said));
        // Either way no rows show; in the second reply c is an object, not an array of rows.
        EXPECT_EQ(picker->collectionView->numberOfItemsInSection(0), 0);
    }
    // With overrides cleared the seeded sub-account list comes back with one row.
    server.clearOverrides();
    afterReply([&] { picker->loadData(); });
    ASSERT_EQ(picker->collectionView->numberOfItemsInSection(0), 1);
    picker->collectionView->tapItem(ui::IndexPath::forItem(0, 0));
    // A refused claim shows its text, keeps the picker in the cover and keeps the pick for another
    // try.
    server.setReply("Sdkdetailxiao/getcoupon", {{"a", "0"}, {"b", "该小号已领取"}});
    afterReply([&] { picker->doGet(); });
    EXPECT_TRUE(shows("该小号已领取"));
    EXPECT_EQ(picker->superview(), cover) << "a refused claim keeps the picker";
    EXPECT_FALSE(picker->selectDic.isNil());
    // The picker is still open after the refusal, so it is closed here.
    picker->doClose();
}
