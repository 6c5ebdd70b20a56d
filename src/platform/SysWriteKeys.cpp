// SysWrite's secure key storage operations: unify and PlayReady keys through
// the unify-key attribute files, attestation keys through the key device
// node. Every attribute sequence runs under the process-wide unify-key lock,
// since the store has one selected key for the whole system; the node keeps
// its state in the open file and needs no lock.
//
// Log lines carry key names, lengths, record fields and results, never key
// bytes; local buffers that held key bytes are cleansed before they go.
#define LOG_TAG "Orvane"

#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/SysWrite.h"
#include "platform/UnifyKeyAttributes.h"
#include "platform/UnifyKeyLock.h"

namespace {

// The write path waits for the store to report the selected key clear
// before it writes. A store that never does would hold the IPC thread and
// the unify-key lock for ever, so the wait is bounded: this many reads of
// "exist", a short pause between them, then the write is refused.
constexpr int kExistWaitReads = 50;
constexpr int kExistWaitPauseMs = 10;
// The store commits a written key before "exist" shows it.
constexpr uint64_t kWriteSettleUs = 100000;

// The exist text as the write path reads it: a decimal number, 0 when the
// text does not begin with a digit.
int existNumber(const char* text) {
    if (!isdigit(static_cast<unsigned char>(text[0]))) return 0;
    long n = strtol(text, nullptr, 10);
    if (n > 0x7fffffffL) return 0x7fffffff;
    return static_cast<int>(n);
}

// Moves the key node to the key's bytes; false, with an error line, when the
// node refuses the position (a read or write there would reach another key).
bool seekToKey(const char* func, int fd, const key_item_info_t& info) {
    if (os::lseek(fd, info.id, SEEK_SET) == static_cast<off_t>(info.id)) return true;
    SYS_LOGE("%s() %d: seek to key id %d failed\n", func, __LINE__, info.id);
    return false;
}

int clampSize(int size, int largest) {
    if (size < 0) return 0;
    return size > largest ? largest : size;
}

}  // namespace

// ---- unify and PlayReady keys ----

int SysWrite::readUnifyKeyfs(const char* name, char* buf, int size) {
    if (name == nullptr || buf == nullptr) {
        SYS_LOGE("%s() %d: invalid param!\n", __FUNCTION__, __LINE__);
        return -1;
    }
    UnifyKeySequence sequence;
    writeSys(UNIFYKEY_ATTACH, "1");
    writeSys(UNIFYKEY_NAME, name);
    char exist[UNIFYKEY_STATUS_LEN + 1] = {0};
    readSys(UNIFYKEY_EXIST, exist, UNIFYKEY_STATUS_LEN);
    if (strcmp(exist, "0") == 0) {
        SYS_LOGE("do not write key to the storage");
        return 0;
    }
    int len = readSys(UNIFYKEY_READ, buf, clampSize(size, UNIFYKEY_MAX_LEN));
    if (len <= 0) {
        SYS_LOGE("read key length fail, at least 1 bytes, but read len = %d\n", len);
    } else {
        SYS_LOGE("read success, read len = %d\n", len);
    }
    return len;
}

bool SysWrite::readUnifyKey(const char* name, char* value) {
    char buf[UNIFYKEY_MAX_LEN + 1] = {0};
    int len = readUnifyKeyfs(name, buf, UNIFYKEY_MAX_LEN);
    bool done = len >= 2;
    // A unify key is text: its value ends at the first zero byte.
    if (done) memcpy(value, buf, strlen(buf) + 1);
    OPENSSL_cleanse(buf, sizeof(buf));
    return done;
}

int SysWrite::readPlayreadyKey(const char* name, char* value, int size) {
    char buf[PLAYREADY_KEY_MAX_LEN] = {0};
    int len = readUnifyKeyfs(name, buf, clampSize(size, PLAYREADY_KEY_MAX_LEN));
    if (len >= 2) {
        memcpy(value, buf, static_cast<size_t>(len));
        SYS_LOGE("readPlayreadyKey, ret = %d", len);
    }
    OPENSSL_cleanse(buf, sizeof(buf));
    return len;
}

// A read of "exist" that fails says neither "stored" nor "clear", so the
// write sequence stops on it rather than take its empty text for either.
bool SysWrite::readExist(const char* name, char* exist) {
    if (readSys(UNIFYKEY_EXIST, exist, UNIFYKEY_STATUS_LEN) > 0) return true;
    SYS_LOGE("unify key %s: exist cannot be read, write refused\n", name);
    return false;
}

