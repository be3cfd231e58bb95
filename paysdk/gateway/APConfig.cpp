/*
 * Copies the gateway's SDK configuration answer into the standard user defaults, one setting at a
 * time. An answer that is not a dictionary, or that carries an "error" key, returns before any key
 * is touched.
 */
#include "paysdk/gateway/APConfig.h"

#include "platform/storage/UserDefaults.h"

void APConfig::updateConfig(const ns::Value& config) {
    if (!config.isDictionary() || config.dictionary().contains("error")) return;
    auto& defaults = ns::UserDefaults::standardUserDefaults();

    const ns::Value& tbreturl = config["tbreturl"];
    // An empty or non-string return address leaves the previously stored value in place.
    if (tbreturl.isString() && !tbreturl.string().empty()) defaults.setObject(tbreturl, "zor_tbreturl");

    const ns::Value& interval = config["configQueryInterval"];
    // The interval is stored as text, and "10" is written when the answer has no number, so this
    // key always holds a value after a usable answer.
    defaults.setObject(ns::Value(interval.isNumber() ? interval.stringValue() : std::string("10")),
                       "zor_stop_fetch_config_time");

    const ns::Value& launch = config["launchAppSwitch"];
    // A missing or non-array switch list removes the stored schemes instead of keeping old ones.
    if (!launch.isArray()) {
        defaults.removeObjectForKey("zor_launch_scheme");
        return;
    }
    ns::Array schemes;
    for (const ns::Value& element : launch.array()) {
        // An element without a scheme text has nothing to store (and JSON null cannot be stored).
        if (element["scheme"].isString()) schemes.push_back(element["scheme"]);
    }
    defaults.setObject(ns::Value(schemes), "zor_launch_scheme");
}
