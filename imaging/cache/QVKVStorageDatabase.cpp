// The storage's manifest: opening with the reopen policy, the statement cache, and one function per
// statement. Every value reaches SQL as a bound parameter.
#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "imaging/cache/QVKVStorage.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/Clock.h"
#include "platform/text/Format.h"

namespace {

// The schema, run at every open.
constexpr const char* kInitializeSql =
    "pragma journal_mode = wal; pragma synchronous = normal; create table if not exists manifest (key text, "
    "filename text, size integer, inline_data blob, modification_time integer, last_access_time integer, "
    "extended_data blob, primary key(key)); create index if not exists last_access_time_idx on "
    "manifest(last_access_time);";

// Reopens are tried at most this many times after failures, and no sooner than this after the last.
constexpr unsigned kMaxReopenErrorCount = 8;
// Both limits gate _dbCheck, with times in clock seconds. After a failed open at 100.0, a check at
// 101.5 does not retry (1.5 is not above 2.0), but a check at 102.1 does. After eight counted
// failures no reopen is tried until a successful open resets the count.
constexpr double kMinRetryInterval = 2.0;

// How long an open waits for a lock that another connection holds for a moment (its recovery of the
// write-ahead log after a crash, a checkpoint) before the open counts as failed.
constexpr int kOpenBusyTimeoutMs = 1000;

// Builds the operation label used in logs; "_dbOpen" becomes "-[QVKVStorage _dbOpen]".
std::string operationName(const char* function) {
    return std::string("-[QVKVStorage ") + function + "]";
}
// Expands to two arguments, the label and the line. The label's pointer belongs to a temporary
// string that dies at the end of the full expression, so a callee may use it during the call but
// must not keep it.
#define KV_OP operationName(__func__).c_str(), __LINE__

// The media clock of the reopen policy and the wall time of the rows both read the platform clock.
double mediaTime() {
    return ns::Clock::now();
}
// Truncates toward zero, so 1234.9 seconds is stored as 1234. The reopen policy keeps the
// fractional value.
int nowWholeSeconds() {
    return static_cast<int>(ns::Clock::now());
}

// Resets a cached statement when its use ends, so that no read stays open between calls.
class StmtUse {
public:
    explicit StmtUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    // Only resets the statement and leaves its bindings in place, so each user rebinds every
    // parameter before stepping. Copying is deleted so each use resets exactly once.
    ~StmtUse() {
        if (stmt_) sqlite3_reset(stmt_);
    }
    StmtUse(const StmtUse&) = delete;
    StmtUse& operator=(const StmtUse&) = delete;

private:
    sqlite3_stmt* stmt_;
};

// Finalizes a statement prepared for one use.
struct StmtFinalizer {
    // unique_ptr skips the deleter for a null pointer, so a failed prepare needs no special path.
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using OneOffStmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// SQLITE_STATIC makes SQLite read the caller's buffer without copying it, so the string must
// outlive the step; every caller here binds and steps within one call while the argument lives.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void bindBlob(sqlite3_stmt* stmt, int index, const ns::Data& data) {
    // The 64-bit variant takes the size without narrowing, unlike bindText's cast to int.
    sqlite3_bind_blob64(stmt, index, data.data(), data.size(), SQLITE_STATIC);
}

// "?,?,?" for three keys.
std::string joinedKeys(std::size_t count) {
    std::string joined;
    // A count of 1 gives "?" and a count of 0 gives an empty string.
    for (std::size_t i = 0; i < count; ++i) joined += i ? ",?" : "?";
    return joined;
}

void bindJoinedKeys(const std::vector<std::string>& keys, sqlite3_stmt* stmt, int fromIndex) {
    // Anonymous "?" parameters are numbered from 1, left to right, so with fromIndex 1 and three
    // keys this binds ?1, ?2 and ?3 in key order.
    for (std::size_t i = 0; i < keys.size(); ++i) bindText(stmt, fromIndex + static_cast<int>(i), keys[i]);
}

std::string columnText(sqlite3_stmt* stmt, int column) {
    // The text is fetched before its byte count, so the length matches the converted text. Using
    // that length instead of the terminator keeps embedded nulls. A NULL column reads as an empty
    // string, the same as an empty one.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

ns::Data columnBlob(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
    int length = sqlite3_column_bytes(stmt, column);
    // A NULL column and a zero-length blob both give empty Data.
    return bytes && length > 0 ? ns::Data(bytes, bytes + length) : ns::Data();
}

}  // namespace

void QVKVStorage::_dbLog(const char* operation, int line, const char* what, int code) {
    // sqlite3_errmsg reports the connection's latest error, so this must run before any other call
    // on _db replaces it.
    if (!_errorLogsEnabled) return;
    ns::Log(ns::format("%s line:%d %s (%d): %s", operation, line, what, code, sqlite3_errmsg(_db)));
}

bool QVKVStorage::_dbOpen() {
    // Opening does not run the schema; _dbCheck pairs _dbOpen with _dbInitialize.
    if (_db) return true;
    int result = sqlite3_open(_dbPath.c_str(), &_db);
    if (result == SQLITE_OK) {
        // A successful open restarts the reopen budget that _dbCheck reads.
        _dbStmtCache.clear();
        _dbLastOpenErrorTime = 0;
        _dbOpenErrorCount = 0;
        return true;
    }
    sqlite3_close(_db);  // a failed open may still hand out a handle
    _db = nullptr;
    _dbStmtCache.clear();
    // The failure time and count are what _dbCheck's retry gate compares against.
    _dbLastOpenErrorTime = mediaTime();
    _dbOpenErrorCount++;
    if (_errorLogsEnabled) ns::Log(ns::format("%s line:%d sqlite open failed (%d).", KV_OP, result));
    return false;
}

bool QVKVStorage::_dbClose() {
    if (!_db) return true;
    // Cached statements are finalized before closing because sqlite3_close answers busy while any
    // statement on the connection remains.
    for (auto& [sql, stmt] : _dbStmtCache) sqlite3_finalize(stmt);
    _dbStmtCache.clear();
    int result = 0;
    bool retry = false;
    do {
        retry = false;
        result = sqlite3_close(_db);
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            // Statements still prepared on the connection keep it open: finalize them and try again.
            while (sqlite3_stmt* stmt = sqlite3_next_stmt(_db, nullptr)) {
                // Asking sqlite3_next_stmt again from null after each finalize yields the next
                // remaining statement, so the loop drains the connection's whole list before
                // another close.
                sqlite3_finalize(stmt);
                retry = true;
            }
        } else if (result != SQLITE_OK && _errorLogsEnabled) {
            ns::Log(ns::format("%s line:%d sqlite close failed (%d).", KV_OP, result));
        }
    } while (retry);
    // _db is cleared whatever close answered, and the method reports success in every case.
    _db = nullptr;
    return true;
}

