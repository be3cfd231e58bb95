/*
 * Builds the account-and-password login form in code and registers the builder under the nib name
 * "QVPwdLoginView", so loading that nib yields this form. The builder wires the forgotten-password
 * button to forgetPwd, which lazily makes one QVSuForgetView and adds it to the panel held in
 * loginView. awakeFromNib pre-fills the account from ShareVale. checks supplies the base form's
 * validation list: account length, then a non-empty password, then the agreement tick.
 */
#include "channel/screens/login/QVPwdLoginView.h"

#include "channel/core/ShareVale.h"
#include "channel/screens/login/QVSuForgetView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"

namespace {

constexpr std::size_t kMinimumAccount = 6;

// The responder argument is ignored. The form is sized 300 by 270 and its fields are stored as
// weak pointers, so the view hierarchy owns them.
std::vector<std::shared_ptr<ui::View>> buildPwdLoginView(const std::shared_ptr<ui::Responder>&) {
    auto form = std::make_shared<QVPwdLoginView>(ui::Rect{{0, 0}, {300, 270}});
    form->nameF = QVLoginFormView::makeField(form, {{20, 30}, {260, 44}}, "请输入账号", "nameF");
    auto pwd = QVLoginFormView::makeField(form, {{20, 90}, {260, 44}}, "请输入密码", "pwdF");
    pwd->secureTextEntry = true;
    form->pwdF = pwd;
    // Ends where the fields end, a little above the agreement row.
    auto forget = QVLoginFormView::makeButton(form, {{200, 137}, {80, 20}}, "忘记密码？", "forgetPwd");
    forget->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
    forget->contentHorizontalAlignment = ui::ControlContentHorizontalAlignment::Right;
    forget->addTarget(form, &QVPwdLoginView::forgetPwd, ui::ControlEventTouchUpInside);
    // The agreement row sits at y 160, below the forgotten-password button, which spans y 137 to
    // 157.
    QVLoginFormView::addProtocolRow(form, 160, true);
    QVLoginFormView::addLoginButton(form, "登录", &QVLoginFormView::loginBtnClick);
    // The builder calls awakeFromNib itself, so every form made from this nib is pre-filled before
    // it is returned.
    form->awakeFromNib();
    return {form};
}

KX_REGISTER_NIB("QVPwdLoginView", buildPwdLoginView);

}  // namespace

void QVPwdLoginView::awakeFromNib() {
    ShareVale::Text stored = ShareVale::sharedInstance()->userName();
    // Nothing is written when the field is gone or no name is stored, or when the stored name is
    // empty, so the placeholder stays.
    if (auto name = nameF.lock(); name && stored && !stored->empty()) name->setText(*stored);
}

std::shared_ptr<QVSuForgetView> QVPwdLoginView::forgetView() {
    if (!forgetView_) {
        // The panel is cached in forgetView_, so later taps add the same panel again rather than a
        // new one.
        forgetView_ = QVSuForgetView::viewFromXib();
        forgetView_->setFrame({{0, 0}, {300, 310}});
    }
    return forgetView_;
}

void QVPwdLoginView::forgetPwd() {
    // When loginView has expired, the tap does nothing.
    if (auto panel = loginView.lock()) panel->addSubview(forgetView());
}

std::vector<QVLoginFormView::Check> QVPwdLoginView::checks() {
    // The account must reach kMinimumAccount (6) as measured by QVTextLength. The password only
    // has to be non-empty.
    return {{[this] { return QVTextLength(textOf(nameF)) >= kMinimumAccount; }, "用户名不少于6位"},
            {[this] { return !textOf(pwdF).empty(); }, "请输入密码"},
            {[this] { return agreed(); }, "请确认用户协议"}};
}
