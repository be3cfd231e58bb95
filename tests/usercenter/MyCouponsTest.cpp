// My coupons against the channel stand-in: the three tabs by status, page by page, and the rows.
#include <unistd.h>

#include <filesystem>

#include "platform/storage/Bundle.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Nib.h"
#include "tests/usercenter/ListScreenFixture.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/records/QVSuMyCouponCell.h"
#include "usercenter/records/QVSuMyCouponVC.h"

namespace {

nlohmann::json coupon(const std::string& cid, const std::string& status) {
    return {{"gamename", "纸鸢远航"},   {"cid", cid},      {"coupon_money", "10"}, {"pay_money", "100"},
            {"end_time", "2026-12-31"}, {"status", status}};
}

class MyCoupons : public ListScreenFixture {
protected:
    void SetUp() override {
        ListScreenFixture::SetUp();
        // Seeds three coupons with status "1" and one with status "2". The tests expect two rows
        // per page, so tab "1" needs a second page to reach cid 3.
        server.setCoupons(
            nlohmann::json::array({coupon("1", "1"), coupon("2", "1"), coupon("3", "1"), coupon("4", "2")}));
    }
    std::shared_ptr<QVSuMyCouponVC> openMine() {
        return open(std::dynamic_pointer_cast<QVSuMyCouponVC>(QVSuStoryboard::makeScreen("QVSuMyCouponVC")));
    }
    // Reads the screen's models for exactly as many rows as the table reports. This checks what
    // the table shows rather than everything the screen has loaded.
    static std::vector<std::string> cids(QVSuMyCouponVC& screen) {
        std::vector<std::string> out;
        for (long row = 0; row < rows(screen); ++row) out.push_back(screen.modelAt(row)->cid.stringValue());
        return out;
    }
};

}  // namespace

// The screen opens on tag 10, whose request carries status "1". The first page brings cids 1 and
// 2, and the footer's page 2 adds cid 3.
TEST_F(MyCoupons, EachTabListsItsStatusPageByPage) {
    auto screen = openMine();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->navTitleL->text(), "我的抵扣券");
    EXPECT_EQ(
        lastKeys("Sdkhomexiao/mycoupon"),
        (std::vector<std::string>{"appid", "cpsId", "gid", "pagecode", "status", "username", "xiaohao_id"}));
    EXPECT_EQ(sent("Sdkhomexiao/mycoupon", "xiaohao_id"), "1001");
    EXPECT_EQ(cids(*screen), (std::vector<std::string>{"1", "2"}));
    nextPage(*screen);
    EXPECT_EQ(sent("Sdkhomexiao/mycoupon", "pagecode"), "2");
    EXPECT_EQ(cids(*screen), (std::vector<std::string>{"1", "2", "3"}));

    struct Case {
        int tag;
        std::string status;
        std::vector<std::string> cids;
        const char* background;
    };
    // Tag 11 comes first because tag 10 is already current and tapping it would ask nothing.
    // Status "0" has no seeded coupons, so its list is empty. A card background is image1 only
    // under status "1".
    const Case cases[] = {
        {11, "2", {"4"}, "image0"}, {12, "0", {}, "image0"}, {10, "1", {"1", "2"}, "image1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto button = std::dynamic_pointer_cast<ui::Button>(screen->topView()->viewWithTag(c.tag));
        ASSERT_TRUE(button);
        afterReply([&] { ui::driver::tap(button); });
        // A chosen tab becomes nowBtn and is disabled, so it cannot be chosen again. The indicator
        // moves under it.
        EXPECT_EQ(screen->nowBtn, button);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(screen->indicator->center().x, button->center().x);
        EXPECT_EQ(sent("Sdkhomexiao/mycoupon", "status"), c.status);
        // Each tab change restarts at page 1, whatever page the previous tab had reached.
        EXPECT_EQ(sent("Sdkhomexiao/mycoupon", "pagecode"), "1");
        EXPECT_EQ(cids(*screen), c.cids);
        if (!c.cids.empty()) {
            auto cell = cellAt<QVSuMyCouponCell>(*screen, 0);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->bgPic->image(),
                      std::string(c.background) == "image1" ? cell->image1 : cell->image0);
        }
    }
    // The current tab asks nothing, even when a tap reaches it: a disabled button gets none, so the
    // screen's own check is what keeps it quiet.
    const auto before = server.requests("Sdkhomexiao/mycoupon").size();
    // The button is enabled again so the tap actually reaches the screen's action.
    screen->nowBtn->setEnabled(true);
    ASSERT_TRUE(ui::driver::tap(screen->nowBtn));
    waitUntilIdle();
    EXPECT_EQ(server.requests("Sdkhomexiao/mycoupon").size(), before);
    EXPECT_TRUE(server.refusals().empty());
}

