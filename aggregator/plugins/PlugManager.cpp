/*
 * Reads the plug-in list from the bundled rararPlugins.cfg property list when the class loads, and
 * forwards the aggregator's hook calls to plug-ins. Each entry names a class; resolve looks it up
 * in the runtime and asks it for sharedInstance, and only instances that are RararSDKPlugNodes are
 * kept. Lookups are redone on every query rather than cached. A hook reaches a plug-in only when
 * that plug-in's respondsTo lists the hook's selector string.
 */
#include "aggregator/plugins/PlugManager.h"

#include "aggregator/plugins/BundledPlugins.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Class.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Format.h"

namespace {

// The class an entry names: "managerName", else "eventManager"."manager".
std::string managerClassName(const ns::Value& entry) {
    // "managerName" wins when it is text; an entry with neither key gives an empty class name.
    const ns::Value& name = entry["managerName"];
    if (name.isString()) return name.string();
    const ns::Value& manager = entry["eventManager"]["manager"];
    return manager.isString() ? manager.string() : std::string();
}

// The plug-in's shared instance; none when the class is not in the application or is not a plug-in.
std::shared_ptr<rt::Instance> resolve(const ns::Value& entry) {
    const rt::Class* cls = rt::Class::named(managerClassName(entry));
    // An unknown class name stops here with no plug-in.
    if (!cls) return nullptr;
    return rt::Instance::from(cls->perform("sharedInstance"));
}

}  // namespace

PlugManager& PlugManager::sharedInstance() {
    static kx::NoDestructor<PlugManager> instance;  // lives until the process ends
    return *instance;
}

void PlugManager::load() {
    sharedInstance().startManager();
}

void PlugManager::startManager() {
    // Cleared first, so a second call replaces the list; a missing file or one whose root is not
    // an array leaves it empty.
    pluginsInfo_.clear();
    std::optional<std::string> path = ns::Bundle::main()->pathForResource("rararPlugins", "cfg");
    if (!path) return;
    ns::Value list = ns::readPlistFile(*path);
    if (!list.isArray()) return;
    // Entries are kept as read, unchecked; they are resolved only when plug-ins are asked for.
    for (const ns::Value& entry : list.array()) pluginsInfo_.push_back(entry);
}

std::vector<std::shared_ptr<RararSDKPlugNodes>> PlugManager::getAllConfigedPlugs() const {
    std::vector<std::shared_ptr<RararSDKPlugNodes>> plugins;
    for (const ns::Value& entry : pluginsInfo_) {
        std::shared_ptr<rt::Instance> instance = resolve(entry);
        // Entries whose class is absent or not a plug-in are skipped; the rest keep the file's
        // order.
        if (auto plugin = instance ? instance->as<RararSDKPlugNodes>() : nullptr) plugins.push_back(plugin);
    }
    return plugins;
}

std::vector<std::shared_ptr<RararSDKPlugNodes>> PlugManager::getPlugsOfName(const std::string& name) const {
    std::vector<std::shared_ptr<RararSDKPlugNodes>> plugins;
    ns::Array found;
    for (const ns::Value& entry : pluginsInfo_) {
        // Matches the entry's "name" to the argument exactly; the class name plays no part in this
        // match.
        if (entry["name"] != ns::Value(name)) continue;
        std::shared_ptr<rt::Instance> instance = resolve(entry);
        if (auto plugin = instance ? instance->as<RararSDKPlugNodes>() : nullptr) {
            plugins.push_back(plugin);
            found.push_back(ns::Value(std::shared_ptr<ns::Object>(instance)));
        }
    }
    // Logs the name and the matched instances only when at least one was found.
    if (!plugins.empty()) ns::Log(ns::format("%@,%@", name, ns::Value(found)));
    return plugins;
}

int PlugManager::callPlug(const std::string& name, const ns::Array& params) {
    dispatch("callPlugParams:", &RararSDKPlugNodes::callPlugParams, params, getPlugsOfName(name));
    // The result is 0 whatever happened, even when no plug-in matched.
    return 0;
}

