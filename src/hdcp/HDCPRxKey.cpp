// HDCP receiver keys: construction, the attribute-file routines, the HDCP
// 1.4 key and the receiver driver's requests. The HDCP 2.2 firmware is in
// HDCPRxKeyFirmware.cpp.
#define LOG_TAG "Orvane"

#include "hdcp/HDCPRxKey.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string.h>

#include <string>
#include <vector>

#include "hdcp/HdcpRx14Header.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "os/Sysroot.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/UnifyKeyAttributes.h"
#include "platform/UnifyKeyLock.h"

namespace {

// Holds the driver's key block (header and key) and cleanses it.
struct KeyBlock {
    // Starts as zeros, so a partly filled block holds no stray stack data.
    unsigned char bytes[kHdcpRx14BlockLen] = {0};
    // OPENSSL_cleanse is used because a plain memset just before the object dies may be optimised
    // away. Being in the destructor, it runs on every return path.
    ~KeyBlock() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
    // The key sits directly behind the header, so it can be filled in separately and both can go
    // to the driver in one write.
    unsigned char* key() { return bytes + kHdcpRx14HeaderLen; }
    const char* text() const { return reinterpret_cast<const char*>(bytes); }
};

// Compares only the first four characters, so a line feed after the word does not matter.
bool beginsTrue(const char* text) { return strncmp(text, "true", 4) == 0; }

// The 20 bytes after a 348-byte write's key must be the SHA-1 of the key.
bool digestMatches(const char* key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Reads past the key into the digest, so the caller must first know that the long form was
    // passed. With 348 bytes in all, the key takes 328 and the digest 20.
    if (EVP_Digest(key, kHdcpRx14KeyLen, digest, &length, EVP_sha1(), nullptr) != 1 ||
        length != kHdcpRx14KeyWithDigestLen - kHdcpRx14KeyLen) {
        return false;
    }
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    bool same = CRYPTO_memcmp(digest, key + kHdcpRx14KeyLen, length) == 0;
    OPENSSL_cleanse(digest, sizeof(digest));
    return same;
}

}  // namespace

// Type 0 selects the 1.4 key and type 1 the 2.2 firmware; for other values refresh does nothing
// and returns 0.
HDCPRxKey::HDCPRxKey(int keyType) : mKeyType(keyType) {}

HDCPRxKey::~HDCPRxKey() {}

// ---- attribute-file routines ----

int HDCPRxKey::writeSys(const char* path, const char* text) {
    // Returns 0 only if the whole text was written in one call; a short write counts as failure.
    int fd = os::open(path, O_RDWR);
    if (fd < 0) {
        SYS_LOGE("writeSys, open %s fail.", path);
        return -1;
    }
    int length = static_cast<int>(strlen(text));
    int written = static_cast<int>(os::write(fd, text, static_cast<size_t>(length)));
    // Saved before the close, which may change errno.
    int err = errno;
    os::close(fd);
    if (written != length) {
        SYS_LOGE("writeSys, write %d size error: %s\n", length, strerror(err));
        return -1;
    }
    return 0;
}

// Returns the number of bytes read, possibly fewer than size, or -1. No terminator is added, so
// callers wanting text pass a zeroed buffer one byte larger than size.
int HDCPRxKey::readSys(const char* path, char* buf, int size) {
    if (buf == nullptr) {
        SYS_LOGE("buf is NULL");
        return -1;
    }
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        SYS_LOGE("readSys, open %s fail.", path);
        return -1;
    }
    int count = static_cast<int>(os::read(fd, buf, static_cast<size_t>(size)));
    if (count < 0) SYS_LOGE("read error: %s, %s\n", path, strerror(errno));
    os::close(fd);
    return count;
}

// Returns the number of bytes written, not a success flag, so a caller that cares must compare it
// with length. A negative length gives -1 without writing.
int HDCPRxKey::writeBufSys(const char* path, const char* data, int length) {
    int fd = os::open(path, O_WRONLY);
    if (fd < 0) {
        SYS_LOGE("writeBufSys, open %s fail.", path);
        return -1;
    }
    int written = length < 0 ? -1 : static_cast<int>(os::write(fd, data, static_cast<size_t>(length)));
    os::close(fd);
    return written;
}

