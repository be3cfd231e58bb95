// ToolUtil: the shell's file, JSON, time and version utilities (class operations only).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace dispatch {
class Queue;
}

class ToolUtil {
public:
    // The current Unix time in whole seconds ("%0.f").
    static std::string getCurTimestamp();

    // Compact JSON text of the dictionary or array; "" when it cannot be written as JSON.
    static std::string dictToString(const ns::Value& dict);
    static std::string arrToString(const ns::Value& array);
    // The text parsed as JSON with mutable containers; nil when it is not JSON.
    static ns::Value jsonToDict(const std::optional<std::string>& text);
    static ns::Value toMutableDict(const ns::Value& dict);

    // The value narrowed to a 32-bit float and written with the pattern "0.00".
    static std::string doubleToString(double value);

    // 1, 0 or -1 as the dotted version `a` is newer than, equal to or older than `b`; missing
    // components count as 0.
    static int compareVersion(const std::string& a, const std::string& b);
    static std::string getVersionName();  // "CFBundleShortVersionString"

    // The bundle's resource folder, and a file in it.
    static std::string getLocalPath();
    static std::string getLocalPath(const std::string& name);
    // The home's Documents folder, and a file in it.
    static std::string getCachePath();
    static std::string getCachePath(const std::string& name);

    static bool isFileExists(const std::string& path);
    static bool createDirectory(const std::string& path);  // with missing parents
    static bool removeFile(const std::string& path);
    static bool removeDirectory(const std::string& path);
    // Atomic writes.
    static bool saveData(const ns::Data& data, const std::string& parh);
    static bool saveString(const std::string& text, const std::string& parh);
    static bool saveDictionary(const ns::Value& dict, const std::string& parh);
    static std::optional<std::string> readString(const std::string& path);
    static ns::Value readJson(const std::string& path);
    static ns::Value readPlist(const std::string& path);
    static ns::Value readLocalPlist(const std::string& name);

    // A new concurrent queue labelled with the bundle's identifier.
    static std::shared_ptr<dispatch::Queue> getConcurrentQueue();

    // Always writes the framed block, also without an error.
    static void logError(const std::optional<ns::Error>& error, const std::string& tag,
                         const std::optional<std::string>& str = std::nullopt);

    ToolUtil() = delete;
};
