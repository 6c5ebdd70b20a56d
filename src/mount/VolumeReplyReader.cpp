/*
 * Cuts the daemon's byte stream into messages at the zero bytes, with an unfinished or oversized
 * message remembered in the members between calls to feed.
 */
#include "mount/VolumeReplyReader.h"

#include <stdlib.h>
#include <string.h>

std::vector<std::string> VolumeReplyReader::feed(const char* data, size_t size) {
    std::vector<std::string> messages;
    size_t at = 0;
    while (at < size) {
        const void* zero = memchr(data + at, '\0', size - at);
        size_t end = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : size;
        if (!mDropping) mPartial.append(data + at, end - at);
        // The longest message kept is therefore 4095 bytes.
        if (mPartial.size() >= kMaxReplyMessage) {
            mPartial.clear();
            mDropping = true;
        }
        if (zero == nullptr) break;
        if (!mDropping) messages.push_back(std::move(mPartial));
        // A moved-from string has an unspecified value, so it must be cleared before reuse.
        mPartial.clear();
        mDropping = false;
        at = end + 1;
    }
    return messages;
}

int VolumeReplyReader::codeOf(const std::string& message) {
    char code[4] = {0, 0, 0, 0};
    message.copy(code, 3);
    return static_cast<int>(strtol(code, nullptr, 10));
}
