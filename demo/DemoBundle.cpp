/*
 * Checks the bundle folder in stages and returns the first reason it cannot be used. The stages
 * are the folder itself, the files read at start-up, whether the property lists parse into
 * dictionaries, and last the channel settings through QVSettings::problem, which so runs only once
 * its file is known to exist and parse.
 */
#include "demo/DemoBundle.h"

#include <filesystem>

#include "channel/util/QVSettings.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"

namespace DemoBundle {

std::string problem() {
    const std::shared_ptr<ns::Bundle> bundle = ns::Bundle::main();
    const std::string folder = bundle ? bundle->bundlePath() : std::string();
    std::error_code error;
    // The error_code overloads turn filesystem failures into a missing folder or file instead of
    // throwing.
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return "the bundle folder " + folder + " does not exist (KX_BUNDLE names the resources folder)";
    if (std::filesystem::is_empty(folder, error)) return "the bundle folder " + folder + " is empty";
    // What the shell, the aggregator and the channel SDK read at start-up, and the game page.
    for (const char* file : {"Info.plist", "KXSettings.plist", "QV.plist", "rararChannel.cfg",
                             "rararPlugins.cfg", "game/index.html"}) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / file, error))
            return "the bundle folder " + folder + " lacks " + file;
    }
    // A settings file that is there but does not parse is named as such, not as unreadable.
    for (const char* file : {"Info.plist", "KXSettings.plist", "QV.plist"}) {
        const std::string path = (std::filesystem::path(folder) / file).string();
        ns::Error why;
        const ns::Value settings = ns::readPlistFile(path, &why);
        if (settings.isDictionary()) continue;
        // A parse failure reported as corrupt names the file as not a property list; any other nil
        // means the file cannot be read, and a root that is not a dictionary is reported
        // separately.
        if (settings.isNil() && why.code == ns::PropertyListReadCorruptError)
            return "the bundle folder " + folder + ": " + file + " is not a property list";
        if (settings.isNil()) return "the bundle folder " + folder + ": " + file + " cannot be read";
        return "the bundle folder " + folder + ": " + file + " holds no dictionary";
    }
    if (const std::optional<std::string> settings = QVSettings::problem())
        return "the bundle folder " + folder + ": " + *settings;
    return "";
}

}  // namespace DemoBundle