bool QVKVStorage::_dbCheck() {
    if (_db) return true;
    if (_dbOpenErrorCount < kMaxReopenErrorCount && mediaTime() - _dbLastOpenErrorTime > kMinRetryInterval) {
        // The && skips initialization when the open fails. _dbInitialize's own _dbCheck then
        // succeeds at once because _db is set.
        return _dbOpen() && _dbInitialize();
    }
    return false;
}

bool QVKVStorage::_dbInitialize() {
    if (!_dbCheck()) return false;
    sqlite3_busy_timeout(_db, kOpenBusyTimeoutMs);
    const bool initialized = _dbExecute(kInitializeSql);
    sqlite3_busy_timeout(_db, 0);  // later statements answer busy at once, as callers expect
    return initialized;
}

// Only a file that is not a database or whose contents are damaged is damage: busy, locked, I/O, out
// of memory and the like are passing troubles, and must never cost the stored data.
bool QVKVStorage::_dbIsDamaged() {
    if (!_db) return false;
    // The mask keeps the primary result code, so an extended code such as SQLITE_CORRUPT_VTAB (11
    // | 1 << 8 = 267) reads as SQLITE_CORRUPT (11). It reflects the connection's last error, so
    // the check belongs right after the failing call.
    const int code = sqlite3_errcode(_db) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

void QVKVStorage::_dbCheckpoint() {
    if (!_dbCheck()) return;
    // A null database name checkpoints every attached database in passive mode, which does not
    // wait for readers or writers.
    sqlite3_wal_checkpoint(_db, nullptr);
}

bool QVKVStorage::_dbExecute(const std::string& sql) {
    if (sql.empty() || !_dbCheck()) return false;
    char* error = nullptr;
    int result = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &error);
    // SQLite allocates the message, so it is freed here whether or not logging is on.
    if (error) {
        if (_errorLogsEnabled)
            ns::Log(ns::format("%s line:%d sqlite exec error (%d): %s", KV_OP, result, error));
        sqlite3_free(error);
    }
    return result == SQLITE_OK;
}

