// The secure key store driver's own names: the unify-key attribute files,
// the key device node, its information request and the record it answers
// with. The board's store is written from these, never from the daemon's
// names, so a wrong name, request number or record size on either side
// fails the key operations.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sim::unifykey {

inline constexpr char kAttach[] = "/sys/class/unifykeys/attach";
inline constexpr char kName[] = "/sys/class/unifykeys/name";
inline constexpr char kExist[] = "/sys/class/unifykeys/exist";
inline constexpr char kRead[] = "/sys/class/unifykeys/read";
inline constexpr char kWrite[] = "/sys/class/unifykeys/write";
inline constexpr char kLock[] = "/sys/class/unifykeys/lock";
inline constexpr char kSecure[] = "/sys/class/unifykeys/secure";

// The store keeps at most this many bytes of a key written through kWrite.
inline constexpr size_t kMaxKeyBytes = 4096;

inline constexpr char kDeviceNode[] = "/dev/unifykeys";
// 'f' 0x62, no direction or size bits: the argument points to a KeyRecord.
inline constexpr unsigned long kGetInfo = 0x6662;

// The record, 68 bytes in the device's byte order.
inline constexpr size_t kNameBytes = 48;
struct KeyRecord {
    int32_t id;              // the key's index, also the position of its bytes
    char name[kNameBytes];   // set by the caller, zero-terminated
    int32_t size;            // the stored key's length
    uint32_t permit;
    uint32_t flag;           // nonzero when the key is stored
    uint32_t reserved;
};
static_assert(sizeof(KeyRecord) == 68, "the device's record is 68 bytes");
static_assert(offsetof(KeyRecord, size) == 52 && offsetof(KeyRecord, flag) == 60, "the device's field offsets");

}  // namespace sim::unifykey
