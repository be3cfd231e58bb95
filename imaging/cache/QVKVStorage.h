// QVKVStorage: byte values under string keys in one folder, with an SQLite manifest ("manifest.sqlite")
// that records each key's size, times and extended data and holds the value itself either inline or
// as the name of a file under "data/"; "trash/" holds data being deleted in the background. Not
// thread-safe: one caller at a time (the disk cache serialises its calls).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/cache/QVFolderLock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

enum QVKVStorageType : unsigned long {
    QVKVStorageTypeFile = 0,      // values in files; a save needs a file name
    QVKVStorageTypeDatabase = 1,  // values inline in the manifest
    QVKVStorageTypeMixed = 2,     // per item: a file when a file name is given, else inline
};

// One stored item. Empty bytes and an empty file name stand for none.
struct QVKVStorageItem {
    std::string key;
    ns::Data value;
    std::string filename;
    std::int64_t size = 0;  // bytes
    int modTime = 0;        // seconds since 1970
    int accessTime = 0;     // seconds since 1970
    ns::Data extendedData;
};

class QVKVStorage {
public:
    // A storage on the folder (1 to 960 characters), its folders made as needed; nullptr (and a log
    // line) when the path or type is invalid, another storage (of any process) has the folder, or the
    // manifest cannot be opened even after a reset. The folder stays locked while the storage lives.
    static std::shared_ptr<QVKVStorage> initWithPath(const std::string& path, QVKVStorageType type);
    // Raises "QVKVStorage init error": a storage needs a path and a type.
    [[noreturn]] static std::shared_ptr<QVKVStorage> init();
    ~QVKVStorage();
    QVKVStorage(const QVKVStorage&) = delete;
    QVKVStorage& operator=(const QVKVStorage&) = delete;

    const std::string& path() const { return _path; }
    QVKVStorageType type() const { return _type; }
    bool errorLogsEnabled() const { return _errorLogsEnabled; }
    void setErrorLogsEnabled(bool on) { _errorLogsEnabled = on; }

    // A file name is a plain name inside "data/": one with a "/", "..", a NUL, or "." alone is refused.
    bool saveItem(const QVKVStorageItem& item);
    bool saveItemWithKey(const std::string& key, const ns::Data& value);
    bool saveItemWithKey(const std::string& key, const ns::Data& value, const std::string& filename,
                         const ns::Data& extendedData);

    bool removeItemForKey(const std::string& key);
    bool removeItemForKeys(const std::vector<std::string>& keys);
    bool removeItemsLargerThanSize(int size);
    bool removeItemsEarlierThanTime(int time);
    bool removeItemsToFitSize(int maxSize);
    bool removeItemsToFitCount(int maxCount);
    bool removeAllItems();
    // Removes everything in batches, least recently used first; both callbacks run on the caller's
    // thread.
    void removeAllItemsWithProgressBlock(
        const std::function<void(int removedCount, int totalCount)>& progress,
        const std::function<void(bool error)>& end);

    std::optional<QVKVStorageItem> getItemForKey(const std::string& key);
    std::optional<QVKVStorageItem> getItemInfoForKey(const std::string& key);
    std::optional<ns::Data> getItemValueForKey(const std::string& key);
    std::optional<std::vector<QVKVStorageItem>> getItemForKeys(const std::vector<std::string>& keys);
    std::optional<std::vector<QVKVStorageItem>> getItemInfoForKeys(const std::vector<std::string>& keys);
    std::optional<std::map<std::string, ns::Data>> getItemValueForKeys(const std::vector<std::string>& keys);

    bool itemExistsForKey(const std::string& key);
    int getItemsCount();          // -1 on error
    std::int64_t getItemsSize();  // -1 on error

    // Whether a caller's file name stays inside the data folder.
    static bool isValidFilename(const std::string& filename);

private:
    QVKVStorage(std::string path, QVKVStorageType type);

    // Database.
    bool _dbOpen();
    bool _dbClose();
    bool _dbCheck();
    bool _dbInitialize();
    bool _dbIsDamaged();
    void _dbCheckpoint();
    bool _dbExecute(const std::string& sql);
    sqlite3_stmt* _dbPrepareStmt(const std::string& sql);
    sqlite3_stmt* _dbPrepareOnce(const std::string& sql, const char* operation, int line);
    void _dbLog(const char* operation, int line, const char* what, int code);