// The cache is keyed by the exact SQL text and owns its statements; _dbClose finalizes them, and
// callers must never do so. A hit is reset so a statement left mid-step starts fresh. A failed
// prepare caches nothing, so the next call prepares again.
sqlite3_stmt* QVKVStorage::_dbPrepareStmt(const std::string& sql) {
    if (!_dbCheck() || sql.empty()) return nullptr;
    auto cached = _dbStmtCache.find(sql);
    if (cached != _dbStmtCache.end()) {
        sqlite3_reset(cached->second);
        return cached->second;
    }
    sqlite3_stmt* stmt = nullptr;
    // A length of -1 reads the text up to its terminator.
    int result = sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr);
    if (result != SQLITE_OK) {
        _dbLog(KV_OP, "sqlite stmt prepare error", result);
        return nullptr;
    }
    _dbStmtCache.emplace(sql, stmt);
    return stmt;
}

// Texts that vary with the number of keys are prepared for one use.
sqlite3_stmt* QVKVStorage::_dbPrepareOnce(const std::string& sql, const char* operation, int line) {
    if (!_dbCheck()) return nullptr;
    sqlite3_stmt* stmt = nullptr;
    int result = sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr);
    if (result != SQLITE_OK) {
        _dbLog(operation, line, "sqlite stmt prepare error", result);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// "insert or replace" rewrites the whole row for an existing key, so both timestamps restart. The
// value goes inline only when there is no file name; with a file name, size still records the
// value's length. For example, 4096 bytes saved under file name "a" give filename "a", size 4096
// and NULL inline data.
bool QVKVStorage::_dbSaveWithKey(const std::string& key, const ns::Data& value, const std::string& fileName,
                                 const ns::Data& extendedData) {
    sqlite3_stmt* stmt = _dbPrepareStmt(
        "insert or replace into manifest (key, filename, size, inline_data, modification_time, "
        "last_access_time, extended_data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7);");
    if (!stmt) return false;
    StmtUse use(stmt);
    // One reading serves both columns, so a new row's modification and access times are equal.
    const int timestamp = nowWholeSeconds();
    bindText(stmt, 1, key);
    if (fileName.empty()) {
        sqlite3_bind_null(stmt, 2);
        bindBlob(stmt, 4, value);
    } else {
        bindText(stmt, 2, fileName);
        // Binding a null pointer to a blob binds SQL NULL, so the row keeps no inline copy.
        sqlite3_bind_blob(stmt, 4, nullptr, 0, SQLITE_STATIC);
    }
    sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(value.size()));
    sqlite3_bind_int(stmt, 5, timestamp);
    sqlite3_bind_int(stmt, 6, timestamp);
    bindBlob(stmt, 7, extendedData);
    return _dbStepDone(stmt, KV_OP, "sqlite insert error");
}

bool QVKVStorage::_dbUpdateAccessTimeWithKey(const std::string& key) {
    sqlite3_stmt* stmt = _dbPrepareStmt("update manifest set last_access_time = ?1 where key = ?2;");
    if (!stmt) return false;
    StmtUse use(stmt);
    // Updating a key with no row still finishes with SQLITE_DONE and counts as success.
    sqlite3_bind_int(stmt, 1, nowWholeSeconds());
    bindText(stmt, 2, key);
    return _dbStepDone(stmt, KV_OP, "sqlite update error");
}

