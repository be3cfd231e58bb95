/*
 * Drives the coin recharge screen: at load it fills the account card, marks the first preset and
 * the wallet as chosen, then asks the server for the balance. The amount comes from the chosen
 * preset, whose tag indexes pricesArr, or from the typed field; starting to type drops the preset.
 * doPay pays through the wallet via QVPayPlug or through WeChat via a pushed QVWebPayVC, and both
 * end in paySuccess, which queues doCheckPtb to show the new balance and pass it to
 * doRefreshBlock. Callbacks hold the screen weakly.
 */
#include "channel/screens/pay/QVSuPtbVC.h"
#include "channel/net/QVApiSupport.h"

#include "channel/core/ShareVale.h"
#include "channel/net/NSObject_QVPayAPI.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/base/UIImageView_QVExtension.h"
#include "channel/screens/pay/QVPayPlug.h"
#include "channel/screens/pay/QVPayPrices.h"
#include "channel/screens/pay/QVWebPayVC.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/dispatch/Queue.h"
#include "platform/text/Format.h"
#include "platform/ui/NavigationController.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// Border of the chosen preset; plainBorder, a light grey, marks the others.
cg::Color chosenBorder() {
    return UIColor_XTExtention::colorWithHexString("#6137E7").CGColor();
}
cg::Color plainBorder() {
    return ui::Color::colorWithWhite(220.0 / 255, 1).CGColor();
}

// Gives no text for a nil message, and the value's string form otherwise.
std::optional<std::string> optionalText(const ns::Value& value) {
    return value.isNil() ? std::nullopt : std::optional(value.stringValue());
}

}  // namespace

void QVSuPtbVC::viewDidLoad() {
    _initUI();
}

void QVSuPtbVC::_initUI() {
    setTitle("平台币充值");
    if (auto prices = priceView.lock()) {
        // Tags 10 to 15 are the six presets; only the first starts with the chosen border,
        // matching money "10" set below.
        for (int tag = kFirstPriceTag; tag < kFirstPriceTag + 6; ++tag) {
            if (auto button = prices->viewWithTag(tag)) {
                button->layer().borderWidth = 1;
                button->layer().borderColor = tag == kFirstPriceTag ? chosenBorder() : plainBorder();
            }
        }
        // The cast gives none if the view under that tag is not a button, leaving no preset
        // chosen.
        priceBtn = std::dynamic_pointer_cast<ui::Button>(prices->viewWithTag(kFirstPriceTag));
    }
    if (auto icon = iconView.lock())
        UIImageView_QVExtension::setGameIconWithUrlStr(
            *icon, dataDic["avatar"].isNil() ? "" : dataDic["avatar"].stringValue(), "qv_noPic.png");
    if (auto label = nameL.lock()) label->setText(ShareVale::sharedInstance()->userName().value_or(""));
    if (auto label = ptbL.lock()) label->setText(ns::format("%@", dataDic["money"]));
    // The wallet is the starting pay way, as the scene also shows it selected.
    nowBtn = zorareBtn;
    pricesArr = {"10", "30", "50", "100", "500", "1000"};
    money = "10";
    // Reads the balance from the server at once, so the label does not keep only the opener's
    // "money" value.
    paySuccess();
}

void QVSuPtbVC::viewWillLayoutSubviews() {
    // Layout runs many times; the shadows are set on the first pass only.
    if (isLayout) return;
    isLayout = true;
    for (const auto& weak : {moneyView, zorView, wxView}) {
        if (auto v = weak.lock()) UIView_Extension::setShadowWithCornerRadius(*v, 5, 5, {0, 0});
    }
}

void QVSuPtbVC::doSelectedPriceBtn(ui::Button& sender) {
    // Picking a preset discards any typed amount and closes the keyboard, even when the same
    // preset is tapped again.
    if (auto field = priceF.lock()) {
        field->resignFirstResponder();
        field->setText("");
    }
    auto previous = priceBtn.lock();
    if (previous.get() == &sender) return;
    sender.layer().borderColor = chosenBorder();
    if (previous) previous->layer().borderColor = plainBorder();
    priceBtn = std::static_pointer_cast<ui::Button>(sender.shared_from_this());
    // Tag minus 10 indexes pricesArr: tag 13 gives index 3 and money "100"; a tag outside 10 to 15
    // leaves money as it was.
    const int index = sender.tag - kFirstPriceTag;
    if (index >= 0 && index < static_cast<int>(pricesArr.size()))
        money = pricesArr[static_cast<std::size_t>(index)];
}

void QVSuPtbVC::payTypeBtnClick(ui::Button& sender) {
    auto now = nowBtn.lock();
    if (now.get() == &sender) return;
    sender.setSelected(true);
    if (now) now->setSelected(false);
    // The wallet button gets the selected background image and WeChat the normal one; any other
    // sender counts as WeChat.
    const bool wallet = zorareBtn.lock().get() == &sender;
    const auto selected = UIImage_QVColor::sdkImageNamed("tov_pay_btnSelectedBg.png");
    const auto normal = UIImage_QVColor::sdkImageNamed("tov_pay_btnNormalBg.png");
    if (auto icon = zorareIcon.lock()) icon->setImage(wallet ? selected : normal);
    if (auto icon = wxIcon.lock()) icon->setImage(wallet ? normal : selected);
    nowBtn = std::static_pointer_cast<ui::Button>(sender.shared_from_this());
}

