/*
 * Wraps POSIX and std::filesystem calls into file-manager operations that answer bool or optional
 * and fill an optional Error. fileError maps errno onto CocoaErrorDomain codes and attaches the
 * POSIX error beneath. listFolder supplies the sorted names for listings, the enumerator and
 * subpath walks. DirectoryEnumerator keeps a stack of per-folder frames and enters a folder only
 * on the call after answering it, which gives skipDescendants its chance to cancel. Atomic writes
 * are handed to writeFileAtomically.
 */
#include "platform/storage/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/base/NoDestructor.h"
#include "platform/base/UniqueHandle.h"
#include "platform/foundation/PropertyList.h"

namespace ns {

namespace fs = std::filesystem;

Error fileError(int err, const std::string& path, bool writing) {
    long code;
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            // The read and write variants differ; reads use the foundation's codes.
            code = writing ? FileNoSuchFileError : FileReadNoSuchFileError;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            code = writing ? FileWriteNoPermissionError : FileReadNoPermissionError;
            break;
        case EEXIST:
        // ENOTEMPTY, as from a rename onto a non-empty folder, is reported as an existing item.
        case ENOTEMPTY:
            code = FileWriteFileExistsError;
            break;
        case ENOSPC:
        case EDQUOT:
            code = FileWriteOutOfSpaceError;
            break;
        default:
            code = writing ? FileWriteUnknownError : FileReadUnknownError;
            break;
    }
    Error error = cocoaError(code, std::strerror(err), path);
    error.userInfo.set(UnderlyingErrorKey, errorValue(Error(POSIXErrorDomain, err)));
    return error;
}

