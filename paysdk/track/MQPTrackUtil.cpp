#include "paysdk/track/MQPTrackUtil.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string_view>

#include "paysdk/track/MQPTrackModel.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Strings.h"

namespace {

// Where a record file is made before it goes into the track folder: the home's tmp folder, since
// uploadLogAll deletes every name in the track folder that is not a record's. Unique among the
// processes and threads that share the home.
std::string partialPath(const std::string& name) {
    static std::atomic<unsigned> made{0};
    return ns::TemporaryDirectory() + name + "." + std::to_string(::getpid()) + "." +
           std::to_string(made.fetch_add(1));
}

}  // namespace

namespace MQPTrackUtil {

std::optional<std::string> trackCachePath() {
    const auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    if (caches.empty()) return std::nullopt;
    const std::string folder = caches.front() + "/MQP_DIR";
    auto& files = ns::FileManager::defaultManager();
    bool isDirectory = false;
    if (files.fileExistsAtPath(folder, &isDirectory) && isDirectory) return folder;
    if (!files.createDirectoryAtPath(folder, true)) return std::nullopt;
    return folder;
}

std::optional<std::string> pathWithFileName(const std::string& name) {
    auto folder = trackCachePath();
    if (!folder) return std::nullopt;
    return *folder + "/" + name;
}

std::optional<std::string> writeTrackIntoFile(const MQPTrackModel& track) {
    // The opening time comes back from files an earlier process left (its crash record): one that
    // would lead the name out of the folder, or cut it short, makes no file.
    if (track.logTime.find_first_of(std::string_view("/\0", 2)) != std::string::npos) return std::nullopt;
    const std::string name = "mqpsdklog_" + track.logTime + ".log";
    const auto path = pathWithFileName(name);
    if (!path) return std::nullopt;
    auto copy = std::make_shared<MQPTrackModel>(track);
    const auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(copy), nullptr);
    if (!data || data->empty()) return std::nullopt;
    // Whole or not at all: a reader of the folder (uploadLogAll, on a worker) deletes a file that does
    // not decode, which a file still being written there would be.
    const std::string partial = partialPath(name);
    if (!ns::writeToFile(*data, partial, false)) return std::nullopt;
    if (::rename(partial.c_str(), path->c_str()) != 0) {
        ::unlink(partial.c_str());
        return std::nullopt;
    }
    return name;
}

std::shared_ptr<MQPTrackModel> readTrackFromFile(const std::string& name) {
    // Names come from the folder listing; one that leaves the folder is not ours.
    if (name.empty() || name.find('/') != std::string::npos || name == "..") return nullptr;
    const auto path = pathWithFileName(name);
    if (!path) return nullptr;
    const auto data = ns::dataWithContentsOfFile(*path);
    if (!data) return nullptr;
    static const bool registered = [] {
        ns::KeyedUnarchiver::registerClass(
            MQPTrackModel::kClassName, [](ns::Coder& coder) { return MQPTrackModel::initWithCoder(coder); });
        return true;
    }();
    (void)registered;
    ns::Error error;
    const ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithData(*data, &error);
    auto track = std::dynamic_pointer_cast<MQPTrackModel>(root.object());
    if (!track) ns::FileManager::defaultManager().removeItemAtPath(*path);
    return track;
}

std::string safeString(const std::string& value) {
    if (value.empty()) return "-";
    std::string text = ns::str::replacingOccurrences(value, ",", "，");
    text = ns::str::replacingOccurrences(text, "^", "");
    text = ns::str::replacingOccurrences(text, "#", "");
    text = ns::str::replacingOccurrences(text, "[", "【");
    text = ns::str::replacingOccurrences(text, "]", "】");
    text = ns::str::replacingOccurrences(text, "(", "（");
    text = ns::str::replacingOccurrences(text, ")", "）");
    return text.empty() ? "-" : text;
}

}  // namespace MQPTrackUtil
