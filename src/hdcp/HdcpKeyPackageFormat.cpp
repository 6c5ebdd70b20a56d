/*
 * Decodes the package header and item heads field by field from raw bytes, with no bounds checks
 * of its own, so callers establish first that the bytes exist.
 */
#include "hdcp/HdcpKeyPackageFormat.h"

#include <string.h>

uint32_t readLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

HdcpPackageHeader parseHdcpPackageHeader(const unsigned char* bytes) {
    HdcpPackageHeader header;
    header.checksum = readLe32(bytes);
    header.magicOk = memcmp(bytes + 8, HDCP_PACKAGE_MAGIC, HDCP_PACKAGE_MAGIC_LEN) == 0;
    header.imgSz = readLe32(bytes + 16);
    header.itemNum = readLe32(bytes + 20);
    return header;
}

HdcpItemHead parseHdcpItemHead(const unsigned char* bytes) {
    HdcpItemHead head;
    head.size = readLe32(bytes + 4);
    head.dataOffset = readLe32(bytes + 8);
    memcpy(head.name, bytes + 16, kHdcpItemNameSize);
    head.name[kHdcpItemNameSize] = '\0';
    // Copying stops at the first zero byte, and the terminator added above bounds it at 32
    // characters; a name byte of 0x0a shows as "?".
    size_t i = 0;
    for (; head.name[i] != '\0'; i++) {
        unsigned char c = static_cast<unsigned char>(head.name[i]);
        head.shown[i] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    head.shown[i] = '\0';
    return head;
}
