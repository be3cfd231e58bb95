/*
 * Builds the password-reset panel and registers it under the nib name "QVSuForgetView". It holds
 * fields for phone, new password and SMS code, a show/hide button, a countdown code button, and
 * cancel/confirm buttons. Every button handler holds the panel weakly. The code button calls
 * doSendCode, which sends purpose type "5". Confirm runs isOK and then posts to forgetpassword,
 * and closes the panel kCloseDelay after a success. doClose clears the fields, so a cached panel
 * reopens empty.
 */
#include "channel/screens/login/QVSuForgetView.h"

#include "channel/net/NetWorkManager.h"
#include "channel/screens/login/QVPanelParts.h"
#include "channel/screens/login/QVSmsCode.h"
#include "platform/dispatch/Queue.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Nib.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// The panel is 315 wide. Every horizontal position below is derived from this width.
constexpr double kForgetPanelWidth = 315;
// The delay, in seconds, between the success toast and the panel closing.
constexpr double kCloseDelay = 0.5;

std::vector<std::shared_ptr<ui::View>> buildForgetView(const std::shared_ptr<ui::Responder>&) {
    auto view = std::make_shared<QVSuForgetView>(ui::Rect{{0, 0}, {kForgetPanelWidth, 300}});
    QVPanelParts::dressPanel(*view);
    // The password form gives the panel a narrower frame: the fields keep their margins on both
    // sides, the controls at the right stay at the right.
    constexpr unsigned kFollowWidth = ui::ViewAutoresizingFlexibleWidth;
    constexpr unsigned kStayRight = ui::ViewAutoresizingFlexibleLeftMargin;
    auto title = QVPanelParts::titleLabel("找回密码", kForgetPanelWidth);
    title->autoresizingMask = kFollowWidth;
    view->addSubview(title);
    // Handlers capture this weak pointer, so the buttons they are attached to do not keep the
    // panel alive.
    std::weak_ptr<QVSuForgetView> weak = view;

    // The phone and password fields are 315 - 30 = 285 wide, with a 15 margin on each side.
    view->numF = QVPanelParts::field("请输入手机号", {15, 55, kForgetPanelWidth - 30, 40});
    view->numF->keyboardType = ui::KeyboardType::NumberPad;
    view->pwdF = QVPanelParts::field("请输入新密码", {15, 105, kForgetPanelWidth - 30, 40});
    view->pwdF->secureTextEntry = true;
    // The code field is 175 wide, ending at x 190. That leaves room for the code button at x 200
    // to 300.
    view->codeF = QVPanelParts::field("请输入验证码", {15, 155, kForgetPanelWidth - 140, 40});
    view->codeF->keyboardType = ui::KeyboardType::NumberPad;
    for (const auto& f : {view->numF, view->pwdF, view->codeF}) {
        // The panel is the delegate of all three fields, so textFieldShouldReturn can move focus
        // from one to the next.
        f->delegate = view;
        f->autoresizingMask = kFollowWidth;
        view->addSubview(f);
    }

    // At x 260, 30 wide, the eye button sits inside the right end of the password field, which
    // spans y 105 to 145.
    view->eyeBtn = std::make_shared<ui::Button>(ui::Rect{{kForgetPanelWidth - 55, 110}, {30, 30}});
    view->eyeBtn->setTitle("显示", ui::ControlStateNormal);
    view->eyeBtn->setTitle("隐藏", ui::ControlStateSelected);
    view->eyeBtn->setTitleColor(ui::Color::darkGrayColor(), ui::ControlStateNormal);
    view->eyeBtn->addTarget(view, &QVSuForgetView::showPwdOrHide, ui::ControlEventTouchUpInside);
    view->eyeBtn->autoresizingMask = kStayRight;
    view->addSubview(view->eyeBtn);

    view->codeBtn = QVPanelParts::codeButton({{kForgetPanelWidth - 115, 155}, {100, 40}});
    view->codeBtn->addToucheHandler([weak](QVCountDownButton& button, int) {
        if (auto v = weak.lock()) v->doSendCode(button);
    });
    view->codeBtn->autoresizingMask = kStayRight;
    view->addSubview(view->codeBtn);

    // Cancel spans x 15 to 142.5 and confirm spans x 157.5 to 300, leaving a gap of 15 between
    // them.
    auto cancel = QVPanelParts::plainButton("取消", {15, 230, 127.5, 44}, [weak] {
        if (auto v = weak.lock()) v->doClose();
    });
    cancel->autoresizingMask = kFollowWidth;
    view->addSubview(cancel);
    auto commit = QVPanelParts::mainButton("确定", {157.5, 230, 142.5, 44}, [weak] {
        if (auto v = weak.lock()) v->doCommit();
    });
    commit->autoresizingMask = kStayRight;
    view->addSubview(commit);
    return {view};
}

