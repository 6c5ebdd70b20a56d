// Boot environment images for tests: a CRC-32 and name=value entries.
#pragma once

#include <endian.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace testsupport {

// An image of `size` bytes holding the entries in order, with a good CRC.
inline std::vector<uint8_t> envImage(const std::vector<std::string>& entries, size_t size = 0x10000) {
    std::vector<uint8_t> image(size, 0);
    size_t pos = 4;
    for (const std::string& entry : entries) {
        memcpy(image.data() + pos, entry.data(), entry.size());
        pos += entry.size() + 1;
    }
    uint32_t crc = htole32(static_cast<uint32_t>(crc32(0L, image.data() + 4, static_cast<uInt>(size - 4))));
    memcpy(image.data(), &crc, 4);
    return image;
}

// The entries of an image, in order, up to the first empty one.
inline std::vector<std::string> envEntries(const std::vector<uint8_t>& image, size_t dataSize = 0) {
    std::vector<std::string> entries;
    size_t end = dataSize != 0 ? dataSize + 4 : image.size();
    size_t pos = 4;
    while (pos < end && image[pos] != 0) {
        size_t stop = pos;
        while (stop < end && image[stop] != 0) stop++;
        entries.emplace_back(reinterpret_cast<const char*>(image.data() + pos), stop - pos);
        pos = stop + 1;
    }
    return entries;
}

inline bool envCrcGood(const std::vector<uint8_t>& image, size_t size = 0) {
    if (size == 0) size = image.size();
    uint32_t stored;
    memcpy(&stored, image.data(), 4);
    return le32toh(stored) == static_cast<uint32_t>(crc32(0L, image.data() + 4, static_cast<uInt>(size - 4)));
}

}  // namespace testsupport
