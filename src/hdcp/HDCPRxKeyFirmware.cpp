// HDCP 2.2 receiver firmware: generation from the stored key material, with
// its checksum files and retries, the two merges into the template and the
// three firmware tools.
#define LOG_TAG "Orvane"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hdcp/HDCPRxKey.h"
#include "hdcp/HdcpKeyPackageFormat.h"
#include "hdcp/HdcpKeyUnpack.h"
#include "hdcp/HdcpRx22Checksum.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/UnifyKeyAttributes.h"
#include "platform/UnifyKeyLock.h"

namespace {

// A firmware template is a few tens of kilobytes; a file far larger is not one.
constexpr off_t kMaxTemplateSize = 16 * 1024 * 1024;
// copyHdcpFwToParam moves files in pieces of this size, so a 150,000-byte file takes two full
// chunks of 65,536 bytes and one of 18,928.
constexpr size_t kCopyChunk = 64 * 1024;

// A zeroed heap buffer for key material or firmware, cleansed when it goes.
struct Buffer {
    // calloc reports failure as a null `bytes` and nothing is thrown, so whoever makes a Buffer
    // must test `bytes` before using it.
    explicit Buffer(size_t n) : size(n), bytes(static_cast<unsigned char*>(calloc(1, n))) {}
    ~Buffer() {
        // OPENSSL_cleanse is used because a plain memset right before free may be optimised away,
        // leaving key bytes in the freed heap block.
        if (bytes != nullptr) OPENSSL_cleanse(bytes, size);
        free(bytes);
    }
    // A copy would share `bytes`, and the second destructor would cleanse and free memory that is
    // already gone.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    char* text() { return reinterpret_cast<char*>(bytes); }

    size_t size;
    unsigned char* bytes;
};

// Tests presence only: an empty or unreadable file still counts as existing, which is why
// setHDCP22Key checks the firmware's size as well.
bool exists(const char* path) { return os::access(path, F_OK) == 0; }

// Reads a whole file into a zeroed buffer of its size plus one; its size in
// *size. Null (logged with `what`) when it cannot be read whole.
Buffer* readWhole(const char* path, off_t* size, const char* what) {
    struct stat st;
    if (os::stat(path, &st) != 0) {
        SYS_LOGE("don't exist path:%s\n", path);
        return nullptr;
    }
    // The size is bounded before it is used for the allocation below.
    if (st.st_size < 0 || st.st_size > kMaxTemplateSize) {
        SYS_LOGE("combine firware, %s %s of %lld bytes is not a firmware file\n", what, path,
                 static_cast<long long>(st.st_size));
        return nullptr;
    }
    // The extra byte stays zero, so the content is followed by a terminator that the reported size
    // does not count.
    Buffer* buffer = new Buffer(static_cast<size_t>(st.st_size) + 1);
    if (buffer->bytes == nullptr) {
        if (strcmp(what, "insert") == 0) {
            SYS_LOGE("combine firware, can not malloc insert:%d memory\n", static_cast<int>(st.st_size));
        } else {
            SYS_LOGE("combine firware, can not malloc source fw:%d memory\n", static_cast<int>(st.st_size));
        }
        delete buffer;
        return nullptr;
    }
    int fd = os::open(path, O_RDONLY);
    off_t got = 0;
    if (fd >= 0) {
        // One read may deliver less than asked for, so reading goes on from `got` until the size
        // stat reported is reached, or until end of file or an error.
        while (got < st.st_size) {
            ssize_t n = os::read(fd, buffer->bytes + got, static_cast<size_t>(st.st_size - got));
            if (n <= 0) break;
            got += n;
        }
        os::close(fd);
    }
    // Catches a file that shrank after the stat, a read error, and a non-empty file that could not
    // be opened, where `got` is still 0.
    if (got != st.st_size) {
        SYS_LOGE("combine firware, read %s fail\n", path);
        delete buffer;
        return nullptr;
    }
    *size = st.st_size;
    // The caller owns the buffer and must delete it on each of its return paths; the delete also
    // cleanses the content.
    return buffer;
}

// The merges write the template's bytes only: a template that cannot hold
// the insert at its offset is refused.
bool templateHoldsInsert(const char* path, off_t size) {
    // The insert occupies bytes 10240 to 12319, so a template needs at least 10240 + 2080 = 12320
    // bytes; one of 12319 is refused.
    if (size < kHdcpRx22TemplateMin) {
        SYS_LOGE("combine firware, template %s has %lld bytes, at least %d needed; firmware kept\n", path,
                 static_cast<long long>(size), kHdcpRx22TemplateMin);
        return false;
    }
    return true;
}

// Writes the merged image; true only when every byte was written. The image
// holds key material: it is never written through a link.
bool writeFirmware(const char* destination, const Buffer& image, off_t size) {
    // Opening truncates whatever firmware was there, so the merges call this last, once the
    // template and the insert have been read and checked in memory.
    int fd = HDCPRxKey::createGenerated(destination);
    if (fd < 0) {
        SYS_LOGE("combine firware, open %s error(%s)", destination, strerror(errno));
        return false;
    }
    ssize_t n = os::write(fd, image.bytes, static_cast<size_t>(size));
    os::close(fd);
    if (n <= 0) SYS_LOGE("write firmware.le data error,write size: %d", static_cast<int>(n));
    return n == size;
}

}  // namespace

