#include "imaging/cache/QVFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <set>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"

namespace {

// A storage of this process that is closing (its cache released on another thread) frees the
// folder within moments; a storage that stays open past this is a second open of one folder.
constexpr auto kInProcessWait = std::chrono::seconds(5);

// The folders this process holds. The advisory lock belongs to one open of the folder, so a second
// open in this process would be refused like another process's; this set tells the two apart.
struct HeldFolders {
    ns::Lock lock;
    std::condition_variable_any released;
    std::set<std::string> identities KX_GUARDED_BY(lock);
};

// Forgets a folder this process held, and wakes whoever waits for it.
void release(HeldFolders& folders, const std::string& identity) {
    {
        ns::Locker guard(folders.lock);
        folders.identities.erase(identity);
    }
    folders.released.notify_all();
}

HeldFolders& held() {
    static kx::NoDestructor<HeldFolders> folders;
    return *folders;
}

}  // namespace

std::unique_ptr<QVFolderLock> QVFolderLock::acquire(const std::string& folder, std::string* reason) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        *reason = std::string("the folder cannot be opened: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    const std::string identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    HeldFolders& folders = held();
    {
        ns::Locker guard(folders.lock);
        const bool free = folders.released.wait_for(guard, kInProcessWait, [&]() KX_REQUIRES(folders.lock) {
            return folders.identities.count(identity) == 0;
        });
        if (!free) {
            ::close(fd);
            *reason = "the folder is in use by another storage of this process";
            return nullptr;
        }
        folders.identities.insert(identity);
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        release(folders, identity);
        *reason = error == EWOULDBLOCK ? "the folder is in use by another process"
                                       : std::string("the folder cannot be locked: ") + std::strerror(error);
        return nullptr;
    }
    return std::unique_ptr<QVFolderLock>(new QVFolderLock(fd, identity));
}

QVFolderLock::~QVFolderLock() {
    ::close(fd_);  // gives the advisory lock back
    release(held(), identity_);
}
