#include "aggregator/plugins/LoginDisablePrompt.h"

#include "aggregator/plugins/AlertTool.h"
#include "platform/base/NoDestructor.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// The reply's error id, read as an integer (a number or numeric text).
bool errorIdIs(const ns::Value& reply, long long id) {
    const ns::Value& value = reply["error"]["id"];
    return (value.isNumber() || value.isString()) && value.longLongValue() == id;
}

std::string text(const ns::Value& v) {
    return v.isString() ? v.string() : v.description();
}

// "提示" with the message and "确定" on the root controller of the application's first window; an exit
// alert ends the application once the player taps the button.
void show(const std::string& message, bool exitOnConfirm) {
    std::vector<std::shared_ptr<ui::Window>> windows = ui::Application::sharedApplication().windows();
    std::shared_ptr<ui::ViewController> root =
        windows.empty() ? nullptr : windows.front()->rootViewController();
    std::function<void(long)> action;
    if (exitOnConfirm) action = [](long) { ui::Application::exit(0); };
    AlertTool::showAlertArrayWith(root, "提示", message, action, {"确定"});
}

}  // namespace

LoginDisablePrompt& LoginDisablePrompt::sharedInstance() {
    static kx::NoDestructor<LoginDisablePrompt> instance;  // lives until the process ends
    return *instance;
}

bool LoginDisablePrompt::respondsTo(std::string_view hook) const {
    return hook == "checkLoginResult:" || hook == "rararGetOrderResult:" ||
           hook == "comfirmAbleCreatRoleWithResult:";
}

void LoginDisablePrompt::checkLoginResult(const ns::Array& args) {
    if (args.size() < 2 || !errorIdIs(args[1], 30001)) return;
    show(text(args[1]["error"]["message"]), true);
}

void LoginDisablePrompt::rararGetOrderResult(const ns::Array& args) {
    if (args.size() < 2 || !errorIdIs(args[1], 1000)) return;
    show(text(args[1]["error"]["message"]), false);
}

void LoginDisablePrompt::comfirmAbleCreatRoleWithResult(const ns::Array& args) {
    if (args.size() < 3) return;
    double created = args[2].doubleValue();
    if (created == 0) return;
    const ns::Value& result = args[1];
    double stop = result["data"]["created_at"].doubleValue();
    if (stop == 0) return;
    // A role made before new roles were stopped plays on.
    if (created < stop) return;
    const ns::Value& serverMessage = result["error"]["message"];
    std::string message = serverMessage.isString() && !serverMessage.string().empty()
                              ? serverMessage.string()
                              : "由于游戏运营调整,新角色暂时无法进行游戏,给您带来不便敬请见谅。";
    show(message, true);
}
