// Copies the known items of a packed key image into the unify key store. setImgPath opens the file
// and owns the descriptor and the head buffer; readImage checks the header, checksum, size and
// item table, then hands known items one by one to storeItem. That function reads the data,
// converts it where the item needs it and stores it through write_hdcp_key. Nothing is stored
// until all heads have passed, but an item that fails later leaves the earlier ones in the store.
#define LOG_TAG "Orvane"

#include "hdcp/HdcpKeyImage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "hdcp/HdcpKeyChecksum.h"
#include "hdcp/HdcpKeyPackageFormat.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/UnifyKeyAttributes.h"
#include "platform/UnifyKeyLock.h"

// The function name is passed as text, so readImage and storeItem can log under setImgPath, while
// the line number is that of the actual call.
#define IMG_LOGE(func, fmt, ...) SYS_LOGE("[%s, %d] " fmt, func, __LINE__, ##__VA_ARGS__)

namespace {

// The largest item the image reader takes: every item becomes a unify key,
// and no unify key holds more.
constexpr uint32_t kMaxImageItemSize = UNIFYKEY_MAX_LEN;

// ---- the image reader's attribute-file routines ----

int readSys(const char* path, char* buf, int size) {
    if (buf == nullptr) {
        IMG_LOGE("readSys", "buf is NULL");
        return -1;
    }
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        IMG_LOGE("readSys", "readSysFs, open %s fail.", path);
        return -1;
    }
    // A single read with no terminator added: a caller that wants a string passes a zeroed buffer
    // at least one byte longer than size.
    int len = static_cast<int>(os::read(fd, buf, static_cast<size_t>(size)));
    if (len < 0) IMG_LOGE("readSys", "read error: %s, %s\n", path, strerror(errno));
    os::close(fd);
    return len;
}

int writeSys(const char* path, const char* text) {
    int fd = os::open(path, O_RDWR);
    if (fd < 0) {
        IMG_LOGE("writeSys", "writeSysFs, open %s fail.", path);
        return -1;
    }
    os::write(fd, text, strlen(text));
    os::close(fd);
    return 0;
}

int writeSysBin(const char* path, const char* data, int length) {
    int fd = os::open(path, O_WRONLY);
    if (fd < 0) {
        IMG_LOGE("writeSysBin", "writeSysFs, open %s fail.", path);
        return -1;
    }
    // The value goes out in one write, and a partial write counts as failure; the rest is not sent
    // in a second call.
    ssize_t n = length < 0 ? -1 : os::write(fd, data, static_cast<size_t>(length));
    os::close(fd);
    if (n != length) {
        IMG_LOGE("writeSysBin", "write %s size:%d failed!\n", path, length);
        return -1;
    }
    return 0;
}

// ---- reading the image ----