int SysWrite::writeKeyfs(const char* name, const char* data, int length) {
    UnifyKeySequence sequence;
    writeSys(UNIFYKEY_ATTACH, "1");
    writeSys(UNIFYKEY_NAME, name);
    for (int reads = 1;; reads++) {
        char exist[UNIFYKEY_STATUS_LEN + 1] = {0};
        if (!readExist(name, exist)) return -1;
        int ret = existNumber(exist);
        SYS_LOGE("ret = %d\n", ret);
        if (ret == 0) break;
        if (reads >= kExistWaitReads) {
            SYS_LOGE("unify key %s not clear after %d reads of exist, write refused\n", name, reads);
            return -1;
        }
        os::sleepMs(kExistWaitPauseMs);
    }
    writeSys(UNIFYKEY_LOCK, "1");
    if (writeSys(UNIFYKEY_WRITE, data, length) != 0) {
        SYS_LOGE("write key length fail\n");
        writeSys(UNIFYKEY_LOCK, "0");
        return -1;
    }
    os::sleepUs(kWriteSettleUs);
    char exist[UNIFYKEY_STATUS_LEN + 1] = {0};
    if (!readExist(name, exist)) {
        writeSys(UNIFYKEY_LOCK, "0");
        return -1;
    }
    if (strcmp(exist, "0") != 0) {
        SYS_LOGI("unify key write success\n");
        writeSys(UNIFYKEY_LOCK, "0");
        return 0;
    }
    SYS_LOGE("do not write key to the storage");
    writeSys(UNIFYKEY_LOCK, "0");
    return -1;
}

int SysWrite::writeUnifyKeyfs(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        SYS_LOGE("%s() %d: invalid param!\n", __FUNCTION__, __LINE__);
        return -1;
    }
    size_t length = strlen(value);
    if (length > UNIFYKEY_MAX_LEN) {
        SYS_LOGE("%s() %d: key %s of %zu bytes, at most %d\n", __FUNCTION__, __LINE__, name, length,
                 UNIFYKEY_MAX_LEN);
        return -1;
    }
    return writeKeyfs(name, value, static_cast<int>(length));
}

bool SysWrite::writeUnifyKey(const char* name, const char* value) { return writeUnifyKeyfs(name, value) == 0; }

int SysWrite::writePlayreadyKeyfs(const char* name, const char* data, int length) {
    if (name == nullptr || data == nullptr) {
        SYS_LOGE("%s() %d: invalid param!\n", __FUNCTION__, __LINE__);
        return -1;
    }
    if (length < 0 || length > PLAYREADY_KEY_MAX_LEN) {
        SYS_LOGE("%s() %d: key %s of %d bytes, at most %d\n", __FUNCTION__, __LINE__, name, length,
                 PLAYREADY_KEY_MAX_LEN);
        return -1;
    }
    return writeKeyfs(name, data, length);
}

bool SysWrite::writePlayreadyKey(const char* name, const char* data, int length) {
    return writePlayreadyKeyfs(name, data, length) == 0;
}

// ---- attestation keys ----

void SysWrite::dump_keyitem_info(const key_item_info_t* info) {
    if (info == nullptr) return;
    // The device fills the record: its name need not be terminated.
    char name[KEY_ITEM_NAME_LEN + 1] = {0};
    memcpy(name, info->name, KEY_ITEM_NAME_LEN);
    SYS_LOGI("id: %d\n", info->id);
    SYS_LOGI("name: %s\n", name);
    SYS_LOGI("size: %d\n", info->size);
    SYS_LOGI("permit: 0x%x\n", info->permit);
    SYS_LOGI("flag: 0x%x\n", info->flag);
}

// The checks both attestation operations make before the node is opened,
// then the open. The node path comes from the client: only the key device
// node is opened, since an information request or a write at an offset
// means something else, or harm, to any other file.
int SysWrite::openKeyNode(const char* func, const char* node, const char* name) {
    if (strlen(name) >= KEY_ITEM_NAME_LEN) {
        SYS_LOGE("%s() %d: key name %s longer than %d characters\n", func, __LINE__, name, KEY_ITEM_NAME_LEN - 1);
        return -1;
    }
    if (strcmp(node, UNIFYKEY_DEVICE_NODE) != 0) {
        SYS_LOGE("%s() %d: %s is not the key device node %s\n", func, __LINE__, node, UNIFYKEY_DEVICE_NODE);
        return -1;
    }
    SYS_LOGI("path=%s\n", node);
    int fd = os::open(node, O_RDWR);
    if (fd < 0) SYS_LOGE("no %s found\n", node);
    return fd;
}

