// The user centre's home with its tab bar, its phone, password and real-name forms, the voucher
// bills, the activity list whose rows size themselves to their titles, and the screens the home pushes
// under the white navigation bar without the tab bar (the coupon centre's header band and coupon card,
// the sub-accounts with their expand arrow, the bookings' discount tags), compared with their reference
// pictures (data/reference/, see testkit/ReferencePicture.h), read in Simplified Chinese as the game's
// players read them, the lists' refresh footers included.
#include "platform/device/DeviceProfile.h"
#include "testkit/ReferencePicture.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/usercenter/WelfareFixture.h"
#include "usercenter/welfare/QVActivityVC.h"
#include "widgets/refresh/NSBundle_QVRefresh.h"

namespace {

class UserCentrePicture : public WelfareFixture {
protected:
    void SetUp() override {
        WelfareFixture::SetUp();
        auto device = dev::DeviceProfile::current();
        device.preferredLanguages = {"zh-Hans-CN"};
        dev::DeviceProfile::setCurrent(device);
    }
    void expectPicture(const std::string& name) {
        ui::driver::settle(1);
        auto picture = window->picture(1);
        ASSERT_TRUE(picture);
        kxtest::expectMatchesReference(*picture, name);
    }

    kxtest::SavedDeviceProfile savedProfile;
    NSBundle_QVRefresh::ScopedLanguageReset footerLanguage;
};

}  // namespace

TEST_F(UserCentrePicture, TheHomeAboveItsTabBarLooksAsItsReference) {
    ASSERT_TRUE(openCentre());
    expectPicture("user-centre-home");
}

TEST_F(UserCentrePicture, TheHomesFormsAndTheVoucherBillsLookAsTheirReferences) {
    ASSERT_TRUE(openCentre());
    // The seed player has a bound phone and no verified real name.
    const struct {
        const char* row;
        const char* reference;
        const char* close;
    } forms[] = {
        {"qvsu.home.phone", "home-unbinding-form", "关闭"},
        {"qvsu.home.password", "home-password-reset", "取消"},
        {"qvsu.home.realName", "home-real-name-form", "取消"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.reference);
        ASSERT_TRUE(tapId(form.row));
        expectPicture(form.reference);
        std::shared_ptr<ui::Button> close;
        for (const auto& button : ui::driver::findViews<ui::Button>(window))
            if (button->window() && button->currentTitle() == form.close) close = button;
        ASSERT_TRUE(ui::driver::tap(close));
        ui::driver::settle(1);
    }
    afterReply([&] { ASSERT_TRUE(tapId("qvsu.home.balance1")); });
    expectPicture("voucher-bills");
}

TEST_F(UserCentrePicture, ActivityRowsAsTallAsTheirTitlesLookAsTheirReference) {
    nlohmann::json rows = nlohmann::json::array();
    const char* titles[] = {"周末登录送好礼",
                            "新服开启：连续七天登录领取坐骑、时装与大量金币，另有充值返利活动同时进行",
                            "限时活动"};
    for (const char* title : titles)
        rows.push_back({{"flag", "热门"},
                        {"flag_color", "#FF6A00"},
                        {"post_title", title},
                        {"post_date", "2026-12-01"},
                        {"pic1", ""},
                        {"openurl", "https://www.tolvek.example/post"}});
    server.setPostList("Sdkdetail/gameActivity", rows, 10);
    showPage<QVActivityVC>(*openTab(1), 1);
    expectPicture("activities-list");
}

// Each screen the home pushes, opened by its control, once its first page has arrived.
TEST_F(UserCentrePicture, ScreensPushedFromTheHomeLookAsTheirReferences) {
    const std::pair<const char*, const char*> screens[] = {{"qvsu.home.coupons", "coupon-centre"},
                                                           {"qvsu.home.subAccounts", "sub-accounts"},
                                                           {"qvsu.home.shortcut13", "bookings"}};
    centre = openCentre();
    auto home = std::dynamic_pointer_cast<ui::NavigationController>(centre->viewControllers().front());
    for (const auto& [control, name] : screens) {
        SCOPED_TRACE(name);
        afterReply([&] { ASSERT_TRUE(tapId(control)); });
        expectPicture(name);
        afterReply([&] { home->popToRootViewControllerAnimated(false); });
    }
}
