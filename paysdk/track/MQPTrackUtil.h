// MQPTrackUtil: where track records are kept on the device, their files, and the text rule that keeps
// a value from breaking the record's line format.
#pragma once

#include <memory>
#include <optional>
#include <string>

class MQPTrackModel;

namespace MQPTrackUtil {

// The track folder in the caches, made when missing; nil when it cannot be had.
std::optional<std::string> trackCachePath();
std::optional<std::string> pathWithFileName(const std::string& name);
// The file name written ("mqpsdklog_<logTime>.log"), or nil (also for a logTime holding "/" or NUL).
std::optional<std::string> writeTrackIntoFile(const MQPTrackModel& track);
// A file that does not decode is deleted.
std::shared_ptr<MQPTrackModel> readTrackFromFile(const std::string& name);
std::string safeString(const std::string& value);

}  // namespace MQPTrackUtil
