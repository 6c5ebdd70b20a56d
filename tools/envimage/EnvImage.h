// A boot environment partition image: a little-endian CRC-32 of the data
// area (zlib's crc32 over every byte after the first four, padding included),
// then name=value entries, each ended by a zero byte, until the first empty
// entry. The image comes from a file or device the user names: every length
// is checked, and an image that does not parse is never written back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace envimage {

// Smallest image: the CRC and room for the zero bytes that end the list.
constexpr size_t kMinImageSize = 8;

struct Entry {
    std::string name;   // up to the first '='
    std::string value;  // after it
    bool hasEquals = true;  // false for an entry without '=' (kept as it is)
};

struct Env {
    size_t size = 0;  // of the whole image
    bool crcOk = false;
    uint32_t storedCrc = 0;
    std::vector<Entry> entries;
};

// Reads the entries of an image; false with error for one smaller than
// kMinImageSize.
bool parseImage(const std::vector<uint8_t>& image, Env* env, std::string* error);

// The image of the entries in size bytes, CRC included; false with error when
// they do not fit (one zero byte must remain to end the list).
bool buildImage(const std::vector<Entry>& entries, size_t size, std::vector<uint8_t>* image, std::string* error);

// "name=value" as an entry; false for text without '=' or with an empty name.
bool entryFromText(const std::string& text, Entry* entry);

// The entry's text as stored.
std::string entryText(const Entry& entry);

// Sets (or, for an empty value with removeIfEmpty, removes) a variable: the
// first entry of that name changes in place, a new one goes at the end.
void setVariable(std::vector<Entry>* entries, const std::string& name, const std::string& value, bool removeIfEmpty);

// The first entry of that name, or null.
const Entry* findVariable(const std::vector<Entry>& entries, const std::string& name);

}  // namespace envimage