bool QVKVStorage::_dbUpdateAccessTimeWithKeys(const std::vector<std::string>& keys) {
    // The time is written into the text with %d while the keys are bound, so the text changes with
    // both the clock and the key count; that is why it is prepared for one use.
    OneOffStmt stmt(_dbPrepareOnce(ns::format("update manifest set last_access_time = %d where key in (%@);",
                                              nowWholeSeconds(), joinedKeys(keys.size())),
                                   KV_OP));
    if (!stmt) return false;
    bindJoinedKeys(keys, stmt.get(), 1);
    return _dbStepDone(stmt.get(), KV_OP, "sqlite update error");
}

bool QVKVStorage::_dbDeleteItemWithKey(const std::string& key) {
    sqlite3_stmt* stmt = _dbPrepareStmt("delete from manifest where key = ?1;");
    if (!stmt) return false;
    StmtUse use(stmt);
    bindText(stmt, 1, key);
    // Deleting a missing key also succeeds.
    return _dbStepDone(stmt, KV_OP, "db delete error");
}

bool QVKVStorage::_dbDeleteItemWithKeys(const std::vector<std::string>& keys) {
    OneOffStmt stmt(_dbPrepareOnce(
        ns::format("delete from manifest where key in (%@);", joinedKeys(keys.size())), KV_OP));
    if (!stmt) return false;
    bindJoinedKeys(keys, stmt.get(), 1);
    // Busy, locked and I/O answers are failures too: only a finished statement deleted the rows.
    return _dbStepDone(stmt.get(), KV_OP, "sqlite delete error");
}

bool QVKVStorage::_dbDeleteItemsWithSizeLargerThan(int size) {
    // The comparison is strict: with size 100, rows of 101 bytes or more go and rows of exactly
    // 100 stay.
    return _dbWriteWithInt("delete from manifest where size > ?1;", size, KV_OP, "sqlite delete error");
}

bool QVKVStorage::_dbDeleteItemsWithTimeEarlierThan(int time) {
    // A row accessed exactly at time is kept.
    return _dbWriteWithInt("delete from manifest where last_access_time < ?1;", time, KV_OP,
                           "sqlite delete error");
}

bool QVKVStorage::_dbWriteWithInt(const char* sql, int value, const char* operation, int line,
                                  const char* what) {
    sqlite3_stmt* stmt = _dbPrepareStmt(sql);
    if (!stmt) return false;
    StmtUse use(stmt);
    sqlite3_bind_int(stmt, 1, value);
    // Only SQLITE_DONE counts as success; StmtUse resets the cached statement when this returns.
    return _dbStepDone(stmt, operation, line, what);
}

// A single step: any other answer, SQLITE_ROW included, is logged and reported as failure.
bool QVKVStorage::_dbStepDone(sqlite3_stmt* stmt, const char* operation, int line, const char* what) {
    int result = sqlite3_step(stmt);
    if (result == SQLITE_DONE) return true;
    _dbLog(operation, line, what, result);
    return false;
}

QVKVStorageItem QVKVStorage::_dbGetItemFromStmt(sqlite3_stmt* stmt, bool excludeInlineData) {
    QVKVStorageItem item;
    // The column order must follow the select lists. The running index shifts the later columns
    // down by one when inline_data is left out, so modification_time is column 3 instead of 4.
    int i = 0;
    item.key = columnText(stmt, i++);
    item.filename = columnText(stmt, i++);
    item.size = sqlite3_column_int64(stmt, i++);
    if (!excludeInlineData) item.value = columnBlob(stmt, i++);
    item.modTime = sqlite3_column_int(stmt, i++);
    item.accessTime = sqlite3_column_int(stmt, i++);
    item.extendedData = columnBlob(stmt, i++);
    return item;
}