int HDCPRxKey::createGenerated(const char* path) {
    int fd = os::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kHdcpRxGeneratedFileMode);
    if (fd < 0) return -1;
    // The mode given to open applies only to a file it creates.
    if (os::fchmod(fd, kHdcpRxGeneratedFileMode) != 0) {
        int err = errno;
        os::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void HDCPRxKey::saveFile(const char* path, const HdcpRx22Checksum& made) {
    int fd = createGenerated(path);
    if (fd < 0) {
        SYS_LOGE("saveFile, open %s error(%s)", path, strerror(errno));
        return;
    }
    unsigned char bytes[kHdcpRx22ChecksumFileLen];
    made.encode(bytes);
    os::write(fd, bytes, sizeof(bytes));
    os::close(fd);
}

int HDCPRxKey::runProgram(const char* program, std::initializer_list<const char*> words) {
    std::vector<std::string> argv{os::resolvePath(program)};
    for (const char* word : words) argv.push_back(word[0] == '/' ? os::resolvePath(word) : std::string(word));
    // Nothing of the daemon's own environment reaches a tool.
    const std::vector<std::string> environment{"PATH=" + os::resolvePath(HDCP_TOOL_DIR)};
    return os::runProgram(program, argv, environment);
}

bool HDCPRxKey::isRepeater() {
    char role[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(DISPLAY_HDMI_REPEATER_TX, role);
    return strcmp(role, "1") == 0;
}

void HDCPRxKey::getFirmwareDestPath(const char* role, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    // A null role is treated like a plain receiver.
    const char* path = role != nullptr && strcmp(role, "1") == 0 ? HDCP_RP22_RPRX_FW_DEST : HDCP_RX22_FW_DEST;
    snprintf(out, size, "%s", path);
}

// ---- refresh ----

int HDCPRxKey::refresh() {
    if (mKeyType == 1) {
        int ret = setHDCP22Key();
        SYS_LOGI("HDCP RX 2.2 key refresh end\n");
        return ret;
    }
    if (mKeyType == 0) {
        int ret = setHDCP14Key();
        runProgram(HDCP_TOOL_DEC, {});
        SYS_LOGI("HDCP RX 1.4 key refresh end\n");
        return ret;
    }
    return 0;
}

// ---- HDCP 1.4 ----

int HDCPRxKey::setHDCP14Key() {
    // Declared outside the inner block because the key read there is still needed for the driver
    // write after the sequence has ended.
    KeyBlock block;
    int count;
    {
        UnifyKeySequence sequence;
        // Attach comes first, then the name that selects the key, and only then the secure and
        // read attributes. A failure in the first two steps ends with 0, no key.
        if (writeSys(UNIFYKEY_ATTACH, "1") < 0) {
            SYS_LOGE("setHDCP14Key, attach failed!\n");
            return 0;
        }
        if (writeSys(UNIFYKEY_NAME, HDCP_KEY_RX14) < 0) {
            SYS_LOGE("setHDCP14Key, name failed!\n");
            return 0;
        }
        char secure[UNIFYKEY_STATUS_LEN + 1] = {0};
        readSys(UNIFYKEY_SECURE, secure, UNIFYKEY_STATUS_LEN);
        SYS_LOGD("Get secure value = %s", secure);
        // For a key marked secure the bytes are never read here; the driver is only told the mode,
        // and the key counts as available.
        if (beginsTrue(secure)) {
            setHdcpRX14keyMode(HDCP14_KEY_MODE_SECURE);
            return 1;
        }
        count = readSys(UNIFYKEY_READ, reinterpret_cast<char*>(block.key()), kHdcpRx14KeyLen);
    }
    // A short read is refused as a whole, so the driver never gets a partial key.
    if (count != kHdcpRx14KeyLen) {
        SYS_LOGE("setHDCP14Key, Fail in read (%s) in len %d\n", HDCP_KEY_RX14, kHdcpRx14KeyLen);
        return 0;
    }
    // Without the platform's header the driver cannot take the key.
    if (!loadHdcpRx14Header(block.bytes)) return 0;
    // Header and key go out in one write, and the mode request follows it.
    writeBufSys(HDMIRX_EDID, block.text(), kHdcpRx14BlockLen);
    setHdcpRX14keyMode(HDCP14_KEY_MODE_NORMAL);
    return 1;
}

// Stores a new 1.4 key and passes it to the driver. It accepts the bare key or the key with its
// digest and returns 0 on success, -1 on refusal or a failed store.
int HDCPRxKey::setHdcpRX14key(const char* key, int length) {
    // Everything that can refuse the write is checked before the store or
    // the driver is touched.
    if (key == nullptr || (length != kHdcpRx14KeyLen && length != kHdcpRx14KeyWithDigestLen)) {
        SYS_LOGE("error size. need %d or 348 bytes\n", kHdcpRx14KeyLen);
        return -1;
    }
    if (length == kHdcpRx14KeyWithDigestLen) {
        SYS_LOGE("size: %d bytes\n", kHdcpRx14KeyWithDigestLen);
        if (!digestMatches(key)) {
            SYS_LOGE("setHdcpRX14key, the last 20 bytes are not the SHA-1 of the key; nothing stored\n");
            return -1;
        }
    }
    KeyBlock block;
    if (!loadHdcpRx14Header(block.bytes)) {
        SYS_LOGE("setHdcpRX14key, no key header for the driver; nothing stored\n");
        return -1;
    }
    // Copies only the key; a digest in the input has done its work and is not stored.
    memcpy(block.key(), key, kHdcpRx14KeyLen);
    {
        UnifyKeySequence sequence;
        if (writeSys(UNIFYKEY_ATTACH, "1") < 0) {
            SYS_LOGE("setHDCP14Key, attach failed!\n");
            return -1;
        }
        if (writeSys(UNIFYKEY_NAME, HDCP_KEY_RX14) < 0) {
            SYS_LOGE("setHDCP14Key, name failed!\n");
            return -1;
        }
        char secure[UNIFYKEY_STATUS_LEN + 1] = {0};
        // The buffer is zeroed and one byte longer than the read, so it stays terminated. If the
        // read fails it stays empty, which selects the normal mode.
        readSys(UNIFYKEY_SECURE, secure, UNIFYKEY_STATUS_LEN);
        setHdcpRX14keyMode(beginsTrue(secure) ? HDCP14_KEY_MODE_SECURE : HDCP14_KEY_MODE_NORMAL);
        // The store receives the bare key without the header, unlike the driver below.
        int written = writeBufSys(UNIFYKEY_WRITE, reinterpret_cast<const char*>(block.key()), kHdcpRx14KeyLen);
        if (written < kHdcpRx14KeyLen) {
            SYS_LOGE("read key length fail, at least %d bytes, but read len = %d\n", kHdcpRx14KeyLen, written);
            return -1;
        }
    }
    // Reached only after the store has taken the full key, so the driver is not given one that was
    // not kept.
    writeBufSys(HDMIRX_EDID, block.text(), kHdcpRx14BlockLen);
    return 0;
}

// ---- the receiver driver's requests ----

int HDCPRxKey::setHdcpRX14keyMode(hdcp14_key_mode_e mode) {
    // Returns the ioctl's result, or -1 if the device cannot be opened. The key routines go on
    // regardless of it.
    SYS_LOGD("%s: HdcpRX14keyMode = %d\n", "setHdcpRX14keyMode", static_cast<int>(mode));
    int fd = os::open(HDMIRX_DEVICE, O_RDWR);
    if (fd < 0) {
        SYS_LOGE("%s:open %s fail.", "setHdcpRX14keyMode", HDMIRX_DEVICE);
        return -1;
    }
    // The request takes a pointer, so the mode is first put into a 32-bit variable of fixed width.
    int32_t value = static_cast<int32_t>(mode);
    int ret = os::ioctl(fd, HDMIRX_IOC_HDCP14_KEY_MODE, &value);
    if (ret != 0) SYS_LOGE("ioctl error: %s\n", strerror(errno));
    os::close(fd);
    return ret;
}

// Despite the neutral name, the request it sends is the one for HDCP 2.2 not being supported. It
// carries no argument, and there is no counterpart here that reports support.
int HDCPRxKey::setHdcpRX22SupportStatus() {
    int fd = os::open(HDMIRX_DEVICE, O_RDWR);
    if (fd < 0) {
        SYS_LOGE("%s:open %s fail.", "setHdcpRX22SupportStatus", HDMIRX_DEVICE);
        return -1;
    }
    int ret = os::ioctl(fd, HDMIRX_IOC_HDCP22_NOT_SUPPORT, nullptr);
    if (ret != 0) SYS_LOGE("ioctl error: %s\n", strerror(errno));
    os::close(fd);
    return ret;
}
