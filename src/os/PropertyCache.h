// The property store's values as this process last read them, so a read of
// an unchanged property takes no file access. Validity comes from inotify on
// the store's two directories: every change to them (a set by this or any
// other process, a file written or removed by hand, a directory wiped) queues
// an event before the changing call returns, and each lookup first drains
// the queue without blocking: an event naming a file forgets that key, any
// other forgets everything. A directory without a watch (missing, or its
// watch lost) is read afresh every time until a watch can be placed on it
// (tried again every kWatchRetryUs), and so is everything when no inotify
// instance can be had.
//
// Threads: any. A read borrows one cache of a small shared set (borrow),
// each with its own inotify instance, so a read drains only its own queue
// and no two readers wait for one another: a thread takes back the cache it
// had last with one atomic exchange on that cache, and only when another
// thread holds it does it look through the set under sLock (a few
// comparisons, no system call). The set is bounded (kMaxCaches): a service
// with a thread per connection cannot use up the system's inotify
// instances or descriptors; with every cache in use a read goes to the file.
// Nothing in a cache is touched by anyone but its borrower.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <unordered_map>


namespace os {

class PropertyCache {
public:
    // Reads the file at path into value (which holds capacity bytes); the
    // length read, or -1 when it cannot be opened.
    using ReadFile = int (*)(const std::string& path, char* value, int capacity);

    // The value of key through a cache of the shared set, or from the file
    // when every cache is in use; as lookup.
    static int read(const std::string& dir, const char* key, char* value, int capacity, ReadFile readFile);
    ~PropertyCache();
    PropertyCache(const PropertyCache&) = delete;
    PropertyCache& operator=(const PropertyCache&) = delete;

    // The value of key (stored in the file dir + "/" + key, dir one of the
    // two store directories) into value; its length, or -1 when the property
    // is not set.
    int lookup(const std::string& dir, const char* key, char* value, int capacity, ReadFile read);

private:
    PropertyCache() = default;
    // A cache nobody holds, held now; null when all kMaxCaches are held.
    static PropertyCache* borrow();
    // In a child after fork: the descriptor is the parent's, and draining it
    // here would take the parent's events.
    void forgetAfterFork();

    struct Entry {
        int length;  // -1: not set
        std::string value;
    };
    // The watch of one directory; -1 when it has none.
    struct Watch {
        std::string dir;
        int wd = -1;
        uint64_t retryAtUs = 0;  // CLOCK_MONOTONIC_COARSE: no new try before
    };

    void resetFor(const std::string* root);
    void drainEvents();
    Watch* watchFor(const std::string& dir);

    const std::string* mRoot = nullptr;  // the sysroot the watches belong to
    int mFd = -1;
    Watch mWatches[2];
    std::unordered_map<std::string, Entry> mValues;
    std::atomic<bool> mHeld{false};  // a reader borrowed it
};

}  // namespace os
