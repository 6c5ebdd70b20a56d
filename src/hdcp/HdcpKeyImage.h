// The packed HDCP key image: a file a client names, whose known items are
// copied into the secure key store ("hdcp22_rx_private" bit-reversed,
// "hdcp2_rx" as it is, "extractedKey" as "hdcp22_rx_fw", after which the
// HDCP 2.2 receiver firmware is rebuilt and the receiver driver reloads its
// key).
//
// Runs on the requesting client's thread. Each key store sequence holds the
// process-wide unify-key lock (platform/UnifyKeyLock.h) from its attach
// write to its exist read; the rebuild runs after it, outside the lock.
#pragma once

#include <functional>

// Rebuilds the HDCP 2.2 receiver firmware from the key material just stored.
using Hdcp22Refresh = std::function<void()>;

// Copies the known items of the image at `path` into the key store. Every
// head and every item's data must lie inside the image, checked before the
// first key is written. 0 when at least one known item was written, -1 on
// any error or when the image holds none. `refresh` (may be empty) runs
// after an "extractedKey" item, whether or not storing it worked.
int setImgPath(const char* path, const Hdcp22Refresh& refresh);

// Stores one unify key and checks that the store shows it: 0 or -1.
int write_hdcp_key(const char* data, const char* name, int length);

// The image's byte for a "hdcp22_rx_private" byte: bit 0 becomes bit 7, bit 1 bit 6, and so on.
unsigned char reverseBits(unsigned char byte);
