// Reading a whole host file that a user names (an EDID, an image, a byte
// argument), bounded: a file that is larger than its kind can be is refused
// before it is all in memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace os {

// Appends what `fd` holds, to its end, to `out`, reading again after EINTR
// and short reads. 0; -EFBIG when it holds more than `max` bytes (`out` then
// holds part of it); or the -errno of the read that failed.
int readAll(int fd, size_t max, std::vector<uint8_t>* out);

}  // namespace os
