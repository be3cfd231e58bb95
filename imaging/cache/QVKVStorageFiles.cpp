// The storage's files: value files under "data/" (written to a temporary file and renamed into
// place), the trash, and the clean-up of files that a crash left without a row.
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "imaging/cache/QVKVStorage.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UUID.h"
#include "platform/storage/FileManager.h"

namespace {

// Temporary files of writes in progress. The name holds "..", which no accepted file name does.
constexpr const char* kTemporaryFilePrefix = "/..kvtmp-";
// The longest file name the file systems take, in bytes.
constexpr std::size_t kFileNameMax = 255;

}  // namespace

bool QVKVStorage::isValidFilename(const std::string& filename) {
    return !filename.empty() && filename != "." && filename.find('/') == std::string::npos &&
           filename.find('\0') == std::string::npos && filename.find("..") == std::string::npos;
}

bool QVKVStorage::_fileWriteWithName(const std::string& filename, const ns::Data& data) {
    if (!isValidFilename(filename)) return false;
    const std::string temporary = _dataPath + kTemporaryFilePrefix + ns::UUID().UUIDString();
    // Readers and a crash see either the old file or the whole new one.
    if (ns::writeToFile(data, temporary, false) &&
        ::rename(temporary.c_str(), (_dataPath + "/" + filename).c_str()) == 0) {
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

// The caller's name with "~" and eight random hexadecimal digits, cut to fit a file name's length:
// readable as a plain name by every version of the storage, and unlike any other key's name.
std::string QVKVStorage::_fileAlternateName(const std::string& filename) {
    const std::string suffix = "~" + ns::UUID().UUIDString().substr(0, 8);
    return filename.substr(0, std::min(filename.size(), kFileNameMax - suffix.size())) + suffix;
}

std::optional<ns::Data> QVKVStorage::_fileReadWithName(const std::string& filename, bool* gone) {
    if (gone) *gone = false;
    if (!isValidFilename(filename)) return std::nullopt;
    ns::Error error;
    auto data = ns::dataWithContentsOfFile(_dataPath + "/" + filename, &error);
    if (data && !data->empty()) return data;
    if (gone) *gone = data || error.code == ns::FileReadNoSuchFileError;
    return std::nullopt;
}

bool QVKVStorage::_fileDeleteWithName(const std::string& filename) {
    if (!isValidFilename(filename)) return false;
    return ::unlink((_dataPath + "/" + filename).c_str()) == 0;
}

bool QVKVStorage::_fileMoveAllToTrash() {
    auto& manager = ns::FileManager::defaultManager();
    std::string aside = _trashPath + "/" + ns::UUID().UUIDString();
    if (!manager.moveItemAtPath(_dataPath, aside)) return false;
    return manager.createDirectoryAtPath(_dataPath, true);
}

void QVKVStorage::_fileEmptyTrashInBackground() {
    _trashQueue->async([trashPath = _trashPath] {
        auto& manager = ns::FileManager::defaultManager();
        auto names = manager.contentsOfDirectoryAtPath(trashPath);
        if (!names) return;
        for (const auto& name : *names) manager.removeItemAtPath(trashPath + "/" + name);
    });
}

// A crash between placing a file and recording its row, or between removing a row and its file,
// leaves a file that no row names; so does a write cut short. They are removed before first use.
void QVKVStorage::_fileRemoveOrphans() {
    if (_type == QVKVStorageTypeDatabase) return;
    auto& manager = ns::FileManager::defaultManager();
    auto present = manager.contentsOfDirectoryAtPath(_dataPath);
    if (!present || present->empty()) return;
    auto named = _dbGetAllFilenames();
    if (!named) return;  // never guess which files are live
    std::unordered_set<std::string> live(named->begin(), named->end());
    for (const auto& name : *present) {
        if (!live.count(name)) manager.removeItemAtPath(_dataPath + "/" + name);
    }
}

void QVKVStorage::_reset() {
    // The log goes before the database it belongs to: a crash in between must not leave an old log
    // beside a new database.
    for (const char* suffix : {"-wal", "-shm", ""}) ::unlink((_dbPath + suffix).c_str());
    _fileMoveAllToTrash();
    _fileEmptyTrashInBackground();
}
