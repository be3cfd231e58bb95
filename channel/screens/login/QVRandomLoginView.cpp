/*
 * Builds the one-click registration form and registers it under the nib name "QVRandomLoginView".
 * When it is built, awakeFromNib posts the app ID to the one-register API and writes any proposed
 * account name into nameF. A show/hide button toggles the password's secure entry. The
 * registration button goes through doLoginBtnClick to the base loginBtnClick, which runs the
 * checks listed here.
 */
#include "channel/screens/login/QVRandomLoginView.h"

#include "channel/core/ShareVale.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVApiSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"

namespace {

constexpr std::size_t kMinimumLength = 6;

std::vector<std::shared_ptr<ui::View>> buildRandomLoginView(const std::shared_ptr<ui::Responder>&) {
    auto form = std::make_shared<QVRandomLoginView>(ui::Rect{{0, 0}, {300, 270}});
    form->nameF = QVLoginFormView::makeField(form, {{20, 30}, {260, 44}}, "请输入账号", "nameF");
    // The password field is 200 wide, 60 less than the account field, to leave x 230 to 280 for
    // the show/hide button.
    auto pwd = QVLoginFormView::makeField(form, {{20, 90}, {200, 44}}, "请设置密码", "pwdF");
    pwd->secureTextEntry = true;
    form->pwdF = pwd;
    auto eye = QVLoginFormView::makeButton(form, {{230, 90}, {50, 44}}, "显示", "showPwd");
    // The selected title is the one shown while the password is in clear, because showOrHidePwd
    // selects the button when it turns secure entry off.
    eye->setTitle("隐藏", ui::ControlStateSelected);
    eye->addTarget(form, &QVRandomLoginView::showOrHidePwd, ui::ControlEventTouchUpInside);
    QVLoginFormView::addProtocolRow(form, 160, true);
    // addLoginButton takes a QVLoginFormView member pointer, so the derived method is cast to that
    // type.
    QVLoginFormView::addLoginButton(
        form, "注册并登录", static_cast<void (QVLoginFormView::*)()>(&QVRandomLoginView::doLoginBtnClick));
    // This call starts the server request, so each build of the nib asks the server for a name
    // once.
    form->awakeFromNib();
    return {form};
}

KX_REGISTER_NIB("QVRandomLoginView", buildRandomLoginView);

}  // namespace

void QVRandomLoginView::awakeFromNib() {
    ns::Dictionary params;
    params.set("z", QVApiSupport::value(ShareVale::sharedInstance()->appID()));
    // The reply handler captures only this weak pointer, so a form closed before the reply is not
    // kept alive and is skipped.
    std::weak_ptr<QVRandomLoginView> weak = self<QVRandomLoginView>();
    // Any other reply, and a failure, leave the field for the player to fill.
    NetWorkManager::sharedInstance()->PostCouponURL(
        QVApi(QVApiOneRegister), ns::Value(std::move(params)),
        [weak](const ns::Value& reply) {
            auto form = weak.lock();
            auto name = form ? form->nameF.lock() : nullptr;
            // The handler acts only on a dictionary reply whose "z" is 1, and only while both the
            // form and its name field still exist.
            if (!name || !reply.isDictionary() || !QVApiSupport::intIs(reply["z"], 1)) return;
            if (auto offered = QVApiSupport::text(reply["b"])) name->setText(*offered);
        },
        nullptr);
}

void QVRandomLoginView::showOrHidePwd(ui::Button& button) {
    button.setSelected(!button.isSelected());
    // Selected means shown. For example, the first tap selects the button and sets secureTextEntry
    // to false.
    if (auto pwd = pwdF.lock()) pwd->secureTextEntry = !button.isSelected();
}

std::vector<QVLoginFormView::Check> QVRandomLoginView::checks() {
    // Unlike the password form, this form tests the agreement first. Both the account and the
    // password need kMinimumLength (6) by QVTextLength.
    return {{[this] { return agreed(); }, "请确认用户协议"},
            {[this] { return QVTextLength(textOf(nameF)) >= kMinimumLength; }, "用户名不少于6位"},
            {[this] { return QVTextLength(textOf(pwdF)) >= kMinimumLength; }, "密码不能少于6位"}};
}
