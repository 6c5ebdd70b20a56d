#define LOG_TAG "Orvane"

#include "platform/Ubootenv.h"

#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include "os/Kernel.h"
#include "os/Log.h"

namespace {

const char* const kNandEnvPath = "/dev/nand_env";
const char* const kBlockEnvPath = "/dev/block/env";
const char* const kMtdEnvPath = "/dev/block/ubootenv";

constexpr int kAttempts = 5;
constexpr size_t kPrefixLen = sizeof(UBOOTENV_PREFIX) - 1;
// An information request reporting more than this is not a boot environment.
constexpr uint32_t kMaxPartitionSize = 64u << 20;

// Copies at most cap - 1 bytes of src[0, len) and terminates; true when cut.
bool copyBounded(char* dst, size_t cap, const char* src, size_t len) {
    bool cut = len > cap - 1;
    if (cut) len = cap - 1;
    memcpy(dst, src, len);
    dst[len] = '\0';
    return cut;
}

uint32_t crcOf(const char* data, int size) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Bytes an entry takes in the data area, or 0 when formatting drops it.
int entrySize(const char* key, const char* value) {
    size_t len = strlen(key) + 1 + strlen(value);
    return len > 2 ? static_cast<int>(len + 1) : 0;
}

}  // namespace

Ubootenv::Ubootenv()
    : mPartitionSize(UBOOTENV_DEFAULT_SIZE),
      mDataSize(UBOOTENV_DEFAULT_SIZE - 4),
      mImage(nullptr),
      mCrc(nullptr),
      mData(nullptr),
      mLock(PTHREAD_MUTEX_INITIALIZER),
      mInited(false),
      mProbedMtd(false) {
    mDevicePath[0] = '\0';
    memset(&mHead, 0, sizeof(mHead));
    init();
}

Ubootenv::~Ubootenv() {
    releaseAll();
    pthread_mutex_destroy(&mLock);
}

void Ubootenv::releaseAll() {
    free(mImage);
    mImage = nullptr;
    mCrc = nullptr;
    mData = nullptr;
    EnvRecord* rec = mHead.next;
    while (rec != nullptr) {
        EnvRecord* next = rec->next;
        free(rec);
        rec = next;
    }
    memset(&mHead, 0, sizeof(mHead));
}

int Ubootenv::init() {
    mPartitionSize = UBOOTENV_DEFAULT_SIZE;
    mDataSize = mPartitionSize - 4;
    mInited = false;
    mProbedMtd = false;
    mDevicePath[0] = '\0';

    const char* device = nullptr;
    if (os::access(kNandEnvPath, F_OK) == 0) {
        device = kNandEnvPath;
    } else if (os::access(kBlockEnvPath, F_OK) == 0) {
        device = kBlockEnvPath;
    } else if (os::access(kMtdEnvPath, F_OK) == 0) {
        device = kMtdEnvPath;
    }
    if (device != nullptr) copyBounded(mDevicePath, sizeof(mDevicePath), device, strlen(device));

    if (device == kMtdEnvPath) {
        int fd = os::open(mDevicePath, O_RDWR);
        if (fd < 0) {
            SYS_LOGE("[ubootenv] open device(%s) error\n", mDevicePath);
            return -2;
        }
        struct mtd_info_user info;
        memset(&info, 0, sizeof(info));
        int err = os::ioctl(fd, MEMGETINFO, &info);
        os::close(fd);
        // A size that cannot hold the CRC and one entry is as bad as no answer.
        if (err < 0 || info.size <= 8 || info.size > kMaxPartitionSize) {
            SYS_LOGE("[ubootenv] get MTD info error\n");
            return -3;
        }
        mPartitionSize = static_cast<int>(info.size);
        mDataSize = mPartitionSize - 4;
        mProbedMtd = true;
    }

    SYS_LOGI("[ubootenv] using %s with size(%d) (%d)", mDevicePath, mPartitionSize, mDataSize);

    int ret = -1;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        ret = readPartitionData();
        if (ret >= 0) break;
        SYS_LOGE("[ubootenv] Cannot read %s: %d.\n", mDevicePath, ret);
        if (ret <= -3) {
            free(mImage);
            mImage = nullptr;
            mCrc = nullptr;
            mData = nullptr;
        }
    }
    if (ret < 0) {
        SYS_LOGE("[ubootenv] read %s failed \n", mDevicePath);
        return -2;
    }

    SYS_LOGI("[ubootenv] set property count: %d\n", 0);
    mInited = true;
    return 0;
}

