// Turns an encrypted key package into two files. hdcpKeyUnpack checks the magic, checksum, size
// and item table in that order, loads the cipher settings, then decrypts one item at a time into a
// stack buffer and hands it to writeItem. The firmware item's file also gets the firmware source
// appended; the receiver key's file holds the key alone. Later steps rely on earlier ones: the
// loop does no range checks because itemsInside has made them.
#define LOG_TAG "Orvane"

#include "hdcp/HdcpKeyUnpack.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "hdcp/HdcpKeyChecksum.h"
#include "hdcp/HdcpKeyPackageFormat.h"
#include "os/Kernel.h"
#include "os/Log.h"

namespace {

// A firmware source is a platform file of some kilobytes; this bounds what
// one unpack may allocate for it.
constexpr long long kMaxFirmwareSourceSize = 16 * 1024 * 1024;

bool knownItem(const char* name) {
    return strcmp(name, HDCP_ITEM_FIRMWARE) == 0 || strcmp(name, HDCP_ITEM_RX_KEY) == 0;
}

// Every head and every item's data, rounded to whole blocks, inside the
// package; each known item at least one block and at most the item limit.
bool itemsInside(const unsigned char* package, int length, uint32_t itemNum) {
    // The table must fit before the loop reads a head from it. The product is taken in 64 bits so
    // a huge count cannot wrap; at 2048 bytes the most that fits is 42 items, ending at 24 + 42 *
    // 48 = 2040.
    if (!hdcpRangeInside(kHdcpPackageHeaderSize, static_cast<uint64_t>(itemNum) * kHdcpItemHeadSize,
                         static_cast<uint64_t>(length))) {
        SYS_LOGE("item table of %u items lies outside the package of %d bytes\n", itemNum, length);
        return false;
    }
    for (uint32_t i = 0; i < itemNum; i++) {
        HdcpItemHead head = parseHdcpItemHead(package + kHdcpPackageHeaderSize + i * kHdcpItemHeadSize);
        // The cipher reads whole blocks, so the rounded size is what must fit: 20 bytes at offset
        // 72 of a 100-byte package round up to 32, end at 104 and are refused, though the 20 bytes
        // alone would fit.
        uint64_t rounded = roundUpToAesBlock(head.size);
        if (!hdcpRangeInside(head.dataOffset, rounded, static_cast<uint64_t>(length)) ||
            (knownItem(head.name) && head.size == 0)) {
            SYS_LOGE("item %u (%s) of %u bytes at %u lies outside the package of %d bytes\n", i, head.shown, head.size,
                     head.dataOffset, length);
            return false;
        }
    }
    return true;
}

// Replaces the file with a new one only this process can read: it will
// hold key plaintext. A link left in its place is not followed.
int createPrivateFile(const char* path) {
    // Removing the old file first matters because the 0600 mode applies only to a file being
    // created; O_EXCL then fails the open if something has taken the name in between.
    if (os::unlink(path) != 0 && errno != ENOENT) return -1;
    return os::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, const unsigned char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = os::write(fd, data + done, length - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The whole firmware source into a zeroed buffer of its size plus one; the
// caller frees it. Null on failure, after its error line.
unsigned char* readFirmwareSource(const char* path, size_t* size) {
    int fd = os::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || os::fstat(fd, &st) != 0) {
        SYS_LOGE("unpack dhcp key, open %s error(%s)", path, strerror(errno));
        if (fd >= 0) os::close(fd);
        return nullptr;
    }
    if (st.st_size < 0 || st.st_size > kMaxFirmwareSourceSize) {
        SYS_LOGE("unpack dhcp key, can not malloc:%lld memory\n", static_cast<long long>(st.st_size));
        os::close(fd);
        return nullptr;
    }
    *size = static_cast<size_t>(st.st_size);
    // The extra byte keeps the request above zero for an empty source, so a null result can only
    // mean that the allocation failed.
    unsigned char* buf = static_cast<unsigned char*>(calloc(1, *size + 1));
    if (buf == nullptr) {
        SYS_LOGE("unpack dhcp key, can not malloc:%d memory\n", static_cast<int>(*size));
        os::close(fd);
        return nullptr;
    }
    size_t got = 0;
    while (got < *size) {
        ssize_t n = os::read(fd, buf + got, *size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    os::close(fd);
    // A file that ended before the size fstat gave is refused rather than passed on with a
    // zero-filled tail.
    if (got < *size) {
        SYS_LOGE("unpack dhcp key, read %s error(%s)", path, strerror(errno));
        free(buf);
        return nullptr;
    }
    return buf;
}

// Writes one decrypted item, followed by the firmware source for the seed.
bool writeItem(const char* path, const unsigned char* data, size_t length, const char* appendSource) {
    int fd = createPrivateFile(path);
    if (fd < 0) {
        SYS_LOGE("unpack dhcp key, open %s error(%s)", path, strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, data, length);
    if (ok && appendSource != nullptr) {
        size_t size = 0;
        unsigned char* source = readFirmwareSource(appendSource, &size);
        ok = source != nullptr && writeAll(fd, source, size);
        free(source);
    }
    os::close(fd);
    if (!ok) {
        SYS_LOGE("unpack dhcp key, write %s error(%s)", path, strerror(errno));
        // Half a key file is worse than none.
        os::unlink(path);
    }
    return ok;
}

}  // namespace

int do_aes(const HdcpPackageCipher& cipher, int mode, const unsigned char* input, int length, unsigned char* output,
           int* outLength) {
    if (input == nullptr || length <= 0 || output == nullptr || outLength == nullptr) return -95;
    int rounded = static_cast<int>(roundUpToAesBlock(static_cast<uint64_t>(length)));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return -1;
    int done = 0;
    int last = 0;
    // Padding is off, so output and input have the same length; with it on, decryption would check
    // and strip the last block's padding. A new context per call restarts from cipher.iv, which
    // keeps items independent of each other and of their order.
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, cipher.key, cipher.iv, mode != 0 ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, output, &done, input, rounded) == 1 &&
              EVP_CipherFinal_ex(ctx, output + done, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || done + last != rounded) return -1;
    *outLength = rounded;
    return 0;
}

int hdcpKeyUnpack(const char* package, int length, const char* firmwareSource, const char* firmwareDest,
                  const char* keyPath) {
    if (package == nullptr || length < 0 || firmwareSource == nullptr || firmwareDest == nullptr ||
        keyPath == nullptr) {
        SYS_LOGE("%s() %d: invalid param!\n", __FUNCTION__, __LINE__);
        return -1;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(package);
    // Sixteen bytes are the least that can hold the magic at offset 8; less counts as not being a
    // package, while 16 to 23 bytes with the right magic fail below with -1.
    if (static_cast<size_t>(length) < HDCP_PACKAGE_MAGIC_LEN + 8 ||
        memcmp(bytes + 8, HDCP_PACKAGE_MAGIC, HDCP_PACKAGE_MAGIC_LEN) != 0) {
        SYS_LOGE("magic error!!!\n");
        return 0;
    }
    if (static_cast<size_t>(length) < kHdcpPackageHeaderSize) {
        SYS_LOGE("key package of %d bytes is shorter than its header\n", length);
        return -1;
    }
    HdcpPackageHeader header = parseHdcpPackageHeader(bytes);
    unsigned sum = addSum(bytes + 4, static_cast<unsigned>(length) - 4);
    if (sum != header.checksum) {
        SYS_LOGE("crc chcked failed, origsum[%8x] != gensum[%8x]\n", header.checksum, sum);
        return 0;
    }
    // Coming after the magic and checksum, this limit leaves larger data without the magic to
    // return 0 above. It also bounds every item to what plain can hold.
    if (length > kHdcpPackageMaxSize) {
        SYS_LOGE("key size %d > max(%d)\n", length, kHdcpPackageMaxSize);
        return -1;
    }
    struct stat st;
    if (os::stat(firmwareSource, &st) != 0) {
        SYS_LOGE("do not exist path:%s\n", firmwareSource);
        return -1;
    }
    // A package with no items counts as unpacked although no file is written.
    if (header.itemNum < 1) return 1;
    if (!itemsInside(bytes, length, header.itemNum)) return -1;
    HdcpPackageCipher cipher;
    if (!loadHdcpPackageCipher(&cipher)) return -1;

    unsigned char plain[kHdcpPackageMaxSize];
    int result = 1;
    // The first failure ends the loop. When a name occurs twice, the later item's file replaces
    // the earlier one.
    for (uint32_t i = 0; i < header.itemNum && result == 1; i++) {
        HdcpItemHead head = parseHdcpItemHead(bytes + kHdcpPackageHeaderSize + i * kHdcpItemHeadSize);
        bool firmware = strcmp(head.name, HDCP_ITEM_FIRMWARE) == 0;
        if (!firmware && strcmp(head.name, HDCP_ITEM_RX_KEY) != 0) continue;
        memset(plain, 0, sizeof(plain));
        int plainLength = 0;
        if (do_aes(cipher, 0, bytes + head.dataOffset, static_cast<int>(head.size), plain, &plainLength) != 0) {
            SYS_LOGE("unpack dhcp key, decrypt %s failed\n", head.shown);
            result = -1;
        } else if (firmware) {
            // plainLength is the rounded size, so a 20-byte item puts 32 bytes in front of the
            // source.
            if (!writeItem(firmwareDest, plain, static_cast<size_t>(plainLength), firmwareSource)) {
                result = -1;
            } else {
                SYS_LOGI("unpack dhcp key, write random number -> (%s) done\n", firmwareDest);
            }
        } else {
            if (!writeItem(keyPath, plain, static_cast<size_t>(plainLength), nullptr)) {
                result = -1;
            } else {
                SYS_LOGI("unpack dhcp key, write key -> (%s) done\n", keyPath);
            }
        }
    }
    // The loop has no return, so key plaintext is wiped on success and failure alike.
    OPENSSL_cleanse(plain, sizeof(plain));
    return result;
}
