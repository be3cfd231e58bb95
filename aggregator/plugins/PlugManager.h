// PlugManager: runs the plug-ins that the bundle's plug-in list names. Each entry names a class that
// is looked up by name and asked for its shared instance every time a hook is called; a hook reaches
// every listed plug-in that offers it, in list order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aggregator/plugins/RararSDKPlugNodes.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Value.h"

class PlugManager : public RararSDKPlugNodes {
public:
    static PlugManager& sharedInstance();
    // The class initialiser: loads the plug-in list before the application's main loop.
    static void load();

    // Replaces the list with the entries of the bundle's "rararPlugins.cfg" (empty when it is
    // missing or not an array).
    void startManager();
    const ns::Array& pluginsInfo() const { return pluginsInfo_; }
    void setPluginsInfo(ns::Array info) { pluginsInfo_ = std::move(info); }

    // The shared instances of every listed plug-in whose class exists (empty when none).
    std::vector<std::shared_ptr<RararSDKPlugNodes>> getAllConfigedPlugs() const;
    // Those of the entries whose "name" is `name`.
    std::vector<std::shared_ptr<RararSDKPlugNodes>> getPlugsOfName(const std::string& name) const;
    // callPlugParams: on each plug-in of that name that offers it; answers 0.
    int callPlug(const std::string& name, const ns::Array& params);

    bool respondsTo(std::string_view hook) const override;
    void willInit(const ns::Array& args) override;
    void initDone(const ns::Array& args) override;
    void willLogin(const ns::Array& args) override;
    void loginDone(const ns::Array& args) override;
    void willRecharge(const ns::Array& args) override;
    void willRechargeOrdered(const ns::Array& args) override;
    void rechargeOver(const ns::Array& args) override;
    void createRoleInfo(const ns::Array& args) override;
    void enterGameRoleInfo(const ns::Array& args) override;
    void updateRoleInfo(const ns::Array& args) override;
    void registeredPushToken(const ns::Array& args) override;
    void checkLoginResult(const ns::Array& args) override;
    void rararGetOrderResult(const ns::Array& args) override;
    void comfirmAbleCreatRoleWithResult(const ns::Array& args) override;
    void showPayAntiIndulge(const ns::Array& args) override;

private:
    friend class kx::NoDestructor<PlugManager>;  // the process-wide instance
    PlugManager() = default;
    using Hook = void (RararSDKPlugNodes::*)(const ns::Array&);
    void dispatch(const char* selector, Hook hook, const ns::Array& args,
                  const std::vector<std::shared_ptr<RararSDKPlugNodes>>& plugins) const;
    void dispatchAll(const char* selector, Hook hook, const ns::Array& args) const {
        dispatch(selector, hook, args, getAllConfigedPlugs());
    }

    ns::Array pluginsInfo_;
};