int SysWrite::readAttestationKeyfs(const char* node, const char* name, char* buf, int size) {
    if (node == nullptr || name == nullptr || buf == nullptr) {
        SYS_LOGE("%s() %d: invalid param!\n", __FUNCTION__, __LINE__);
        return -1;
    }
    int fd = openKeyNode(__FUNCTION__, node, name);
    if (fd < 0) return -1;
    key_item_info_t info;
    memset(&info, 0, sizeof(info));
    strcpy(info.name, name);
    int ret = os::ioctl(fd, KEYUNIFY_GET_INFO, &info);
    SYS_LOGI("%s() %d: key ioctl  KEYUNIFY_GET_INFO is %d\n", __FUNCTION__, __LINE__, ret);
    if (ret < 0) {
        os::close(fd);
        return ret;
    }
    if (!seekToKey(__FUNCTION__, fd, info)) {
        os::close(fd);
        return -1;
    }
    dump_keyitem_info(&info);
    SYS_LOGI("size =  %d", size);
    if (info.flag == 0) {
        os::close(fd);
        return 0;
    }
    int want = clampSize(info.size, clampSize(size, ATTESTATION_KEY_MAX_LEN));
    int len = static_cast<int>(os::read(fd, buf, static_cast<size_t>(want)));
    SYS_LOGI("readsize =  %d", len);
    os::close(fd);
    return len;
}

int SysWrite::readAttestationKey(const char* node, const char* name, char* value, int size) {
    char* buf = static_cast<char*>(calloc(1, ATTESTATION_KEY_MAX_LEN));
    if (buf == nullptr) return -1;
    int len = readAttestationKeyfs(node, name, buf, size);
    if (len >= 2) memcpy(value, buf, static_cast<size_t>(len));
    OPENSSL_cleanse(buf, ATTESTATION_KEY_MAX_LEN);
    free(buf);
    return len;
}

int SysWrite::writeAttestationKeyfs(const char* node, const char* name, const char* data, int length) {
    if (name == nullptr || node == nullptr || data == nullptr) {
        SYS_LOGE("%s() %d: invalid param!\n", __FUNCTION__, __LINE__);
        return -1;
    }
    if (length < 0 || length > ATTESTATION_KEY_MAX_LEN) {
        SYS_LOGE("%s() %d: key %s of %d bytes, at most %d\n", __FUNCTION__, __LINE__, name, length,
                 ATTESTATION_KEY_MAX_LEN);
        return -1;
    }
    int fd = openKeyNode(__FUNCTION__, node, name);
    if (fd < 0) return -1;
    key_item_info_t info;
    memset(&info, 0, sizeof(info));
    strcpy(info.name, name);
    int ret = os::ioctl(fd, KEYUNIFY_GET_INFO, &info);
    SYS_LOGI("%s() %d: ret is %d\n", __FUNCTION__, __LINE__, ret);
    if (ret < 0) {
        os::close(fd);
        return ret;
    }
    if (!seekToKey(__FUNCTION__, fd, info)) {
        os::close(fd);
        return -1;
    }
    dump_keyitem_info(&info);
    ssize_t written = os::write(fd, data, static_cast<size_t>(length));
    if (written < length) {
        SYS_LOGI("%s() %d: write %s failed!\n", __FUNCTION__, __LINE__, name);
        os::close(fd);
        return -1;
    }
    SYS_LOGI("%s() %d, write %ld down!\n", __FUNCTION__, __LINE__, static_cast<long>(written));
    os::close(fd);
    SYS_LOGI("ret = %d \n", ret);
    return ret;
}

bool SysWrite::writeAttestationKey(const char* node, const char* name, const char* data, int length) {
    SYS_LOGE("come to SysWrite::writeAttestationKey size = %d\n", length);
    int ret = writeAttestationKeyfs(node, name, data, length);
    SYS_LOGI("writeAttestationKey ret = %d\n", ret);
    return ret == 0;
}
