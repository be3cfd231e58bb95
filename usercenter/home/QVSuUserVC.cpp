/*
 * Runs the user centre's home tab. viewDidLoad sets up the fixed parts and calls loadData.
 * loadData stores the summary reply's "c" object in dic, and setUpUI fills the labels only from
 * dic. setIsBang and setIsRz keep the phone and real-name state in isBang_ and isRz_, and
 * showBangView and goToRz read that state to choose or skip an overlay. Each overlay is built on
 * first use, kept in a member and shown centred on one shared dimming cover; its success callbacks
 * hold the screen weakly and update the matching row. Navigation pushes storyboard screens onto
 * the navigation controller, and the two switches write their state to the ShareVale singleton.
 */
#include "usercenter/home/QVSuUserVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/base/UIButton_QVImageTitleSpacing.h"
#include "channel/screens/base/UIImageView_QVExtension.h"
#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginWebView.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/QVSettings.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URL.h"
#include "platform/text/Format.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "usercenter/accounts/QVSuBangView.h"
#include "usercenter/accounts/QVSuJieView.h"
#include "usercenter/accounts/QVSuSubNameVC.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/frame/QVSuTabBarVC.h"
#include "usercenter/frame/QVSuWebLinks.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/toast/CXRMessage.h"

using QVApiSupport::value;

namespace {

// The text colour for a finished state (phone bound, identity verified); kNotDone below is for a
// pending one.
const ui::Color kDone = ui::Color::darkGrayColor();
const ui::Color kNotDone = UIColor_XTExtention::colorWithHexString("#999999");

// The API base URL; the agreement pages are reached by appending a relative path to it.
std::string baseURL() {
    return kQVApiTable[QVApiBaseURL];
}

}  // namespace

// Life cycle.

void QVSuUserVC::viewDidLoad() {
    // The base class runs first, before the outlets are configured.
    ui::ViewController::viewDidLoad();
    _initUI();
}

void QVSuUserVC::_initUI() {
    // systemVersion is parsed as a number, so "11.4" gives 11.4 and takes the per-scroll-view
    // setting; below 11 the controller-wide flag is switched off instead.
    if (ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion) >= 11) {
        scrollView->contentInsetAdjustmentBehavior = ui::ScrollViewContentInsetAdjustmentBehavior::Never;
    } else {
        automaticallyAdjustsScrollViewInsets = false;
    }
    versionL->setText(ns::format("%@", kQVApiTable[QVApiSdkVersion]));
    onePic->setImage(UIImage_QVColor::imageWithColor(UIColor_XTExtention::colorWithHexString("#6036E7")));
    // The button's selected state means automatic login is on, so it is the inverse of ShareVale's
    // "not auto login" flag.
    autoLoginBtn->setSelected(!ShareVale::sharedInstance()->isNotAutoLogin());
    // The closure is owned by a recognizer inside this screen's own view tree. Capturing a weak
    // pointer stops it from keeping the screen alive through a shared_ptr cycle.
    std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
    payPic->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->goToWebVc();
    }));
    loadData();
}

// isFirst starts false, and _initUI has already requested the summary. So the first appearance
// only sets the flag, and every later appearance requests the summary again.
void QVSuUserVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The bar is hidden only while this screen is shown; viewWillDisappear shows it again, so
    // pushed screens keep their bar.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    // Coming back from a pushed screen or another tab refreshes the balances and counts.
    if (isFirst) {
        loadData();
    } else {
        isFirst = true;
    }
}

void QVSuUserVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void QVSuUserVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // viewDidLayoutSubviews runs on every layout pass. Without this guard the shadows would be
    // redone, and each pass would add another target to the shortcuts, so one tap would call
    // goToOtherVC several times.
    if (isLayout) return;
    isLayout = true;
    UIView_Extension::setShadowWithCornerRadius(*userView, 10, 3, {0, 2});
    for (auto* card : {couponView.get(), btnsView.get(), infoView.get(), setView.get()})
        UIView_Extension::setShadowWithRadius(*card, 10);
    // Tags 10 to 13 are the four shortcut buttons made in loadView; a tag that finds no button is
    // skipped.
    for (int tag = 10; tag <= 13; ++tag) {
        auto button = std::dynamic_pointer_cast<ui::Button>(btnsView->viewWithTag(tag));
        if (!button) continue;
        button->addTarget(self<QVSuUserVC>(), &QVSuUserVC::goToOtherVC, ui::ControlEventTouchUpInside);
        button->layoutIfNeeded();  // the spacing reads the image view's frame, placed by the button's layout
        UIButton_QVImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, 0, 4);
    }
}

