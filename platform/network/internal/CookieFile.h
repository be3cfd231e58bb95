// The cookie store's file on disk: read without ever blocking on what is no regular file, set aside
// when it cannot be read, and replaced whole when written.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/runloop/Observation.h"

namespace ns::detail {

// How many unread files set aside are kept; older ones are removed, so that a file made unreadable
// again and again does not fill the folder.
inline constexpr std::size_t kCookieFilesKeptAside = 3;

struct CookieFileText {
    std::optional<std::string> text;  // absent: no file, or one set aside unread
    bool writable = true;             // false: a file that could not be set aside, which a save would replace
};

// The text of `file` when it is a regular file of at most `maximumBytes`. Anything else there (a
// larger file, a FIFO, a device, a folder) is renamed to "<file>.unread.<n>" unread, under a name no
// file stands at, and the log says so. Temporary files that saves killed before their rename left
// beside it (".<file>.kx-save-XXXXXX", of this user and not held by anyone) are removed first; no
// other file there is touched.
CookieFileText readCookieFile(const std::string& file, std::size_t maximumBytes);

// Replaces `file` with `text` through a new file of its own name, whose data reaches the disk before
// it is renamed over the old one, so that neither a reader nor a crash ever sees half a file. Answers
// why it could not (the old file then stands as it was); no error when written.
std::error_code writeCookieFile(const std::string& file, std::string_view text);

// Called on the writing thread before each write of a cookie file (diagnostics; tests hold a write
// with it). An error answered fails that write with it, as a disk that refuses it would.
using CookieFileWriteHook = std::function<std::error_code(const std::string& file)>;
ObserverToken addCookieFileWriteHook(CookieFileWriteHook hook);
void removeCookieFileWriteHook(ObserverToken token);

}  // namespace ns::detail
