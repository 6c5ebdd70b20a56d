/*
 * Drains a descriptor in 16 KB chunks, retrying interrupted reads, until end of file.
 */
#include "os/ReadAll.h"

#include <errno.h>
#include <unistd.h>

namespace os {

int readAll(int fd, size_t max, std::vector<uint8_t>* out) {
    size_t start = out->size();
    uint8_t chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) return 0;
        // Bytes already in out don't count; a chunk that would pass max is not appended.
        if (out->size() - start + static_cast<size_t>(n) > max) return -EFBIG;
        out->insert(out->end(), chunk, chunk + n);
    }
}

}  // namespace os