// Selects the key by name, then asks whether it exists, then reads it. The order matters because
// the exist and read nodes carry no name of their own and answer for the key selected before.
// `sequence` lives until the return, so another thread cannot select a different key in between.
int HDCPRxKey::readKeyMaterial(const char* name, unsigned char* buf, int size, bool logStored) {
    UnifyKeySequence sequence;
    if (writeSys(UNIFYKEY_ATTACH, "1") < 0) {
        SYS_LOGE("%s, attach failed!\n", name);
        return -1;
    }
    if (writeSys(UNIFYKEY_NAME, name) < 0) {
        SYS_LOGE("%s, name failed!\n", name);
        return -1;
    }
    char exist[UNIFYKEY_STATUS_LEN + 1] = {0};
    readSys(UNIFYKEY_EXIST, exist, UNIFYKEY_STATUS_LEN);
    // Only the exact text "0" means absent; any other answer goes on to the read, whose result
    // then decides.
    if (strcmp(exist, "0") == 0) {
        SYS_LOGE("do not write key to the secure storage");
        return -2;
    }
    if (logStored) SYS_LOGI("hdcp_rx22 write success\n");
    // The count can be 0 or very small, so callers apply their own minimum of 4 bytes.
    return readSys(UNIFYKEY_READ, reinterpret_cast<char*>(buf), size);
}

// ---- HDCP 2.2 refresh ----

