// A plug-in that records every hook it hears, and a bundle folder whose plug-in list names it.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aggregator/plugins/RararSDKPlugNodes.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Registration.h"
#include "platform/storage/Bundle.h"

// Records each hook it is sent as a pair of its colon-ended name and its argument array, in
// arrival order, and answers `respondsTo` from `offered`. Apart from `respondsTo`, each override
// only appends to `heard` and has no other effect.
class RecordingPlugin : public RararSDKPlugNodes {
public:
    // One function-local instance per process. Nothing in the class ever clears `heard`, so
    // records pile up across every use of this one instance.
    static RecordingPlugin& sharedInstance() {
        static RecordingPlugin instance;
        return instance;
    }
    // The name keeps its trailing colon, exactly as the overrides below write it.
    std::vector<std::pair<std::string, ns::Array>> heard;
    // The hooks it says it offers; every hook when unset.
    std::optional<std::set<std::string, std::less<>>> offered;

    // Matches names exactly, so the colon must be passed too: count("initDone:") finds entries but
    // count("initDone") always gives 0.
    std::size_t count(const std::string& hook) const {
        std::size_t n = 0;
        for (const auto& [name, args] : heard) n += name == hook;
        return n;
    }

    // With `offered` unset, every hook is answered true; once it is set, only names in it are. The
    // transparent std::less<> lets a string_view be looked up without building a std::string.
    bool respondsTo(std::string_view hook) const override { return !offered || offered->contains(hook); }
    void callPlugParams(const ns::Array& a) override { heard.emplace_back("callPlugParams:", a); }
    void willInit(const ns::Array& a) override { heard.emplace_back("willInit:", a); }
    void initDone(const ns::Array& a) override { heard.emplace_back("initDone:", a); }
    void willLogin(const ns::Array& a) override { heard.emplace_back("willLogin:", a); }
    void loginDone(const ns::Array& a) override { heard.emplace_back("loginDone:", a); }
    void willRecharge(const ns::Array& a) override { heard.emplace_back("willRecharge:", a); }
    void willRechargeOrdered(const ns::Array& a) override { heard.emplace_back("willRechargeOrdered:", a); }
    void rechargeOver(const ns::Array& a) override { heard.emplace_back("rechargeOver:", a); }
    void createRoleInfo(const ns::Array& a) override { heard.emplace_back("createRoleInfo:", a); }
    void enterGameRoleInfo(const ns::Array& a) override { heard.emplace_back("enterGameRoleInfo:", a); }
    void updateRoleInfo(const ns::Array& a) override { heard.emplace_back("updateRoleInfo:", a); }
    void registeredPushToken(const ns::Array& a) override { heard.emplace_back("registeredPushToken:", a); }
    void checkLoginResult(const ns::Array& a) override { heard.emplace_back("checkLoginResult:", a); }
    void rararGetOrderResult(const ns::Array& a) override { heard.emplace_back("rararGetOrderResult:", a); }
    void comfirmAbleCreatRoleWithResult(const ns::Array& a) override {
        heard.emplace_back("comfirmAbleCreatRoleWithResult:", a);
    }
    void showPayAntiIndulge(const ns::Array& a) override { heard.emplace_back("showPayAntiIndulge:", a); }
};
RT_CLASS(RecordingPlugin, RararSDKPlugNodes)
RT_OPERATIONS(RecordingPlugin, sharedInstance)

// Makes a new bundle folder in the home holding `files` (name → property list) and the settings of the
// shipped bundle, and makes it the main bundle.
inline void useBundleWith(const std::vector<std::pair<std::string, ns::Value>>& files) {
    // Numbers each call's folder so no two calls in a process share one: the first call makes
    // TestBundle1, the next TestBundle2.
    static int made = 0;
    // The folder goes under the directory named by the KX_HOME environment variable.
    std::filesystem::path folder =
        std::filesystem::path(std::getenv("KX_HOME")) / ("TestBundle" + std::to_string(++made));
    std::filesystem::create_directories(folder);
    std::filesystem::path shipped = std::getenv("KX_BUNDLE");
    // overwrite_existing is needed because copy_file otherwise throws when the target exists, for
    // example when a folder of the same number is left from an earlier run.
    std::filesystem::copy_file(shipped / "KXSettings.plist", folder / "KXSettings.plist",
                               std::filesystem::copy_options::overwrite_existing);
    // Each file is written as an XML property list, under its given name, inside the new folder.
    for (const auto& [name, plist] : files)
        ns::writePlistFile(plist, (folder / name).string(), ns::PropertyListXMLFormat_v1_0);
    // The main bundle is switched only after every file is in place, so it never points at a
    // half-filled folder.
    ns::Bundle::setMainBundlePath(folder.string());
}

// Builds one plug-in list entry: a dictionary holding the given name under "name" and the class
// name under "managerName".
inline ns::Value pluginEntry(const std::string& name, const std::string& className) {
    return ns::Value::dictionary({{"name", ns::Value(name)}, {"managerName", ns::Value(className)}});
}