std::optional<QVKVStorageItem> QVKVStorage::_dbGetItemWithKey(const std::string& key,
                                                              bool excludeInlineData) {
    sqlite3_stmt* stmt = _dbPrepareStmt(
        excludeInlineData
            ? "select key, filename, size, modification_time, last_access_time, extended_data from "
              "manifest where key = ?1;"
            : "select key, filename, size, inline_data, modification_time, last_access_time, "
              "extended_data from manifest where key = ?1;");
    if (!stmt) return std::nullopt;
    StmtUse use(stmt);
    bindText(stmt, 1, key);
    int result = sqlite3_step(stmt);
    // The key is the primary key, so at most one row can match. The item's columns are copied
    // before StmtUse resets the statement, because the return value is built before locals are
    // destroyed.
    if (result == SQLITE_ROW) return _dbGetItemFromStmt(stmt, excludeInlineData);
    // SQLITE_DONE means no row and is not logged, so nullopt stands both for a missing key and for
    // a failed query.
    if (result != SQLITE_DONE) _dbLog(KV_OP, "sqlite query error", result);
    return std::nullopt;
}

std::optional<std::vector<QVKVStorageItem>> QVKVStorage::_dbGetItemWithKeys(
    const std::vector<std::string>& keys, bool excludeInlineData) {
    std::string sql =
        excludeInlineData
            ? ns::format(
                  "select key, filename, size, modification_time, last_access_time, extended_data from "
                  "manifest where key in (%@);",
                  joinedKeys(keys.size()))
            : ns::format(
                  "select key, filename, size, inline_data, modification_time, last_access_time, "
                  "extended_data from manifest where key in (%@)",
                  joinedKeys(keys.size()));
    OneOffStmt stmt(_dbPrepareOnce(sql, KV_OP));
    if (!stmt) return std::nullopt;
    bindJoinedKeys(keys, stmt.get(), 1);
    std::vector<QVKVStorageItem> items;
    int result;
    // Rows come back in the database's order, not the order of keys, and keys with no row are
    // simply absent.
    while ((result = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        items.push_back(_dbGetItemFromStmt(stmt.get(), excludeInlineData));
    }
    if (result != SQLITE_DONE) {
        _dbLog(KV_OP, "sqlite query error", result);
        // A failure partway through discards the rows already read.
        return std::nullopt;
    }
    return items;
}

std::optional<ns::Data> QVKVStorage::_dbGetValueWithKey(const std::string& key) {
    sqlite3_stmt* stmt = _dbPrepareStmt("select inline_data from manifest where key = ?1;");
    if (!stmt) return std::nullopt;
    StmtUse use(stmt);
    bindText(stmt, 1, key);
    int result = sqlite3_step(stmt);
    if (result == SQLITE_ROW) {
        ns::Data value = columnBlob(stmt, 0);
        // Empty or NULL inline data gives nullopt, as a missing row does, so rows whose value
        // lives in a file answer nullopt here.
        if (!value.empty()) return value;
    } else if (result != SQLITE_DONE) {
        _dbLog(KV_OP, "sqlite query error", result);
    }
    return std::nullopt;
}

std::optional<std::string> QVKVStorage::_dbGetFilenameWithKey(const std::string& key, bool* failed) {
    // failed starts true so every early return reports a failure. It is cleared only once the step
    // gives a row or no row, so nullopt with failed false means no row or no file name.
    if (failed) *failed = true;
    sqlite3_stmt* stmt = _dbPrepareStmt("select filename from manifest where key = ?1;");
    if (!stmt) return std::nullopt;
    StmtUse use(stmt);
    bindText(stmt, 1, key);
    int result = sqlite3_step(stmt);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        _dbLog(KV_OP, "sqlite query error", result);
        return std::nullopt;
    }
    if (failed) *failed = false;
    if (result == SQLITE_ROW) {
        std::string name = columnText(stmt, 0);
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> QVKVStorage::_dbGetStrings(sqlite3_stmt* stmt, const char* operation,
                                                                   int line) {
    std::vector<std::string> names;
    int result;
    // NULL and empty names are skipped, so the result can hold fewer entries than matched rows.
    while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::string name = columnText(stmt, 0);
        if (!name.empty()) names.push_back(std::move(name));
    }
    if (result != SQLITE_DONE) {
        _dbLog(operation, line, "sqlite query error", result);
        return std::nullopt;
    }
    return names;
}

std::optional<std::vector<std::string>> QVKVStorage::_dbGetFilenameWithKeys(
    const std::vector<std::string>& keys) {
    OneOffStmt stmt(_dbPrepareOnce(
        ns::format("select filename from manifest where key in (%@);", joinedKeys(keys.size())), KV_OP));
    if (!stmt) return std::nullopt;
    bindJoinedKeys(keys, stmt.get(), 1);
    return _dbGetStrings(stmt.get(), KV_OP);
}

std::optional<std::vector<std::string>> QVKVStorage::_dbGetFilenamesWithSizeLargerThan(int size) {
    // "filename is not null" leaves out inline rows, which have no file to delete.
    return _dbGetStringsWithInt("select filename from manifest where size > ?1 and filename is not null;",
                                size, KV_OP);
}

std::optional<std::vector<std::string>> QVKVStorage::_dbGetFilenamesWithTimeEarlierThan(int time) {
    return _dbGetStringsWithInt(
        "select filename from manifest where last_access_time < ?1 and filename is not null;", time, KV_OP);
}

std::optional<std::vector<std::string>> QVKVStorage::_dbGetStringsWithInt(const char* sql, int value,
                                                                          const char* operation, int line) {
    sqlite3_stmt* stmt = _dbPrepareStmt(sql);
    if (!stmt) return std::nullopt;
    StmtUse use(stmt);
    sqlite3_bind_int(stmt, 1, value);
    return _dbGetStrings(stmt, operation, line);
}

std::optional<std::vector<std::string>> QVKVStorage::_dbGetAllFilenames() {
    // The whole-table listing is not cached and is finalized when this returns.
    OneOffStmt stmt(_dbPrepareOnce("select filename from manifest where filename is not null;", KV_OP));
    if (!stmt) return std::nullopt;
    return _dbGetStrings(stmt.get(), KV_OP);
}

std::optional<std::vector<QVKVStorageItem>> QVKVStorage::_dbGetItemSizeInfoOrderByTimeAscWithLimit(
    int count) {
    // Oldest access first, with only the key, file name and size read. SQLite treats a negative
    // limit as no limit.
    sqlite3_stmt* stmt =
        _dbPrepareStmt("select key, filename, size from manifest order by last_access_time asc limit ?1;");
    if (!stmt) return std::nullopt;
    StmtUse use(stmt);
    sqlite3_bind_int(stmt, 1, count);
    std::vector<QVKVStorageItem> items;
    int result;
    while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVKVStorageItem item;
        item.key = columnText(stmt, 0);
        item.filename = columnText(stmt, 1);
        item.size = sqlite3_column_int64(stmt, 2);
        items.push_back(std::move(item));
    }
    if (result != SQLITE_DONE) {
        _dbLog(KV_OP, "sqlite query error", result);
        return std::nullopt;
    }
    return items;
}