int HDCPRxKey::setHDCP22Key() {
    bool repeater = isRepeater();
    char destination[128];
    getFirmwareDestPath(repeater ? "1" : "0", destination, sizeof(destination));
    Buffer material(kHdcpRx22MaterialMax);
    if (material.bytes == nullptr) return 0;
    bool made = false;
    int attempt = -1;
    for (;;) {
        if (!repeater) {
            // Clears the previous round's bytes, so a shorter read cannot be followed by the rest
            // of a longer one.
            memset(material.bytes, 0, material.size);
            int length = readKeyMaterial(HDCP_KEY_RX22_FW, material.bytes, kHdcpRx22MaterialMax, true);
            if (length == -2 || length == -1) break;
            if (length < 4) {
                SYS_LOGE("read key length fail, at least %d bytes, but read len = %d\n", 4, length);
                break;
            }
            HdcpRx22Checksum current = HdcpRx22Checksum::of(material.bytes, static_cast<size_t>(length));
            HdcpRx22Checksum stored = HdcpRx22Checksum::read(HDCP_RX22_CRC_FILE);
            int unpacked = -1;
            // Work is skipped only when the firmware is present and its checksum file matches the
            // stored material; a matching checksum alone proves nothing once the firmware has been
            // deleted.
            if (!(exists(destination) && stored.sameMaterial(current))) {
                SYS_LOGI(
                    "HDCP RX 2.2 firmware don't exist or crc different, need create it, last crc value:0x%x, cur crc "
                    "value:0x%x\n",
                    stored.identity, current.identity);
                // The result picks the route: 1 means a package was unpacked and the tools must
                // run, -1 means the unpack failed, and any other value sends the material to the
                // direct merge as a ready insert.
                unpacked = hdcpKeyUnpack(material.text(), length, HDCP_RX22_AIC_TEMPLATE, HDCP_RX22_AIC_SEEDED,
                                         HDCP_RX22_KEY_FILE);
                if (unpacked == 1) {
                    runToolChain(current);
                } else if (unpacked == -1) {
                    removeIntermediates();
                    SYS_LOGE("unpack hdcp key fail\n");
                    setHdcpRX22SupportStatus();
                    break;
                } else {
                    if (!exists(HDCP_RX22_FW_TEMPLATE)) {
                        SYS_LOGE("don't exist path:%s\n", HDCP_RX22_FW_TEMPLATE);
                        setHdcpRX22SupportStatus();
                        break;
                    }
                    // This call reads the key from the store again by name; `material` served only
                    // for the comparison and the unpack attempt.
                    combineFirmwarewithPCTool(HDCP_KEY_RX22_FW, HDCP_RX22_CRC_FILE, HDCP_RX22_FW_TEMPLATE,
                                              HDCP_RX22_FW_DEST);
                }
                SYS_LOGD("use tool 0 stand for pc tool, 1 stand for arm tool decryptRetRx = %d, decryptRetRp = %d\n",
                         unpacked, -1);
            }
        } else {
            // Both templates are required before either merge starts, so a missing one cannot
            // leave just one half of the repeater pair renewed.
            if (!exists(HDCP_RX22_FW_TEMPLATE) || !exists(HDCP_RP22_RPRX_FW_TEMPLATE)) {
                SYS_LOGE("don't exist path:%s\n", HDCP_RX22_FW_TEMPLATE);
                SYS_LOGE("don't exist path:%s\n", HDCP_RP22_RPRX_FW_TEMPLATE);
                setHdcpRX22SupportStatus();
                break;
            }
            // Each key has its own checksum file, template and destination, so one half can be
            // current and skipped while the other is rebuilt.
            combineFirmwarewithPCTool(HDCP_KEY_RPRX22_FW, HDCP_RX22_CRC_FILE, HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST);
            combineFirmwarewithPCTool(HDCP_KEY_RPRP22_FW, HDCP_RP22_CRC_FILE, HDCP_RP22_RPRX_FW_TEMPLATE,
                                      HDCP_RP22_RPRX_FW_DEST);
        }

        struct stat st;
        if (os::stat(destination, &st) != 0) {
            SYS_LOGE("Error stating file that we just created %s, error:%s", destination, strerror(errno));
            break;
        }
        // A file of 100 bytes passes, one of 99 is treated as broken and removed below.
        if (st.st_size > kHdcpRx22BrokenFirmwareMax) {
            os::sleepMs(100);
            made = true;
            break;
        }
        // Removing the broken file is what makes the retry work: its checksum file may already
        // match the key, and only the missing firmware forces the next round to build it again.
        os::unlink(destination);
        // Counting starts at -1, so three failures give 0, 1 and 2; the third one clears the
        // driver's firmware flag and ends the loop.
        attempt++;
        SYS_LOGE("generate firmware.le error, for the %d time", attempt);
        if (attempt >= 2) {
            writeSys(HDMIRX_HDCP22_FIRMWARE_OK_FLAG, "0");
            break;
        }
    }
    return made ? 1 : 0;
}

