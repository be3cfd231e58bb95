/*
 * Builds and drives the form that unbinds a phone number. A nib builder registered as
 * "QVSuJieView" lays out a 300×200 card with one code field, a count-down code button, and commit
 * and close buttons. doGetCode asks for a type "7" code by the account's user name, with no number
 * typed. doCommit refuses an empty code with a toast, otherwise posts the unbind request with the
 * code and account values, and on a reply runs backBlock and closes.
 */
#include "usercenter/accounts/QVSuJieView.h"

#include "channel/core/ShareVale.h"
#include "channel/net/QVApiPath.h"
#include "platform/ui/Nib.h"
#include "usercenter/accounts/QVSuFormLayout.h"
#include "usercenter/accounts/QVSuSmsCode.h"
#include "usercenter/frame/QVSuReply.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/toast/CXRMessage.h"

namespace {

using namespace QVSuFormLayout;

std::vector<std::shared_ptr<ui::View>> buildJieView(const std::shared_ptr<ui::Responder>&) {
    auto view = std::make_shared<QVSuJieView>(ui::Rect{{0, 0}, {kWidth, 200}});
    styleCard(*view, "解绑手机号");
    // The code field is 150 wide at y = 60, beside the code button placed at the same height.
    view->codeF = addField(*view, 60, kWidth - 150, "请输入验证码", "qvsu.jie.code");
    view->codeF->delegate = view;
    view->codeBtn = addCodeButton(*view, 60, "qvsu.jie.sendCode");
    view->codeBtn->addTarget(view, &QVSuJieView::doGetCode, ui::ControlEventTouchUpInside);
    addButton(*view, {{20, 124}, {kWidth - 40, 40}}, "确定解绑", true)
        ->addTarget(view, &QVSuJieView::doCommit, ui::ControlEventTouchUpInside);
    addButton(*view, {{kWidth - 50, 8}, {44, 32}}, "关闭", false)
        ->addTarget(view, &QVSuJieView::doClose, ui::ControlEventTouchUpInside);
    return {view};
}

// viewFromXib looks the builder up by this name, so the two strings must match.
KX_REGISTER_NIB("QVSuJieView", buildJieView);

}  // namespace

std::shared_ptr<QVSuJieView> QVSuJieView::viewFromXib() {
    return UIView_Extension::ViewFromXib<QVSuJieView>("QVSuJieView");
}

void QVSuJieView::doGetCode(QVCountDownButton& sender) {
    QVSuSmsCode::request(std::static_pointer_cast<QVCountDownButton>(sender.shared_from_this()), "",
                         ShareVale::sharedInstance()->userName().value_or(""), "7", self<QVSuJieView>());
}

void QVSuJieView::doCommit() {
    // Only emptiness is checked here, so a code of any length is sent.
    if (codeF->text().empty()) {
        CXRMessage::showMessage("请输入验证码", self<QVSuJieView>());
        return;
    }
    // Editing ends before the request, so the keyboard is down while the reply is pending.
    endEditing(true);
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters{{"code", codeF->text()},
                              {"username", QVApiSupport::value(sv->userName())},
                              {"cpsId", QVApiSupport::value(sv->chanelid())},
                              {"appid", QVApiSupport::value(sv->appID())}};
    // The callback holds only a weak reference, so a pending reply does not keep a closed form
    // alive, and it does nothing if the form is gone.
    std::weak_ptr<QVSuJieView> weak = self<QVSuJieView>();
    QVSuReply::post(kQVApiTable[QVApiUnbindPhone], std::move(parameters), self<QVSuJieView>(),
                    [weak](const ns::Value&) {
                        auto form = weak.lock();
                        if (!form) return;
                        // backBlock runs before doClose, while the form is still attached.
                        if (form->backBlock) form->backBlock();
                        form->doClose();
                    });
}

void QVSuJieView::doClose() {
    codeF->setText("");
    // The cover is removed first, then the form is detached from it, the same order as the bind
    // form.
    if (auto cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
}

bool QVSuJieView::textFieldShouldReturn(ui::TextField& field) {
    // With a single field there is nowhere to move focus, so Return only dismisses the keyboard.
    field.resignFirstResponder();
    return true;
}

void QVSuJieView::touchesBegan(const std::vector<ui::Touch>&) {
    endEditing(true);
}
