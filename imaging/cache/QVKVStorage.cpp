#include "imaging/cache/QVKVStorage.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/storage/FileManager.h"
#include "platform/text/Format.h"
#include "platform/text/Utf16.h"

namespace {

constexpr std::size_t kPathLengthMax = 960;
// Rows fetched per round of a bulk trim, and of removing everything with progress.
constexpr int kTrimBatch = 16;
constexpr int kRemoveAllBatch = 32;

}  // namespace

QVKVStorage::QVKVStorage(std::string path, QVKVStorageType type)
    : _trashQueue(dispatch::Queue::create("com.corvane.cache.disk.trash")),
      _path(std::move(path)),
      _dbPath(_path + "/manifest.sqlite"),
      _dataPath(_path + "/data"),
      _trashPath(_path + "/trash"),
      _type(type) {}

std::shared_ptr<QVKVStorage> QVKVStorage::init() {
    throw ns::Exception("QVKVStorage init error",
                        "Please use the designated initializer and pass the 'path' and 'type'.");
}

std::shared_ptr<QVKVStorage> QVKVStorage::initWithPath(const std::string& path, QVKVStorageType type) {
    const std::size_t length = ns::str::length(path);
    if (length == 0 || length > kPathLengthMax) {
        ns::Log(ns::format("QVKVStorage init error: invalid path: [%@].", path));
        return nullptr;
    }
    if (type > QVKVStorageTypeMixed) {
        ns::Log(ns::format("QVKVStorage init error: invalid type: %lu.", static_cast<unsigned long>(type)));
        return nullptr;
    }
    std::shared_ptr<QVKVStorage> storage(new QVKVStorage(path, type));
    auto& manager = ns::FileManager::defaultManager();
    for (const std::string* folder : {&storage->_path, &storage->_dataPath, &storage->_trashPath}) {
        ns::Error error;
        if (!manager.createDirectoryAtPath(*folder, true, {}, &error)) {
            ns::Log(ns::format("QVKVStorage init error:%@", error));
            return nullptr;
        }
    }
    // Two storages on one folder would each take the other's new files for left-overs.
    std::string held;
    storage->_folderLock = QVFolderLock::acquire(path, &held);
    if (!storage->_folderLock) {
        ns::Log(ns::format("QVKVStorage init error: %@: [%@].", held, path));
        return nullptr;
    }
    if (!storage->_dbOpen() || !storage->_dbInitialize()) {
        // Only a damaged manifest sends everything stored to the trash so the storage starts empty; any
        // other failure leaves the data as it is for a later open.
        const bool damaged = storage->_dbIsDamaged();
        storage->_dbClose();
        if (damaged) storage->_reset();
        if (!damaged || !storage->_dbOpen() || !storage->_dbInitialize()) {
            storage->_dbClose();
            ns::Log("QVKVStorage init error: fail to open sqlite db.");
            return nullptr;
        }
    }
    storage->_fileRemoveOrphans();
    storage->_fileEmptyTrashInBackground();
    return storage;
}

// Closing is synchronous: the process outlives the close without a background task.
QVKVStorage::~QVKVStorage() {
    _dbClose();
}

bool QVKVStorage::saveItem(const QVKVStorageItem& item) {
    return saveItemWithKey(item.key, item.value, item.filename, item.extendedData);
}

bool QVKVStorage::saveItemWithKey(const std::string& key, const ns::Data& value) {
    return saveItemWithKey(key, value, {}, {});
}

bool QVKVStorage::saveItemWithKey(const std::string& key, const ns::Data& value, const std::string& filename,
                                  const ns::Data& extendedData) {
    if (key.empty() || value.empty()) return false;
    if (_type == QVKVStorageTypeFile && filename.empty()) return false;
    if (!filename.empty() && !isValidFilename(filename)) return false;
    // The row is the one switch between the old value and the new: the new bytes go to a file that
    // the row does not name yet, and the old file goes only once the new row is in place. A failed
    // save or a crash at any point leaves the old row with its own file and extended data.
    std::optional<std::string> previous;
    if (_type != QVKVStorageTypeDatabase) {
        bool failed = false;
        previous = _dbGetFilenameWithKey(key, &failed);
        if (failed) return false;
    }
    std::string stored;
    if (!filename.empty()) {
        stored = previous == filename ? _fileAlternateName(filename) : filename;
        if (!_fileWriteWithName(stored, value)) return false;
        if (!_dbSaveWithKey(key, value, stored, extendedData)) {
            _fileDeleteWithName(stored);
            return false;
        }
    } else if (!_dbSaveWithKey(key, value, {}, extendedData)) {
        return false;
    }
    if (previous && *previous != stored) _fileDeleteWithName(*previous);
    return true;
}

