#include "platform/storage/SaveTemporaryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"

namespace ns {

namespace {

namespace fs = std::filesystem;

// Taken while a save makes and locks its temporary, and while leftovers are removed: a save of this
// process in progress is never taken for a leftover.
Lock& saveTemporariesLock() {
    static kx::NoDestructor<Lock> lock;
    return *lock;
}

std::error_code lastSaveError() {
    return std::error_code(errno ? errno : EIO, std::generic_category());
}

// Hidden, and with a word of the stores' own before mkostemp's six letters or digits, so that it is
// no name a person or another program chooses (a backup, a file of another version).
std::string saveTemporaryPrefix(const fs::path& file) {
    return "." + file.filename().string() + ".kx-save-";
}

bool isSaveTemporaryName(std::string_view name, std::string_view prefix) {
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

// Makes and locks a new temporary beside `file`, its name in `temporary`. A removal of leftovers in
// another process may have taken the file between its making and its locking (it waits for that
// removal to end): the name then no longer names it, and another is made.
int makeLockedSaveTemporary(const fs::path& file, std::string& temporary) {
    constexpr int kAttempts = 8;
    Locker making(saveTemporariesLock());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = (file.parent_path() / (saveTemporaryPrefix(file) + "XXXXXX")).string();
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

bool writeEveryByte(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::error_code replaceThroughSaveTemporary(const std::string& file, std::string_view bytes, mode_t mode) {
    // A name of its own, made anew: whatever stands at a fixed name (a FIFO, a link) could stall or
    // redirect the write. Locked until renamed, so that no removal of leftovers takes it.
    const fs::path path(file);
    std::string temporary;
    const int fd = makeLockedSaveTemporary(path, temporary);
    if (fd < 0) return lastSaveError();
    errno = 0;
    std::error_code ec;
    if (::fchmod(fd, mode) != 0 || !writeEveryByte(fd, bytes) || ::fsync(fd) != 0 ||
        ::rename(temporary.c_str(), file.c_str()) != 0) {
        ec = lastSaveError();
        ::unlink(temporary.c_str());
    }
    ::close(fd);
    if (ec) return ec;
    // And the rename itself, where the folder can be synced.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (const int synced = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); synced >= 0) {
        ::fsync(synced);
        ::close(synced);
    }
    return {};
}

std::size_t removeKilledSavesTemporaries(const std::string& file) {
    const fs::path path(file);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    Locker removing(saveTemporariesLock());
    const std::string prefix = saveTemporaryPrefix(path);
    std::size_t removed = 0;
    std::error_code listing;
    for (fs::directory_iterator it(folder, listing), end; !listing && it != end; it.increment(listing)) {
        if (!isSaveTemporaryName(it->path().filename().string(), prefix)) continue;
        const std::string candidate = it->path().string();
        struct stat named {};
        if (::lstat(candidate.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        // Without following a link, and without waiting on what is no regular file (it may have been
        // replaced since); open to write, as a lock that meets fcntl's write locks needs.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        const bool leftover = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
                              opened.st_uid == ::geteuid() && lockedByNoOneElse(fd) &&
                              ::lstat(candidate.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                              named.st_ino == opened.st_ino;
        if (leftover && ::unlink(candidate.c_str()) == 0) ++removed;
        ::close(fd);
    }
    if (removed)
        Log("removed " + std::to_string(removed) + " temporary file(s) of unfinished saves of " + file);
    return removed;
}

}  // namespace ns
