#include "aggregator/core/SDKCooperater.h"

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/core/AggregatorSystem.h"
#include "aggregator/net/AggregatorServerClient.h"
#include "aggregator/net/QMNetWorkUtil.h"
#include "aggregator/plugins/AlertTool.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Class.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// Preferences hold no null: a rules answer's JSON nulls are left out rather than refused.
ns::Value withoutNulls(const ns::Value& value) {
    if (value.isDictionary()) {
        ns::Dictionary out;
        for (const auto& [key, item] : value.dictionary())
            if (!item.isNull()) out.set(key, withoutNulls(item));
        return ns::Value(std::move(out));
    }
    if (value.isArray()) {
        ns::Array out;
        for (const ns::Value& item : value.array())
            if (!item.isNull()) out.push_back(withoutNulls(item));
        return ns::Value(std::move(out));
    }
    return value;
}

// The application in a hook array: shared by identity, as the platform's object is.
ns::Value applicationValue(ui::Application* application) {
    return ns::Value(std::shared_ptr<ns::Object>(
        rt::Instance::share(std::shared_ptr<ui::Application>(std::shared_ptr<void>(), application))));
}

void registrationReplied(const ns::Value& reply) {
    const ns::Value& error = reply["error"];
    if (error["id"].description() != "30001") return;
    SDKCooperater::shareCooperater().isloginDisabled = true;
    presentAggregatorNotice(error["message"].description());
}

}  // namespace

SDKCooperater& SDKCooperater::shareCooperater() {
    static SDKCooperater* instance = new SDKCooperater();  // lives until the process ends
    return *instance;
}

ns::Value hookConfig() {
    const ns::Value& config = SDKCooperater::shareCooperater().channelCfg;
    return config.isNil() ? ns::Value::null() : config;
}

void presentAggregatorNotice(const std::string& message) {
    if (!AggregatorSystem::versionAtLeast(8.0)) return;
    std::shared_ptr<ui::Window> window = SDKCooperater::shareCooperater().baseGetCurrentShowWindow();
    AlertTool::showAlertArrayWith(window ? window->rootViewController() : nullptr, "提示", message, nullptr,
                                  {"确定"});
}

void SDKCooperater::beginRararSDKInit() {
    if (!QMNetWorkUtil::sharedInstance().networkAvialable() || !hasCallInit || initing) return;
    initing = true;
    ns::Log("QKLog:nethasworkbegininit");

    std::shared_ptr<AggregatorServerClient> server = aggregatorServerClient();
    // The device registers once the host list is settled, whatever became of it.
    server->updateServerListWithChannelParams(paramsDic,
                                              [server] { server->initInterface(registrationReplied); });

    channelCfg = ns::Value(paramsDic);
    PlugManager::sharedInstance().willInit(
        {channelCfg, platformCfg ? ns::Value(std::shared_ptr<ns::Object>(platformCfg)) : ns::Value::null(),
         application ? applicationValue(application) : ns::Value::null(),
         launchOptions.isNil() ? ns::Value::null() : launchOptions});

    server->getAntiIndulgeMessage([](const ns::Value& rules) {
        if (rules.isNil()) return;
        ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
        defaults.setObject(withoutNulls(rules), "KEY_AntiIndulge_KEY");
        defaults.synchronize();
    });

    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    if (!adapter) return;
    ns::Log(ns::format("渠道SDK版本%@", adapter->channelVersion()));
    adapter->initWithDictionary_application_didFinishLaunchingWithOptions(paramsDic, application,
                                                                          launchOptions);
}

int SDKCooperater::errorCode(int channelCode) const {
    switch (channelCode) {
        case 0:
            return 0;
        case -3:
            return -2;
        case -4:
            return -10;
        case -20:
            return -20;
        case -21:
            return -301;
        case -22:
            return -302;
        default:
            return -1;
    }
}

std::string SDKCooperater::getPaayParams() const {
    std::shared_ptr<ChannelAdapter> adapter = channelAdapter();
    return adapter && adapter->respondsTo("getPaayParams") ? adapter->getPaayParams() : "";
}

std::shared_ptr<ui::Window> SDKCooperater::baseGetCurrentShowWindow() const {
    ui::Application& app = ui::Application::sharedApplication();
    if (std::shared_ptr<ui::Window> key = app.keyWindow()) return key;
    if (app.delegate && app.delegate->window) return app.delegate->window;
    std::shared_ptr<ui::Window> normal;
    for (const std::shared_ptr<ui::Window>& window : app.windows())
        if (window->windowLevel == ui::WindowLevelNormal) normal = window;
    return normal;
}
