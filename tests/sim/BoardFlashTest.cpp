/*
 * Checks the board's simulated flash and environment devices through the os calls, and looks at
 * the stored bytes directly through the device nodes. The flash tests rest on one rule: erasing
 * sets whole blocks to 0xFF, while writing can only clear bits. A write over bytes already written
 * since the last erase is carried out, but it leaves a trace event and raises a counter. The
 * environment device has no such rule, and its test covers offsets, clipping at the end and
 * refused seeks.
 */
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Board.h"
#include "BoardTestUtil.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

class BoardFlashTest : public ::testing::Test {
protected:
    static constexpr const char* kPath = "/dev/mtd/mtd3";
    static constexpr uint32_t kBlock = 0x20000;
    // Four blocks of 131072 bytes, 524288 in all, so a block can be erased with a neighbour on
    // either side to check.
    static constexpr size_t kSize = 4 * kBlock;

    void SetUp() override {
        // The node and fd lead to the same device: mtd shows the contents and counters, fd goes
        // through the calls under test.
        mtd = board.addMtdDevice(kPath, kSize, kBlock);
        fd = os::open(kPath, O_RDWR);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { os::close(fd); }

    // Start and length are passed on unchecked, so tests can also hand over regions the device has
    // to refuse.
    int erase(uint32_t start, uint32_t length) {
        erase_info_user e{start, length};
        return os::ioctl(fd, MEMERASE, &e);
    }
    ssize_t writeAt(off_t offset, const Bytes& bytes) {
        // The -100 keeps a failed seek apart from the -1 of a failed write.
        if (os::lseek(fd, offset, SEEK_SET) != offset) return -100;
        return os::write(fd, bytes.data(), bytes.size());
    }
    Bytes at(size_t offset, size_t count) const {
        Bytes all = mtd->contents();
        return Bytes(all.begin() + static_cast<ptrdiff_t>(offset), all.begin() + static_cast<ptrdiff_t>(offset + count));
    }
    std::vector<TraceEvent> unerasedEvents() const {
        std::vector<TraceEvent> out;
        for (const TraceEvent& e : board.trace()) {
            if (e.op == TraceEvent::FLASH_UNERASED_WRITE) out.push_back(e);
        }
        return out;
    }

    Board board;
    std::shared_ptr<MtdDeviceNode> mtd;
    int fd = -1;
};

TEST_F(BoardFlashTest, MemGetInfoDescribesTheDevice) {
    mtd_info_user info;
    // Filling the record with 0xA5 first means that a field the call leaves out cannot pass by
    // happening to be zero.
    memset(&info, 0xA5, sizeof(info));
    ASSERT_EQ(os::ioctl(fd, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.type, MTD_NANDFLASH);
    EXPECT_EQ(info.flags, static_cast<uint32_t>(MTD_CAP_NANDFLASH));
    EXPECT_EQ(info.size, kSize);
    EXPECT_EQ(info.erasesize, kBlock);
    EXPECT_EQ(info.writesize, 2048u);
    EXPECT_EQ(info.oobsize, 64u);
    EXPECT_EQ(board.countOps(TraceEvent::IOCTL, kPath), 1);
    EXPECT_EQ(board.trace().back().request, static_cast<unsigned long>(MEMGETINFO));

    struct stat st;
    ASSERT_EQ(os::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(static_cast<size_t>(st.st_size), kSize);

    erase_info_user region{0, kBlock};
    // A request the device does not support answers ENOTTY, the usual errno for an unknown ioctl.
    EXPECT_EQ(os::ioctl(fd, MEMLOCK, &region), -1);
    EXPECT_EQ(errno, ENOTTY);

    // The times field keeps its default, which covers a single call: the first MEMGETINFO fails
    // and the next one works.
    Fault f;
    f.kind = Fault::IOCTL_FAILS;
    f.err = EIO;
    board.injectFault(kPath, f);
    EXPECT_EQ(os::ioctl(fd, MEMGETINFO, &info), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(os::ioctl(fd, MEMGETINFO, &info), 0);
}

TEST_F(BoardFlashTest, EraseSetsWholeBlocksToFFAndRefusesBadRegions) {
    // Zeros everywhere make the erased block stand out, and the bytes just before and after it
    // show whether the erase went too far.
    mtd->program(Bytes(kSize, 0x00));
    ASSERT_EQ(erase(kBlock, kBlock), 0);
    EXPECT_EQ(at(kBlock, kBlock), Bytes(kBlock, 0xFF));
    EXPECT_EQ(at(kBlock - 1, 1), Bytes{0x00});
    EXPECT_EQ(at(2 * kBlock, 1), Bytes{0x00});
    EXPECT_EQ(mtd->eraseCount(), 1);

    const struct {
        uint32_t start;
        uint32_t length;
    } refused[] = {
        {kBlock / 2, kBlock},      // start inside a block
        {0, kBlock + 1},           // length not whole blocks
        {3 * kBlock, 2 * kBlock},  // past the end
        {0, 0},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.length));
        EXPECT_EQ(erase(r.start, r.length), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    // Refused erases are not counted and leave the data untouched.
    EXPECT_EQ(mtd->eraseCount(), 1);
    EXPECT_EQ(at(0, 1), Bytes{0x00});
    EXPECT_EQ(at(3 * kBlock, 1), Bytes{0x00});
}

TEST_F(BoardFlashTest, WriteOverUnerasedBytesIsTracedAndOnlyClearsBits) {
    // Fresh flash is erased: the first write is clean.
    ASSERT_EQ(writeAt(0, {0x0F, 0xF0}), 2);
    EXPECT_TRUE(unerasedEvents().empty());

    ASSERT_EQ(writeAt(0, {0xF3, 0x3F}), 2);
    // Old and new bits are combined with AND: 0x0F & 0xF3 = 0x03 and 0xF0 & 0x3F = 0x30.
    EXPECT_EQ(at(0, 2), (Bytes{0x03, 0x30}));
    ASSERT_EQ(writeAt(kBlock + 0x100, Bytes(64, 0x11)), 64);
    // Only its first byte is stale, which makes it one event all the same.
    ASSERT_EQ(writeAt(kBlock + 0x100 + 63, Bytes(8, 0x22)), 8);
    // The second write starts on the last byte of the first, where 0x11 & 0x22 = 0x00. The byte
    // after it was still erased and takes 0x22 unchanged.
    EXPECT_EQ(at(kBlock + 0x100 + 62, 3), (Bytes{0x11, 0x00, 0x22}));
    std::vector<TraceEvent> events = unerasedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].path, kPath);
    EXPECT_EQ(events[0].amount, 0u);
    // For these events amount holds an offset, not a byte count: 0x20000 + 0x100 + 63 = 0x2013F.
    EXPECT_EQ(events[1].amount, kBlock + 0x100 + 63u);
    EXPECT_EQ(mtd->unerasedWrites(), 2);

    ASSERT_EQ(erase(0, kBlock), 0);
    ASSERT_EQ(writeAt(0, {0xAA}), 1);
    EXPECT_EQ(at(0, 1), Bytes{0xAA});
    // Erasing makes the next write clean, but it does not set the counter back.
    EXPECT_EQ(mtd->unerasedWrites(), 2);
    EXPECT_EQ(unerasedEvents().size(), 2u);
}

TEST_F(BoardFlashTest, ProgrammedImageCountsAsWritten) {
    mtd->program({0x5A, 0x5A, 0x5A});
    EXPECT_EQ(at(0, 4), (Bytes{0x5A, 0x5A, 0x5A, 0xFF}));
    // Byte 3 lies just past the programmed image and is still erased, so this write is clean.
    ASSERT_EQ(writeAt(3, {0x00}), 1);
    EXPECT_EQ(mtd->unerasedWrites(), 0);
    // Writing 0xFF changes no bits, since 0x5A & 0xFF = 0x5A, yet it counts: what matters is that
    // the byte was written before, not whether its value changes.
    ASSERT_EQ(writeAt(2, {0xFF}), 1);
    EXPECT_EQ(mtd->unerasedWrites(), 1);
    EXPECT_EQ(at(2, 1), Bytes{0x5A});
}

TEST(BoardEnvDeviceTest, ReadWriteAndSeekStayWithinTheDevice) {
    Board board;
    std::shared_ptr<BlockDeviceNode> env = board.addEnvDevice("/dev/block/env", 0x1000);
    int fd = os::open("/dev/block/env", O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(os::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_size, 0x1000);

    EXPECT_EQ(os::lseek(fd, 0, SEEK_END), 0x1000);
    EXPECT_EQ(os::lseek(fd, -4, SEEK_END), 0xFFC);
    // The offset 0xFFC leaves four bytes up to 0x1000, so only abcd is stored. With no room left,
    // the next write fails with ENOSPC, while a read there returns nothing.
    EXPECT_EQ(writeText(fd, "abcdefgh"), 4) << "clipped at the end";
    EXPECT_EQ(writeText(fd, "x"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(readSome(fd), "");
    EXPECT_EQ(os::lseek(fd, -8, SEEK_CUR), 0xFF8);
    // Four bytes never written read as zero, unlike fresh flash, and are followed by the clipped
    // abcd.
    EXPECT_EQ(readSome(fd), std::string(4, '\0') + "abcd");

    EXPECT_EQ(os::lseek(fd, -1, SEEK_SET), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(os::lseek(fd, 0, 42), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(os::lseek(fd, 0, SEEK_CUR), 0x1000) << "a refused seek leaves the offset";

    // Each open has its own offset.
    int other = os::open("/dev/block/env", O_RDONLY);
    ASSERT_GE(other, 0);
    // Reads from offset 0, although fd stands at the end of the device.
    EXPECT_EQ(readSome(other, 2), std::string(2, '\0'));
    os::close(other);

    std::vector<uint8_t> bytes = env->contents();
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "abcd");
    // The write refused with ENOSPC is counted along with the clipped one.
    EXPECT_EQ(env->writeCount(), 2);
    env->setContents({'E', 'N', 'V'});
    ASSERT_EQ(os::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(readSome(fd, 3), "ENV");
    // Setting three bytes of contents does not shrink the device.
    EXPECT_EQ(env->size(), 0x1000u);
    os::close(fd);
}

}  // namespace
}  // namespace sim
