// The reference engine's storage items: fixed-size byte areas addressed by
// id, laid out one after another from address 0 as the engine's settings
// memory was on boards that kept it in an EEPROM. Clients read and write them
// one to four bytes at a time, little-endian.
#define LOG_TAG "PQEngine"

#include <stdint.h>

#include "os/Log.h"
#include "pq/ReferenceEngine.h"
#include "pq/ReferenceEngineValues.h"

namespace pq {
namespace {

const int kItemSizes[ReferenceEngine::kSSMItemCount] = {
    4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 128, 128, 256, 256, 512, 1024,
};

bool validItem(int id) { return inRange(id, 0, ReferenceEngine::kSSMItemCount - 1); }

// The bytes [offset, offset + length) lie within item id; length 1 to 4.
bool validSpan(int id, int length, int offset) {
    if (!validItem(id) || !inRange(length, 1, 4) || offset < 0) return false;
    return static_cast<int64_t>(offset) + length <= kItemSizes[id];
}

}  // namespace

int ReferenceEngine::GetSSMActualAddr(int id) {
    if (!validItem(id)) return -1;
    int address = 0;
    for (int i = 0; i < id; i++) address += kItemSizes[i];
    return address;
}

int ReferenceEngine::GetSSMActualSize(int id) { return validItem(id) ? kItemSizes[id] : -1; }

int ReferenceEngine::SSMReadNTypes(int id, int data_len, int offset) {
    if (!validSpan(id, data_len, offset)) return -1;
    uint8_t bytes[4] = {0, 0, 0, 0};
    os::MutexLock lock(mLock);
    if (!mStore.readBytes(id, offset, data_len, bytes)) return -1;
    uint32_t value = 0;
    for (int i = data_len - 1; i >= 0; i--) value = (value << 8) | bytes[i];
    return static_cast<int32_t>(value);
}

int ReferenceEngine::SSMWriteNTypes(int id, int data_len, int data_buf, int offset) {
    if (!validSpan(id, data_len, offset)) return -1;
    uint32_t value = static_cast<uint32_t>(data_buf);
    uint8_t bytes[4];
    for (int i = 0; i < data_len; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    os::MutexLock lock(mLock);
    return mStore.writeBytes(id, offset, bytes, data_len) ? 0 : -1;
}

int ReferenceEngine::FcatorySSMRestore() {
    os::MutexLock lock(mLock);
    return mStore.clearItems() ? 0 : -1;
}

// A storage that fails its check is moved aside and started anew; the
// settings then come back to their defaults.
int ReferenceEngine::SSMRecovery() {
    os::MutexLock lock(mLock);
    if (mStore.healthy()) return 0;
    SYS_LOGW("settings storage failed its check, recovering");
    if (!mStore.rebuild()) return -1;
    showAll();
    return 0;
}

int ReferenceEngine::GetSSMStatus() {
    os::MutexLock lock(mLock);
    return mStore.healthy() ? 0 : -1;
}

}  // namespace pq