int QVKVStorage::_dbGetItemCountWithKey(const std::string& key) {
    // The key is the primary key, so the count is 0 or 1, or -1 on failure.
    sqlite3_stmt* stmt = _dbPrepareStmt("select count(key) from manifest where key = ?1;");
    if (!stmt) return -1;
    StmtUse use(stmt);
    bindText(stmt, 1, key);
    // The 64-bit count is narrowed to int.
    return static_cast<int>(_dbGetScalar(stmt, KV_OP));
}

std::int64_t QVKVStorage::_dbGetTotalItemSize() {
    sqlite3_stmt* stmt = _dbPrepareStmt("select sum(size) from manifest;");
    if (!stmt) return -1;
    StmtUse use(stmt);
    return _dbGetScalar(stmt, KV_OP);  // the sum of no rows is NULL, read as 0
}

int QVKVStorage::_dbGetTotalItemCount() {
    sqlite3_stmt* stmt = _dbPrepareStmt("select count(*) from manifest;");
    if (!stmt) return -1;
    StmtUse use(stmt);
    return static_cast<int>(_dbGetScalar(stmt, KV_OP));
}

// Only the first row is read. -1 on failure lets callers tell an error from a count or sum of 0.
std::int64_t QVKVStorage::_dbGetScalar(sqlite3_stmt* stmt, const char* operation, int line) {
    int result = sqlite3_step(stmt);
    if (result != SQLITE_ROW) {
        _dbLog(operation, line, "sqlite query error", result);
        return -1;
    }
    return sqlite3_column_int64(stmt, 0);
}
