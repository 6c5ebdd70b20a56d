/*
 * Simulates the key store driver as board nodes over one table of keys, which node calls and
 * accessors share under a single mutex. To reach a key through the attribute files, a caller
 * writes "attach", then "name", then uses the file it wants; the selection is one index for the
 * whole board. The device node needs neither step: its record request turns a name into an id, and
 * that id is the file position for the key's bytes. Writes by both routes end in State::take,
 * where the write faults act.
 */
#include "UnifyKeyStore.h"
#include "sim/UnifyKeyFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <mutex>


namespace sim {

// Its methods take no lock themselves: the caller must already hold it, and the mutex is not
// recursive.
struct UnifyKeyStore::State {
    struct Key {
        std::string name;
        std::string bytes;
        bool secure = false;
        bool stored = false;
    };

    // Taken by every node call and every accessor; the nodes are called
    // from whichever thread reads or writes them.
    std::mutex lock;
    // Entries are appended but never removed or reordered, so ids already handed out and the
    // selected index stay valid.
    std::vector<Key> keys;        // a key's index is its id; guarded by lock
    bool attached = false;        // guarded by lock
    // -1 until a name is selected, and again after a refused name.
    int selected = -1;            // guarded by lock
    std::string lockText = "0";   // guarded by lock
    size_t partialBytes = 0;      // guarded by lock
    // Above 0 it counts down with each write, 0 is off, and a negative value never runs out.
    int partialTimes = 0;         // guarded by lock
    bool existStaysZero = false;  // guarded by lock
    bool infoFails = false;       // guarded by lock
    size_t recordShortBy = 0;     // guarded by lock

    int find(const std::string& name) const {
        for (size_t i = 0; i < keys.size(); i++) {
            if (keys[i].name == name) return static_cast<int>(i);
        }
        return -1;
    }

    // Returns the existing entry for a known name, which keeps names unique and ids stable. The
    // reference points into the vector, so it must not be used after another key is added.
    Key& declare(const std::string& name) {
        int at = find(name);
        if (at >= 0) return keys[static_cast<size_t>(at)];
        keys.push_back(Key());
        keys.back().name = name;
        return keys.back();
    }

    // The bytes a write takes; stores them unless a fault says otherwise.
    ssize_t take(Key& key, const std::string& written) {
        // Tested first, so this fault wins over existStaysZero. With partialBytes 10, a write of
        // 32 bytes answers 10 and a write of 5 answers 5; the key is unchanged in both cases.
        if (partialTimes != 0) {
            if (partialTimes > 0) partialTimes--;
            return static_cast<ssize_t>(std::min(partialBytes, written.size()));
        }
        if (!existStaysZero) {
            // A write replaces the earlier bytes and never appends. When this step is skipped the
            // full length is still returned, so the writer sees a success and learns of the loss
            // only by looking at the key.
            key.bytes = written;
            key.stored = true;
        }
        return static_cast<ssize_t>(written.size());
    }
};

namespace {

// A sysfs file of the driver: each read from offset 0 shows the text anew;
// a write goes to the driver's store whole.
class KeyAttribute : public Node {
public:
    using Show = std::function<ssize_t(std::string* text)>;  // 0 or -errno
    using Store = std::function<ssize_t(const std::string& written)>;

    // An empty function, made by passing nullptr, marks a direction the file does not offer.
    KeyAttribute(Show show, Store store) : mShow(std::move(show)), mStore(std::move(store)) {}

    // As kernfs: opening for writing needs a store, for reading a show.
    int onOpen(int flags) override {
        // The access mode is a value to mask and compare, not a set of independent bits. O_RDWR
        // differs from both constants below, so it needs show and store alike.
        int mode = flags & O_ACCMODE;
        if (mode != O_RDONLY && !mStore) return -EACCES;
        if (mode != O_WRONLY && !mShow) return -EACCES;
        return 0;
    }