bool QVKVStorage::removeItemForKey(const std::string& key) {
    if (key.empty()) return false;
    if (_type == QVKVStorageTypeDatabase) return _dbDeleteItemWithKey(key);
    auto filename = _dbGetFilenameWithKey(key);
    if (!_dbDeleteItemWithKey(key)) return false;
    if (filename) _fileDeleteWithName(*filename);
    return true;
}

bool QVKVStorage::removeItemForKeys(const std::vector<std::string>& keys) {
    if (keys.empty()) return false;
    if (_type == QVKVStorageTypeDatabase) return _dbDeleteItemWithKeys(keys);
    auto filenames = _dbGetFilenameWithKeys(keys);
    return removeFilesThenRows(filenames, _dbDeleteItemWithKeys(keys));
}

// Files go after their rows: a crash in between leaves only files that no row names, which the next
// open removes.
bool QVKVStorage::removeFilesThenRows(const std::optional<std::vector<std::string>>& filenames,
                                      bool rowsRemoved) {
    if (!rowsRemoved) return false;
    if (filenames) {
        for (const auto& name : *filenames) _fileDeleteWithName(name);
    }
    return true;
}

bool QVKVStorage::removeItemsLargerThanSize(int size) {
    if (size == INT_MAX) return true;
    if (size <= 0) return removeAllItems();
    bool removed;
    if (_type == QVKVStorageTypeDatabase) {
        removed = _dbDeleteItemsWithSizeLargerThan(size);
    } else {
        auto filenames = _dbGetFilenamesWithSizeLargerThan(size);
        removed = removeFilesThenRows(filenames, _dbDeleteItemsWithSizeLargerThan(size));
    }
    if (removed) _dbCheckpoint();
    return removed;
}

bool QVKVStorage::removeItemsEarlierThanTime(int time) {
    if (time <= 0) return true;
    if (time == INT_MAX) return removeAllItems();
    bool removed;
    if (_type == QVKVStorageTypeDatabase) {
        removed = _dbDeleteItemsWithTimeEarlierThan(time);
    } else {
        auto filenames = _dbGetFilenamesWithTimeEarlierThan(time);
        removed = removeFilesThenRows(filenames, _dbDeleteItemsWithTimeEarlierThan(time));
    }
    if (removed) _dbCheckpoint();
    return removed;
}

// Removes the least recently used rows in batches while `measure` (the running total) is above the
// limit; `weigh` is what one row counts for, at least nothing (a damaged manifest may hold negative
// sizes): the total, above a positive limit, then cannot overflow as rows come off it.
template <class Measure, class Weigh>
bool QVKVStorage::removeOldestWhileOver(int limit, Measure measure, Weigh weigh) {
    std::int64_t total = measure();
    if (total < 0) return false;
    if (total <= limit) return true;
    bool succeeded = false;
    std::size_t fetched = 0;
    do {
        auto items = _dbGetItemSizeInfoOrderByTimeAscWithLimit(kTrimBatch);
        fetched = items ? items->size() : 0;
        if (!items) break;
        for (const auto& item : *items) {
            if (total <= limit) break;
            succeeded = _dbDeleteItemWithKey(item.key);
            if (!succeeded) break;
            if (!item.filename.empty()) _fileDeleteWithName(item.filename);
            total -= std::max<std::int64_t>(weigh(item), 0);
        }
    } while (total > limit && fetched > 0 && succeeded);
    if (succeeded) _dbCheckpoint();
    return succeeded;
}

bool QVKVStorage::removeItemsToFitSize(int maxSize) {
    if (maxSize == INT_MAX) return true;
    if (maxSize <= 0) return removeAllItems();
    return removeOldestWhileOver(
        maxSize, [this] { return _dbGetTotalItemSize(); },
        [](const QVKVStorageItem& item) { return item.size; });
}

bool QVKVStorage::removeItemsToFitCount(int maxCount) {
    if (maxCount == INT_MAX) return true;
    if (maxCount <= 0) return removeAllItems();
    return removeOldestWhileOver(
        maxCount, [this] { return std::int64_t{_dbGetTotalItemCount()}; },
        [](const QVKVStorageItem&) { return std::int64_t{1}; });
}

bool QVKVStorage::removeAllItems() {
    if (!_dbClose()) return false;
    _reset();
    if (!_dbOpen()) return false;
    return _dbInitialize();
}

