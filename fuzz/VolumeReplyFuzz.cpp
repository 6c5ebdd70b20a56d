// The volume daemon's replies as do_monitor reads them: any bytes, in reads
// of any size. The first byte of the input chooses how the rest is cut.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mount/VolumeReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = static_cast<size_t>(data[0]) * 17 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    VolumeReplyReader reader;
    size_t zeros = 0;
    size_t messages = 0;
    for (size_t at = 0; at < left; at += piece) {
        size_t n = left - at < piece ? left - at : piece;
        zeros += static_cast<size_t>(std::count(bytes + at, bytes + at + n, '\0'));
        for (const std::string& message : reader.feed(bytes + at, n)) {
            // A message never holds its terminator and is never longer than kept.
            if (message.find('\0') != std::string::npos || message.size() >= kMaxReplyMessage) __builtin_trap();
            VolumeReplyReader::codeOf(message);
            messages++;
        }
    }
    // Each message ends at a zero byte of the input.
    if (messages > zeros) __builtin_trap();
    return 0;
}