void QVSuPtbVC::doPay() {
    view()->endEditing(true);
    // A chosen preset wins and money is read again from its tag; with none chosen, the typed text
    // must pass isNumber, or a message is shown and nothing more happens.
    if (auto preset = priceBtn.lock()) {
        const int index = preset->tag - kFirstPriceTag;
        if (index >= 0 && index < static_cast<int>(pricesArr.size()))
            money = pricesArr[static_cast<std::size_t>(index)];
    } else {
        auto field = priceF.lock();
        const std::string typed = field ? field->text() : std::string();
        if (!NSString_URLEncode::isNumber(typed)) {
            CXRMessage::showMessage(std::string("请输入有效金额"), view());
            return;
        }
        // The typed amount goes out with one decimal place, so a value of 25 is sent as "25.0".
        money = ns::format("%.1f", QVPayPrices::floatOf(typed));
    }
    QVProgressHUD::showHUDAddedTo(view(), true);
    // A reply after the screen closes is dropped; failed hides the HUD and shows the message it is
    // given.
    std::weak_ptr<QVSuPtbVC> weak = self<QVSuPtbVC>();
    auto failed = [weak](const ns::Value& message) {
        if (auto screen = weak.lock()) screen->payFailed(message);
    };
    // Pay ways are compared by identity; two empty handles also compare equal and take the wallet
    // path.
    if (nowBtn.lock() == zorareBtn.lock()) {
        NSObject_QVPayAPI::doBuyPtbByZorareWithMoney(
            money,
            [weak](const ZorareInfo& info) {
                auto screen = weak.lock();
                if (!screen) return;
                QVProgressHUD::hideHUDForView(screen->view(), true);
                auto& plug = QVPayPlug::sharedInstance();
                // Way 0, with the order info from the server, sends the payment through the
                // wallet.
                plug.payWay = 0;
                plug.zorareInfo = info;
                plug.doPay([weak](unsigned long, const std::string& status, const std::optional<ns::Error>&) {
                    auto screen = weak.lock();
                    if (!screen) return;
                    CXRMessage::showMessage(status, screen->view());
                    // The status text is shown whatever it is; only the paid text reads the
                    // balance again.
                    if (status == QVPayPlug::kPaidText) screen->paySuccess();
                });
            },
            failed);
        return;
    }
    NSObject_QVPayAPI::doBuyPtbByWxWithMoney(
        money,
        [weak](const NotifyServer& model) {
            auto screen = weak.lock();
            if (!screen) return;
            QVProgressHUD::hideHUDForView(screen->view(), true);
            auto page = std::make_shared<QVWebPayVC>();
            page->url = model.url.stringValue();
            page->isGFWXH5 = true;
            page->setTitle("微信支付");
            // Runs when the player leaves the page; the balance is read again whatever the
            // outcome, since the page reports no result.
            page->webViewCallBack = [weak](QVWebPayVC&) {
                auto screen = weak.lock();
                if (!screen) return;
                if (auto nav = screen->navigationController()) nav->popViewControllerAnimated(true);
                screen->paySuccess();
            };
            if (auto nav = screen->navigationController()) nav->pushViewController(page, true);
        },
        failed);
}

void QVSuPtbVC::payFailed(const ns::Value& message) {
    QVProgressHUD::hideHUDForView(view(), true);
    CXRMessage::showMessage(optionalText(message), view());
}

void QVSuPtbVC::paySuccess() {
    std::weak_ptr<QVSuPtbVC> weak = self<QVSuPtbVC>();
    dispatch::Queue::main()->async([weak] {
        if (auto screen = weak.lock()) screen->doCheckPtb();
    });
}

void QVSuPtbVC::doCheckPtb() {
    auto sv = ShareVale::sharedInstance();
    // The server takes the app id as "z" and the user name as "b".
    ns::Dictionary params{{"z", QVApiSupport::value(sv->appID())},
                          {"b", QVApiSupport::value(sv->userName())}};
    std::weak_ptr<QVSuPtbVC> weak = self<QVSuPtbVC>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        QVApi(QVApiGetTtb), ns::Value(std::move(params)),
        [weak](const ns::Value& reply) {
            auto screen = weak.lock();
            // Only a reply whose "z" is 1 counts; its "b" is the new balance, shown here and
            // handed to the owner. No failure handler is given, so a failed request changes
            // nothing.
            if (!screen || reply["z"].intValue() != 1) return;
            if (auto label = screen->ptbL.lock()) label->setText(ns::format("%@", reply["b"]));
            if (screen->doRefreshBlock) screen->doRefreshBlock(reply["b"]);
        },
        nullptr);
}

bool QVSuPtbVC::textFieldShouldBeginEditing(ui::TextField&) {
    // Typing replaces the preset: its border is cleared and priceBtn emptied, so doPay reads the
    // field.
    if (auto preset = priceBtn.lock()) preset->layer().borderColor = plainBorder();
    priceBtn.reset();
    return true;
}

bool QVSuPtbVC::textFieldShouldReturn(ui::TextField& textField) {
    textField.resignFirstResponder();
    return true;
}

// A touch outside the field closes the keyboard.
void QVSuPtbVC::touchesBegan(const std::vector<ui::Touch>&) {
    view()->endEditing(true);
}