// ---- HDCP 2.2 client write ----

int HDCPRxKey::setHdcpRX22key(const char* material, int length) {
    // Checked before anything is touched; the upper limit is also the size of the buffers that
    // later read this key back.
    if (material == nullptr || length < 4 || length > kHdcpRx22MaterialMax) {
        SYS_LOGE("setHdcpRX22key, key material of %d bytes, need 4 to %d; nothing stored\n", length,
                 kHdcpRx22MaterialMax);
        return -1;
    }
    bool repeater = isRepeater();
    char destination[128];
    getFirmwareDestPath(repeater ? "1" : "0", destination, sizeof(destination));

    if (repeater) {
        // A repeater's firmware comes from its own two keys in the store.
        if (!exists(HDCP_RX22_FW_TEMPLATE) || !exists(HDCP_RP22_RPRX_FW_TEMPLATE)) {
            SYS_LOGE("don't exist path:%s\n", HDCP_RX22_FW_TEMPLATE);
            SYS_LOGE("don't exist path:%s\n", HDCP_RP22_RPRX_FW_TEMPLATE);
            setHdcpRX22SupportStatus();
            return -1;
        }
        combineFirmwarewithPCTool(HDCP_KEY_RPRX22_FW, HDCP_RX22_CRC_FILE, HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST);
        combineFirmwarewithPCTool(HDCP_KEY_RPRP22_FW, HDCP_RP22_CRC_FILE, HDCP_RP22_RPRX_FW_TEMPLATE,
                                  HDCP_RP22_RPRX_FW_DEST);
        writeBufSys(HDMIRX_DEBUG, HDMIRX_LOAD22KEY_CMD, sizeof(HDMIRX_LOAD22KEY_CMD));
        return -1;
    }

    {
        // The enclosing braces end this sequence, and with it the lock, before the firmware is
        // built: the merge below opens a sequence of its own through readKeyMaterial.
        UnifyKeySequence sequence;
        if (writeSys(UNIFYKEY_ATTACH, "1") < 0 || writeSys(UNIFYKEY_NAME, HDCP_KEY_RX22_FW) < 0) {
            SYS_LOGE("setHdcpRX22key, cannot select %s\n", HDCP_KEY_RX22_FW);
            return -1;
        }
        int written = writeBufSys(UNIFYKEY_WRITE, material, length);
        // A partial write counts as a failure, and returning here leaves the existing firmware and
        // its checksum file alone.
        if (written != length) {
            SYS_LOGE("write key length fail, we need to write %d bytes, but just write len = %d\n", length, written);
            return -1;
        }
        os::sleepMs(100);
        char exist[UNIFYKEY_STATUS_LEN + 1] = {0};
        readSys(UNIFYKEY_EXIST, exist, UNIFYKEY_STATUS_LEN);
        if (strcmp(exist, "0") == 0) {
            SYS_LOGE("do not write key to the storage");
            return -1;
        }
        SYS_LOGI("hdcp_rx22 write success\n");
    }

    // Taken over exactly the bytes the client passed, so it can be compared with the checksum
    // saved when the firmware was last made.
    HdcpRx22Checksum current =
        HdcpRx22Checksum::of(reinterpret_cast<const unsigned char*>(material), static_cast<size_t>(length));
    HdcpRx22Checksum stored = HdcpRx22Checksum::read(HDCP_RX22_CRC_FILE);
    int result = -1;
    int unpacked = -1;
    if (!(exists(destination) && stored.sameMaterial(current))) {
        SYS_LOGI(
            "HDCP RX 2.2 firmware don't exist or crc different, need create it, last crc value:0x%x, cur crc "
            "value:0x%x\n",
            stored.identity, current.identity);
        unpacked = hdcpKeyUnpack(material, length, HDCP_RX22_AIC_TEMPLATE, HDCP_RX22_AIC_SEEDED, HDCP_RX22_KEY_FILE);
        if (unpacked == 1) {
            // Translates the chain's result to the client convention: 1 becomes 0, while a failed
            // tool (0) and a failed merge (-1) both become -1.
            result = runToolChain(current) == 1 ? 0 : -1;
        } else if (unpacked == -1) {
            removeIntermediates();
            SYS_LOGE("unpack hdcp key fail\n");
            setHdcpRX22SupportStatus();
            return -1;
        } else {
            if (!exists(HDCP_RX22_FW_TEMPLATE)) {
                SYS_LOGE("don't exist path:%s\n", HDCP_RX22_FW_TEMPLATE);
                setHdcpRX22SupportStatus();
                return -1;
            }
            // The material was just stored and its firmware is not there: a
            // merge that does nothing failed.
            result = combineFirmwarewithPCTool(HDCP_KEY_RX22_FW, HDCP_RX22_CRC_FILE, HDCP_RX22_FW_TEMPLATE,
                                               HDCP_RX22_FW_DEST) == 1
                         ? 0
                         : -1;
        }
    }
    SYS_LOGD("use tool 0 stand for pc tool, 1 stand for arm tool decryptRetRx = %d, decryptRetRp = %d\n", unpacked, -1);
    writeBufSys(HDMIRX_DEBUG, HDMIRX_LOAD22KEY_CMD, sizeof(HDMIRX_LOAD22KEY_CMD));
    return result;
}

