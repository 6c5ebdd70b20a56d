#define LOG_TAG "Orvane"

#include "mount/MountwellDeathRecipient.h"

#include "os/Log.h"

void MountwellDeathRecipient::serviceDied(uint64_t cookie) {
    SYS_LOGW("volume service IMountwell died (cookie %llu)\n", static_cast<unsigned long long>(cookie));
}