int Ubootenv::readPartitionData() {
    int fd = os::open(mDevicePath, O_RDONLY);
    if (fd < 0) {
        SYS_LOGE("[ubootenv] open devices error: %s\n", strerror(errno));
        return -1;
    }
    free(mImage);
    mImage = static_cast<uint8_t*>(calloc(1, mPartitionSize));
    if (mImage == nullptr) {
        mCrc = nullptr;
        mData = nullptr;
        SYS_LOGE("[ubootenv] Not enough memory for environment (%u bytes)\n", static_cast<unsigned>(mPartitionSize));
        os::close(fd);
        return -2;
    }
    mCrc = reinterpret_cast<uint32_t*>(mImage);
    mData = reinterpret_cast<char*>(mImage + 4);

    ssize_t count = os::read(fd, mImage, mPartitionSize);
    if (count != mPartitionSize) {
        SYS_LOGE("[ubootenv] read error 0x%x \n", static_cast<unsigned>(count));
        os::close(fd);
        return -5;
    }

    uint32_t stored;
    memcpy(&stored, mCrc, sizeof(stored));
    stored = le32toh(stored);
    uint32_t computed = crcOf(mData, mDataSize);
    if (stored != computed) {
        SYS_LOGE("[ubootenv] CRC Check SYS_LOGE save_crc=%08x, crcCalc = %08x \n", stored, computed);
        os::close(fd);
        return -3;
    }

    parseAttribute();
    os::close(fd);
    return 0;
}

int Ubootenv::parseAttribute() {
    memset(&mHead, 0, sizeof(mHead));
    EnvRecord* current = &mHead;
    size_t offset = 0;
    const size_t end = static_cast<size_t>(mDataSize);
    while (true) {
        const char* pos = mData + offset;
        size_t len = strnlen(pos, end - offset);
        const char* eq = static_cast<const char*>(memchr(pos, '=', len));
        if (eq != nullptr) {
            size_t keyLen = eq - pos;
            bool cut = copyBounded(current->key, sizeof(current->key), pos, keyLen);
            cut |= copyBounded(current->value, sizeof(current->value), eq + 1, len - keyLen - 1);
            if (cut) SYS_LOGE("[ubootenv] entry %s exceeds its record, cut\n", current->key);
        } else {
            SYS_LOGE("[ubootenv] error need '=' skip this value\n");
        }
        offset += len + 1;
        if (offset >= end || mData[offset] == '\0') break;
        EnvRecord* next = static_cast<EnvRecord*>(calloc(1, sizeof(EnvRecord)));
        if (next == nullptr) {
            SYS_LOGE("[ubootenv] parse attribute malloc error \n");
            break;
        }
        current->next = next;
        current = next;
    }
    return 0;
}

void Ubootenv::formatAttribute() {
    memset(mData, 0, mDataSize);
    int pos = 0;
    for (EnvRecord* rec = &mHead; rec != nullptr; rec = rec->next) {
        int size = entrySize(rec->key, rec->value);
        if (size == 0) {
            SYS_LOGE("[ubootenv] Invalid env data key:%s, value:%s\n", rec->key, rec->value);
            continue;
        }
        // updateValue refuses what would not fit; this only guards the buffer.
        if (pos + size > mDataSize) break;
        size_t keyLen = strlen(rec->key);
        memcpy(mData + pos, rec->key, keyLen);
        mData[pos + keyLen] = '=';
        memcpy(mData + pos + keyLen + 1, rec->value, strlen(rec->value));
        pos += size;
    }
}

// Raw flash must be erased before it is written. A device that answered the
// flash information request at probe time is raw flash whatever its name.
bool Ubootenv::isMtd() const { return strstr(mDevicePath, "mtd") != nullptr || mProbedMtd; }

int Ubootenv::save() {
    formatAttribute();
    uint32_t crc = htole32(crcOf(mData, mDataSize));
    memcpy(mCrc, &crc, sizeof(crc));

    int fd = os::open(mDevicePath, O_RDWR);
    if (fd < 0) {
        SYS_LOGE("[ubootenv] open devices error\n");
        return -1;
    }

    ssize_t written;
    ssize_t expected = mPartitionSize;
    if (isMtd()) {
        struct mtd_info_user info;
        memset(&info, 0, sizeof(info));
        if (os::ioctl(fd, MEMGETINFO, &info) < 0) {
            SYS_LOGE("[ubootenv] Get MTD info error\n");
            os::close(fd);
            return -4;
        }
        uint8_t* block = nullptr;
        struct erase_info_user erase;
        erase.start = 0;
        erase.length = static_cast<uint32_t>(mPartitionSize);
        if (info.erasesize > static_cast<uint32_t>(mPartitionSize)) {
            // The partition shares its erase block: keep the rest of the block.
            block = static_cast<uint8_t*>(calloc(1, info.erasesize));
            if (block == nullptr) {
                SYS_LOGE("[ubootenv] Out of memory!!!\n");
                os::close(fd);
                return -5;
            }
            if (os::read(fd, block, info.erasesize) != static_cast<ssize_t>(info.erasesize)) {
                SYS_LOGE("[ubootenv] Read access failed !!!\n");
                free(block);
                os::close(fd);
                return -6;
            }
            memcpy(block, mImage, mPartitionSize);
            erase.length = info.erasesize;
        }
        int err = os::ioctl(fd, MEMERASE, &erase);
        if (err < 0) {
            SYS_LOGE("[ubootenv] MEMERASE SYS_LOGE %d\n", err);
            free(block);
            os::close(fd);
            return -2;
        }
        if (block != nullptr) {
            os::lseek(fd, 0, SEEK_SET);
            expected = info.erasesize;
            written = os::write(fd, block, info.erasesize);
            free(block);
        } else {
            written = os::write(fd, mImage, mPartitionSize);
        }
    } else {
        written = os::write(fd, mImage, mPartitionSize);
    }
    os::close(fd);
    // A partition written in part is as broken as one not written.
    if (written != expected) {
        SYS_LOGE("[ubootenv] SYS_LOGE write, size %d \n", mPartitionSize);
        return -3;
    }
    return 0;
}

