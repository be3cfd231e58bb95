// A bundle folder whose settings file is the shipped one with some entries changed or removed, made
// the main bundle for as long as the object lives (a new folder each time: settings are read once per
// folder).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace paysupporttest {

class SettingsBundle {
public:
    explicit SettingsBundle(const std::function<void(ns::Dictionary&)>& change) {
        static std::atomic<int> made{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("kx-paysettings-" + std::to_string(getpid()) + "-" + std::to_string(made++));
        std::filesystem::create_directories(folder_);
        ns::Value settings = ns::readPlistFile(ns::Bundle::main()->bundlePath() + "/KXSettings.plist");
        ns::Dictionary entries = settings.dictionary();
        change(entries);
        ns::writePlistFile(ns::Value(entries), (folder_ / "KXSettings.plist").string(),
                           ns::PropertyListXMLFormat_v1_0);
        ns::Bundle::setMainBundlePath(folder_.string());
    }
    ~SettingsBundle() {
        ns::Bundle::setMainBundlePath(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    SettingsBundle(const SettingsBundle&) = delete;
    SettingsBundle& operator=(const SettingsBundle&) = delete;

private:
    std::filesystem::path folder_;
};

// A case of broken key settings: its name, the change to the shipped settings and the fault the log
// names.
struct KeyCase {
    const char* name;
    std::function<void(ns::Dictionary&)> change;
    const char* reported;
};

// How many captured lines contain `fragment`.
inline long linesContaining(const ns::LogCapture& log, const std::string& fragment) {
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

}  // namespace paysupporttest
