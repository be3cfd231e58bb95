// Writes and then reads 10,000 values of 100 B, 4 KB and 100 KB through the key-value storage, and
// does the same work with plain prepared SQLite statements (plain files for the 100 KB values) in the
// same iterations. The counter "ratio" is the storage's time over the plain time; the goal is at most
// 1.2 on each size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/cache/QVKVStorage.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each run writes 10,000 values and then reads them back, 20,000 operations in all.
constexpr int kValues = 10000;
// 20,480 bytes: the 100 B and 4 KB values stay inline, and the 100 KB value (102,400 bytes) goes
// to a file.
constexpr std::size_t kFileThreshold = 20480;  // larger values go to files, as in the disk cache

fs::path freshFolder() {
    // mkdtemp replaces the six X's in place, so `pattern` becomes the new folder's path.
    std::string pattern = (fs::temp_directory_path() / "kx-kvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

std::string keyFor(int i) {
    return "https://img.example/icons/" + std::to_string(i) + ".png";
}

std::string fileFor(int i) {
    return "f" + std::to_string(i);
}

// One run through the storage; answers the seconds it took.
double runStorage(const fs::path& folder, const ns::Data& value) {
    // The timer starts only after the storage opens, just as runPlain starts its timer after
    // preparing, so setup stays out of both times.
    auto kv = QVKVStorage::initWithPath(folder.string(), QVKVStorageTypeMixed);
    if (!kv) throw std::runtime_error("storage");
    const bool inFile = value.size() > kFileThreshold;
    auto start = Clock::now();
    for (int i = 0; i < kValues; ++i) {
        // An empty file name keeps a small value inline. A large value gets its own file name.
        if (!kv->saveItemWithKey(keyFor(i), value, inFile ? fileFor(i) : "", {}))
            throw std::runtime_error("save");
    }
    for (int i = 0; i < kValues; ++i) {
        auto item = kv->getItemForKey(keyFor(i));
        // The check compares sizes only, the same check runPlain makes.
        if (!item || item->value.size() != value.size()) throw std::runtime_error("read");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool writeFile(const std::string& path, const ns::Data& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure. The result of close still decides the return value.
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && ok;
}

ns::Data readFile(const std::string& path) {
    ns::Data data;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    // The size comes from seeking to the end. pread then reads from offset 0 whatever the file
    // position is.
    off_t size = ::lseek(fd, 0, SEEK_END);
    data.resize(static_cast<std::size_t>(size));
    // A short read leaves the data empty, which the caller's size check turns into a "read" error.
    if (::pread(fd, data.data(), data.size(), 0) != size) data.clear();
    ::close(fd);
    return data;
}

// The same rows and files written and read with plain prepared statements: one insert per value, one
// select and one access-time update per read.
double runPlain(const fs::path& folder, const ns::Data& value) {
    fs::create_directories(folder / "data");
    sqlite3* db = nullptr;
    if (sqlite3_open((folder / "manifest.sqlite").c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("open");
    // WAL with synchronous = normal. The primary key and the last_access_time index mean every
    // insert and every touch also updates an index.
    sqlite3_exec(db,
                 "pragma journal_mode = wal; pragma synchronous = normal; create table manifest (key text, "
                 "filename text, size integer, inline_data blob, modification_time integer, last_access_time "
                 "integer, extended_data blob, primary key(key)); create index last_access_time_idx on "
                 "manifest(last_access_time);",
                 nullptr, nullptr, nullptr);
    // All three statements are prepared before timing starts and reused for each row.
    sqlite3_stmt *insert, *select, *touch;
    sqlite3_prepare_v2(
        db,
        "insert or replace into manifest (key, filename, size, inline_data, modification_time, "
        "last_access_time, extended_data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7);",
        -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "select key, filename, size, inline_data, modification_time, last_access_time, "
                       "extended_data from manifest where key = ?1;",
                       -1, &select, nullptr);
    sqlite3_prepare_v2(db, "update manifest set last_access_time = ?1 where key = ?2;", -1, &touch, nullptr);
    const bool inFile = value.size() > kFileThreshold;
    const std::string data = (folder / "data").string() + "/";
    auto start = Clock::now();
    for (int i = 0; i < kValues; ++i) {
        std::string key = keyFor(i), file = fileFor(i);
        if (inFile && !writeFile(data + file, value)) throw std::runtime_error("write");
        const int now = static_cast<int>(time(nullptr));
        // With SQLITE_STATIC, SQLite keeps pointers into `key` and `file`, which live until the
        // step and reset at the end of this loop body.
        sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        // A file row stores its name in column 2 and an empty blob in column 4. An inline row
        // stores a null name and the value in column 4.
        if (inFile) {
            sqlite3_bind_text(insert, 2, file.data(), static_cast<int>(file.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 4, nullptr, 0, SQLITE_STATIC);
        } else {
            sqlite3_bind_null(insert, 2);
            sqlite3_bind_blob(insert, 4, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        }
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(value.size()));
        sqlite3_bind_int(insert, 5, now);
        sqlite3_bind_int(insert, 6, now);
        sqlite3_bind_null(insert, 7);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("insert");
        // Each pass rebinds all seven parameters, so no binding from the previous row is left
        // over.
        sqlite3_reset(insert);
    }
    for (int i = 0; i < kValues; ++i) {
        std::string key = keyFor(i);
        sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("select");
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        ns::Data read;
        // A null filename column marks an inline row, whose bytes come from the blob column
        // instead.
        if (name) {
            read = readFile(data + name);
        } else {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 3));
            // sqlite3_column_bytes, called after sqlite3_column_blob, gives the blob's length, for
            // example 100 for the smallest value.
            read.assign(bytes, bytes + sqlite3_column_bytes(select, 3));
        }
        // The reset comes only after the bytes are copied, because the blob pointer stops being
        // valid once the statement is reset.
        sqlite3_reset(select);
        if (read.size() != value.size()) throw std::runtime_error("read");
        sqlite3_bind_int(touch, 1, static_cast<int>(time(nullptr)));
        sqlite3_bind_text(touch, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(touch) != SQLITE_DONE) throw std::runtime_error("update");
        sqlite3_reset(touch);
    }
    // The clock stops before finalize and close, so teardown is not timed.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_finalize(touch);
    sqlite3_close(db);
    return seconds;
}

// Each iteration runs both, in alternating order; the reported time is the storage's.
void BM_KVStorageAgainstPlainSQLite(benchmark::State& state) {
    // A value of range(0) bytes, each 0x5a: 100, 4,096 or 102,400.
    const ns::Data value(static_cast<std::size_t>(state.range(0)), 0x5a);
    double storage = 0, plain = 0;
    bool storageFirst = true;
    for (auto _ : state) {
        // Fresh, separate folders on every iteration mean each run starts from an empty database
        // and never sees the other run's rows.
        fs::path a = freshFolder(), b = freshFolder();
        double s, p;
        if (storageFirst) {
            s = runStorage(a, value);
            p = runPlain(b, value);
        } else {
            p = runPlain(b, value);
            s = runStorage(a, value);
        }
        storageFirst = !storageFirst;
        fs::remove_all(a);
        fs::remove_all(b);
        storage += s;
        plain += p;
        // Under UseManualTime the reported time is the storage's alone.
        state.SetIterationTime(s);
    }
    // Iterations times 10,000 values times two operations, a write and a read.
    state.SetItemsProcessed(state.iterations() * kValues * 2);
    state.counters["plain_seconds"] = plain / static_cast<double>(state.iterations());
    state.counters["ratio"] = storage / plain;
}
// Four iterations, an even count, so each order runs twice on each size.
BENCHMARK(BM_KVStorageAgainstPlainSQLite)
    ->Arg(100)
    ->Arg(4 * 1024)
    ->Arg(100 * 1024)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