// ---- the tool chain ----

int HDCPRxKey::runToolChain(const HdcpRx22Checksum& made) {
    // The order is fixed by the files: genKeyImg makes the image esmSwap takes as input, and
    // aicTool makes the insert merged below. The || stops at the first failure, so no tool runs on
    // the missing output of the one before.
    if (genKeyImg() != 1 || esmSwap() != 1 || aicTool() != 1) {
        removeIntermediates();
        return 0;
    }
    SYS_LOGI("HDCP RX 2.2 firmware generate success, save crc value:0x%x -> %s\n", made.identity, HDCP_RX22_CRC_FILE);
    int merged = combineFirmwarewithArmTool(HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST, HDCP_RX22_FW_INSERT);
    // Done before the merge result is examined, so the unpacked key and the files derived from it
    // go away on success and on failure alike.
    removeIntermediates();
    // The checksum names the material the firmware in place was made from:
    // after a refused merge the old firmware stays, and so does its checksum.
    if (merged != 1) return -1;
    saveFile(HDCP_RX22_CRC_FILE, made);
    return 1;
}

// Covers the two paths handed to hdcpKeyUnpack for its results and the outputs of the three tools.
// Unlink results are ignored because a chain that stopped early has not made all of them, so
// calling this at any stage is fine. A new intermediate file must be added here.
void HDCPRxKey::removeIntermediates() {
    os::unlink(HDCP_RX22_KEY_FILE);
    os::unlink(HDCP_RX22_AIC_SEEDED);
    os::unlink(HDCP_RX22_KEYTOOL_OUT);
    os::unlink(HDCP_RX22_SWAPPED_KEYS);
    os::unlink(HDCP_RX22_FW_INSERT);
}

// `logFormat` must contain exactly one %s, which receives the command line. Returns 1 only if the
// tool is installed, ended with status 0 and its output file is there.
int HDCPRxKey::runTool(const char* tool, const char* logFormat, std::initializer_list<const char*> words,
                       const char* output) {
    char path[128];
    snprintf(path, sizeof(path), "%s%s", HDCP_TOOL_DIR, tool);
    if (!exists(path)) {
        SYS_LOGE("don't exist path:%s\n", path);
        setHdcpRX22SupportStatus();
        return 0;
    }
    // This string is for the log only; the program receives `words` as separate arguments, so
    // spaces in a word would not split it.
    std::string command = tool;
    for (const char* word : words) command += std::string(" ") + word;
    SYS_LOGI(logFormat, command.c_str());
    int status = runProgram(path, words);
    // Any nonzero value fails the step: an error exit, death by a signal, or the -1 of a program
    // that could not be run.
    if (status != 0) {
        SYS_LOGE("exec cmd:%s error\n", command.c_str());
        return 0;
    }
    // Only presence is tested, so a file left over from an earlier run would pass; the chain
    // depends on removeIntermediates having cleared the outputs last time.
    if (!exists(output)) {
        SYS_LOGE("generate %s fail \n", output);
        return 0;
    }
    SYS_LOGI("generate %s success \n", output);
    return 1;
}