void PlugManager::dispatch(const char* selector, Hook hook, const ns::Array& args,
                           const std::vector<std::shared_ptr<RararSDKPlugNodes>>& plugins) const {
    for (const auto& plugin : plugins)
        if (plugin->respondsTo(selector)) ((*plugin).*hook)(args);
}

bool PlugManager::respondsTo(std::string_view hook) const {
    static const char* const hooks[] = {
        "callPlugParams:",
        "willInit:",
        "initDone:",
        "willLogin:",
        "loginDone:",
        "willRecharge:",
        "willRechargeOrdered:",
        "rechargeOver:",
        "createRoleInfo:",
        "enterGameRoleInfo:",
        "updateRoleInfo:",
        "registeredPushToken:",
        "checkLoginResult:",
        "rararGetOrderResult:",
        "comfirmAbleCreatRoleWithResult:",
        "showPayAntiIndulge:",
    };
    // Exact matching, colon included: "willInit" without the colon gives false.
    for (const char* h : hooks)
        if (hook == h) return true;
    return false;
}

// Each forwarder pairs the selector text with the member of the same name; plug-ins are checked by
// the text and called through the member.
void PlugManager::willInit(const ns::Array& a) {
    dispatchAll("willInit:", &RararSDKPlugNodes::willInit, a);
}
void PlugManager::initDone(const ns::Array& a) {
    dispatchAll("initDone:", &RararSDKPlugNodes::initDone, a);
}
void PlugManager::willLogin(const ns::Array& a) {
    dispatchAll("willLogin:", &RararSDKPlugNodes::willLogin, a);
}
void PlugManager::loginDone(const ns::Array& a) {
    dispatchAll("loginDone:", &RararSDKPlugNodes::loginDone, a);
}
void PlugManager::willRecharge(const ns::Array& a) {
    dispatchAll("willRecharge:", &RararSDKPlugNodes::willRecharge, a);
}
void PlugManager::willRechargeOrdered(const ns::Array& a) {
    dispatchAll("willRechargeOrdered:", &RararSDKPlugNodes::willRechargeOrdered, a);
}
void PlugManager::rechargeOver(const ns::Array& a) {
    dispatchAll("rechargeOver:", &RararSDKPlugNodes::rechargeOver, a);
}
void PlugManager::createRoleInfo(const ns::Array& a) {
    dispatchAll("createRoleInfo:", &RararSDKPlugNodes::createRoleInfo, a);
}
void PlugManager::enterGameRoleInfo(const ns::Array& a) {
    dispatchAll("enterGameRoleInfo:", &RararSDKPlugNodes::enterGameRoleInfo, a);
}
void PlugManager::updateRoleInfo(const ns::Array& a) {
    dispatchAll("updateRoleInfo:", &RararSDKPlugNodes::updateRoleInfo, a);
}
void PlugManager::registeredPushToken(const ns::Array& a) {
    dispatchAll("registeredPushToken:", &RararSDKPlugNodes::registeredPushToken, a);
}
void PlugManager::checkLoginResult(const ns::Array& a) {
    dispatchAll("checkLoginResult:", &RararSDKPlugNodes::checkLoginResult, a);
}
void PlugManager::rararGetOrderResult(const ns::Array& a) {
    dispatchAll("rararGetOrderResult:", &RararSDKPlugNodes::rararGetOrderResult, a);
}
void PlugManager::comfirmAbleCreatRoleWithResult(const ns::Array& a) {
    dispatchAll("comfirmAbleCreatRoleWithResult:", &RararSDKPlugNodes::comfirmAbleCreatRoleWithResult, a);
}
void PlugManager::showPayAntiIndulge(const ns::Array& a) {
    dispatchAll("showPayAntiIndulge:", &RararSDKPlugNodes::showPayAntiIndulge, a);
}
