#include "os/PropertyCache.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "os/Properties.h"
#include "os/Sysroot.h"

namespace os {
namespace {

// Whatever changes a name in a directory, or the directory itself.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A hostile client naming ever new keys must not grow the caches without
// end: each keeps at most this many.
constexpr size_t kMaxEntries = 256;
// How long a lookup of a directory that could not be watched goes to the
// file before the watch is tried again (µs).
constexpr uint64_t kWatchRetryUs = 50000;

uint64_t coarseNowUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The shared set: caches are made as readers need them, up to kMaxCaches
// (about as many as calls may run at once, and the daemon's own threads),
// and live as long as the process. sLock guards the list, not the caches.
constexpr size_t kMaxCaches = 32;
std::mutex sLock;
std::vector<PropertyCache*>* const sCaches = new std::vector<PropertyCache*>();  // never freed: read to the end
thread_local PropertyCache* tLast = nullptr;  // the cache this thread borrowed last

}  // namespace

PropertyCache* PropertyCache::borrow() {
    // The fork child is the forking thread alone: the caches other threads
    // held are nobody's there, and every descriptor is the parent's.
    static const int registered = pthread_atfork([] { sLock.lock(); }, [] { sLock.unlock(); },
                                                 [] {
                                                     for (PropertyCache* cache : *sCaches) {
                                                         cache->forgetAfterFork();
                                                         cache->mHeld = false;
                                                     }
                                                     sLock.unlock();
                                                 });
    (void)registered;
    if (tLast != nullptr && !tLast->mHeld.exchange(true, std::memory_order_acquire)) return tLast;
    std::lock_guard<std::mutex> guard(sLock);
    for (PropertyCache* cache : *sCaches) {
        if (!cache->mHeld.exchange(true, std::memory_order_acquire)) return tLast = cache;
    }
    if (sCaches->size() >= kMaxCaches) return nullptr;
    auto* cache = new PropertyCache();
    cache->mHeld = true;
    sCaches->push_back(cache);
    return tLast = cache;
}

int PropertyCache::read(const std::string& dir, const char* key, char* value, int capacity, ReadFile readFile) {
    PropertyCache* cache = borrow();
    if (cache == nullptr) return readFile(dir + "/" + key, value, capacity);
    int n = cache->lookup(dir, key, value, capacity, readFile);
    cache->mHeld.store(false, std::memory_order_release);
    return n;
}

PropertyCache::~PropertyCache() {
    if (mFd >= 0) ::close(mFd);
}

void PropertyCache::forgetAfterFork() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mRoot = nullptr;
    for (Watch& watch : mWatches) watch = Watch{};
    mValues.clear();
}

// A new root keeps the inotify instance and drops the old watches: closing
// an instance waits for the kernel to retire its marks (a grace period,
// 0.1 to 0.2 ms here), removing a watch does not. The watches' IN_IGNORED
// events are drained before the new ones are placed.
void PropertyCache::resetFor(const std::string* root) {
    if (mFd >= 0) {
        for (Watch& watch : mWatches) {
            if (watch.wd >= 0) ::inotify_rm_watch(mFd, watch.wd);
        }
    } else {
        mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    mValues.clear();
    mRoot = root;
    mWatches[0] = Watch{*root + kVolatilePropertyDir, -1};
    mWatches[1] = Watch{*root + kPersistentPropertyDir, -1};
}

// An event naming a file forgets the value of that name (a property's file
// is named by its key, in whichever directory; temporary files name no
// key); any other event may mean any value changed, and forgets them all. A
// directory whose watch went (removed, moved) has none until a lookup
// places it again.
void PropertyCache::drainEvents() {
    alignas(struct inotify_event) char buffer[4096];
    while (true) {
        ssize_t n = ::read(mFd, buffer, sizeof(buffer));
        if (n <= 0) return;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<struct inotify_event*>(p);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
                mValues.clear();
                for (Watch& watch : mWatches) {
                    if (watch.wd == event->wd || (event->mask & IN_Q_OVERFLOW)) {
                        if (watch.wd >= 0 && !(event->mask & IN_IGNORED)) ::inotify_rm_watch(mFd, watch.wd);
                        watch.wd = -1;
                    }
                }
            } else if (event->len > 0) {
                mValues.erase(std::string(event->name, strnlen(event->name, event->len)));
            } else {
                mValues.clear();
            }
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}

PropertyCache::Watch* PropertyCache::watchFor(const std::string& dir) {
    for (Watch& watch : mWatches) {
        if (watch.dir != dir) continue;
        if (watch.wd < 0 && mFd >= 0) {
            // A directory not there yet is looked for again now and then,
            // not on every read (which goes to the file meanwhile).
            uint64_t now = coarseNowUs();
            if (now >= watch.retryAtUs) {
                watch.wd = ::inotify_add_watch(mFd, dir.c_str(), kWatchMask);
                if (watch.wd < 0) watch.retryAtUs = now + kWatchRetryUs;
            }
        }
        return &watch;
    }
    return nullptr;
}

int PropertyCache::lookup(const std::string& dir, const char* key, char* value, int capacity, ReadFile read) {
    const std::string path = dir + "/" + key;
    const std::string* root = &sysroot();
    if (root != mRoot || mFd < 0) resetFor(root);
    if (mFd >= 0) drainEvents();
    Watch* watch = watchFor(dir);
    if (watch == nullptr || watch->wd < 0) return read(path, value, capacity);

    auto found = mValues.find(key);
    if (found != mValues.end()) {
        const Entry& entry = found->second;
        if (entry.length >= 0) memcpy(value, entry.value.data(), static_cast<size_t>(entry.length) + 1);
        return entry.length;
    }
    // Read after the watch was in place: a change from here on is an event.
    int length = read(path, value, capacity);
    if (mValues.size() >= kMaxEntries) mValues.clear();
    mValues.emplace(key, Entry{length, length >= 0 ? std::string(value, static_cast<size_t>(length)) : std::string()});
    return length;
}

}  // namespace os