// The summary.

void QVSuUserVC::loadData() {
    auto sv = ShareVale::sharedInstance();
    // The sub-account id is optional and is sent as an empty string when it has no value; the
    // other fields go through QVApiSupport::value.
    ns::Dictionary parameters{{"username", value(sv->userName())},
                              {"appid", value(sv->appID())},
                              {"gid", value(sv->gameID())},
                              {"xiaohao_id", QVApiSupport::text(sv->xiaohao_id).value_or("")},
                              {"cpsId", value(sv->chanelid())}};
    std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
    // The request is tied to this screen's view. The reply's "c" object replaces dic wholesale,
    // and setUpUI then redraws everything from it.
    QVSuReply::post(kQVApiTable[QVApiUserHome], std::move(parameters), view(),
                    [weak](const ns::Value& reply) {
                        auto screen = weak.lock();
                        if (!screen) return;
                        screen->dic = reply["c"];
                        screen->setUpUI();
                    });
}

// Reads one field of the stored summary's "uinfo" object as text; it is used for fields that may
// be read again later, such as the avatar and the mobile number.
std::string QVSuUserVC::uinfo(const char* key) const {
    return QVSuReply::text(dic["uinfo"][key]);
}

void QVSuUserVC::setUpUI() {
    const ns::Value& info = dic["uinfo"];
    const ns::Value& coupon = dic["coupon"];
    UIImageView_QVExtension::setGameIconWithUrlStr(*iconView, uinfo("avatar"), "qv_noPic.png");
    const std::string vip = QVApiSupport::text(info["vippic"]).value_or("");
    // The payment badge follows the VIP badge when there is one. With the nickname at x 85, payPic
    // lands at x 145 (offset 60) with a VIP badge and at x 90 (offset 5) without one.
    if (!vip.empty()) {
        vipPic->setHidden(false);
        UIImageView_QVExtension::setGameIconWithUrlStr(*vipPic, vip, "");
        payPicLeft->constant = 60;
    } else {
        vipPic->setHidden(true);
        payPicLeft->constant = 5;
    }
    // Must come after the constant is set, because placePayPic reads payPicLeft->constant.
    placePayPic();
    UIImageView_QVExtension::setGameIconWithUrlStr(*payPic, uinfo("paypic"), "");
    xiaohao_nickL->setText(ns::format("小号名：%@", ShareVale::sharedInstance()->xiaohao_nickName));
    const std::string nick = QVApiSupport::text(info["nicename"]).value_or("");
    // An empty or missing nickname shows the placeholder text instead.
    nickL->setText(nick.empty() ? std::string("昵称") : nick);
    nameL->setText(ns::format("账号：%@", info["user_login"]));
    ptbL->setText(ns::format("%@", info["money"]));
    djqL->setText(ns::format("%@", info["djq"]));
    xinL->setText(ns::format("%@", info["starcoin"]));
    // These two calls also set isBang_ and isRz_, which later choose the overlay for the phone row
    // and gate the real-name overlay.
    setIsBang(info["ismobile"].boolValue());
    setIsRz(info["id_card"].boolValue());
    // The coupon total gets a yuan sign and is styled by getPriceAttribute with a 14-point medium
    // font.
    couponMoneyL->setAttributedText(NSString_URLEncode::getPriceAttribute(
        ns::format("￥%@", coupon["money"]), ui::Font::systemFontOfSize(14, ui::FontWeightMedium)));
    couponNumL->setText(ns::format("共%@张", coupon["count"]));
    // The unread badge shows only for a count of 1 or more; any smaller value hides it.
    if (info["weidu"].intValue() >= 1) {
        msgNumL->setHidden(false);
        msgNumL->setText(ns::format("%@", info["weidu"]));
    } else {
        msgNumL->setHidden(true);
    }
}

