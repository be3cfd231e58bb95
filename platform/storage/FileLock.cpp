/*
 * Opens the path read-write, creating it with createMode when that is nonzero, else read-only,
 * then blocks in flock, retrying calls cut short by a signal. Any failure keeps errno in err_ and
 * leaves fd_ at -1.
 */
#include "platform/storage/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace ns {

FileLock::FileLock(const std::string& path, int operation, mode_t createMode) {
    fd_ = createMode ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, createMode)
                     : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        err_ = errno;
        return;
    }
    while (::flock(fd_, operation) != 0) {
        if (errno == EINTR) continue;
        err_ = errno;
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace ns
