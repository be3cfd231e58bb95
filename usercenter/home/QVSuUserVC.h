// QVSuUserVC: the user centre's first tab ("我的"): the player's profile card, balances, coupon
// summary, shortcuts, phone binding, real-name state, password reset, sub-accounts, the auto-login
// and floating-button switches, copying the account, logout and closing the centre.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class QVLoginRzView;
class QVSuForgetView;
class QVSuBangView;
class QVSuJieView;
class QVLoginWebView;

class QVSuUserVC : public ui::ViewController {
public:
    // Outlets of the scene.
    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<ui::ImageView> onePic, twoPic;
    std::shared_ptr<ui::View> userView;
    std::shared_ptr<ui::ImageView> iconView;
    std::shared_ptr<ui::Label> nickL, nameL, ptbL, djqL, xinL;
    std::shared_ptr<ui::View> couponView, btnsView, infoView, setView;
    std::shared_ptr<ui::Label> couponMoneyL, couponNumL, msgNumL, mobileTitleL, mobileL, rzL;
    std::shared_ptr<ui::Button> suspendStatusBtn;  // selected: the floating button shows
    std::shared_ptr<ui::Button> autoLoginBtn;      // selected: automatic login is on
    std::shared_ptr<ui::ImageView> vipPic, payPic;
    std::shared_ptr<ui::LayoutConstraint> payPicLeft;
    std::shared_ptr<ui::Label> xiaohao_nickL, versionL;

    ns::Value dic;  // the "c" object of the last good summary reply
    bool isBang() const { return isBang_; }
    void setIsBang(bool bound);  // also fills the phone row
    bool isRz() const { return isRz_; }
    void setIsRz(bool done);  // also fills the real-name row
    bool isLayout = false;
    bool isFirst = false;
    std::function<void()> logoutBlock;  // set by the tab bar

    // The overlays, each made on first use.
    std::shared_ptr<ui::View> coverView();
    std::shared_ptr<QVLoginRzView> rzView();
    std::shared_ptr<QVSuForgetView> forgetView();
    std::shared_ptr<QVSuBangView> bangView();
    std::shared_ptr<QVSuJieView> jieView();
    std::shared_ptr<QVLoginWebView> webView();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // The summary request; a good reply fills the screen.
    void loadData();
    void setUpUI();

    // Actions.
    void goToWebVc();
    void goToOtherVC(ui::Button& sender);
    void goToCouponVc();
    void goToPtbVc();
    void goToBillVc();
    void goToStarsVc();
    void goToSubNameVC();
    void showBangView();
    void goToRz();
    void showForgetView();
    void doCopy();
    void doAutoLoginBtnClick(ui::Button& sender);
    void doShowOrHideSuspenBtn(ui::Button& sender);
    void doLogout();
    void goBack();
    // The message list's callback after it marked a message read: one unread message less.
    void decrementUnreadBadge();
    void goToDetailWebVc();
    void goToReceiveWebVcWithUrl(const std::string& url);

    std::string className() const override { return "QVSuUserVC"; }

private:
    void _initUI();
    void doShowAlterWarnUser();
    void showOverlay(const std::shared_ptr<ui::View>& overlay);
    void pushBill(bool isPtb, bool isStars);
    void pushScreen(const std::shared_ptr<ui::ViewController>& screen);
    void placePayPic();
    std::string uinfo(const char* key) const;

    bool isBang_ = false;
    bool isRz_ = false;
    std::shared_ptr<ui::View> coverView_;
    std::shared_ptr<QVLoginRzView> rzView_;
    std::shared_ptr<QVSuForgetView> forgetView_;
    std::shared_ptr<QVSuBangView> bangView_;
    std::shared_ptr<QVSuJieView> jieView_;
    std::shared_ptr<QVLoginWebView> webView_;
};
