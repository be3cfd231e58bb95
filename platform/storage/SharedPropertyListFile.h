// A property list kept in one file that several processes (apps of one device, or relaunches of
// one app) read and change. Reads take a shared lock and changes an exclusive one on the file's
// folder; a change is a read-modify-write, so concurrent writers never lose each other's updates.
// Writes go to a temporary file that is flushed and renamed over the old one, so a crash leaves the
// old or the new contents, never a mix; the temporaries a killed writer left are removed by the next
// writer, and no other file beside it is touched.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace ns {

class SharedPropertyListFile {
public:
    // `mode` is given to a file this object creates (and to its folder, as owner-only when the mode
    // is); an existing file keeps its own.
    explicit SharedPropertyListFile(std::string path, mode_t mode = 0644,
                                    PropertyListFormat format = PropertyListBinaryFormat_v1_0);

    const std::string& path() const { return path_; }

    // The contents; nil for a missing or empty file. A file that exists but does not parse answers
    // nil with the parse error.
    Value read(Error* error = nullptr) const;

    // Reads the contents (nil when missing), lets `change` edit them and writes them back when it
    // answers true. Refuses (with the error) to replace a file that does not parse, so nothing held
    // there is lost. A nil result removes the file.
    bool update(const std::function<bool(Value& contents)>& change, Error* error = nullptr);

    // Moves a file that does not parse out of the way, to "<path>.unreadable-<n>" beside it, so that
    // a fresh one can start while the old bytes are kept for inspection. Answers the new path, or
    // nullopt when the file parses (or is missing) by the time the exclusive lock is held.
    std::optional<std::string> keepAsideIfUnreadable(Error* error = nullptr);

    // Identifies the file's current version (changes on every write), for callers that cache the
    // contents; nullopt when there is no file.
    struct Version {
        dev_t device;
        ino_t inode;
        long long modifiedNanoseconds;
        off_t size;
        bool operator==(const Version&) const = default;
    };
    std::optional<Version> version() const;

private:
    Value readUnlocked(Error* error) const;
    std::string path_;
    std::string folder_;
    mode_t mode_;
    PropertyListFormat format_;
};

}  // namespace ns