KX_REGISTER_NIB("QVSuForgetView", buildForgetView);

}  // namespace

std::shared_ptr<QVSuForgetView> QVSuForgetView::viewFromXib() {
    return QVPanelParts::loadNib<QVSuForgetView>("QVSuForgetView");
}

void QVSuForgetView::toast(const std::optional<std::string>& text) {
    CXRMessage::showMessage(text, self<QVSuForgetView>());
}

void QVSuForgetView::doSendCode(QVCountDownButton& button) {
    // Type "5" marks the code as a reset code. The phone is sent as typed, without a check.
    QVSmsCode::send(button, numF->text(), "5", self<QVSuForgetView>());
}

bool QVSuForgetView::isOK() {
    // The phone must be exactly 11 by ns::str::length. A 10- or 12-character entry is refused
    // before the password is looked at.
    if (ns::str::length(numF->text()) != 11) {
        toast(std::string("请输入正确的手机号"));
        return false;
    }
    if (ns::str::length(pwdF->text()) < 6) {
        toast(std::string("密码不少于6位"));
        return false;
    }
    // The code is only checked for being non-empty. Its length and digits are left to the server.
    if (codeF->text().empty()) {
        toast(std::string("请输入验证码"));
        return false;
    }
    return true;
}

void QVSuForgetView::doCommit() {
    // A failed check has already shown its toast, so nothing is posted.
    if (!isOK()) return;
    ns::Dictionary parameters{{"phone", numF->text()}, {"yzm", codeF->text()}, {"password", pwdF->text()}};
    std::weak_ptr<QVSuForgetView> weak = self<QVSuForgetView>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        "Sdkhome/forgetpassword", ns::Value(std::move(parameters)),
        [weak](const ns::Value& reply) {
            auto me = weak.lock();
            if (!me) return;
            // The server's "b" text is toasted whatever the outcome. Only an "a" of 1 goes on to
            // close the panel.
            me->toast(QVPanelParts::messageText(reply["b"]));
            if (reply["a"].intValue() != 1) return;
            // Closing waits kCloseDelay (0.5 s) after the toast. The panel is re-locked then, so a
            // panel released meanwhile is skipped.
            dispatch::Queue::main()->after(kCloseDelay, [weak] {
                if (auto me = weak.lock()) me->doClose();
            });
        },
        [weak](const std::optional<ns::Error>&) {
            // A transport failure only toasts. The fields stay filled so the player can retry.
            if (auto me = weak.lock()) me->toast(std::string("服务器错误"));
        });
}

void QVSuForgetView::showPwdOrHide(ui::Button& button) {
    button.setSelected(!button.isSelected());
    pwdF->secureTextEntry = !button.isSelected();
}

void QVSuForgetView::doClose() {
    // This strong reference keeps the panel alive through removeFromSuperview, in case the
    // superview holds the last reference.
    auto keep = self<QVSuForgetView>();
    // The fields are emptied because the panel may be cached and shown again, as QVPwdLoginView
    // does with forgetView_.
    numF->setText("");
    pwdF->setText("");
    codeF->setText("");
    // When isShowCover is set, the superview is taken to be a cover and is removed along with the
    // panel.
    if (isShowCover)
        if (auto cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
}

bool QVSuForgetView::textFieldShouldReturn(ui::TextField& textField) {
    textField.resignFirstResponder();
    // Return moves focus from phone to password to code. On the code field it only dismisses the
    // keyboard.
    if (&textField == numF.get())
        pwdF->becomeFirstResponder();
    else if (&textField == pwdF.get())
        codeF->becomeFirstResponder();
    return true;
}

void QVSuForgetView::touchesBegan(const std::vector<ui::Touch>&) {
    // A touch on the panel outside the fields ends editing on any of them.
    endEditing(true);
}