// Moves the frame directly from the constraint's constant, so the position is right at once,
// without waiting for a layout pass.
void QVSuUserVC::placePayPic() {
    // payPic's leading edge sits payPicLeft after the nickname's leading edge.
    ui::Rect frame = payPic->frame();
    frame.origin.x = nickL->frame().origin.x + payPicLeft->constant;
    payPic->setFrame(frame);
}

// The unbound text "去绑定" is compared literally in showForgetView, so changing it here means
// changing it there too.
void QVSuUserVC::setIsBang(bool bound) {
    isBang_ = bound;
    if (bound) {
        mobileTitleL->setText("更换手机号");
        mobileL->setText(uinfo("mobile"));
        mobileL->setTextColor(kDone);
    } else {
        mobileTitleL->setText("手机绑定");
        mobileL->setText("去绑定");
        mobileL->setTextColor(kNotDone);
    }
}

void QVSuUserVC::setIsRz(bool done) {
    isRz_ = done;
    rzL->setText(done ? "已认证" : "未认证");
    rzL->setTextColor(done ? kDone : kNotDone);
}

// Navigation.

void QVSuUserVC::pushScreen(const std::shared_ptr<ui::ViewController>& screen) {
    // A null screen or a missing navigation controller makes the push do nothing.
    auto nav = navigationController();
    if (screen && nav) nav->pushViewController(screen, true);
}

void QVSuUserVC::goToWebVc() {
    // Reached by tapping payPic; opens the title-levels agreement page under the base URL.
    QVSuWebVC::pushFrom(*this, "用户头衔等级说明", baseURL() + "Agreement/tx");
}

void QVSuUserVC::goToOtherVC(ui::Button& sender) {
    // The tags are set in loadView: 10 opens the box, 11 the messages, 12 the chatbot, and 13 (or
    // any other tag) the reservations screen.
    switch (sender.tag) {
        case 10:
            QVSuWebLinks::openBox();
            break;
        case 11: {
            std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
            QVSuStoryboard::ScreenOptions options;
            // The message list calls this after marking a message read, so the badge drops without
            // reloading the summary.
            options.refreshBlock = [weak] {
                if (auto screen = weak.lock()) screen->decrementUnreadBadge();
            };
            pushScreen(QVSuStoryboard::makeScreen("QVUserMsgVC", options));
            break;
        }
        case 12:
            // When no chatbot URL is configured, the web screen gets an empty string.
            QVSuWebVC::pushFrom(*this, "智能客服", QVSettings::chatbotURL().value_or(""));
            break;
        default:
            pushScreen(QVSuStoryboard::makeScreen("QVSuOrderVC"));
            break;
    }
}

void QVSuUserVC::decrementUnreadBadge() {
    // Works on the badge's current text: "3" becomes "2", and "1" becomes "0" and hides the badge.
    const int unread = ns::Value(msgNumL->text()).intValue();
    msgNumL->setText(ns::format("%d", unread - 1));
    if (unread == 1) msgNumL->setHidden(true);
}

void QVSuUserVC::goToCouponVc() {
    pushScreen(QVSuStoryboard::instantiate("QVSuCouponVC"));
}

// Each property is set only when its flag is true, so the bill screen gets isPtb for platform
// coins, isStars for star coins, and neither for vouchers.
void QVSuUserVC::pushBill(bool isPtb, bool isStars) {
    QVSuStoryboard::ScreenOptions options;
    if (isPtb) options.properties.set("isPtb", true);
    if (isStars) options.properties.set("isStars", true);
    pushScreen(QVSuStoryboard::makeScreen("QVSuBillVC", options));
}

void QVSuUserVC::goToPtbVc() {
    pushBill(true, false);
}

void QVSuUserVC::goToBillVc() {
    pushBill(false, false);
}

