/*
 * Shows alerts through the system's alert controller or, on systems below 8.0, the legacy alert
 * view, and maps the aggregator's numeric error codes to fixed texts.
 */
#include "aggregator/plugins/AlertTool.h"

#include "aggregator/core/AggregatorSystem.h"
#include "platform/runtime/Associated.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"

void AlertTool::showAlertArrayWith(const std::shared_ptr<ui::ViewController>& controller,
                                   const std::string& title, const std::string& message,
                                   std::function<void(long)> action,
                                   const std::vector<std::string>& buttonTitleArray) {
    // Each button's closure captures its own index: with titles {"A","B"}, tapping B calls
    // action(1).
    if (AggregatorSystem::versionAtLeast(8.0)) {
        auto alert =
            ui::AlertController::alertControllerWithTitle(title, message, ui::AlertControllerStyle::Alert);
        for (std::size_t i = 0; i < buttonTitleArray.size(); ++i) {
            alert->addAction(ui::AlertAction::actionWithTitle(
                buttonTitleArray[i], ui::AlertActionStyle::Default, [action, i](ui::AlertAction&) {
                    if (action) action(static_cast<long>(i));
                }));
        }
        // With a null controller the alert is built but never shown.
        if (controller) controller->presentViewController(alert, true);
        return;
    }
    // Built with no delegate and no buttons; the titles are added below, in order.
    auto alert = std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(),
                                                 std::nullopt, std::vector<std::string>());
    // Kept with the alert as its click block; no delegate of the program calls it.
    rt::setAssociatedObject(alert, "clickBlock", std::function<void(long)>(action));
    for (const std::string& buttonTitle : buttonTitleArray) alert->addButtonWithTitle(buttonTitle);
    alert->show();
}

std::string AlertTool::showAlertStringWihtCode(const ns::Dictionary& info) {
    static const std::pair<long long, const char*> texts[] = {
        {-1, "密码错误"},
        {-2, "用户不存在"},
        {-10, "需要登录或登录已超时"},
        {-11, "短信验证码超时"},
        {-12, "短信验证码不正确"},
        {-13, "该手机已注册"},
        {-14, "服务器注册异常"},
        {-100, "不支持该操作"},
        {-1002, "版本不匹配"},
        {-1101, "昵称已存在"},
        {-1102, "该信息(手机号、微信、微博、QQ)已绑定其他账号"},
        {-1104, "您已成功参与该活动"},
        {-1300, "查询数据为空"},
    };
    // A linear scan of the table; a code not listed, such as -3, falls through to the dictionary's
    // "message" as text.
    long long code = info["code"].longLongValue();
    for (const auto& [known, text] : texts)
        if (code == known) return text;
    return info["message"].description();
}