const char* Ubootenv::get(const char* key) {
    if (!mInited) {
        SYS_LOGE("[ubootenv] don't init done\n");
        return nullptr;
    }
    for (EnvRecord* rec = &mHead; rec != nullptr; rec = rec->next) {
        if (strcmp(rec->key, key) == 0) return rec->value;
    }
    return nullptr;
}

int Ubootenv::set(const char* key, const char* value) {
    EnvRecord* last = &mHead;
    for (EnvRecord* rec = &mHead; rec != nullptr; rec = rec->next) {
        if (strcmp(rec->key, key) == 0) {
            copyBounded(rec->value, sizeof(rec->value), value, strlen(value));
            return 0;
        }
        last = rec;
    }
    EnvRecord* rec = static_cast<EnvRecord*>(calloc(1, sizeof(EnvRecord)));
    if (rec == nullptr) {
        SYS_LOGE("[ubootenv] Out of memory!!!\n");
        return -ENOMEM;
    }
    copyBounded(rec->key, sizeof(rec->key), key, strlen(key));
    copyBounded(rec->value, sizeof(rec->value), value, strlen(value));
    last->next = rec;
    return 0;
}

// The data area the environment would take with key set to value.
int Ubootenv::fittingSize(const char* key, const char* value) const {
    int total = 0;
    bool replaced = false;
    for (const EnvRecord* rec = &mHead; rec != nullptr; rec = rec->next) {
        if (!replaced && strcmp(rec->key, key) == 0) {
            total += entrySize(key, value);
            replaced = true;
        } else {
            total += entrySize(rec->key, rec->value);
        }
    }
    if (!replaced) total += entrySize(key, value);
    return total;
}

const char* Ubootenv::getValue(const char* key) {
    if (!isEnv(key)) {
        SYS_LOGE("[ubootenv] %s is not a ubootenv varible.\n", key);
        return nullptr;
    }
    pthread_mutex_lock(&mLock);
    const char* value = get(key + kPrefixLen);
    pthread_mutex_unlock(&mLock);
    return value;
}

int Ubootenv::updateValue(const char* name, const char* value) {
    if (!mInited) {
        SYS_LOGE("[ubootenv] bootenv do not init\n");
        return -1;
    }
    SYS_LOGI("[ubootenv] update value name [%s]: value [%s] \n", name, value);
    if (!isEnv(name)) {
        SYS_LOGE("[ubootenv] %s is not a ubootenv variable.\n", name);
        return -2;
    }
    const char* key = name + kPrefixLen;
    if (value == nullptr) value = "";
    if (strlen(key) > UBOOTENV_KEY_LEN - 1 || strlen(value) > UBOOTENV_VALUE_LEN - 1) {
        SYS_LOGE("[ubootenv] %s: name over %d or value over %d characters, refused\n", name, UBOOTENV_KEY_LEN - 1,
                 UBOOTENV_VALUE_LEN - 1);
        return -EINVAL;
    }

    pthread_mutex_lock(&mLock);
    const char* current = get(key);
    if (strcmp(current != nullptr ? current : "", value) == 0) {
        pthread_mutex_unlock(&mLock);
        return 0;
    }
    if (fittingSize(key, value) > mDataSize) {
        SYS_LOGE("[ubootenv] %s does not fit in the %d bytes of %s, refused\n", name, mDataSize, mDevicePath);
        pthread_mutex_unlock(&mLock);
        return -ENOSPC;
    }
    int ret = set(key, value);
    if (ret == 0) {
        for (int attempt = 0; attempt < kAttempts; attempt++) {
            ret = save();
            if (ret >= 0) {
                SYS_LOGI("[ubootenv] Save ubootenv to %s succeed!\n", mDevicePath);
                break;
            }
            SYS_LOGE("[ubootenv] Cannot write %s: %d.\n", mDevicePath, ret);
        }
    }
    pthread_mutex_unlock(&mLock);
    return ret;
}

void Ubootenv::printValues() {
    if (!mInited) return;
    for (EnvRecord* rec = &mHead; rec != nullptr; rec = rec->next) {
        SYS_LOGI("[ubootenv] key: [%s], value: [%s]\n", rec->key, rec->value);
    }
}

bool Ubootenv::isEnv(const char* prop) {
    return prop != nullptr && strncmp(prop, UBOOTENV_PREFIX, kPrefixLen) == 0 && strlen(prop) > kPrefixLen;
}

int Ubootenv::reInit() {
    pthread_mutex_lock(&mLock);
    releaseAll();
    init();
    pthread_mutex_unlock(&mLock);
    return 0;
}