void QVSuUserVC::goToStarsVc() {
    pushBill(false, true);
}

void QVSuUserVC::goToSubNameVC() {
    // The sub-account screen gets the avatar from the stored summary. Its logout callback reads
    // this screen's logoutBlock when it fires, so a block set later is still the one used.
    auto screen = QVSuStoryboard::instantiate<QVSuSubNameVC>("QVSuSubNameVC");
    screen->iconUrl = uinfo("avatar");
    std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
    screen->logoutBlock = [weak] {
        auto home = weak.lock();
        if (home && home->logoutBlock) home->logoutBlock();
    };
    pushScreen(screen);
}

void QVSuUserVC::goBack() {
    QVSuTabBarVC::closeCentre(*this);
}

void QVSuUserVC::doLogout() {
    if (logoutBlock) logoutBlock();
}

// Overlays.

std::shared_ptr<ui::View> QVSuUserVC::coverView() {
    // Built once and sized to the view's frame at the first call, as a 20 % black dimming layer;
    // every overlay shares it.
    if (!coverView_) {
        coverView_ = std::make_shared<ui::View>(view()->frame());
        coverView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));
    }
    return coverView_;
}

// The overlay is centred in the cover's bounds, put on the cover, and then the cover is put on
// this screen's view.
void QVSuUserVC::showOverlay(const std::shared_ptr<ui::View>& overlay) {
    auto cover = coverView();
    overlay->setCenter({cover->bounds().size.width / 2, cover->bounds().size.height / 2});
    cover->addSubview(overlay);
    view()->addSubview(cover);
}

// On success the real-name overlay shows a message and calls setIsRz(true), so goToRz will not
// open it again. Its two links open a web page inside the same overlay.
std::shared_ptr<QVLoginRzView> QVSuUserVC::rzView() {
    if (!rzView_) {
        rzView_ = QVLoginRzView::viewFromXib();
        rzView_->isShowCover = true;
        std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
        rzView_->rzBlock = [weak] {
            auto screen = weak.lock();
            if (!screen) return;
            CXRMessage::showMessage("认证成功", screen->view());
            screen->setIsRz(true);
        };
        rzView_->goToDetail = [weak] {
            if (auto screen = weak.lock()) screen->goToDetailWebVc();
        };
        rzView_->goToReceive = [weak](const std::string& url) {
            if (auto screen = weak.lock()) screen->goToReceiveWebVcWithUrl(url);
        };
    }
    return rzView_;
}

std::shared_ptr<QVSuForgetView> QVSuUserVC::forgetView() {
    if (!forgetView_) {
        forgetView_ = QVSuForgetView::viewFromXib();
        forgetView_->isShowCover = true;
    }
    return forgetView_;
}

std::shared_ptr<QVSuBangView> QVSuUserVC::bangView() {
    if (!bangView_) {
        bangView_ = QVSuBangView::viewFromXib();
        std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
        // setIsBang(true) first writes the stored summary's mobile number, which may be empty
        // before binding. The masked number from the overlay is written after it so that it wins.
        bangView_->backBlock = [weak](const std::string& masked) {
            auto screen = weak.lock();
            if (!screen) return;
            CXRMessage::showMessage("绑定成功", screen->view());
            screen->setIsBang(true);
            screen->mobileL->setText(masked);
        };
    }
    return bangView_;
}

std::shared_ptr<QVSuJieView> QVSuUserVC::jieView() {
    if (!jieView_) {
        jieView_ = QVSuJieView::viewFromXib();
        std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
        // After unbinding, the row goes back to the unbound text, so showForgetView will refuse
        // until the phone is bound again.
        jieView_->backBlock = [weak] {
            auto screen = weak.lock();
            if (!screen) return;
            CXRMessage::showMessage("解绑成功", screen->view());
            screen->setIsBang(false);
        };
    }
    return jieView_;
}

std::shared_ptr<QVLoginWebView> QVSuUserVC::webView() {
    // One web page view is shared by the detail link and the reward link, so each caller sets its
    // name, URL and "more" flag every time.
    if (!webView_) webView_ = QVLoginWebView::viewFromXib();
    return webView_;
}

