// QVFolderLock: one storage at a time on a folder, across processes (an advisory lock on the
// folder) and within this one (a storage still closing is waited for a moment).
#pragma once

#include <memory>
#include <string>

class QVFolderLock {
public:
    // The folder's lock, or nullptr with `reason` saying who holds it.
    static std::unique_ptr<QVFolderLock> acquire(const std::string& folder, std::string* reason);
    ~QVFolderLock();
    QVFolderLock(const QVFolderLock&) = delete;
    QVFolderLock& operator=(const QVFolderLock&) = delete;

private:
    QVFolderLock(int fd, std::string identity) : fd_(fd), identity_(std::move(identity)) {}
    int fd_;
    std::string identity_;  // the folder's device and inode
};
