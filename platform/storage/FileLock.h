// An flock on a file or folder, held for the object's life, serializing processes and threads that
// take it (each lock opens its own descriptor, so two locks in one process exclude each other too).
#pragma once

#include <sys/types.h>

#include <string>

namespace ns {

class FileLock {
public:
    // `operation` is LOCK_SH or LOCK_EX; with `createMode` a missing file is made with that mode,
    // else the path must exist (a folder is fine).
    FileLock(const std::string& path, int operation, mode_t createMode = 0);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    int error() const { return err_; }  // errno of a lock not held
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int err_ = 0;
};

}  // namespace ns