void QVSuUserVC::showBangView() {
    // Bound phones get the unbind overlay and unbound ones the bind overlay; isBang_ comes from
    // the summary or from the overlays' callbacks.
    if (isBang_) {
        showOverlay(jieView());
    } else {
        showOverlay(bangView());
    }
}

void QVSuUserVC::goToRz() {
    // Once identity is verified, tapping the row does nothing.
    if (!isRz_) showOverlay(rzView());
}

void QVSuUserVC::showForgetView() {
    // Password reset needs a bound phone; the row's unbound text is taken as the sign that no
    // phone is bound.
    if (mobileL->text() == "去绑定") {
        CXRMessage::showMessage("请先绑定手机号", view());
        return;
    }
    showOverlay(forgetView());
}

void QVSuUserVC::goToDetailWebVc() {
    auto page = webView();
    page->setName("防沉迷系统详情");
    page->setUrl(ns::format("%@%@", baseURL(), "Agreement/Information2"));
    page->setIsShowMore(false);
    // The page is added on top of the real-name overlay rather than to this screen's view, so
    // closing it returns to that overlay.
    rzView()->addSubview(page);
}

void QVSuUserVC::goToReceiveWebVcWithUrl(const std::string& url) {
    auto page = webView();
    page->setName("实名奖励领取");
    page->setUrl(url);
    page->setIsShowMore(true);
    rzView()->addSubview(page);
}

// Settings.

void QVSuUserVC::doCopy() {
    // What the card shows: the account, and the sub-account's name when there is one.
    const std::string account = QVApiSupport::text(dic["uinfo"]["user_login"]).value_or("");
    // Before the first summary reply there is no account, and nothing is copied.
    if (account.empty()) return;
    const std::string subName = ShareVale::sharedInstance()->xiaohao_nickName.value_or("");
    // With account "abc" and sub-account name "s1" the clipboard gets two lines, the account line
    // and then "s1"; without a sub-account name it gets just the account line.
    ui::Pasteboard::generalPasteboard()->setString(
        subName.empty() ? ns::format("账号：%@", account) : ns::format("账号：%@\n%@", account, subName));
    std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
    // The confirmation is shown 0.1 seconds later on the main queue; the weak capture skips it if
    // the screen is gone by then.
    dispatch::Queue::main()->after(0.1, [weak] {
        if (auto screen = weak.lock()) CXRMessage::showMessage("账号复制成功", screen->view());
    });
}

void QVSuUserVC::doAutoLoginBtnClick(ui::Button& sender) {
    // The stored flag is the inverse of the new selected state, so selecting the button turns
    // automatic login on.
    sender.setSelected(!sender.isSelected());
    ShareVale::sharedInstance()->setIsNotAutoLogin(!sender.isSelected());
}

void QVSuUserVC::doShowOrHideSuspenBtn(ui::Button& sender) {
    // Turning the floating button back on only reselects the button. Turning it off goes through a
    // confirmation, and only its confirm action deselects the button and sets isHideSuspend.
    if (!sender.isSelected()) {
        // Switching it on again takes effect at the next start of the game.
        sender.setSelected(true);
        return;
    }
    doShowAlterWarnUser();
}

void QVSuUserVC::doShowAlterWarnUser() {
    auto alert = ui::AlertController::alertControllerWithTitle(
        "温馨提示", "确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗", ui::AlertControllerStyle::Alert);
    std::weak_ptr<QVSuUserVC> weak = self<QVSuUserVC>();
    alert->addAction(
        ui::AlertAction::actionWithTitle("确定", ui::AlertActionStyle::Default, [weak](ui::AlertAction&) {
            auto screen = weak.lock();
            if (!screen) return;
            // Cancel leaves both the button and ShareVale untouched.
            screen->suspendStatusBtn->setSelected(false);
            ShareVale::sharedInstance()->isHideSuspend = true;
        }));
    alert->addAction(ui::AlertAction::actionWithTitle("取消", ui::AlertActionStyle::Cancel));
    presentViewController(alert, true);
}