    // Builds the text again on every call, then cuts out the piece asked for. With "true\n" and
    // count 3, offset 0 gives "tru", offset 3 gives "e\n" and offset 5 gives 0, the end of the
    // file. A change between two partial reads therefore shows in the second.
    ssize_t read(uint64_t offset, void* buf, size_t count) override {
        if (!mShow) return -EINVAL;
        std::string text;
        ssize_t r = mShow(&text);
        if (r < 0) return r;
        // Also keeps the unsigned subtraction below from wrapping.
        if (offset >= text.size()) return 0;
        size_t n = std::min(count, text.size() - static_cast<size_t>(offset));
        memcpy(buf, text.data() + offset, n);
        return static_cast<ssize_t>(n);
    }

    // The offset is ignored because each write is a complete value. The string is built with its
    // length, so zero bytes inside a key survive.
    ssize_t write(uint64_t, const void* buf, size_t count) override {
        if (!mStore) return -EINVAL;
        return mStore(std::string(static_cast<const char*>(buf), count));
    }

private:
    Show mShow;
    Store mStore;
};

// Text written by a shell carries a line feed; the driver takes the name without it.
std::string withoutLineFeed(std::string text) {
    // Removes one line feed at most; any other white space remains part of the name.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

UnifyKeyStore::UnifyKeyStore(Board& board) : mBoard(board), mState(std::make_shared<State>()) {
    // A local copy for the lambdas to capture. Using mState in them would capture this instead,
    // and a file still open after the store is destroyed would reach a dead object.
    std::shared_ptr<State> state = mState;
    using Key = State::Key;
    // Runs fn on the selected key under the state's lock; -ENODEV before
    // attach, -EINVAL without a selection.
    auto onSelected = [state](const std::function<ssize_t(Key&)>& fn) -> ssize_t {
        // Held while fn runs, so the checks and the action are one step for other threads. fn must
        // not call anything that takes this lock again.
        std::lock_guard<std::mutex> lock(state->lock);
        if (!state->attached) return -ENODEV;
        if (state->selected < 0) return -EINVAL;
        return fn(state->keys[static_cast<size_t>(state->selected)]);
    };

    // attach and name are read-write files, as the daemon opens them.
    adopt(unifykey::kAttach, std::make_shared<KeyAttribute>(
                               [state](std::string* text) {
                                   std::lock_guard<std::mutex> lock(state->lock);
                                   *text = state->attached ? "1\n" : "0\n";
                                   return static_cast<ssize_t>(0);
                               },
                               [state](const std::string& written) {
                                   std::lock_guard<std::mutex> lock(state->lock);
                                   // Only "1" is accepted, and nothing sets attached back to
                                   // false. The casts give each return the same type, which a
                                   // lambda without a declared return type requires.
                                   if (withoutLineFeed(written) != "1") return static_cast<ssize_t>(-EINVAL);
                                   state->attached = true;
                                   return static_cast<ssize_t>(written.size());
                               }));
    adopt(unifykey::kName, std::make_shared<KeyAttribute>(
                             [state](std::string* text) {
                                 std::lock_guard<std::mutex> lock(state->lock);
                                 // Without a selection the text stays empty, so the reader gets
                                 // the end of the file at once. No attach is needed to read.
                                 if (state->selected >= 0) *text = state->keys[static_cast<size_t>(state->selected)].name + "\n";
                                 return static_cast<ssize_t>(0);
                             },
                             [state](const std::string& written) {
                                 std::lock_guard<std::mutex> lock(state->lock);
                                 if (!state->attached) return static_cast<ssize_t>(-ENODEV);
                                 // Assigned before it is checked: an unknown name leaves -1
                                 // behind, so later calls fail with EINVAL instead of acting on
                                 // the key selected before.
                                 state->selected = state->find(withoutLineFeed(written));
                                 if (state->selected < 0) return static_cast<ssize_t>(-EINVAL);
                                 return static_cast<ssize_t>(written.size());
                             }));
    adopt(unifykey::kExist, std::make_shared<KeyAttribute>(
                              [onSelected](std::string* text) {
                                  // The stored flag decides, not the length, so a key stored with
                                  // zero bytes still shows "1".
                                  return onSelected([text](Key& key) {
                                      *text = key.stored ? "1" : "0";
                                      return static_cast<ssize_t>(0);
                                  });
                              },
                              nullptr));
    adopt(unifykey::kSecure, std::make_shared<KeyAttribute>(
                               [onSelected](std::string* text) {
                                   return onSelected([text](Key& key) {
                                       *text = key.secure ? "true\n" : "false\n";
                                       return static_cast<ssize_t>(0);
                                   });
                               },
                               nullptr));
    adopt(unifykey::kRead, std::make_shared<KeyAttribute>(
                             [onSelected](std::string* text) {
                                 return onSelected([text](Key& key) {
                                     // Comes before the stored check, so a secure key answers
                                     // EACCES even when it holds nothing.
                                     if (key.secure) return static_cast<ssize_t>(-EACCES);
                                     if (key.stored) *text = key.bytes;
                                     return static_cast<ssize_t>(0);
                                 });
                             },
                             nullptr));
    // With no show function, opening this file for reading is refused.
    adopt(unifykey::kWrite,
          std::make_shared<KeyAttribute>(nullptr, [state, onSelected](const std::string& written) {
              // One sysfs write takes at most a page.
              std::string taken = written.substr(0, unifykey::kMaxKeyBytes);
              // Capturing by reference works because onSelected runs the function before it
              // returns. A write of 5000 bytes is cut to 4096 and answers 4096, which the caller
              // sees as a short write.
              return onSelected([&](Key& key) { return state->take(key, taken); });
          }));
    adopt(unifykey::kLock, std::make_shared<KeyAttribute>(
                             [state](std::string* text) {
                                 std::lock_guard<std::mutex> lock(state->lock);
                                 *text = state->lockText;
                                 return static_cast<ssize_t>(0);
                             },
                             [state](const std::string& written) {
                                 std::lock_guard<std::mutex> lock(state->lock);
                                 // Kept only to be shown again: it needs no attach, and the other
                                 // nodes do not consult it.
                                 state->lockText = withoutLineFeed(written);
                                 return static_cast<ssize_t>(written.size());
                             }));

    // The caller must hold the lock. The offset is compared at full width before the cast, so a
    // huge one gives -1 instead of wrapping round to a valid id.
    auto keyAt = [state](uint64_t offset) -> int {
        return offset < state->keys.size() ? static_cast<int>(offset) : -1;
    };
    mDeviceNode = std::make_shared<DeviceNode>(
        [state](unsigned long request, void* arg) -> int {
            if (request != unifykey::kGetInfo) return -ENOTTY;
            if (arg == nullptr) return -EFAULT;
            std::lock_guard<std::mutex> lock(state->lock);
            if (state->infoFails) return -ENOTTY;
            unifykey::KeyRecord info;
            // Works on a copy, since arg comes untyped with no promise of alignment; on an error
            // the caller's record also stays as it was.
            memcpy(&info, arg, sizeof(info));
            // find gets the name as a C string, and without a zero byte the conversion would read
            // past the array. A name can thus have at most 47 characters here.
            if (memchr(info.name, '\0', sizeof(info.name)) == nullptr) return -EINVAL;
            int at = state->find(info.name);
            if (at < 0) return -EINVAL;
            const Key& key = state->keys[static_cast<size_t>(at)];
            info.id = at;
            // min keeps the subtraction from wrapping: a 32-byte key reported 4 short shows 28,
            // and 40 short shows 0.
            size_t shown = key.bytes.size() - std::min(state->recordShortBy, key.bytes.size());
            info.size = key.stored ? static_cast<int32_t>(shown) : 0;
            info.permit = kPermit;
            info.flag = key.stored ? 1 : 0;
            // The name and the reserved field go back as the caller sent them.
            memcpy(arg, &info, sizeof(info));
            return 0;
        },
        [state, keyAt](uint64_t offset, void* buf, size_t count) -> ssize_t {
            std::lock_guard<std::mutex> lock(state->lock);
            // The offset picks a key, not a byte within one: reading 10 bytes at offset 2 gives
            // the first 10 bytes of key 2. An unknown or unstored key reads as the end of the
            // file.
            int at = keyAt(offset);
            if (at < 0) return 0;
            const Key& key = state->keys[static_cast<size_t>(at)];
            if (!key.stored) return 0;
            size_t n = std::min(count, key.bytes.size());
            memcpy(buf, key.bytes.data(), n);
            return static_cast<ssize_t>(n);
        },
        [state, keyAt](uint64_t offset, const void* buf, size_t count) -> ssize_t {
            std::lock_guard<std::mutex> lock(state->lock);
            int at = keyAt(offset);
            if (at < 0) return -EINVAL;
            // Shares take with the "write" file, so the same faults act here, but the 4096-byte
            // cut does not apply.
            return state->take(state->keys[static_cast<size_t>(at)],
                               std::string(static_cast<const char*>(buf), count));
        });
    // The store keeps its own reference to this node, so setDeviceNodeMissing can take it away and
    // later put the same one back.
    adopt(unifykey::kDeviceNode, mDeviceNode);
}

UnifyKeyStore::~UnifyKeyStore() {
    // Only nodes still ours: a test may have put its own at one of the paths.
    for (const auto& entry : mNodes) {
        // Null when the node has been replaced and nobody else holds it, in which case there is
        // nothing to remove.
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

void UnifyKeyStore::adopt(const std::string& path, std::shared_ptr<Node> node) {
    mBoard.addNode(path, node);
    // Kept as a weak_ptr, so this list does not keep a replaced node alive.
    mNodes.emplace_back(path, node);
}

void UnifyKeyStore::declare(const std::string& name, bool secure) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->declare(name).secure = secure;
}

// Sets the fields directly rather than through take, so no fault interferes, no partial-write
// count is used up and no size limit applies.
void UnifyKeyStore::store(const std::string& name, const std::string& bytes, bool secure) {
    std::lock_guard<std::mutex> lock(mState->lock);
    State::Key& key = mState->declare(name);
    key.secure = secure;
    key.bytes = bytes;
    key.stored = true;
}

void UnifyKeyStore::erase(const std::string& name) {
    std::lock_guard<std::mutex> lock(mState->lock);
    int at = mState->find(name);
    // An unknown name is ignored. For a known one the entry stays in place, so later keys keep
    // their ids and a selection of this key remains.
    if (at < 0) return;
    mState->keys[static_cast<size_t>(at)].bytes.clear();
    mState->keys[static_cast<size_t>(at)].stored = false;
}

std::vector<std::string> UnifyKeyStore::names() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    std::vector<std::string> out;
    for (const State::Key& key : mState->keys) out.push_back(key.name);
    return out;
}

bool UnifyKeyStore::stored(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mState->lock);
    int at = mState->find(name);
    // False both for an undeclared name and for a declared key without bytes; id tells the two
    // apart.
    return at >= 0 && mState->keys[static_cast<size_t>(at)].stored;
}

std::string UnifyKeyStore::bytes(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mState->lock);
    int at = mState->find(name);
    return at >= 0 ? mState->keys[static_cast<size_t>(at)].bytes : std::string();
}

int UnifyKeyStore::id(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->find(name);
}

std::string UnifyKeyStore::selected() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->selected >= 0 ? mState->keys[static_cast<size_t>(mState->selected)].name : std::string();
}

std::string UnifyKeyStore::lock() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->lockText;
}

// Both values change under one lock, so no write sees the new count with the old size. A count of
// 0 turns the fault off.
void UnifyKeyStore::setPartialWrite(size_t bytes, int times) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->partialBytes = bytes;
    mState->partialTimes = times;
}

void UnifyKeyStore::setExistStaysZero(bool on) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->existStaysZero = on;
}

void UnifyKeyStore::setInfoRequestFails(bool on) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->infoFails = on;
}

// Acts when a record is requested and leaves the stored bytes alone, so it covers keys stored
// earlier too, and 0 undoes it.
void UnifyKeyStore::setRecordShortBy(size_t bytes) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->recordShortBy = bytes;
}

void UnifyKeyStore::setDeviceNodeMissing(bool missing) {
    if (missing) {
        // Another node put at this path in the meantime is left alone. The key table is not
        // touched, so the keys are still there when the node returns.
        if (mBoard.node(unifykey::kDeviceNode) == mDeviceNode) mBoard.removeNode(unifykey::kDeviceNode);
    } else {
        mBoard.addNode(unifykey::kDeviceNode, mDeviceNode);
    }
}

}  // namespace sim