    bool _dbSaveWithKey(const std::string& key, const ns::Data& value, const std::string& fileName,
                        const ns::Data& extendedData);
    bool _dbUpdateAccessTimeWithKey(const std::string& key);
    bool _dbUpdateAccessTimeWithKeys(const std::vector<std::string>& keys);
    bool _dbDeleteItemWithKey(const std::string& key);
    bool _dbDeleteItemWithKeys(const std::vector<std::string>& keys);
    bool _dbDeleteItemsWithSizeLargerThan(int size);
    bool _dbDeleteItemsWithTimeEarlierThan(int time);
    std::optional<QVKVStorageItem> _dbGetItemWithKey(const std::string& key, bool excludeInlineData);
    std::optional<std::vector<QVKVStorageItem>> _dbGetItemWithKeys(const std::vector<std::string>& keys,
                                                                   bool excludeInlineData);
    std::optional<ns::Data> _dbGetValueWithKey(const std::string& key);
    // Nothing both for a key without a file and for a failed query; `failed` tells them apart.
    std::optional<std::string> _dbGetFilenameWithKey(const std::string& key, bool* failed = nullptr);
    std::optional<std::vector<std::string>> _dbGetFilenameWithKeys(const std::vector<std::string>& keys);
    std::optional<std::vector<std::string>> _dbGetFilenamesWithSizeLargerThan(int size);
    std::optional<std::vector<std::string>> _dbGetFilenamesWithTimeEarlierThan(int time);
    std::optional<std::vector<std::string>> _dbGetAllFilenames();
    std::optional<std::vector<QVKVStorageItem>> _dbGetItemSizeInfoOrderByTimeAscWithLimit(int count);
    int _dbGetItemCountWithKey(const std::string& key);
    std::int64_t _dbGetTotalItemSize();
    int _dbGetTotalItemCount();
    std::optional<std::vector<std::string>> _dbGetStrings(sqlite3_stmt* stmt, const char* operation,
                                                          int line);
    std::optional<std::vector<std::string>> _dbGetStringsWithInt(const char* sql, int value,
                                                                 const char* operation, int line);
    std::int64_t _dbGetScalar(sqlite3_stmt* stmt, const char* operation, int line);
    QVKVStorageItem _dbGetItemFromStmt(sqlite3_stmt* stmt, bool excludeInlineData);
    // Runs a write; only SQLITE_DONE is success, anything else is logged under `what`.
    bool _dbStepDone(sqlite3_stmt* stmt, const char* operation, int line, const char* what);
    bool _dbWriteWithInt(const char* sql, int value, const char* operation, int line, const char* what);

    // Files under "data/" and the trash.
    bool _fileWriteWithName(const std::string& filename, const ns::Data& data);
    // Nothing when the file cannot be read; `gone` then says whether it is missing or empty (and so
    // lost for good) rather than unreadable for the moment.
    std::optional<ns::Data> _fileReadWithName(const std::string& filename, bool* gone = nullptr);
    bool _fileDeleteWithName(const std::string& filename);
    // A fresh name beside the caller's, for a value that replaces the one stored under that name.
    static std::string _fileAlternateName(const std::string& filename);
    // The bytes of a key's file when it holds the row's `size` of them; a file that is lost (missing,
    // empty or of another length) takes its row with it.
    std::optional<ns::Data> _fileReadValue(const std::string& key, const std::string& filename,
                                           std::int64_t size);
    bool _fileMoveAllToTrash();
    void _fileEmptyTrashInBackground();
    void _fileRemoveOrphans();
    void _reset();

    // Forgets a value whose file is lost: the row first, then whatever is left of the file.
    void dropRowAndFile(const std::string& key, const std::string& filename);
    // Shared steps of the bulk removals.
    bool removeFilesThenRows(const std::optional<std::vector<std::string>>& filenames, bool rowsRemoved);
    template <class Measure, class Weigh>
    bool removeOldestWhileOver(int limit, Measure measure, Weigh weigh);

    std::shared_ptr<dispatch::Queue> _trashQueue;
    std::unique_ptr<QVFolderLock> _folderLock;
    std::string _path;
    std::string _dbPath;
    std::string _dataPath;
    std::string _trashPath;
    sqlite3* _db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> _dbStmtCache;
    double _dbLastOpenErrorTime = 0;
    unsigned _dbOpenErrorCount = 0;
    bool _errorLogsEnabled = true;
    QVKVStorageType _type;
};