// Turns the key file left by hdcpKeyUnpack into the image that esmSwap reads.
int HDCPRxKey::genKeyImg() {
    return runTool(HDCP_TOOL_KEYS, "hdcpkeys cmd:%s\n",
                   {"-t", "0", "-b", HDCP_RX22_KEY_FILE, "-s", "0", "-e", "1", "-o", HDCP_RX22_KEYTOOL_OUT},
                   HDCP_RX22_KEYTOOL_OUT);
}

// Besides the key image it is given the seeded file that aicTool takes next, so it has to run
// between the two.
int HDCPRxKey::esmSwap() {
    return runTool(HDCP_TOOL_ESM_SWAP, "esm swap cmd:%s\n",
                   {"-i", HDCP_RX22_KEYTOOL_OUT, "-o", HDCP_RX22_SWAPPED_KEYS, "-s", "1616", "-e", HDCP_RX22_AIC_SEEDED,
                    "-t", "0"},
                   HDCP_RX22_SWAPPED_KEYS);
}

// Its output is the insert that combineFirmwarewithArmTool copies into the template.
int HDCPRxKey::aicTool() {
    return runTool(HDCP_TOOL_AIC, "aic tool cmd:%s\n",
                   {"--format=binary-le", "--dwb-only", "-o", HDCP_RX22_FW_INSERT, "-f", HDCP_RX22_AIC_SEEDED},
                   HDCP_RX22_FW_INSERT);
}

// ---- the merges ----

int HDCPRxKey::combineFirmwarewithPCTool(const char* name, const char* checksumFile, const char* firmwareTemplate,
                                         const char* destination) {
    if (firmwareTemplate == nullptr || destination == nullptr) {
        SYS_LOGE("firmware source path and dest path isn't ready\n");
        return 0;
    }
    Buffer material(kHdcpRx22MaterialMax);
    if (material.bytes == nullptr) return 0;
    int length = readKeyMaterial(name, material.bytes, kHdcpRx22MaterialMax, false);
    if (length < 0) return 0;
    if (length < 4) {
        SYS_LOGE("read key length fail, at least %d bytes, but read len = %d\n", 4, length);
        return 0;
    }
    HdcpRx22Checksum current = HdcpRx22Checksum::of(material.bytes, static_cast<size_t>(length));
    HdcpRx22Checksum stored = HdcpRx22Checksum::read(checksumFile);
    // Up to date only while the firmware it describes is there: a deleted
    // or broken firmware is made again.
    if (stored.sameMaterial(current) && exists(destination)) return 0;
    SYS_LOGI("crc different, need create it, last crc value:0x%x, cur crc value:0x%x\n", stored.identity,
             current.identity);

    off_t size = 0;
    Buffer* image = readWhole(firmwareTemplate, &size, "template");
    if (image == nullptr) return 0;
    if (!templateHoldsInsert(firmwareTemplate, size)) {
        delete image;
        return 0;
    }
    // The buffer starts zeroed, so a key shorter than 2080 bytes is padded with zeros when the
    // full insert length is copied below.
    Buffer insert(kHdcpRx22InsertLen + 1);
    if (insert.bytes == nullptr) {
        SYS_LOGE("combine firware, can not malloc insert memory\n");
        delete image;
        return 0;
    }
    if (readKeyMaterial(name, insert.bytes, kHdcpRx22InsertLen, false) < 0) {
        delete image;
        return 0;
    }
    // Replaces bytes 10240 to 12319 of the image; what lies before and after stays as the template
    // has it.
    memcpy(image->bytes + kHdcpRx22InsertOffset, insert.bytes, kHdcpRx22InsertLen);
    bool written = writeFirmware(destination, *image, size);
    delete image;
    if (!written) return 0;
    // Saved only after a complete write. Earlier, a failed write would leave a matching checksum,
    // and the next call could take the bad firmware for a current one.
    saveFile(checksumFile, current);
    return 1;
}

