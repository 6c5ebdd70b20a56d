#define LOG_TAG "PQEngine"

#include "pq/SettingsStore.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "os/Log.h"
#include "os/Sysroot.h"

namespace pq {
namespace {

// Waits this long for another connection's write lock (a second process on
// the same storage, such as a tool) before a change fails.
const int kBusyTimeoutMs = 2000;

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : mDb(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &mStmt, nullptr) != SQLITE_OK) {
            SYS_LOGE("settings storage: %s", sqlite3_errmsg(db));
            mStmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(mStmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return mStmt != nullptr; }
    Statement& bind(int index, int value) {
        if (mStmt != nullptr) sqlite3_bind_int(mStmt, index, value);
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        if (mStmt != nullptr) sqlite3_bind_text(mStmt, index, text.data(), static_cast<int>(text.size()),
                                                SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error, which is logged.
    int step() {
        if (mStmt == nullptr) return SQLITE_ERROR;
        int rc = sqlite3_step(mStmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) SYS_LOGE("settings storage: %s", sqlite3_errmsg(mDb));
        return rc;
    }
    bool run() { return step() == SQLITE_DONE; }
    int column(int index) const { return sqlite3_column_int(mStmt, index); }
    std::string text(int index) const {
        const unsigned char* value = sqlite3_column_text(mStmt, index);
        return value != nullptr ? reinterpret_cast<const char*>(value) : "";
    }
    void reset() {
        if (mStmt != nullptr) sqlite3_reset(mStmt);
    }

private:
    sqlite3* mDb;
    sqlite3_stmt* mStmt = nullptr;
};

}  // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore() { close(); }

bool SettingsStore::open(const char* path, Medium medium) {
    close();
    mPath = path;
    mMedium = medium;
    std::string real = os::resolvePath(path);
    // The daemon runs as root: a link planted at the database's name must
    // not send its writes elsewhere.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    sqlite3* db = nullptr;
    // SQLite's memory file system shares a database among connections when
    // its name begins with "/", as a resolved path does.
    int rc = sqlite3_open_v2(real.c_str(), &db, flags, medium == Medium::kMemory ? "memdb" : nullptr);
    if (rc != SQLITE_OK) {
        SYS_LOGE("settings storage %s unavailable: %s", path, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    mDb = db;
    sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
    if (!createSchema()) {
        SYS_LOGE("settings storage %s unusable", path);
        close();
        return false;
    }
    return true;
}

void SettingsStore::close() {
    sqlite3_finalize(mGet);
    mGet = nullptr;
    if (mDb != nullptr) sqlite3_close(mDb);
    mDb = nullptr;
}

bool SettingsStore::exec(const char* sql) {
    if (mDb == nullptr) return false;
    char* error = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        SYS_LOGE("settings storage: %s", error != nullptr ? error : "failed");
        sqlite3_free(error);
        return false;
    }
    return true;
}

void SettingsStore::rollback() {
    // Only a transaction still open: a failed COMMIT may have ended it.
    if (mDb != nullptr && sqlite3_get_autocommit(mDb) == 0) exec("ROLLBACK");
}

bool SettingsStore::createSchema() {
    {
        // The journal mode is a property of the file; asking for it also
        // proves the file is a database at all.
        // Memory has no journal file: SQLite keeps its journal there too.
        Statement wal(mDb, "PRAGMA journal_mode=WAL");
        const char* expected = mMedium == Medium::kMemory ? "memory" : "wal";
        if (wal.step() != SQLITE_ROW || wal.text(0) != expected) return false;
    }
    // FULL syncs the journal at every commit: a change that returned is on
    // storage, whatever happens to the process or the power next.
    if (!exec("PRAGMA synchronous=FULL")) return false;
    int version = 0;
    {
        Statement query(mDb, "PRAGMA user_version");
        if (query.step() != SQLITE_ROW) return false;
        version = query.column(0);
    }
    if (version > kSchemaVersion) {
        SYS_LOGE("settings storage %s has layout %d, newer than %d", mPath.c_str(), version, kSchemaVersion);
        return false;
    }
    if (version == kSchemaVersion) return true;
    // One transaction: a process killed while creating leaves no half schema.
    if (exec("BEGIN IMMEDIATE;"
             "CREATE TABLE IF NOT EXISTS settings (scope INTEGER NOT NULL, name TEXT NOT NULL,"
             " value INTEGER NOT NULL, PRIMARY KEY (scope, name)) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS items (id INTEGER NOT NULL, offset INTEGER NOT NULL,"
             " value INTEGER NOT NULL, PRIMARY KEY (id, offset)) WITHOUT ROWID;"
             "PRAGMA user_version=1;"
             "COMMIT;")) {
        return true;
    }
    rollback();
    return false;
}

bool SettingsStore::get(int scope, const std::string& name, int* value) {
    if (mDb == nullptr) return false;
    if (mGet == nullptr && sqlite3_prepare_v3(mDb, "SELECT value FROM settings WHERE scope = ?1 AND name = ?2", -1,
                                              SQLITE_PREPARE_PERSISTENT, &mGet, nullptr) != SQLITE_OK) {
        SYS_LOGE("settings storage: %s", sqlite3_errmsg(mDb));
        sqlite3_finalize(mGet);
        mGet = nullptr;
        return false;
    }
    sqlite3_bind_int(mGet, 1, scope);
    sqlite3_bind_text(mGet, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(mGet);
    bool found = rc == SQLITE_ROW;
    if (found) *value = sqlite3_column_int(mGet, 0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) SYS_LOGE("settings storage: %s", sqlite3_errmsg(mDb));
    // Reset at once: a statement left stepping would hold its read open.
    sqlite3_reset(mGet);
    return found;
}

bool SettingsStore::put(int scope, const std::string& name, int value) {
    if (mDb == nullptr) return false;
    Statement change(mDb, "INSERT OR REPLACE INTO settings (scope, name, value) VALUES (?1, ?2, ?3)");
    return change.bind(1, scope).bind(2, name).bind(3, value).run();
}

bool SettingsStore::put(int scope, const std::vector<std::pair<std::string, int>>& values) {
    if (mDb == nullptr || !exec("BEGIN IMMEDIATE")) return false;
    Statement change(mDb, "INSERT OR REPLACE INTO settings (scope, name, value) VALUES (?1, ?2, ?3)");
    bool done = change.ok();
    for (size_t i = 0; done && i < values.size(); i++) {
        change.reset();
        done = change.bind(1, scope).bind(2, values[i].first).bind(3, values[i].second).run();
    }
    if (done && exec("COMMIT")) return true;
    rollback();
    return false;
}

bool SettingsStore::erase(const std::string& prefix) {
    if (mDb == nullptr) return false;
    // A plain comparison of the leading characters: names may hold the
    // wildcard characters of LIKE.
    Statement change(mDb, "DELETE FROM settings WHERE substr(name, 1, length(?1)) = ?1");
    return change.bind(1, prefix).run();
}

bool SettingsStore::readBytes(int id, int offset, int count, uint8_t* bytes) {
    if (mDb == nullptr) return false;
    for (int i = 0; i < count; i++) bytes[i] = 0;
    Statement query(mDb, "SELECT offset, value FROM items WHERE id = ?1 AND offset >= ?2 AND offset < ?3");
    query.bind(1, id).bind(2, offset).bind(3, offset + count);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) bytes[query.column(0) - offset] = static_cast<uint8_t>(query.column(1));
    return rc == SQLITE_DONE;
}

bool SettingsStore::writeBytes(int id, int offset, const uint8_t* bytes, int count) {
    if (mDb == nullptr || !exec("BEGIN IMMEDIATE")) return false;
    Statement change(mDb, "INSERT OR REPLACE INTO items (id, offset, value) VALUES (?1, ?2, ?3)");
    bool done = change.ok();
    for (int i = 0; done && i < count; i++) {
        change.reset();
        done = change.bind(1, id).bind(2, offset + i).bind(3, bytes[i]).run();
    }
    if (done && exec("COMMIT")) return true;
    rollback();
    return false;
}

bool SettingsStore::clearItems() { return exec("DELETE FROM items"); }

bool SettingsStore::healthy() {
    if (mDb == nullptr) return false;
    Statement check(mDb, "PRAGMA quick_check");
    return check.step() == SQLITE_ROW && check.text(0) == "ok";
}

bool SettingsStore::rebuild() {
    if (mPath.empty()) return false;
    if (healthy()) return true;
    close();
    std::string real = os::resolvePath(mPath.c_str());
    std::error_code ec;
    if (mMedium == Medium::kStorage && std::filesystem::exists(real, ec)) {
        // The journal belongs to the file it journals: both move together.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::rename(real + suffix, real + suffix + ".broken", ec);
        }
    }
    SYS_LOGW("settings storage %s rebuilt", mPath.c_str());
    return open(mPath.c_str(), mMedium);
}

}  // namespace pq