// Exactly `length` bytes at `offset`; false on a short read.
bool readAt(int fd, uint64_t offset, unsigned char* buf, size_t length) {
    if (os::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) return false;
    size_t got = 0;
    // A read may return fewer bytes than asked, so it is repeated until the range is full; end of
    // file or an error before that gives false.
    while (got < length) {
        ssize_t n = os::read(fd, buf + got, length - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Decides which items are held to the key size limit and which are stored. A name added here also
// needs its own branch in storeItem, whose last part tests no name and would treat it as an
// "extractedKey".
bool knownItem(const char* name) {
    return strcmp(name, HDCP_ITEM_RX_PRIVATE) == 0 || strcmp(name, HDCP_ITEM_RX_KEY) == 0 ||
           strcmp(name, HDCP_ITEM_EXTRACTED_KEY) == 0;
}

// An item's buffers hold key bytes: cleansed before they go.
struct ItemBuffer {
    // The allocation can fail and leave bytes null, so users test it before the first access.
    explicit ItemBuffer(size_t size) : size(size), bytes(static_cast<unsigned char*>(calloc(1, size))) {}
    ~ItemBuffer() {
        // OPENSSL_cleanse is used because a plain memset just before free may be optimised away.
        if (bytes != nullptr) OPENSSL_cleanse(bytes, size);
        free(bytes);
    }
    // A copy would share the pointer, and the memory would be freed twice.
    ItemBuffer(const ItemBuffer&) = delete;
    ItemBuffer& operator=(const ItemBuffer&) = delete;
    char* text() { return reinterpret_cast<char*>(bytes); }

    size_t size;
    unsigned char* bytes;
};

// The checks made on every head before any key is written: the table and
// each item's data inside the image, each item no larger than a key.
bool headsInside(const unsigned char* heads, uint32_t itemNum, uint32_t imgSz) {
    // The count is widened before the multiplication, so the table's size cannot wrap around in 32
    // bits and appear to fit.
    if (!hdcpRangeInside(kHdcpPackageHeaderSize, static_cast<uint64_t>(itemNum) * kHdcpItemHeadSize, imgSz)) {
        IMG_LOGE("setImgPath", "item table of %u items lies outside the image of %u bytes\n", itemNum, imgSz);
        return false;
    }
    for (uint32_t i = 0; i < itemNum; i++) {
        HdcpItemHead head = parseHdcpItemHead(heads + i * kHdcpItemHeadSize);
        if (!hdcpRangeInside(head.dataOffset, head.size, imgSz)) {
            IMG_LOGE("setImgPath", "item %u (%s) of %u bytes at %u lies outside the image of %u bytes\n", i, head.shown,
                     head.size, head.dataOffset, imgSz);
            return false;
        }
        // The limit applies to known items alone, as others are skipped and never loaded; those
        // still have to lie inside the image. It also bounds what storeItem allocates.
        if (knownItem(head.name) && head.size > kMaxImageItemSize) {
            IMG_LOGE("setImgPath", "item %u (%s) of %u bytes is larger than %u\n", i, head.shown, head.size,
                     kMaxImageItemSize);
            return false;
        }
    }
    return true;
}

// Reads and stores one known item; -1 stops the image.
int storeItem(int fd, const HdcpItemHead& head, const Hdcp22Refresh& refresh) {
    ItemBuffer data(head.size + 4);
    if (data.bytes == nullptr) {
        IMG_LOGE("setImgPath", "Fail to malloc buffer  size 0x%x\n", head.size + 4);
        return -1;
    }
    if (!readAt(fd, head.dataOffset, data.bytes, head.size)) return -1;
    int length = static_cast<int>(head.size);

    if (strcmp(head.name, HDCP_ITEM_RX_PRIVATE) == 0) {
        // The reversed copy is key material too, so it gets its own ItemBuffer and is cleansed on
        // each return below.
        ItemBuffer reversed(head.size + 4);
        if (reversed.bytes == nullptr) {
            IMG_LOGE("setImgPath", "Fail to malloc buffer  size 0x%x\n", head.size + 4);
            return -1;
        }
        for (uint32_t i = 0; i < head.size; i++) reversed.bytes[i] = reverseBits(data.bytes[i]);
        if (write_hdcp_key(reversed.text(), HDCP_ITEM_RX_PRIVATE, length) != 0) {
            IMG_LOGE("setImgPath", "write hdcp key failed1!\n");
            return -1;
        }
        IMG_LOGE("setImgPath", "write hdcp key OK1!\n");
        return 0;
    }
    if (strcmp(head.name, HDCP_ITEM_RX_KEY) == 0) {
        if (write_hdcp_key(data.text(), HDCP_ITEM_RX_KEY, length) != 0) {
            IMG_LOGE("setImgPath", "write hdcp key failed2!\n");
            return -1;
        }
        return 0;
    }
    // "extractedKey": the firmware is rebuilt and the driver told to reload
    // even when storing failed, as the receiver may hold older material.
    int stored = write_hdcp_key(data.text(), HDCP_KEY_RX22_FW, length);
    IMG_LOGE("setImgPath", "new setImgPath\n");
    // Calling an empty std::function throws, hence the test. The reload command follows only when
    // the rebuild has returned, so the driver is not told to load before that.
    if (refresh) refresh();
    // sizeof counts the terminating zero of the command text as well, so that byte is part of what
    // is written. The outcome does not affect the result, which depends on the store alone.
    writeSysBin(HDMIRX_DEBUG, HDMIRX_LOAD22KEY_CMD, sizeof(HDMIRX_LOAD22KEY_CMD));
    if (stored != 0) {
        IMG_LOGE("setImgPath", "write hdcp key failed3!\n");
        return -1;
    }
    return 0;
}

// The image once open: header, checks, heads, items.
int readImage(int fd, const char* path, unsigned char* heads, const Hdcp22Refresh& refresh) {
    ssize_t n = os::read(fd, heads, kHdcpPackageHeaderSize);
    // The constant is cast to a signed type so that a read error of -1 compares as smaller;
    // unsigned, it would look like a huge count.
    if (n < static_cast<ssize_t>(kHdcpPackageHeaderSize)) {
        IMG_LOGE("setImgPath", "Want to read %lu, but only read %d\n", static_cast<unsigned long>(kHdcpPackageHeaderSize),
                 static_cast<int>(n));
        return -1;
    }
    HdcpPackageHeader header = parseHdcpPackageHeader(heads);
    if (!header.magicOk) {
        IMG_LOGE("setImgPath", "magic error.\n");
        return -1;
    }
    // The sum leaves out the first 4 bytes, which imgSz includes. An imgSz below 4 wraps, for
    // example 2 to 0xfffffffe, and one of exactly 4 asks for the sum up to the end of the file;
    // the size check further down rejects such headers even if the sums agree.
    if (calc_img_crc(fd, 4, header.imgSz - 4) != header.checksum) {
        IMG_LOGE("setImgPath", "Error when check crc\n");
        return -1;
    }
    // A header checksum of 0 passes for a range past the end: the size
    // itself must fit the file.
    struct stat st;
    if (os::fstat(fd, &st) != 0 || header.imgSz < kHdcpPackageHeaderSize ||
        static_cast<long long>(header.imgSz) > static_cast<long long>(st.st_size)) {
        IMG_LOGE("setImgPath", "image size %u does not fit %s\n", header.imgSz, path);
        return -1;
    }
    // The table is read into the fixed-size buffer that setImgPath allocated, so the count must be
    // bounded before that read.
    if (header.itemNum > kHdcpImageMaxItems) {
        IMG_LOGE("setImgPath", "%u items, at most %u\n", header.itemNum, kHdcpImageMaxItems);
        return -1;
    }
    size_t want = header.itemNum * kHdcpItemHeadSize;
    unsigned char* table = heads + kHdcpPackageHeaderSize;
    size_t got = 0;
    // The checksum pass has moved the file position, so the table's start has to be sought again.
    if (os::lseek(fd, kHdcpPackageHeaderSize, SEEK_SET) == static_cast<off_t>(kHdcpPackageHeaderSize)) {
        while (got < want) {
            ssize_t r = os::read(fd, table + got, want - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
    }
    if (got < want) {
        IMG_LOGE("setImgPath", "Want to read 0x%x, but only read 0x%x\n", static_cast<unsigned>(want),
                 static_cast<unsigned>(got));
        return -1;
    }
    if (header.itemNum == 0) return -1;
    // Runs over the whole table before the loop, so a bad last head stops the image while the key
    // store is still untouched.
    if (!headsInside(table, header.itemNum, header.imgSz)) return -1;

    int written = 0;
    for (uint32_t i = 0; i < header.itemNum; i++) {
        HdcpItemHead head = parseHdcpItemHead(table + i * kHdcpItemHeadSize);
        IMG_LOGE("setImgPath", "pItemHead->name:%s\n", head.shown);
        IMG_LOGE("setImgPath", "pItemHead->size:%d\n", static_cast<int>(head.size));
        IMG_LOGE("setImgPath", "pItemHead->dataOffset:%d\n", static_cast<int>(head.dataOffset));
        // An unknown name is no error. With two unknown items and one stored the image succeeds;
        // with unknown items alone written stays 0 and the result is -1.
        if (!knownItem(head.name)) continue;
        if (storeItem(fd, head, refresh) != 0) return -1;
        written++;
    }
    return written > 0 ? 0 : -1;
}

}  // namespace

// Mirrors the bits: 0x13 has bits 0, 1 and 4 set, which become bits 7, 6 and 3, giving 0xc8.
// Applying it twice returns the original byte.
unsigned char reverseBits(unsigned char byte) {
    unsigned char out = 0;
    for (int bit = 0; bit < 8; bit++) {
        if ((byte & (1u << bit)) != 0) out = static_cast<unsigned char>(out | (0x80u >> bit));
    }
    return out;
}

int write_hdcp_key(const char* data, const char* name, int length) {
    // Lives until the function returns, so the early error returns end the sequence as well. The
    // name must be written before the data, since the name tells the store which key the later
    // write and the exist read refer to.
    UnifyKeySequence sequence;
    if (writeSys(UNIFYKEY_ATTACH, "1") < 0) {
        IMG_LOGE("write_hdcp_key", "attach failed!\n");
        return -1;
    }
    if (writeSys(UNIFYKEY_NAME, name) < 0) {
        IMG_LOGE("write_hdcp_key", "name failed!\n");
        return -1;
    }
    if (writeSysBin(UNIFYKEY_WRITE, data, length) < 0) {
        IMG_LOGE("write_hdcp_key", "write failed!\n");
        return -1;
    }
    // One byte longer than the read and zeroed, so the status is a terminated string for strcmp.
    char exist[UNIFYKEY_STATUS_LEN + 1] = {0};
    readSys(UNIFYKEY_EXIST, exist, UNIFYKEY_STATUS_LEN);
    if (strcmp(exist, "0") == 0) {
        IMG_LOGE("write_hdcp_key", "get status: not burned!\n");
        return -1;
    }
    return 0;
}

int setImgPath(const char* path, const Hdcp22Refresh& refresh) {
    if (path == nullptr) {
        IMG_LOGE("setImgPath", "Fail path(%s) is null\n", "null");
        return -1;
    }
    // The path comes from a client: only a regular file is read, and the
    // open does not wait on a pipe or a device.
    int fd = os::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    // The type is checked on the open descriptor, not on the path, so it is that of the very file
    // read below, even if the path is replaced meanwhile.
    if (fd < 0 || os::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        IMG_LOGE("setImgPath", "Fail to open res image at path %s\n", path);
        if (fd >= 0) os::close(fd);
        return -1;
    }
    // One buffer serves both the header and the item table, which readImage places directly behind
    // it.
    unsigned char* heads = static_cast<unsigned char*>(calloc(1, kHdcpImageHeadBufferSize));
    if (heads == nullptr) {
        IMG_LOGE("setImgPath", "Fail to malloc buffer at size 0x%x\n", static_cast<unsigned>(kHdcpImageHeadBufferSize));
        os::close(fd);
        return -1;
    }
    // readImage has many error returns and frees nothing itself; the buffer and the descriptor are
    // released here whatever it returns.
    int ret = readImage(fd, path, heads, refresh);
    free(heads);
    os::close(fd);
    return ret;
}
