#include "hdcp/HdcpKeyChecksum.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "os/Kernel.h"
#include "sim/Board.h"
#include "sim/HdcpKeyPackages.h"

namespace {

TEST(HdcpKeyChecksumTest, WordsLittleEndianAndAShortTailZeroExtended) {
    struct Case {
        std::vector<unsigned char> bytes;
        unsigned sum;
    };
    const Case cases[] = {
        {{}, 0},
        {{0x01, 0x02, 0x03}, 0x00030201},
        {{0x01, 0x00, 0x00, 0x00, 0x05}, 6},
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {{0xff, 0xff, 0xff, 0xff, 0x02, 0x00, 0x00, 0x00}, 1},  // modulo 2^32
        {{0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x07}, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addSum(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.sum) << c.bytes.size() << " bytes";
    }
    // Pieces whose lengths are multiples of 4 add up to the whole.
    std::vector<unsigned char> bytes(103);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    unsigned pieces = add_sum(bytes.data() + 40, 63, add_sum(bytes.data(), 40, 0));
    EXPECT_EQ(pieces, addSum(bytes.data(), 103));
}

// A file range is summed through a fixed buffer; the result is the same as
// over memory, wherever the range starts and however long it is.
TEST(HdcpKeyChecksumTest, FileRanges) {
    sim::Board board;
    std::string contents(30001, '\0');  // more than two buffers, and a ragged end
    for (size_t i = 0; i < contents.size(); i++) contents[i] = static_cast<char>(i * 131 + 7);
    board.writeFile("/data/image.bin", contents);
    int fd = os::open("/data/image.bin", O_RDONLY);
    ASSERT_GE(fd, 0);

    EXPECT_EQ(calc_img_crc(fd, 4, 0), sim::packageChecksum(contents, 4)) << "0: to the end";
    EXPECT_EQ(calc_img_crc(fd, 4, 29997), sim::packageChecksum(contents, 4));
    EXPECT_EQ(calc_img_crc(fd, 0, 13), sim::packageChecksum(contents.substr(0, 13), 0));
    EXPECT_EQ(calc_img_crc(fd, 4, 29998), 0u) << "past the end";
    EXPECT_EQ(calc_img_crc(fd, 40000, 0), 0u) << "a start past the end";
    EXPECT_EQ(calc_img_crc(fd, 30001, 0), 0u) << "an empty range";
    EXPECT_EQ(calc_img_crc(-1, 0, 0), 0u);
    os::close(fd);
}

}  // namespace
