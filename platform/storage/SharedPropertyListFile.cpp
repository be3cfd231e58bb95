/*
 * Keeps one property-list file that several processes share, using a FileLock on its folder:
 * shared for read, exclusive for update and keepAsideIfUnreadable. Every locked path reads through
 * readUnlocked, which treats a missing or empty file as nil. update removes leftover save
 * temporaries, reads, lets the callback edit the contents, then either unlinks the file on nil or
 * writes it through replaceThroughSaveTemporary. version reads the file's stat without taking a
 * lock.
 */
#include "platform/storage/SharedPropertyListFile.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/storage/FileLock.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/SaveTemporaryFile.h"

namespace ns {

SharedPropertyListFile::SharedPropertyListFile(std::string path, mode_t mode, PropertyListFormat format)
    : path_(std::move(path)), mode_(mode), format_(format) {
    // A bare file name has no parent path, so the folder becomes "." and the lock still has a
    // target.
    folder_ = std::filesystem::path(path_).parent_path().string();
    if (folder_.empty()) folder_ = ".";
}

Value SharedPropertyListFile::readUnlocked(Error* error) const {
    Error readError;
    auto bytes = dataWithContentsOfFile(path_, &readError);
    if (!bytes) {
        // A missing file answers nil and leaves `error` untouched; other read failures are passed
        // on.
        if (readError.code != FileReadNoSuchFileError && error) *error = readError;
        return {};
    }
    if (bytes->empty()) return {};
    return PropertyListSerialization::propertyListWithData(*bytes, error);
}

Value SharedPropertyListFile::read(Error* error) const {
    struct stat st {};
    // Reading never makes the folder: a missing folder answers nil with no error.
    if (::stat(folder_.c_str(), &st) != 0) return {};  // no folder yet: nothing stored
    FileLock lock(folder_, LOCK_SH);
    if (!lock.held()) {
        if (error) *error = fileError(lock.error(), path_, false);
        return {};
    }
    return readUnlocked(error);
}

bool SharedPropertyListFile::update(const std::function<bool(Value&)>& change, Error* error) {
    // 0600 & 077 is 0, so a new folder is made 0700; with 0644 the result is 044 and the folder
    // keeps the mode it was made with.
    const bool ownerOnly = (mode_ & 077) == 0;
    std::error_code ec;
    if (!std::filesystem::exists(folder_, ec)) {
        std::filesystem::create_directories(folder_, ec);
        if (ownerOnly) ::chmod(folder_.c_str(), 0700);
    }
    FileLock lock(folder_, LOCK_EX);
    if (!lock.held()) {
        if (error) *error = fileError(lock.error(), path_, true);
        return false;
    }
    // Runs under the exclusive lock and before this update makes its own temporary.
    removeKilledSavesTemporaries(path_);

    Error readError;
    Value contents = readUnlocked(&readError);
    // Nil with a domain set means the file exists but could not be read or parsed; stopping here
    // keeps its bytes.
    if (contents.isNil() && !readError.domain.empty()) {
        if (error) *error = readError;
        return false;
    }
    // A change that answers false leaves the file as it was and still counts as success.
    if (!change(contents)) return true;

    if (contents.isNil()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            if (error) *error = fileError(errno, path_, true);
            return false;
        }
        ::fsync(lock.fd());  // the removal itself reaches the disk
        return true;
    }
    auto bytes = PropertyListSerialization::dataWithPropertyList(contents, format_, error);
    if (!bytes) return false;
    // An existing file keeps its mode.
    struct stat existing {};
    // "& 07777" keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    // With no file, the constructor's mode is used.
    const mode_t mode = ::stat(path_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : mode_;
    const std::string_view written(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (const std::error_code failed = replaceThroughSaveTemporary(path_, written, mode)) {
        if (error) *error = fileError(failed.value(), path_, true);
        return false;
    }
    return true;
}

std::optional<std::string> SharedPropertyListFile::keepAsideIfUnreadable(Error* error) {
    FileLock lock(folder_, LOCK_EX);
    if (!lock.held()) {
        if (error) *error = fileError(lock.error(), path_, true);
        return std::nullopt;
    }
    Error readError;
    // Only a parse failure (PropertyListReadCorruptError) is set aside; a file that parses, a
    // missing file or any other read error answers nullopt.
    if (!readUnlocked(&readError).isNil() || readError.code != PropertyListReadCorruptError)
        return std::nullopt;
    for (int n = 1;; ++n) {
        // Tries ".unreadable-1", then "-2" and so on until a link succeeds.
        std::string aside = path_ + ".unreadable-" + std::to_string(n);
        // link fails on an existing name, so no earlier copy is overwritten.
        if (::link(path_.c_str(), aside.c_str()) == 0) {
            ::unlink(path_.c_str());
            ::fsync(lock.fd());
            return aside;
        }
        if (errno != EEXIST) {
            if (error) *error = fileError(errno, path_, true);
            return std::nullopt;
        }
    }
}

std::optional<SharedPropertyListFile::Version> SharedPropertyListFile::version() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    // tv_sec 2 with tv_nsec 5 gives 2000000005. The device, inode and size also count, so a file
    // renamed over this one with the same mtime still shows a new version.
    return Version{st.st_dev, st.st_ino,
                   static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, st.st_size};
}

}  // namespace ns
