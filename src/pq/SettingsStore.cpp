#define LOG_TAG "PQEngine"

#include "pq/SettingsStore.h"

#include <sqlite3.h>
#include <string.h>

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
    Opened opened = openWritable();
    if (opened == DAMAGED) {
        // Kept, not thrown away: what it still holds may be read back by hand.
        std::string kept;
        if (!moveAside(&kept)) {
            SYS_LOGE("settings storage %s failed its check and cannot be moved aside", path);
            return false;
        }
        SYS_LOGE("settings storage %s failed its check, kept as %s", path, kept.c_str());
        opened = openWritable();
    }
    if (opened == READ_ONLY) return openReadOnly();
    return opened == WRITABLE;
}

SettingsStore::Opened SettingsStore::openWritable() {
    std::string real = os::resolvePath(mPath.c_str());
    // The daemon runs as root: a link planted at the database's name must
    // not send its writes elsewhere.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    sqlite3* db = nullptr;
    // SQLite's memory file system shares a database among connections when
    // its name begins with "/", as a resolved path does.
    int rc = sqlite3_open_v2(real.c_str(), &db, flags, mMedium == Medium::kMemory ? "memdb" : nullptr);
    if (rc != SQLITE_OK) {
        SYS_LOGE("settings storage %s unavailable: %s", mPath.c_str(),
                 db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return FAILED;
    }
    mDb = db;
    sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
    // A file SQLite could only open for reading.
    if (sqlite3_db_readonly(mDb, "main") == 1) {
        close();
        return READ_ONLY;
    }
    // Asked quietly: what it answers decides what to do, and the decision
    // has the line.
    // Memory has no journal file: SQLite keeps its journal there too.
    rc = quietly("PRAGMA journal_mode=WAL", mMedium == Medium::kMemory ? "memory" : "wal");
    if (rc == SQLITE_OK) {
        if (!passesCheck()) {
            rc = SQLITE_CORRUPT;
        } else if (createSchema()) {
            return WRITABLE;
        }
    }
    close();
    switch (rc & 0xff) {
        case SQLITE_OK:
            // The schema could not be made, or is a later one: left alone.
            SYS_LOGE("settings storage %s unusable", mPath.c_str());
            return FAILED;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return DAMAGED;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            // The journal cannot be made beside it.
            return READ_ONLY;
        default:
            SYS_LOGE("settings storage %s unavailable: %s", mPath.c_str(), sqlite3_errstr(rc));
            return FAILED;
    }
}

namespace {

// A file name as an SQLite URI path: the characters a URI gives a meaning
// escaped.
std::string uriPath(const std::string& path) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

bool SettingsStore::openReadOnly() {
    std::string real = os::resolvePath(mPath.c_str());
    std::error_code ec;
    // A journal left by a stop without closing holds the latest changes and
    // is read with the file. Without one the file alone holds everything; it
    // is read as it stands, as nothing can be set up beside it.
    bool journal = std::filesystem::exists(real + "-wal", ec);
    std::string uri = "file:" + uriPath(real) + (journal ? "?mode=ro" : "?mode=ro&immutable=1");
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &db, flags, nullptr);
    mDb = db;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
        sqlite3_stmt* query = nullptr;
        rc = sqlite3_prepare_v2(mDb, "PRAGMA user_version", -1, &query, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(query);
        bool known = rc == SQLITE_ROW && sqlite3_column_int(query, 0) == kSchemaVersion;
        sqlite3_finalize(query);
        if (known) {
            SYS_LOGW("settings storage %s is read-only: saved settings are served, changes are not kept",
                     mPath.c_str());
            return true;
        }
    }
    SYS_LOGE("settings storage %s unavailable: read-only, %s", mPath.c_str(),
             rc == SQLITE_ROW ? "of another layout" : (mDb != nullptr ? sqlite3_errmsg(mDb) : sqlite3_errstr(rc)));
    close();
    return false;
}

int SettingsStore::quietly(const char* sql, const char* expected) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(mDb, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            rc = text != nullptr && strcmp(reinterpret_cast<const char*>(text), expected) == 0 ? SQLITE_OK
                                                                                                 : SQLITE_READONLY;
        } else {
            rc = sqlite3_extended_errcode(mDb);
        }
    }
    sqlite3_finalize(stmt);
    return rc;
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

bool SettingsStore::passesCheck() { return mDb != nullptr && quietly("PRAGMA quick_check", "ok") == SQLITE_OK; }

bool SettingsStore::healthy() { return passesCheck(); }

bool SettingsStore::moveAside(std::string* kept) {
    std::string real = os::resolvePath(mPath.c_str());
    std::error_code ec;
    // A name no earlier copy holds; a bounded number of them, so a failing
    // medium cannot fill itself with copies.
    std::string suffix;
    for (int n = 0; n < kKeptCopies; n++) {
        std::string candidate = n == 0 ? ".broken" : ".broken." + std::to_string(n);
        if (!std::filesystem::exists(real + candidate, ec) && !std::filesystem::exists(real + candidate + "-wal", ec)) {
            suffix = candidate;
            break;
        }
    }
    if (suffix.empty()) return false;
    // The journal goes with the file it journals, named as SQLite looks for
    // it, so the copy opens with its last changes.
    if (std::filesystem::exists(real, ec)) {
        std::filesystem::rename(real, real + suffix, ec);
        if (ec) return false;
    }
    for (const char* journal : {"-wal", "-shm"}) {
        if (std::filesystem::exists(real + journal, ec)) std::filesystem::rename(real + journal, real + suffix + journal, ec);
    }
    *kept = mPath + suffix;
    return true;
}

bool SettingsStore::rebuild() {
    if (mPath.empty()) return false;
    if (healthy()) return true;
    close();
    std::string kept;
    if (mMedium == Medium::kStorage && !moveAside(&kept)) return false;
    SYS_LOGW("settings storage %s rebuilt", mPath.c_str());
    return open(mPath.c_str(), mMedium);
}

}  // namespace pq
