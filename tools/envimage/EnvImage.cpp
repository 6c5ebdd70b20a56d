/*
 * Converts between the raw bytes of an environment image and a list of entries, and edits that
 * list in memory. parseImage splits the bytes into entries and reports whether the CRC matches,
 * without failing on a mismatch; buildImage does the reverse and computes the CRC last. Both go
 * through the text form handled by entryFromText and entryText, so an entry that was read can be
 * written back with the same bytes. Nothing here touches a file or keeps state between calls.
 */
#include "EnvImage.h"

#include <endian.h>
#include <string.h>
#include <zlib.h>

namespace envimage {
namespace {

uint32_t crcOf(const uint8_t* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB at a time; images are far smaller, but stay exact.
    while (size > 0) {
        // The CRC is carried from piece to piece, which gives the same sum as one pass; 5 GiB
        // would take five pieces of 1 GiB.
        uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace

bool parseImage(const std::vector<uint8_t>& image, Env* env, std::string* error) {
    if (image.size() < kMinImageSize) {
        *error = "too small for an environment (" + std::to_string(image.size()) + " bytes, at least " +
                 std::to_string(kMinImageSize) + ")";
        return false;
    }
    env->size = image.size();
    uint32_t stored;
    memcpy(&stored, image.data(), 4);
    env->storedCrc = le32toh(stored);
    env->crcOk = env->storedCrc == crcOf(image.data() + 4, image.size() - 4);
    env->entries.clear();
    size_t pos = 4;
    while (pos < image.size() && image[pos] != 0) {
        size_t end = pos;
        while (end < image.size() && image[end] != 0) end++;
        std::string text(reinterpret_cast<const char*>(image.data() + pos), end - pos);
        Entry entry;
        // Text such as "abc" or "=x" is kept whole in name, and entryText gives it back unchanged
        // when the image is rebuilt.
        if (!entryFromText(text, &entry)) {
            entry.name = text;
            entry.hasEquals = false;
        }
        env->entries.push_back(entry);
        pos = end + 1;
    }
    return true;
}

bool buildImage(const std::vector<Entry>& entries, size_t size, std::vector<uint8_t>* image, std::string* error) {
    if (size < kMinImageSize) {
        *error = "an image holds at least " + std::to_string(kMinImageSize) + " bytes";
        return false;
    }
    image->assign(size, 0);
    size_t pos = 4;
    for (const Entry& entry : entries) {
        // Passing the check below leaves pos at most size - 1, so size - pos cannot wrap on the
        // next round. With size 8 and pos 4, "a=" needs 4 bytes and fits, while "a=1" needs 5 and
        // is refused.
        std::string text = entryText(entry);
        // The entry, its zero byte, and the zero byte that ends the list.
        if (text.size() + 2 > size - pos) {
            *error = "the entries do not fit in " + std::to_string(size) + " bytes";
            return false;
        }
        memcpy(image->data() + pos, text.data(), text.size());
        pos += text.size() + 1;
    }
    uint32_t crc = htole32(crcOf(image->data() + 4, size - 4));
    memcpy(image->data(), &crc, 4);
    return true;
}

bool entryFromText(const std::string& text, Entry* entry) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    // A zero byte inside the text would end the entry early once stored.
    if (text.find('\0') != std::string::npos) return false;
    entry->name = text.substr(0, eq);
    entry->value = text.substr(eq + 1);
    entry->hasEquals = true;
    return true;
}

std::string entryText(const Entry& entry) { return entry.hasEquals ? entry.name + "=" + entry.value : entry.name; }

void setVariable(std::vector<Entry>* entries, const std::string& name, const std::string& value, bool removeIfEmpty) {
    for (auto it = entries->begin(); it != entries->end(); ++it) {
        // Entries without '=' hold their whole text in name, so they must not match as variables.
        if (!it->hasEquals || it->name != name) continue;
        if (removeIfEmpty && value.empty()) {
            entries->erase(it);
        } else {
            it->value = value;
        }
        return;
    }
    if (removeIfEmpty && value.empty()) return;
    entries->push_back(Entry{name, value, true});
}

// The pointer leads into the vector and holds only until the vector is changed.
const Entry* findVariable(const std::vector<Entry>& entries, const std::string& name) {
    for (const Entry& entry : entries) {
        if (entry.hasEquals && entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace envimage
