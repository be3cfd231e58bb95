#include "platform/network/internal/CookieFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "platform/runloop/Lock.h"

namespace ns::detail {

namespace {

namespace fs = std::filesystem;

HookList<CookieFileWriteHook>& writeHooks() {
    static kx::NoDestructor<HookList<CookieFileWriteHook>> hooks;
    return *hooks;
}

// Taken while a save makes and locks its temporary file, and while leftovers are cleaned: a save of
// this process in progress is never taken for a leftover.
Lock& temporariesLock() {
    static kx::NoDestructor<Lock> lock;
    return *lock;
}

std::error_code lastError() {
    return std::error_code(errno ? errno : EIO, std::generic_category());
}

// The name a save's temporary file takes beside `file`: hidden, and with a word of this store's own
// before mkostemp's six letters or digits, so that it is no name a person or another program chooses
// (a backup, a file of another version). Only files of this form are ever removed as leftovers.
std::string temporaryPrefix(const fs::path& file) {
    return "." + file.filename().string() + ".kx-save-";
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Whether no one holds `fd`'s file locked: a save under way holds its temporary with flock; another
// program may hold a file with fcntl, whose locks an open-file-description lock meets too. Both stay
// taken until `fd` is closed.
bool lockedByNoOneElse(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Removes the temporary files of saves killed before their rename: regular files of the store's own
// temporary name, of this user, with no other link, that no one holds locked (a save holds its file
// locked until it is renamed, in any process). Anything else is left as it is.
void removeLeftoverTemporaries(const fs::path& file) {
    Locker making(temporariesLock());
    const std::string prefix = temporaryPrefix(file);
    std::size_t removed = 0;
    std::error_code listing;
    for (fs::directory_iterator it(file.parent_path(), listing), end; !listing && it != end;
         it.increment(listing)) {
        if (!isTemporaryName(it->path().filename().string(), prefix)) continue;
        const std::string path = it->path().string();
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        // Without following a link, and without waiting on what is no regular file (it may have been
        // replaced since); open to write, as a lock that meets fcntl's write locks needs.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        const bool leftover = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
                              opened.st_uid == ::geteuid() && lockedByNoOneElse(fd) &&
                              ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                              named.st_ino == opened.st_ino;
        if (leftover && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    if (removed)
        Log("HTTPCookieStorage: removed " + std::to_string(removed) +
            " temporary file(s) of unfinished saves of " + file.string());
}

// Makes and locks a new temporary file beside `file`, its name in `temporary`. A cleaning of
// another process may have taken the file between its making and its locking (it waits for that
// cleaning to end): the name then no longer names it, and another is made.
int makeLockedTemporary(const fs::path& file, std::string& temporary) {
    constexpr int kAttempts = 8;
    Locker making(temporariesLock());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = (file.parent_path() / (temporaryPrefix(file) + "XXXXXX")).string();
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(temporary.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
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
    removeLeftoverTemporaries(file);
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
    const fs::path path(file);
    std::error_code ec;
    fs::create_directory(path.parent_path(), ec);  // its home's Library exists while the home does
    // A name of its own, made anew: whatever stands at a fixed name (a FIFO, a link) could stall or
    // redirect the write. Locked until renamed, so that no cleaning of leftovers takes it.
    std::string temporary;
    const int fd = makeLockedTemporary(path, temporary);
    if (fd < 0) return lastError();
    kx::UniqueFile out(::fdopen(fd, "wb"));
    if (!out) {
        ec = lastError();
        ::close(fd);
        ::unlink(temporary.c_str());
        return ec;
    }
    // The data reaches the disk before the rename makes it the file.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() &&
                         std::fflush(out.get()) == 0 && ::fsync(fd) == 0;
    if (!written)
        ec = lastError();
    else if (::rename(temporary.c_str(), file.c_str()) != 0)
        ec = lastError();
    if (ec) {
        ::unlink(temporary.c_str());
        return ec;
    }
    // And the rename itself, where the folder can be synced.
    if (const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

ObserverToken addCookieFileWriteHook(CookieFileWriteHook hook) {
    return writeHooks().add(std::move(hook));
}

void removeCookieFileWriteHook(ObserverToken token) {
    writeHooks().remove(token);
}

}  // namespace ns::detail
