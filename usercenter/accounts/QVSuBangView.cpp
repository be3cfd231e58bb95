/*
 * Builds and drives the form that binds a phone number. A nib builder registered as "QVSuBangView"
 * lays out a 300×250 card with a number field, a code field, a count-down code button, and commit
 * and close buttons, each wired to this view's methods. doSendCode hands the button and the typed
 * number to QVSuSmsCode with type "4". doCommit validates the input, posts the bind request, and
 * on a reply passes a masked number to backBlock before closing. Error toasts are shown on the
 * form itself.
 */
#include "usercenter/accounts/QVSuBangView.h"

#include "channel/core/ShareVale.h"
#include "channel/net/QVApiPath.h"
#include "platform/text/Format.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Nib.h"
#include "usercenter/accounts/QVSuFormLayout.h"
#include "usercenter/accounts/QVSuSmsCode.h"
#include "usercenter/frame/QVSuReply.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/toast/CXRMessage.h"

namespace {

using namespace QVSuFormLayout;

std::vector<std::shared_ptr<ui::View>> buildBangView(const std::shared_ptr<ui::Responder>&) {
    auto view = std::make_shared<QVSuBangView>(ui::Rect{{0, 0}, {kWidth, 250}});
    styleCard(*view, "绑定手机号");
    view->numF = addField(*view, 56, kWidth - 40, "请输入手机号", "qvsu.bang.number");
    view->codeF = addField(*view, 108, kWidth - 150, "请输入验证码", "qvsu.bang.code");
    // The form is the delegate of both fields, which is how Return moves focus from the number
    // field to the code field.
    view->numF->delegate = view;
    view->codeF->delegate = view;
    view->codeBtn = addCodeButton(*view, 108, "qvsu.bang.sendCode");
    view->codeBtn->addTarget(view, &QVSuBangView::doSendCode, ui::ControlEventTouchUpInside);
    addButton(*view, {{20, 170}, {kWidth - 40, 40}}, "确定绑定", true)
        ->addTarget(view, &QVSuBangView::doCommit, ui::ControlEventTouchUpInside);
    addButton(*view, {{kWidth - 50, 8}, {44, 32}}, "关闭", false)
        ->addTarget(view, &QVSuBangView::doClose, ui::ControlEventTouchUpInside);
    return {view};
}

// viewFromXib looks the builder up by this name, so the two strings must match.
KX_REGISTER_NIB("QVSuBangView", buildBangView);

}  // namespace

std::shared_ptr<QVSuBangView> QVSuBangView::viewFromXib() {
    return UIView_Extension::ViewFromXib<QVSuBangView>("QVSuBangView");
}

void QVSuBangView::doSendCode(QVCountDownButton& sender) {
    // The name is sent empty here, so the typed number alone says where the code goes.
    QVSuSmsCode::request(std::static_pointer_cast<QVCountDownButton>(sender.shared_from_this()), numF->text(),
                         "", "4", self<QVSuBangView>());
}

bool QVSuBangView::isOK() {
    // Counts characters through ns::str::length rather than bytes. Any 11 characters pass, because
    // nothing here checks for digits.
    if (ns::str::length(numF->text()) != 11) {
        CXRMessage::showMessage("请输入正确的手机号", self<QVSuBangView>());
        return false;
    }
    if (codeF->text().empty()) {
        CXRMessage::showMessage("请输入验证码", self<QVSuBangView>());
        return false;
    }
    return true;
}

void QVSuBangView::doCommit() {
    if (!isOK()) return;
    // Editing ends before the request, so the keyboard is down while the reply is pending.
    endEditing(true);
    auto sv = ShareVale::sharedInstance();
    // The number is copied now, so the reply masks the number that was sent even after doClose
    // clears the field.
    const std::string number = numF->text();
    ns::Dictionary parameters{{"username", QVApiSupport::value(sv->userName())},
                              {"tel", number},
                              {"newcode", codeF->text()},
                              {"cpsId", QVApiSupport::value(sv->chanelid())},
                              {"appid", QVApiSupport::value(sv->appID())}};
    // The callback holds only a weak reference, so a pending reply does not keep a closed form
    // alive, and it does nothing if the form is gone.
    std::weak_ptr<QVSuBangView> weak = self<QVSuBangView>();
    QVSuReply::post(kQVApiTable[QVApiBindPhone], std::move(parameters), self<QVSuBangView>(),
                    [weak, number](const ns::Value&) {
                        auto form = weak.lock();
                        if (!form) return;
                        // Keeps the first three and the last four of an 11-character number:
                        // "12345678901" becomes "123****8901".
                        const std::string masked = ns::format("%@****%@", ns::str::substringTo(number, 3),
                                                              ns::str::substringFrom(number, 7));
                        // backBlock runs before doClose, while the form is still on screen.
                        if (form->backBlock) form->backBlock(masked);
                        form->doClose();
                    });
}

void QVSuBangView::doClose() {
    numF->setText("");
    codeF->setText("");
    // The cover the form sits on is removed first. The form is then detached from that cover, or
    // from wherever it sits if it has no cover.
    if (auto cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
}

bool QVSuBangView::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    // Return on the code field only dismisses the keyboard.
    if (&field == numF.get()) codeF->becomeFirstResponder();
    return true;
}

void QVSuBangView::touchesBegan(const std::vector<ui::Touch>&) {
    endEditing(true);
}
