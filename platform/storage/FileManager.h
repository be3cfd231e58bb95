// ns::FileManager: the platform's file manager over the host file system (existence, folders, move,
// copy, remove, listings, attributes, file-system space), and the data object's file reads and writes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

// Attribute keys and values of attributesOfItemAtPath / setAttributes.
inline constexpr const char* FileSize = "NSFileSize";
inline constexpr const char* FileModificationDate = "NSFileModificationDate";
inline constexpr const char* FileCreationDate = "NSFileCreationDate";
inline constexpr const char* FileType = "NSFileType";
inline constexpr const char* FilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* FileReferenceCount = "NSFileReferenceCount";
inline constexpr const char* FileSystemNumber = "NSFileSystemNumber";
inline constexpr const char* FileSystemFileNumber = "NSFileSystemFileNumber";
inline constexpr const char* FileOwnerAccountID = "NSFileOwnerAccountID";
inline constexpr const char* FileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* FileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* FileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* FileTypeUnknown = "NSFileTypeUnknown";
// Keys of attributesOfFileSystemForPath.
inline constexpr const char* FileSystemSize = "NSFileSystemSize";
inline constexpr const char* FileSystemFreeSize = "NSFileSystemFreeSize";
inline constexpr const char* FileSystemNodes = "NSFileSystemNodes";
inline constexpr const char* FileSystemFreeNodes = "NSFileSystemFreeNodes";

// CocoaErrorDomain file codes beyond those of the foundation.
inline constexpr long FileNoSuchFileError = 4;
inline constexpr long FileReadNoPermissionError = 257;
inline constexpr long FileWriteNoPermissionError = 513;
inline constexpr long FileWriteFileExistsError = 516;
inline constexpr long FileWriteOutOfSpaceError = 640;

// Walks a folder depth-first, entries of each folder in name order; answers paths relative to the
// folder it started from.
class DirectoryEnumerator {
public:
    explicit DirectoryEnumerator(std::string root);
    std::optional<std::string> nextObject();
    // Do not descend into the folder that nextObject() answered last.
    void skipDescendants();
    // 1 for the entries directly in the root.
    std::size_t level() const { return lastLevel_; }

private:
    struct Frame {
        std::string relative;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::string root_;
    std::vector<Frame> stack_;
    std::string pendingFolder_;  // the last answer, when it is a folder not yet entered
    std::size_t lastLevel_ = 0;
};

class FileManager {
public:
    static FileManager& defaultManager();

    bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
    bool isReadableFileAtPath(const std::string& path) const;
    bool isWritableFileAtPath(const std::string& path) const;

    // Without intermediates the parent must exist and the folder must not; with them an existing
    // folder is success. Attributes may hold FilePosixPermissions.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                               const Dictionary& attributes = {}, Error* error = nullptr) const;
    // Writes (atomically) the contents, replacing a file; NO when the parent folder is missing.
    bool createFileAtPath(const std::string& path, const Data& contents,
                          const Dictionary& attributes = {}) const;
    std::optional<Data> contentsAtPath(const std::string& path) const;

    // Both refuse an existing destination (FileWriteFileExistsError).
    bool moveItemAtPath(const std::string& source, const std::string& destination,
                        Error* error = nullptr) const;
    bool copyItemAtPath(const std::string& source, const std::string& destination,
                        Error* error = nullptr) const;
    // Folders are removed with their contents; a missing item is FileNoSuchFileError.
    bool removeItemAtPath(const std::string& path, Error* error = nullptr) const;

    // Names in the folder, sorted; nullopt with an error when it cannot be listed.
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                      Error* error = nullptr) const;
    // Every path below the folder, relative, in the enumerator's order.
    std::optional<std::vector<std::string>> subpathsOfDirectoryAtPath(const std::string& path,
                                                                      Error* error = nullptr) const;
    // nullptr when the path is not a folder.
    std::shared_ptr<DirectoryEnumerator> enumeratorAtPath(const std::string& path) const;

    std::optional<Dictionary> attributesOfItemAtPath(const std::string& path, Error* error = nullptr) const;
    // Applies FileModificationDate and FilePosixPermissions.
    bool setAttributes(const Dictionary& attributes, const std::string& path, Error* error = nullptr) const;
    // Size and free space (bytes available to the app) of the file system holding the path.
    std::optional<Dictionary> attributesOfFileSystemForPath(const std::string& path,
                                                            Error* error = nullptr) const;

private:
    friend class kx::NoDestructor<FileManager>;  // the process-wide instance
    FileManager() = default;
};

// The data object's file operations.
std::optional<Data> dataWithContentsOfFile(const std::string& path, Error* error = nullptr);
// Atomically: readers see the old or the new contents, never a mix (temporary file, flush, rename).
bool writeToFile(const Data& data, const std::string& path, bool atomically, Error* error = nullptr);

// A CocoaErrorDomain file error for a failed system call: the code fitting `err` (no such file,
// permission, exists, out of space, else the read/write fallback), the POSIX error underneath.
Error fileError(int err, const std::string& path, bool writing);

}  // namespace ns
