#define LOG_TAG "Orvane"

#include "platform/Ubootenv.h"

#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/BootEnvName.h"

namespace {

constexpr int kAttempts = 5;
constexpr size_t kPrefixLen = sizeof(UBOOTENV_PREFIX) - 1;
// An information request reporting more than this is not a boot environment.
constexpr uint32_t kMaxPartitionSize = 64u << 20;

// Results of a save besides those of the device's own steps.
constexpr int kSyncFailed = -7;
constexpr int kVerifyFailed = -8;

uint32_t crcOf(const uint8_t* data, int size) {
    return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
}

uint32_t storedCrc(const uint8_t* image) {
    uint32_t stored;
    memcpy(&stored, image, sizeof(stored));
    return le32toh(stored);
}

// Bytes an entry takes in the data area, or 0 when formatting drops it.
int entrySize(const std::string& key, const std::string& value) {
    size_t len = key.size() + 1 + value.size();
    return len > 2 ? static_cast<int>(len + 1) : 0;
}

// The name with its control characters shown as '?', for the log.
std::string printable(const char* name) {
    std::string out(name);
    for (char& c : out) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (ch < 0x20 || ch == 0x7f) c = '?';
    }
    return out;
}

// Writes every byte unless the device refuses; the count it took.
ssize_t writeAll(int fd, const uint8_t* buf, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = os::write(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : n;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t readAll(int fd, uint8_t* buf, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = os::read(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : n;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

Ubootenv::Ubootenv()
    : mPartitionSize(UBOOTENV_DEFAULT_SIZE),
      mDataSize(UBOOTENV_DEFAULT_SIZE - 4),
      mInited(false),
      mProbedMtd(false) {
    mDevicePath[0] = '\0';
    init();
}

Ubootenv::~Ubootenv() = default;

void Ubootenv::releaseAll() {
    mImage.reset();
    mSpareImage.reset();
    mReadBack.reset();
    mRecords.clear();
}

Ubootenv::Image Ubootenv::takeBuffer(Image* spare) {
    if (*spare) return std::move(*spare);
    return Image(static_cast<uint8_t*>(calloc(1, mPartitionSize)));
}

int Ubootenv::init() {
    os::MutexLock lock(mLock);
    return initLocked();
}

int Ubootenv::initLocked() {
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
    if (device == nullptr) {
        // Nothing to read: say which devices were looked for, rather than
        // the read lines with an empty path.
        SYS_LOGE("[ubootenv] no boot environment device: none of %s, %s, %s exists\n", kNandEnvPath, kBlockEnvPath,
                 kMtdEnvPath);
        return -2;
    }
    snprintf(mDevicePath, sizeof(mDevicePath), "%s", device);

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
    // A failed read leaves nothing behind: the image is kept only when good.
    mImage.reset();
    Image image(static_cast<uint8_t*>(calloc(1, mPartitionSize)));
    if (!image) {
        SYS_LOGE("[ubootenv] Not enough memory for environment (%u bytes)\n", static_cast<unsigned>(mPartitionSize));
        os::close(fd);
        return -2;
    }

    ssize_t count = os::read(fd, image.get(), mPartitionSize);
    if (count != mPartitionSize) {
        SYS_LOGE("[ubootenv] read error 0x%x \n", static_cast<unsigned>(count));
        os::close(fd);
        return -5;
    }

    uint32_t stored = storedCrc(image.get());
    uint32_t computed = crcOf(image.get() + 4, mDataSize);
    if (stored != computed) {
        SYS_LOGE("[ubootenv] CRC Check SYS_LOGE save_crc=%08x, crcCalc = %08x \n", stored, computed);
        os::close(fd);
        return -3;
    }

    mImage = std::move(image);
    parseAttribute(reinterpret_cast<const char*>(mImage.get() + 4));
    os::close(fd);
    return 0;
}

// Every entry is kept as it stands, however long: the boot loader and its
// tools write entries the client limits would not admit, and the next save
// must give them back byte for byte.
void Ubootenv::parseAttribute(const char* data) {
    mRecords.clear();
    size_t offset = 0;
    const size_t end = static_cast<size_t>(mDataSize);
    while (true) {
        const char* pos = data + offset;
        size_t len = strnlen(pos, end - offset);
        const char* eq = static_cast<const char*>(memchr(pos, '=', len));
        EnvRecord record;
        if (eq != nullptr) {
            size_t keyLen = eq - pos;
            record.key.assign(pos, keyLen);
            record.value.assign(eq + 1, len - keyLen - 1);
        } else {
            SYS_LOGE("[ubootenv] error need '=' skip this value\n");
        }
        mRecords.push_back(std::move(record));
        offset += len + 1;
        if (offset >= end || data[offset] == '\0') break;
    }
}

void Ubootenv::formatAttribute(uint8_t* image) {
    char* data = reinterpret_cast<char*>(image + 4);
    memset(data, 0, mDataSize);
    int pos = 0;
    for (const EnvRecord& rec : mRecords) {
        int size = entrySize(rec.key, rec.value);
        if (size == 0) {
            SYS_LOGE("[ubootenv] Invalid env data key:%s, value:%s\n", rec.key.c_str(), rec.value.c_str());
            continue;
        }
        // updateValue refuses what would not fit; this only guards the buffer.
        if (pos + size > mDataSize) break;
        memcpy(data + pos, rec.key.data(), rec.key.size());
        data[pos + rec.key.size()] = '=';
        memcpy(data + pos + rec.key.size() + 1, rec.value.data(), rec.value.size());
        pos += size;
    }
    uint32_t crc = htole32(crcOf(image + 4, mDataSize));
    memcpy(image, &crc, sizeof(crc));
}

// Raw flash must be erased before it is written. A device that answered the
// flash information request at probe time is raw flash whatever its name.
bool Ubootenv::isMtd() const { return strstr(mDevicePath, "mtd") != nullptr || mProbedMtd; }

// One attempt: write the whole image, sync it, read it back.
int Ubootenv::save(const uint8_t* image) {
    int fd = os::open(mDevicePath, O_RDWR);
    if (fd < 0) {
        SYS_LOGE("[ubootenv] open devices error\n");
        return -1;
    }
    int ret = writeImage(fd, image);
    os::close(fd);
    if (ret < 0) return ret;
    return verify(image);
}

int Ubootenv::writeImage(int fd, const uint8_t* image) {
    ssize_t written;
    ssize_t expected = mPartitionSize;
    if (isMtd()) {
        struct mtd_info_user info;
        memset(&info, 0, sizeof(info));
        if (os::ioctl(fd, MEMGETINFO, &info) < 0) {
            SYS_LOGE("[ubootenv] Get MTD info error\n");
            return -4;
        }
        Image block;
        struct erase_info_user erase;
        erase.start = 0;
        erase.length = static_cast<uint32_t>(mPartitionSize);
        if (info.erasesize > static_cast<uint32_t>(mPartitionSize)) {
            // The partition shares its erase block: keep the rest of the block.
            block.reset(static_cast<uint8_t*>(calloc(1, info.erasesize)));
            if (!block) {
                SYS_LOGE("[ubootenv] Out of memory!!!\n");
                return -5;
            }
            if (os::read(fd, block.get(), info.erasesize) != static_cast<ssize_t>(info.erasesize)) {
                SYS_LOGE("[ubootenv] Read access failed !!!\n");
                return -6;
            }
            memcpy(block.get(), image, mPartitionSize);
            erase.length = info.erasesize;
        }
        int err = os::ioctl(fd, MEMERASE, &erase);
        if (err < 0) {
            SYS_LOGE("[ubootenv] MEMERASE SYS_LOGE %d\n", err);
            return -2;
        }
        if (block) {
            os::lseek(fd, 0, SEEK_SET);
            expected = info.erasesize;
            written = writeAll(fd, block.get(), info.erasesize);
        } else {
            written = writeAll(fd, image, mPartitionSize);
        }
    } else {
        written = writeAll(fd, image, mPartitionSize);
    }
    // A partition written in part is as broken as one not written.
    if (written != expected) {
        SYS_LOGE("[ubootenv] SYS_LOGE write, size %d \n", mPartitionSize);
        return -3;
    }
    // Until the data is on the device a power cut loses it. A device without
    // a sync operation (raw flash writes through) answers EINVAL.
    if (os::fsync(fd) < 0 && errno != EINVAL) {
        SYS_LOGE("[ubootenv] fsync %s error: %s\n", mDevicePath, strerror(errno));
        return kSyncFailed;
    }
    return 0;
}

int Ubootenv::verify(const uint8_t* image) {
    int fd = os::open(mDevicePath, O_RDONLY);
    if (fd < 0) {
        SYS_LOGE("[ubootenv] verify %s: open error: %s\n", mDevicePath, strerror(errno));
        return kVerifyFailed;
    }
    Image readBack = takeBuffer(&mReadBack);
    if (!readBack) {
        SYS_LOGE("[ubootenv] Out of memory!!!\n");
        os::close(fd);
        return -5;
    }
    ssize_t count = readAll(fd, readBack.get(), mPartitionSize);
    os::close(fd);
    int result = 0;
    if (count != mPartitionSize) {
        SYS_LOGE("[ubootenv] verify %s: read %d of %d bytes\n", mDevicePath, static_cast<int>(count), mPartitionSize);
        result = kVerifyFailed;
    } else {
        uint32_t computed = crcOf(readBack.get() + 4, mDataSize);
        if (computed != storedCrc(image) || memcmp(readBack.get(), image, mPartitionSize) != 0) {
            SYS_LOGE("[ubootenv] verify %s: read back crc=%08x, saved crc=%08x\n", mDevicePath, computed,
                     storedCrc(image));
            result = kVerifyFailed;
        }
    }
    // Only a whole read is compared, so what an earlier one left is never used.
    mReadBack = std::move(readBack);
    return result;
}

// After a save that did not hold: the partition may be cut, so write back
// the image it held before, which every boot loader can still read.
void Ubootenv::restore() {
    if (!mImage) return;
    int ret = save(mImage.get());
    if (ret < 0) {
        SYS_LOGE("[ubootenv] Cannot restore %s: %d.\n", mDevicePath, ret);
    } else {
        SYS_LOGI("[ubootenv] Restored the previous environment to %s\n", mDevicePath);
    }
}

const EnvRecord* Ubootenv::get(const std::string& key) const {
    if (!mInited) {
        SYS_LOGE("[ubootenv] don't init done\n");
        return nullptr;
    }
    for (const EnvRecord& rec : mRecords) {
        if (rec.key == key) return &rec;
    }
    return nullptr;
}

// The data area the records would take.
int Ubootenv::fittingSize(const std::vector<EnvRecord>& records) const {
    int total = 0;
    for (const EnvRecord& rec : records) total += entrySize(rec.key, rec.value);
    return total;
}

std::optional<std::string> Ubootenv::getValue(const char* key) {
    if (!isEnv(key)) {
        SYS_LOGE("[ubootenv] %s is not a ubootenv varible.\n", key != nullptr ? key : "(null)");
        return std::nullopt;
    }
    os::MutexLock lock(mLock);
    const EnvRecord* rec = get(key + kPrefixLen);
    if (rec == nullptr) return std::nullopt;
    return rec->value;
}

int Ubootenv::updateValue(const char* name, const char* value) {
    if (name == nullptr) {
        SYS_LOGE("[ubootenv] (null) is not a ubootenv variable.\n");
        return -2;
    }
    return updateValues({EnvChange{name, value != nullptr ? value : ""}});
}

// 0 when the change may be stored; the refusal otherwise.
int Ubootenv::checkChange(const EnvChange& change) {
    const char* name = change.name.c_str();
    if (!isEnv(name)) {
        SYS_LOGE("[ubootenv] %s is not a ubootenv variable.\n", name);
        return -2;
    }
    const char* key = name + kPrefixLen;
    // A name with a NUL inside would be saved as another name.
    if (strlen(name) != change.name.size() || !isValidBootEnvName(key)) {
        SYS_LOGE("[ubootenv] %s is not a valid variable name, refused\n", printable(name).c_str());
        return -2;
    }
    if (strlen(key) > UBOOTENV_KEY_LEN - 1 || change.value.size() > UBOOTENV_VALUE_LEN - 1 ||
        strlen(change.value.c_str()) != change.value.size()) {
        SYS_LOGE("[ubootenv] %s: name over %d or value over %d characters, refused\n", name, UBOOTENV_KEY_LEN - 1,
                 UBOOTENV_VALUE_LEN - 1);
        return -EINVAL;
    }
    return 0;
}

int Ubootenv::updateValues(const std::vector<EnvChange>& changes) {
    // One lock from the state check to the end of the save: a reInit in
    // between would otherwise pull the image out from under the save.
    os::MutexLock lock(mLock);
    if (!mInited) {
        SYS_LOGE("[ubootenv] bootenv do not init\n");
        return -1;
    }
    for (const EnvChange& change : changes) {
        SYS_LOGI("[ubootenv] update value name [%s]: value [%s] \n", change.name.c_str(), change.value.c_str());
        int refused = checkChange(change);
        if (refused != 0) return refused;
    }
    std::vector<EnvRecord> records = mRecords;
    bool changed = false;
    for (const EnvChange& change : changes) {
        const std::string key = change.name.substr(kPrefixLen);
        auto rec = std::find_if(records.begin(), records.end(), [&](const EnvRecord& r) { return r.key == key; });
        if (rec == records.end()) {
            // Setting a variable that is not there to "" stores nothing.
            if (change.value.empty()) continue;
            records.push_back(EnvRecord{key, change.value});
            changed = true;
        } else if (rec->value != change.value) {
            rec->value = change.value;
            changed = true;
        }
    }
    if (!changed) return 0;
    if (fittingSize(records) > mDataSize) {
        SYS_LOGE("[ubootenv] %s does not fit in the %d bytes of %s, refused\n", changes.back().name.c_str(), mDataSize,
                 mDevicePath);
        return -ENOSPC;
    }
    return saveRecords(std::move(records));
}

// Writes the records as the new image; on success they are the store's, on
// failure memory and partition both stay as the partition held them.
int Ubootenv::saveRecords(std::vector<EnvRecord> records) {
    // formatAttribute writes every byte of it.
    Image staged = takeBuffer(&mSpareImage);
    if (!staged) {
        SYS_LOGE("[ubootenv] Out of memory!!!\n");
        return -ENOMEM;
    }
    mRecords.swap(records);
    formatAttribute(staged.get());

    int ret = -1;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        ret = save(staged.get());
        if (ret >= 0) {
            SYS_LOGI("[ubootenv] Save ubootenv to %s succeed!\n", mDevicePath);
            mSpareImage = std::move(mImage);
            mImage = std::move(staged);
            return ret;
        }
        SYS_LOGE("[ubootenv] Cannot write %s: %d.\n", mDevicePath, ret);
    }
    mRecords.swap(records);
    restore();
    mSpareImage = std::move(staged);
    return ret;
}

// Diagnostics only, but it reads the records a reInit may be replacing.
void Ubootenv::printValues() {
    os::MutexLock lock(mLock);
    if (!mInited) return;
    for (const EnvRecord& rec : mRecords) {
        SYS_LOGI("[ubootenv] key: [%s], value: [%s]\n", rec.key.c_str(), rec.value.c_str());
    }
}

bool Ubootenv::isEnv(const char* prop) {
    return prop != nullptr && strncmp(prop, UBOOTENV_PREFIX, kPrefixLen) == 0 && strlen(prop) > kPrefixLen;
}

int Ubootenv::reInit() {
    os::MutexLock lock(mLock);
    releaseAll();
    initLocked();
    return 0;
}
