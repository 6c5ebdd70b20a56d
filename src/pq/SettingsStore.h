// The reference picture-quality engine's settings on storage: one SQLite
// database with a table of named values per scope (a source input, or the
// whole engine) and a table of the engine's storage items, byte by byte.
//
// Every change is one transaction, journalled ahead (WAL) and synced before
// it returns, so a value written survives a restart and a process killed at
// any moment leaves each value whole, old or new. The schema is created on
// first use. A database that fails its check when opened is moved aside
// (".broken") and a new one made; one that can only be read (a read-only
// directory) is opened read-only, its settings served and every change
// refused with a log line.
//
// Not thread-safe: the engine calls it under its own lock.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pq {

class SettingsStore {
public:
    // The scope of values that belong to no source input.
    static constexpr int kGlobalScope = -1;
    // The layout this code writes; a database of a later one is left alone.
    static constexpr int kSchemaVersion = 1;

    SettingsStore();
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Where a database lives. In memory (for fuzzing the engine at speed),
    // the path only names it: stores of this process opened on one name
    // share it until the last of them closes, and nothing reaches storage.
    enum class Medium { kStorage, kMemory };

    // Opens the database at a platform path (resolved through the sysroot),
    // creating it when absent, read-only where it cannot be written. False,
    // logged, when it cannot be used; the store then answers every request
    // with false.
    bool open(const char* path, Medium medium = Medium::kStorage);
    void close();
    bool isOpen() const { return mDb != nullptr; }

    // A named value; false when there is none or the storage failed.
    bool get(int scope, const std::string& name, int* value);
    bool put(int scope, const std::string& name, int value);
    // Several values of a scope in one transaction: all of them or none.
    bool put(int scope, const std::vector<std::pair<std::string, int>>& values);
    // Forgets the values whose names begin with prefix, in every scope; an
    // empty prefix forgets them all.
    bool erase(const std::string& prefix);

    // Bytes of a storage item; bytes never written read as 0.
    bool readBytes(int id, int offset, int count, uint8_t* bytes);
    // Writes all count bytes in one transaction, or none.
    bool writeBytes(int id, int offset, const uint8_t* bytes, int count);
    bool clearItems();

    // The database is open and passes SQLite's own consistency check.
    bool healthy();
    // Moves a database that cannot be used aside (".broken" appended to its
    // name, so nothing is lost) and creates an empty one in its place.
    bool rebuild();

    // How many damaged databases are kept aside at most: ".broken", then
    // ".broken.1" and on.
    static constexpr int kKeptCopies = 10;

private:
    enum Opened { WRITABLE, READ_ONLY, DAMAGED, FAILED };
    Opened openWritable();
    bool openReadOnly();
    // Runs a statement of one answer without logging: SQLITE_OK when the
    // answer is the expected text, the error code otherwise.
    int quietly(const char* sql, const char* expected);
    bool passesCheck();
    // Renames the database and its journal to the first free kept name;
    // *kept is that name as a platform path.
    bool moveAside(std::string* kept);
    bool exec(const char* sql);
    void rollback();
    bool createSchema();

    std::string mPath;  // the platform path last opened
    Medium mMedium = Medium::kStorage;
    sqlite3* mDb = nullptr;
    // The read of one value, asked for at every start and every read of a
    // control: prepared once per connection.
    sqlite3_stmt* mGet = nullptr;
};

}  // namespace pq
