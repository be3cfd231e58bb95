#include "platform/network/internal/CookieFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/base/UniqueHandle.h"
#include "platform/foundation/Log.h"
#include "platform/network/internal/HookList.h"
#include "platform/storage/SaveTemporaryFile.h"

namespace ns::detail {

namespace {

namespace fs = std::filesystem;

HookList<CookieFileWriteHook>& writeHooks() {
    static kx::NoDestructor<HookList<CookieFileWriteHook>> hooks;
    return *hooks;
}

std::error_code lastError() {
    return std::error_code(errno ? errno : EIO, std::generic_category());
}

// Renames without replacing what stands at `to`; where the file system cannot, by a second link.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

// Moves `file` to "<file>.unread.<n>", n one past the highest there (from the top of the range, the
// lowest one free), never over another file, and removes all but the newest kCookieFilesKeptAside of
// them. Answers the new name; nothing when the file could not be moved.
std::optional<std::string> setAside(const fs::path& file, std::error_code& ec) {
    const std::string prefix = file.filename().string() + ".unread.";
    std::vector<std::pair<unsigned long long, fs::path>> aside;  // (n, path), of earlier files
    std::error_code listing;
    for (fs::directory_iterator it(file.parent_path(), listing), end; !listing && it != end;
         it.increment(listing)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        unsigned long long n = 0;
        auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error == std::errc() && last == digits.data() + digits.size()) aside.emplace_back(n, it->path());
    }
    std::sort(aside.begin(), aside.end());
    const auto following = [&](unsigned long long n) {
        do {
            n = n == ULLONG_MAX ? 1 : n + 1;
        } while (std::any_of(aside.begin(), aside.end(), [n](const auto& a) { return a.first == n; }));
        return n;
    };
    // A name taken since the listing (another process setting a file aside) is passed over.
    constexpr int kAttempts = 16;
    unsigned long long n = following(aside.empty() ? 0 : aside.back().first);
    fs::path target;
    for (int attempt = 0;; ++attempt, n = following(n)) {
        target = file.parent_path() / (prefix + std::to_string(n));
        if (renameWithoutReplacing(file, target)) break;
        if (errno != EEXIST || attempt + 1 == kAttempts) {
            ec = lastError();
            return std::nullopt;
        }
    }
    // The one just moved and the newest before it stay.
    for (std::size_t i = 0; i + (kCookieFilesKeptAside - 1) < aside.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(aside[i].second, ignored);
    }
    return target.string();
}

}  // namespace

CookieFileText readCookieFile(const std::string& file, std::size_t maximumBytes) {
    CookieFileText out;
    removeKilledSavesTemporaries(file);
    // Without blocking: opening a FIFO to read would wait for a writer that may never come.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return out;
    kx::UniqueFile in(::fdopen(fd, "rb"));
    if (!in) {
        ::close(fd);
        return out;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) return out;
    const bool regular = S_ISREG(status.st_mode);
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(status.st_size, 0));
    if (regular && size <= maximumBytes) {
        std::string text(size, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), in.get()));
        out.text = std::move(text);
        return out;
    }
    // Not what the store writes: kept aside for a person rather than lost, and not read.
    in.reset();
    std::error_code ec;
    const auto aside = setAside(file, ec);
    out.writable = aside.has_value();
    Log("HTTPCookieStorage: the cookie file " + file +
        (regular ? " holds " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(maximumBytes) + " its bounds allow"
                 : " is no regular file") +
        "; it was not read and the store starts empty" +
        (aside ? "; the file is now " + *aside
               : ", in memory only, since the file could not be moved aside (" + ec.message() + ")"));
    return out;
}

std::error_code writeCookieFile(const std::string& file, std::string_view text) {
    if (std::error_code refused = writeHooks().callUntilAnswered(file)) return refused;
    std::error_code ec;
    fs::create_directory(fs::path(file).parent_path(), ec);  // its home's Library exists while the home does
    return replaceThroughSaveTemporary(file, text, 0600);
}

ObserverToken addCookieFileWriteHook(CookieFileWriteHook hook) {
    return writeHooks().add(std::move(hook));
}

void removeCookieFileWriteHook(ObserverToken token) {
    writeHooks().remove(token);
}

}  // namespace ns::detail