namespace {

// Always answers false so callers can write return fail(...).
bool fail(Error* error, int err, const std::string& path, bool writing) {
    if (error) *error = fileError(err, path, writing);
    return false;
}

// err must be non-null and is set only on failure. "." and ".." are skipped, and names are sorted
// by byte value, so "B" comes before "a".
std::optional<std::vector<std::string>> listFolder(const std::string& path, int* err) {
    kx::UniqueDir dir = kx::openDir(path.c_str());
    if (!dir) {
        *err = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isFolderNotFollowingLinks(const std::string& path) {
    struct stat st {};
    // lstat answers false for a symbolic link to a folder, so the enumerator never follows links
    // into other folders.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Date dateOf(const struct timespec& ts) {
    // Example: 10 s and 500000000 ns give 10.5 seconds.
    return Date{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9};
}

int errnoOf(const std::error_code& ec) {
    // Error codes from other categories are reported as EIO.
    return ec.category() == std::generic_category() || ec.category() == std::system_category() ? ec.value()
                                                                                               : EIO;
}

}  // namespace

DirectoryEnumerator::DirectoryEnumerator(std::string root) : root_(std::move(root)) {
    int err = 0;
    // An unlistable root leaves the stack empty, so the first nextObject answers nullopt. The root
    // frame's relative path is empty.
    if (auto names = listFolder(root_, &err)) stack_.push_back(Frame{"", std::move(*names)});
}

std::optional<std::string> DirectoryEnumerator::nextObject() {
    // The folder answered last is entered now, not when answered; one that cannot be listed is
    // skipped without error.
    if (!pendingFolder_.empty()) {
        int err = 0;
        auto names = listFolder(root_ + "/" + pendingFolder_, &err);
        if (names) stack_.push_back(Frame{pendingFolder_, std::move(*names)});
        pendingFolder_.clear();
    }
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        if (frame.next >= frame.names.size()) {
            stack_.pop_back();
            continue;
        }
        const std::string& name = frame.names[frame.next++];
        std::string relative = frame.relative.empty() ? name : frame.relative + "/" + name;
        // The root frame makes this 1. Example: root holding folder "a" (with file "x") and file
        // "b" answers "a" at level 1, "a/x" at 2, then "b" at 1.
        lastLevel_ = stack_.size();
        if (isFolderNotFollowingLinks(root_ + "/" + relative)) pendingFolder_ = relative;
        return relative;
    }
    return std::nullopt;
}

void DirectoryEnumerator::skipDescendants() {
    // Has no effect when the last answer was not a folder.
    pendingFolder_.clear();
}

FileManager& FileManager::defaultManager() {
    static kx::NoDestructor<FileManager> manager;
    return *manager;
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    struct stat st {};
    // stat follows links, so a dangling link counts as missing; an empty path is missing.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (isDirectory) *isDirectory = false;
        return false;
    }
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool FileManager::isReadableFileAtPath(const std::string& path) const {
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool FileManager::isWritableFileAtPath(const std::string& path) const {
    return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        const Dictionary& attributes, Error* error) const {
    if (path.empty()) return fail(error, ENOENT, path, true);
    std::error_code ec;
    if (withIntermediateDirectories) {
        fs::create_directories(path, ec);
        if (ec) return fail(error, errnoOf(ec), path, true);
        // create_directories succeeds when the path already exists, so an existing non-folder, or
        // a link to a folder, is caught here as EEXIST.
        if (!isFolderNotFollowingLinks(path)) return fail(error, EEXIST, path, true);
    } else if (::mkdir(path.c_str(), 0755) != 0) {
        return fail(error, errno, path, true);
    }
    // A failure while applying attributes answers false but leaves the new folder in place.
    return attributes.empty() || setAttributes(attributes, path, error);
}

bool FileManager::createFileAtPath(const std::string& path, const Data& contents,
                                   const Dictionary& attributes) const {
    // Always written atomically; failures are not reported through an Error.
    return writeToFile(contents, path, true) && (attributes.empty() || setAttributes(attributes, path));
}

std::optional<Data> FileManager::contentsAtPath(const std::string& path) const {
    return dataWithContentsOfFile(path);
}

bool FileManager::moveItemAtPath(const std::string& source, const std::string& destination,
                                 Error* error) const {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return fail(error, errno, source, true);
    // lstat counts a dangling symbolic link at the destination as existing.
    if (::lstat(destination.c_str(), &st) == 0) return fail(error, EEXIST, destination, true);
    if (::rename(source.c_str(), destination.c_str()) == 0) return true;
    if (errno != EXDEV) return fail(error, errno, destination, true);
    // Another file system: copy, then drop the original.
    return copyItemAtPath(source, destination, error) && removeItemAtPath(source, error);
}

bool FileManager::copyItemAtPath(const std::string& source, const std::string& destination,
                                 Error* error) const {
    struct stat st {};
    // A missing source is reported as a read error.
    if (::lstat(source.c_str(), &st) != 0) return fail(error, errno, source, false);
    if (::lstat(destination.c_str(), &st) == 0) return fail(error, EEXIST, destination, true);
    std::error_code ec;
    // recursive copies folders with their contents, and copy_symlinks copies links as links
    // instead of their targets.
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return fail(error, errnoOf(ec), destination, true);
    return true;
}

bool FileManager::removeItemAtPath(const std::string& path, Error* error) const {
    struct stat st {};
    // lstat lets a dangling link still be removed; the link itself is removed, not its target.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return fail(error, path.empty() ? ENOENT : errno, path, true);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(error, errnoOf(ec), path, true);
    return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                               Error* error) const {
    int err = 0;
    auto names = listFolder(path, &err);
    if (!names && error) *error = fileError(err, path, false);
    return names;
}

std::optional<std::vector<std::string>> FileManager::subpathsOfDirectoryAtPath(const std::string& path,
                                                                               Error* error) const {
    // The listFolder call only supplies the error. When it succeeds, as for a link to a folder,
    // the walk goes ahead through the link; errors below the root are dropped by the enumerator.
    if (!isFolderNotFollowingLinks(path)) {
        int err = 0;
        if (!listFolder(path, &err)) {
            if (error) *error = fileError(err, path, false);
            return std::nullopt;
        }
    }
    std::vector<std::string> out;
    DirectoryEnumerator walk(path);
    while (auto next = walk.nextObject()) out.push_back(std::move(*next));
    return out;
}

std::shared_ptr<DirectoryEnumerator> FileManager::enumeratorAtPath(const std::string& path) const {
    bool folder = false;
    // stat follows links, so a link to a folder is accepted.
    if (!fileExistsAtPath(path, &folder) || !folder) return nullptr;
    return std::make_shared<DirectoryEnumerator>(path);
}

std::optional<Dictionary> FileManager::attributesOfItemAtPath(const std::string& path, Error* error) const {
    struct statx sx {};
    if (path.empty() ||
        ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        if (error) *error = fileError(path.empty() ? ENOENT : errno, path, false);
        return std::nullopt;
    }
    const char* type = S_ISREG(sx.stx_mode)   ? FileTypeRegular
                       : S_ISDIR(sx.stx_mode) ? FileTypeDirectory
                       : S_ISLNK(sx.stx_mode) ? FileTypeSymbolicLink
                                              : FileTypeUnknown;
    auto stamp = [](const struct statx_timestamp& t) {
        return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)};
    };
    Date modified = dateOf(stamp(sx.stx_mtime));
    // Without a reported birth time, the creation date falls back to the modification date.
    Date created = (sx.stx_mask & STATX_BTIME) ? dateOf(stamp(sx.stx_btime)) : modified;
    Dictionary attributes;
    attributes.set(FileSize, static_cast<unsigned long long>(sx.stx_size));
    attributes.set(FileModificationDate, modified);
    attributes.set(FileCreationDate, created);
    attributes.set(FileType, type);
    // 07777 keeps permission, setuid, setgid and sticky bits and drops the file type: mode 0100644
    // gives 0644.
    attributes.set(FilePosixPermissions, static_cast<unsigned>(sx.stx_mode & 07777));
    attributes.set(FileReferenceCount, static_cast<unsigned>(sx.stx_nlink));
    attributes.set(FileSystemNumber,
                   static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor)));
    attributes.set(FileSystemFileNumber, static_cast<unsigned long long>(sx.stx_ino));
    attributes.set(FileOwnerAccountID, static_cast<unsigned>(sx.stx_uid));
    return attributes;
}

