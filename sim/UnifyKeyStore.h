// The secure key store on a simulated board: the unify-key driver's
// attribute files and the key device node over one table of named keys.
//
// Attribute files (platform/UnifyKeyAttributes.h): "attach" takes "1" and
// must come first; "name" selects a declared key (an undeclared name is
// refused with EINVAL and clears the selection); "exist" shows "0" or "1"
// for the selected key, with no line feed; "read" shows its bytes (nothing
// when it is not stored, EACCES when it is secure); "write" stores the bytes
// written (at most 4096 taken in one write); "lock" keeps "1" or "0";
// "secure" shows "true\n" or "false\n". There is one selection for the whole
// board, so two sequences that interleave really act on each other's key.
//
// The key device node answers unifykey::kGetInfo with the key's record (id
// is its index, which is also the file position of its bytes) and reads and
// writes a key's bytes at that position.
//
// Keys persist for the store's life. The store's nodes share its state, so a
// file still open after the store is gone finds live state; destroy the
// store before its board.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Board.h"
#include "sim/UnifyKeyFiles.h"

namespace sim {

class UnifyKeyStore {
public:
    // The permit mask every key reports; the daemon only logs it.
    static constexpr uint32_t kPermit = 0x0f;

    // Adds the attribute files and the key device node, replacing nodes at
    // those paths. The table starts empty.
    explicit UnifyKeyStore(Board& board);
    ~UnifyKeyStore();
    UnifyKeyStore(const UnifyKeyStore&) = delete;
    UnifyKeyStore& operator=(const UnifyKeyStore&) = delete;

    // Declares a key the store knows, not stored, as the platform's key table
    // declares them. Declaring a known key changes only its secure flag.
    void declare(const std::string& name, bool secure = false);
    // Declares the key if needed and stores the bytes, as if written long ago.
    void store(const std::string& name, const std::string& bytes, bool secure = false);
    // Forgets the stored bytes; the key stays declared.
    void erase(const std::string& name);

    // Every declared key, in id order.
    std::vector<std::string> names() const;
    bool stored(const std::string& name) const;
    // The stored bytes; empty when not stored or not declared.
    std::string bytes(const std::string& name) const;
    // The id the device reports for a declared key, -1 for another name.
    int id(const std::string& name) const;
    // The name last selected through the "name" file; empty when none.
    std::string selected() const;
    // The text last written to "lock", "0" at start.
    std::string lock() const;

    // Faults.
    // The next `times` writes (to "write" or to the node) take only `bytes`
    // bytes and store nothing; -1 for every write.
    void setPartialWrite(size_t bytes, int times = 1);
    // Writes are taken whole but not kept: "exist" stays "0" after them.
    void setExistStaysZero(bool on);
    // unifykey::kGetInfo fails with ENOTTY, as on a node that is not a key store.
    void setInfoRequestFails(bool on);
    // KEYUNIFY_GET_INFO reports each stored key this many bytes shorter than
    // it is, while the node still reads out the whole key: a record that
    // says less than the node returns.
    void setRecordShortBy(size_t bytes);
    // Takes the key device node away (true) or puts it back (false).
    void setDeviceNodeMissing(bool missing);

private:
    struct State;

    void adopt(const std::string& path, std::shared_ptr<Node> node);

    Board& mBoard;
    std::shared_ptr<State> mState;
    std::shared_ptr<Node> mDeviceNode;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
};

}  // namespace sim