TEST_F(MyCoupons, TheRowShowsTheCoupon) {
    auto screen = openMine();
    auto cell = cellAt<QVSuMyCouponCell>(*screen, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->moneyL->attributedText().string(), "¥10");
    EXPECT_EQ(cell->manL->text(), "满100可用");
    EXPECT_EQ(cell->showL->text(), "满100减10");
    EXPECT_EQ(cell->nameL->text(), "纸鸢远航可用");
    EXPECT_EQ(cell->timeL->text(), "2026-12-31到期");
    EXPECT_TRUE(cell->image0 && cell->image1);
}

TEST_F(MyCoupons, AFailedNextPageKeepsTheStep) {
    auto screen = openMine();
    server.setFault("Sdkhomexiao/mycoupon", testkit::ChannelFault::ServerError);
    nextPage(*screen);
    // After the failed load, the page counter stays at the page that was asked for and the rows
    // stay as they were. The next successful request therefore asks for page 3.
    EXPECT_EQ(screen->page, 2);
    EXPECT_EQ(rows(*screen), 2);
    server.clearOverrides();
    nextPage(*screen);
    EXPECT_EQ(sent("Sdkhomexiao/mycoupon", "pagecode"), "3");
}

// A host that ships without the SDK's picture bundle still gets working coupon cards, only bare.
TEST_F(MyCoupons, ACardBuildsWithoutItsPicturesWhenTheBundleLacksThem) {
    // Adding the process id keeps parallel test processes from sharing or deleting each other's
    // directory.
    const auto bare = std::filesystem::path(::testing::TempDir()) / ("kx-bare-" + std::to_string(getpid()));
    std::filesystem::create_directories(bare);
    ns::Bundle::setMainBundlePath(bare.string());
    std::shared_ptr<QVSuMyCouponCell> cell;
    if (auto nib = ui::Nib::nibWithNibName(QVSuMyCouponCell::kIdentifier)) {
        auto views = nib->instantiateWithOwner(nullptr);
        if (!views.empty()) cell = std::dynamic_pointer_cast<QVSuMyCouponCell>(views.front());
    }
    // The main bundle path is restored and the directory removed before any ASSERT runs. A failing
    // assertion returns early and would otherwise leave the path pointing at a deleted directory.
    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(bare);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->image0);
    EXPECT_FALSE(cell->image1);
}

// A button from outside the bar (no tab of its tag, or the bar's own tag) picks no tab and asks
// nothing.
TEST_F(MyCoupons, AButtonOutsideTheBarPicksNoTab) {
    auto screen = openMine();
    ASSERT_TRUE(screen);
    const auto current = screen->nowBtn;
    const auto before = server.requests("Sdkhomexiao/mycoupon").size();
    // Neither tag belongs to the three tabs, 10 to 12.
    for (int tag : {0, 13}) {
        SCOPED_TRACE(tag);
        auto stranger = ui::Button::buttonWithType(ui::ButtonType::Custom);
        stranger->tag = tag;
        // btnClick is called directly, so the current tab's disabled state plays no part and only
        // the screen's own tag handling decides.
        screen->btnClick(*stranger);
        waitUntilIdle();
        EXPECT_EQ(screen->nowBtn, current);
        EXPECT_FALSE(current->isEnabled());
        EXPECT_EQ(server.requests("Sdkhomexiao/mycoupon").size(), before);
    }
}