// Same merge, but the insert comes from the file aicTool made and no checksum is saved here;
// runToolChain does that once this returns 1.
int HDCPRxKey::combineFirmwarewithArmTool(const char* firmwareTemplate, const char* destination,
                                          const char* insertFile) {
    if (firmwareTemplate == nullptr || destination == nullptr) {
        SYS_LOGE("firmware source path and dest path isn't ready\n");
        return 0;
    }
    off_t size = 0;
    Buffer* image = readWhole(firmwareTemplate, &size, "template");
    if (image == nullptr) return 0;
    if (!templateHoldsInsert(firmwareTemplate, size)) {
        delete image;
        return 0;
    }
    off_t insertSize = 0;
    Buffer* insert = readWhole(insertFile, &insertSize, "insert");
    if (insert == nullptr) {
        delete image;
        return 0;
    }
    // An unexpected size is only logged; whether the insert fits is decided by the next test.
    if (insertSize != kHdcpRx22InsertLen) SYS_LOGE("combine firware, key size is not 2080 bytes\n");
    // The difference cannot be negative, since templateHoldsInsert has passed. A 12320-byte
    // template leaves room for 2080 bytes, so an insert of 2081 is refused, while a shorter one
    // leaves the template's own bytes behind it.
    if (insertSize > size - kHdcpRx22InsertOffset) {
        SYS_LOGE("combine firware, insert of %lld bytes does not fit %s at %d; firmware kept\n",
                 static_cast<long long>(insertSize), firmwareTemplate, kHdcpRx22InsertOffset);
        delete insert;
        delete image;
        return 0;
    }
    memcpy(image->bytes + kHdcpRx22InsertOffset, insert->bytes, static_cast<size_t>(insertSize));
    delete insert;
    bool written = writeFirmware(destination, *image, size);
    delete image;
    return written ? 1 : 0;
}

// ---- whole-file copy ----

int HDCPRxKey::copyHdcpFwToParam(const char* source, const char* destination) {
    SYS_LOGD("generate hdcp tx firmware.le path:%s, des path:%s", source, destination);
    struct stat st;
    // A failed stat is only logged; the open below decides whether the copy can go ahead.
    if (os::stat(source, &st) != 0) SYS_LOGE("Can't stat %s : %s\n", source, strerror(errno));
    int in = os::open(source, O_RDONLY);
    if (in < 0) {
        SYS_LOGE("fail in open file(%s)\n", source);
        return -1;
    }
    // The source is opened first, because this call truncates the destination: a missing source
    // must not cost the existing copy.
    int out = createGenerated(destination);
    if (out < 0) {
        SYS_LOGE("fail in open file(%s)\n", destination);
        os::close(in);
        return -1;
    }
    // Firmware contains key material, so the chunk is a Buffer and is cleansed on return.
    Buffer chunk(kCopyChunk);
    int ret = chunk.bytes != nullptr ? 0 : -1;
    while (ret == 0) {
        ssize_t got = os::read(in, chunk.bytes, kCopyChunk);
        if (got <= 0) break;
        ssize_t put = os::write(out, chunk.bytes, static_cast<size_t>(got));
        // A short write ends the copy with -1 and leaves the destination incomplete.
        if (put != got) {
            SYS_LOGE("wantLen %d != rwLen %d\n", static_cast<int>(put), static_cast<int>(got));
            ret = -1;
        }
    }
    os::close(in);
    os::close(out);
    return ret;
}