void QVKVStorage::removeAllItemsWithProgressBlock(const std::function<void(int, int)>& progress,
                                                  const std::function<void(bool)>& end) {
    const int total = _dbGetTotalItemCount();
    if (total <= 0) {
        if (end) end(total < 0);
        return;
    }
    int left = total;
    bool succeeded = false;
    std::size_t fetched = 0;
    do {
        auto items = _dbGetItemSizeInfoOrderByTimeAscWithLimit(kRemoveAllBatch);
        fetched = items ? items->size() : 0;
        if (!items) break;
        for (const auto& item : *items) {
            if (left <= 0) break;
            succeeded = _dbDeleteItemWithKey(item.key);
            if (succeeded && !item.filename.empty()) _fileDeleteWithName(item.filename);
            left--;
            if (!succeeded) break;
        }
        if (progress) progress(total - left, total);
    } while (left > 0 && fetched > 0 && succeeded);
    if (succeeded) _dbCheckpoint();
    if (end) end(!succeeded);
}

void QVKVStorage::dropRowAndFile(const std::string& key, const std::string& filename) {
    if (_dbDeleteItemWithKey(key)) _fileDeleteWithName(filename);
}

std::optional<ns::Data> QVKVStorage::_fileReadValue(const std::string& key, const std::string& filename,
                                                    std::int64_t size) {
    bool gone = false;
    auto value = _fileReadWithName(filename, &gone);
    // A file that vanished, was emptied or does not hold the row's length of bytes (cut short or
    // written over behind the storage) is lost: the row goes too. A file that only could not be read
    // now (no descriptors left, an I/O error) keeps its row.
    if (value && static_cast<std::int64_t>(value->size()) != size) {
        value.reset();
        gone = true;
    }
    if (!value && gone && !key.empty()) dropRowAndFile(key, filename);
    return value;
}

std::optional<QVKVStorageItem> QVKVStorage::getItemForKey(const std::string& key) {
    if (key.empty()) return std::nullopt;
    auto item = _dbGetItemWithKey(key, false);
    if (!item) return std::nullopt;
    _dbUpdateAccessTimeWithKey(key);
    if (!item->filename.empty()) {
        auto value = _fileReadValue(key, item->filename, item->size);
        if (!value) return std::nullopt;
        item->value = std::move(*value);
    }
    return item;
}

std::optional<QVKVStorageItem> QVKVStorage::getItemInfoForKey(const std::string& key) {
    if (key.empty()) return std::nullopt;
    return _dbGetItemWithKey(key, true);
}

std::optional<ns::Data> QVKVStorage::getItemValueForKey(const std::string& key) {
    if (key.empty()) return std::nullopt;
    std::optional<ns::Data> value;
    std::optional<QVKVStorageItem> row;
    if (_type != QVKVStorageTypeDatabase) row = _dbGetItemWithKey(key, true);
    if (row && !row->filename.empty()) {
        value = _fileReadValue(key, row->filename, row->size);
    } else if (_type != QVKVStorageTypeFile) {
        value = _dbGetValueWithKey(key);
    }
    if (value) _dbUpdateAccessTimeWithKey(key);
    return value;
}

std::optional<std::vector<QVKVStorageItem>> QVKVStorage::getItemForKeys(
    const std::vector<std::string>& keys) {
    if (keys.empty()) return std::nullopt;
    auto items = _dbGetItemWithKeys(keys, false);
    if (!items) return std::nullopt;
    if (_type != QVKVStorageTypeDatabase) {
        std::vector<QVKVStorageItem> kept;
        for (auto& item : *items) {
            if (!item.filename.empty()) {
                auto value = _fileReadValue(item.key, item.filename, item.size);
                if (!value) continue;
                item.value = std::move(*value);
            }
            kept.push_back(std::move(item));
        }
        *items = std::move(kept);
    }
    if (items->empty()) return std::nullopt;
    _dbUpdateAccessTimeWithKeys(keys);
    return items;
}

std::optional<std::vector<QVKVStorageItem>> QVKVStorage::getItemInfoForKeys(
    const std::vector<std::string>& keys) {
    if (keys.empty()) return std::nullopt;
    return _dbGetItemWithKeys(keys, true);
}

std::optional<std::map<std::string, ns::Data>> QVKVStorage::getItemValueForKeys(
    const std::vector<std::string>& keys) {
    auto items = getItemForKeys(keys);
    if (!items) return std::nullopt;
    std::map<std::string, ns::Data> values;
    for (auto& item : *items) {
        if (!item.key.empty() && !item.value.empty()) values[item.key] = std::move(item.value);
    }
    if (values.empty()) return std::nullopt;
    return values;
}

bool QVKVStorage::itemExistsForKey(const std::string& key) {
    if (key.empty()) return false;
    return _dbGetItemCountWithKey(key) > 0;
}

int QVKVStorage::getItemsCount() {
    return _dbGetTotalItemCount();
}

std::int64_t QVKVStorage::getItemsSize() {
    return _dbGetTotalItemSize();
}
