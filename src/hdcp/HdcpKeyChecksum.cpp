// Sums key package bytes held in memory or in an open file. Both routes end in add_sum, which
// takes the sum so far and returns the new one, so calc_img_crc can feed it a large file piece by
// piece. Failure is reported as 0, a value that a range of zero bytes also sums to, so a caller
// has to check the range's size itself, as the image reader does.
#define LOG_TAG "Orvane"

#include "hdcp/HdcpKeyChecksum.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/Kernel.h"
#include "os/Log.h"

namespace {

// The file is summed through a buffer of this many bytes, a multiple of 4.
constexpr unsigned kPieceSize = 0x3000;

}  // namespace

// The bytes 01 02 03 04 05 from sum 0 give one word 0x04030201 and a tail of 0x05, together
// 0x04030206. Building words from single bytes makes the result independent of the host's byte
// order and of the data's alignment.
unsigned add_sum(const void* data, unsigned length, unsigned sum) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned words = length / 4;
    for (unsigned i = 0; i < words; i++, p += 4) {
        sum += static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8) | (static_cast<unsigned>(p[2]) << 16) |
               (static_cast<unsigned>(p[3]) << 24);
    }
    unsigned tail = 0;
    for (unsigned i = 0; i < length % 4; i++) tail |= static_cast<unsigned>(p[i]) << (8 * i);
    return sum + tail;
}

unsigned addSum(const void* data, unsigned length) { return add_sum(data, length, 0); }

// Moves the descriptor's file position, so a caller that reads on must seek first. A range of
// 0x7000 bytes is summed in pieces of 0x3000, 0x3000 and 0x1000.
unsigned calc_img_crc(int fd, long start, unsigned length) {
    if (fd < 0) {
        fprintf(stderr, "bad param!!\n");
        return 0;
    }
    unsigned char* buf = static_cast<unsigned char*>(malloc(kPieceSize));
    if (buf == nullptr) {
        SYS_LOGE("[%s, %d] Fail in malloc for sz %d\n", "calc_img_crc", __LINE__, kPieceSize);
        return 0;
    }
    struct stat st;
    if (os::fstat(fd, &st) != 0 || start < 0) {
        free(buf);
        return 0;
    }
    // Worked out in 64 bits, so a start beyond the end shows as negative and becomes 0 instead of
    // wrapping.
    long long available = static_cast<long long>(st.st_size) - start;
    if (available < 0) available = 0;
    unsigned want = length;
    // Capped before the cast, since a remainder of 4 GiB or more would otherwise lose its high
    // bits.
    if (want == 0) want = static_cast<unsigned>(available > 0xffffffffLL ? 0xffffffffLL : available);
    if (static_cast<long long>(want) > available) {
        fprintf(stderr, "checkSz %u > max %u\n", want, static_cast<unsigned>(available));
        free(buf);
        return 0;
    }
    if (want == 0 || os::lseek(fd, start, SEEK_SET) != start) {
        free(buf);
        return 0;
    }
    unsigned sum = 0;
    for (unsigned done = 0; done < want;) {
        unsigned piece = want - done < kPieceSize ? want - done : kPieceSize;
        // Fill the whole piece, so every piece but the last stays a multiple of 4.
        unsigned got = 0;
        while (got < piece) {
            ssize_t n = os::read(fd, buf + got, piece - got);
            if (n <= 0) break;
            got += static_cast<unsigned>(n);
        }
        if (got < piece) {
            // The file shrank under us: no sum to trust.
            free(buf);
            return 0;
        }
        sum = add_sum(buf, piece, sum);
        done += piece;
    }
    free(buf);
    return sum;
}