bool FileManager::setAttributes(const Dictionary& attributes, const std::string& path, Error* error) const {
    // Permissions go first; a failed chmod answers false before the date is touched.
    if (const Value* permissions = attributes.find(FilePosixPermissions)) {
        if (::chmod(path.c_str(), static_cast<mode_t>(permissions->intValue() & 07777)) != 0)
            return fail(error, errno, path, true);
    }
    // A modification value that is not a date is ignored.
    if (const Value* modified = attributes.find(FileModificationDate); modified && modified->isDate()) {
        double seconds = modified->date().secondsSince1970;
        timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time unchanged.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(seconds);
        times[1].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[1].tv_sec)) * 1e9);
        // Truncation toward zero leaves a negative fraction for times before 1970: -1.25 gives -1
        // s and -250000000 ns, normalized to -2 s and 750000000 ns.
        if (times[1].tv_nsec < 0) {
            times[1].tv_sec -= 1;
            times[1].tv_nsec += 1000000000L;
        }
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(error, errno, path, true);
    }
    return true;
}

std::optional<Dictionary> FileManager::attributesOfFileSystemForPath(const std::string& path,
                                                                     Error* error) const {
    struct statvfs vfs {};
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        if (error) *error = fileError(path.empty() ? ENOENT : errno, path, false);
        return std::nullopt;
    }
    Dictionary attributes;
    // Counts are in f_frsize units: 1000 blocks of 4096 bytes give 4096000.
    attributes.set(FileSystemSize, static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize);
    // f_bavail counts only blocks available to unprivileged users, not all free blocks.
    attributes.set(FileSystemFreeSize, static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize);
    attributes.set(FileSystemNodes, static_cast<unsigned long long>(vfs.f_files));
    attributes.set(FileSystemFreeNodes, static_cast<unsigned long long>(vfs.f_favail));
    attributes.set(FileSystemNumber, static_cast<unsigned long long>(vfs.f_fsid));
    return attributes;
}

std::optional<Data> dataWithContentsOfFile(const std::string& path, Error* error) {
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = fileError(path.empty() ? ENOENT : errno, path, false);
        return std::nullopt;
    }
    Data out;
    unsigned char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Reads cut short by a signal are retried; a read of 0 ends the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved first because close may overwrite it.
            int err = errno;
            ::close(fd);
            if (error) *error = fileError(err, path, false);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

bool writeToFile(const Data& data, const std::string& path, bool atomically, Error* error) {
    if (path.empty()) return fail(error, ENOENT, path, true);
    if (atomically) return writeFileAtomically(data, path, error);
    // O_TRUNC empties an existing file first, so a write that fails midway leaves partial
    // contents. The mode 0644 is limited by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, errno, path, true);
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(error, err, path, true);
        }
        // Short writes are continued from where they stopped until every byte is written.
        done += static_cast<std::size_t>(n);
    }
    // close is checked because some write errors surface only there.
    if (::close(fd) != 0) return fail(error, errno, path, true);
    return true;
}

}  // namespace ns
