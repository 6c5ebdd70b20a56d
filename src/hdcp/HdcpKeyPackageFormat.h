// The HDCP key package layout, shared by the packed key image and the
// encrypted HDCP 2.2 key package. All numbers are unsigned 32-bit
// little-endian; the checksum covers the bytes from offset 4 to the end.
//
//   header, 24 bytes:  checksum | (4) | magic "BRS_HDK!" | imgSz | itemNum
//   item heads, 48 bytes each, from offset 24:
//                      (4) | size | dataOffset | (4) | name[32], NUL-terminated
#pragma once

#include <stddef.h>
#include <stdint.h>

#define HDCP_PACKAGE_MAGIC "BRS_HDK!"
#define HDCP_PACKAGE_MAGIC_LEN 8

constexpr size_t kHdcpPackageHeaderSize = 24;
constexpr size_t kHdcpItemHeadSize = 48;
constexpr size_t kHdcpItemNameSize = 32;
// The encrypted package, and each item decrypted from it.
constexpr int kHdcpPackageMaxSize = 2048;
// The image reader keeps the header and the item heads in one 65536-byte buffer.
constexpr size_t kHdcpImageHeadBufferSize = 0x10000;
constexpr unsigned kHdcpImageMaxItems = (kHdcpImageHeadBufferSize - kHdcpPackageHeaderSize) / kHdcpItemHeadSize;

// Item names in a packed key image, and the unify keys they go to.
#define HDCP_ITEM_RX_PRIVATE "hdcp22_rx_private"  // stored bit-reversed under the same name
#define HDCP_ITEM_RX_KEY "hdcp2_rx"               // stored as it is under the same name
#define HDCP_ITEM_EXTRACTED_KEY "extractedKey"    // stored as HDCP_KEY_RX22_FW
#define HDCP_KEY_RX22_FW "hdcp22_rx_fw"
// Item names in an encrypted package.
#define HDCP_ITEM_FIRMWARE "firmware"  // the seed written before the firmware source
// HDCP_ITEM_RX_KEY                       the receiver key, written to the key file

struct HdcpPackageHeader {
    uint32_t checksum;
    bool magicOk;
    uint32_t imgSz;
    uint32_t itemNum;
};

struct HdcpItemHead {
    uint32_t size;
    uint32_t dataOffset;
    char name[kHdcpItemNameSize + 1];  // terminated here even when the package does not
    // The name as log lines show it: bytes that are not printable become
    // "?", so a package cannot write lines of its own into the log.
    char shown[kHdcpItemNameSize + 1];
};

uint32_t readLe32(const unsigned char* p);

// The header from at least kHdcpPackageHeaderSize bytes.
HdcpPackageHeader parseHdcpPackageHeader(const unsigned char* bytes);
// One head from kHdcpItemHeadSize bytes.
HdcpItemHead parseHdcpItemHead(const unsigned char* bytes);

// True when `length` bytes from `offset` lie inside a package of `total` bytes.
inline bool hdcpRangeInside(uint64_t offset, uint64_t length, uint64_t total) {
    return offset <= total && length <= total - offset;
}

// Lengths run through the cipher in whole 16-byte blocks.
inline uint64_t roundUpToAesBlock(uint64_t length) { return (length + 15) & ~static_cast<uint64_t>(15); }
