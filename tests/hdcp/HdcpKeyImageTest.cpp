#include "hdcp/HdcpKeyImage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/Log.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/UnifyKeyAttributes.h"
#include "platform/UnifyKeyLock.h"
#include "sim/Board.h"
#include "sim/HdcpKeyPackages.h"
#include "sim/HdmiRxFiles.h"
#include "sim/UnifyKeyStore.h"
#include "platform/SysWrite.h"
#include "support/Interleave.h"
#include "support/KeyStoreTrace.h"
#include "support/SecretLog.h"

namespace {

using sim::PackageItem;
using Steps = std::vector<std::string>;

const char kImagePath[] = "/data/local/tmp/hdcp_keys.img";

// Repeatable pseudo-random bytes from a linear congruential generator that wraps at 32 bits. The
// top byte is used because the low bits of such a generator repeat quickly. Seed 1 steps to
// 1015568748, whose top byte is 0x3c.
std::string bytesFrom(unsigned seed, size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

// A receiver's key store on a board: the three keys an image fills, and the
// receiver driver's command file. Every test ends by checking that none of
// the key bytes it used reached the log.
class HdcpKeyImageTest : public ::testing::Test {
protected:
    HdcpKeyImageTest() : store(board) {
        board.setClockScale(0.001);
        for (const char* name : {"hdcp22_rx_private", "hdcp2_rx", "hdcp22_rx_fw"}) store.declare(name);
        board.addAttribute(sim::hdmirx::kDebug);
    }

    void TearDown() override { EXPECT_EQ(secrets.leak(log), "") << "key bytes reached the log"; }

    // Writes the image and runs it; the refresh counts its calls.
    int run(const std::string& image) {
        board.writeFile(kImagePath, image);
        board.clearTrace();
        log.clear();
        return setImgPath(kImagePath, [this] {
            refreshes++;
            // The rebuild takes the lock for its own sequences.
            EXPECT_TRUE(unifyKeyLock().try_lock()) << "the refresh runs outside the lock";
            unifyKeyLock().unlock();
            board.record(sim::TraceEvent{sim::TraceEvent::EXEC, "", "refresh"});
        });
    }

    // Registers the data for the leak check; a test that builds items without it would not be
    // covered.
    PackageItem item(const std::string& name, const std::string& data) {
        secrets.add(data);
        return PackageItem{name, data};
    }

    int keyWrites() const { return board.countOps(sim::TraceEvent::WRITE, UNIFYKEY_WRITE); }

    sim::Board board;
    sim::UnifyKeyStore store;
    os::LogCapture log;
    testsupport::SecretLog secrets;
    int refreshes = 0;
};

TEST_F(HdcpKeyImageTest, AllThreeItemsAreStoredAndThePrivateDataBitReversed) {
    // Each byte and its mirror image, bit 0 to bit 7 and so on.
    const unsigned char table[][2] = {
        {0x01, 0x80}, {0xF0, 0x0F}, {0x02, 0x40}, {0x03, 0xC0}, {0x55, 0xAA}, {0x12, 0x48}, {0xA5, 0xA5},
        {0x3C, 0x3C}, {0x96, 0x69}, {0x00, 0x00}, {0xFF, 0xFF}, {0x80, 0x01}, {0x0E, 0x70}, {0xC1, 0x83},
    };
    std::string privateIn;
    std::string privateOut;
    for (const auto& row : table) {
        privateIn += static_cast<char>(row[0]);
        privateOut += static_cast<char>(row[1]);
    }
    privateIn += bytesFrom(1, 40);
    for (size_t i = privateOut.size(); i < privateIn.size(); i++) {
        privateOut += static_cast<char>(reverseBits(static_cast<unsigned char>(privateIn[i])));
    }
    secrets.add(privateOut);
    std::string rxKey = bytesFrom(2, 862);
    std::string material = bytesFrom(3, 2080);

    ASSERT_EQ(run(sim::packKeyImage({item("hdcp22_rx_private", privateIn), item("hdcp2_rx", rxKey),
                                     item("extractedKey", material)})),
              0);
    EXPECT_EQ(store.bytes("hdcp22_rx_private"), privateOut);
    EXPECT_EQ(store.bytes("hdcp2_rx"), rxKey);
    EXPECT_EQ(store.bytes("hdcp22_rx_fw"), material);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(board.writes(sim::hdmirx::kDebug), Steps{std::string("load22key", 10)});

    // Three store sequences (no lock file here), then the rebuild, then the
    // driver's reload.
    Steps expected;
    for (const auto& key : {std::make_pair("hdcp22_rx_private", privateIn.size()),
                            std::make_pair("hdcp2_rx", rxKey.size()), std::make_pair("hdcp22_rx_fw", material.size())}) {
        Steps one = {"attach=1", std::string("name=") + key.first, "write[" + std::to_string(key.second) + "]",
                     "exist?"};
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(testsupport::keySteps(board), expected);
    Steps order;
    for (const sim::TraceEvent& e : board.trace()) {
        if (e.op == sim::TraceEvent::WRITE && e.path == UNIFYKEY_WRITE) order.push_back("key");
        if (e.op == sim::TraceEvent::EXEC && e.data == "refresh") order.push_back("refresh");
        if (e.op == sim::TraceEvent::WRITE && e.path == HDMIRX_DEBUG) order.push_back("reload");
    }
    EXPECT_EQ(order, (Steps{"key", "key", "key", "refresh", "reload"}));
    EXPECT_GT(log.countContaining("] pItemHead->name:hdcp2_rx\n"), 0);
    EXPECT_GT(log.countContaining("] pItemHead->size:862\n"), 0);
}

TEST_F(HdcpKeyImageTest, AnExtractedKeyTheStoreDropsStillRefreshesAndReloads) {
    store.setExistStaysZero(true);
    EXPECT_EQ(run(sim::packKeyImage({item("extractedKey", bytesFrom(4, 600))})), -1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(board.writes(sim::hdmirx::kDebug).size(), 1u);
    EXPECT_EQ(log.countContaining("] get status: not burned!\n"), 1);
    EXPECT_EQ(log.countContaining("] write hdcp key failed3!\n"), 1);
}

TEST_F(HdcpKeyImageTest, UnknownItemsAreSkippedAndAloneTheyMakeAFailure) {
    EXPECT_EQ(run(sim::packKeyImage({item("hdcp14_rx", bytesFrom(5, 328)), item("fake\nline", bytesFrom(6, 64))})),
              -1);
    EXPECT_EQ(keyWrites(), 0);
    // A name is logged, but it cannot start a line of its own.
    EXPECT_EQ(log.countContaining("] pItemHead->name:fake?line\n"), 1);
    // One known item is enough for success, even beside an unknown one.
    EXPECT_EQ(run(sim::packKeyImage({item("other", bytesFrom(7, 64)), item("hdcp2_rx", bytesFrom(8, 64))})), 0);
    EXPECT_EQ(keyWrites(), 1);
    // Storing hdcp2_rx does not call the refresh; in these tests only extractedKey does.
    EXPECT_EQ(refreshes, 0);
}

// Each image is refused with -1 before any key is written.
TEST_F(HdcpKeyImageTest, BrokenImagesWriteNothing) {
    // 24 + 2 * 48 + 100 + 50 = 270 bytes. The sizes in the cases below follow from this.
    std::string good = sim::packKeyImage({item("hdcp2_rx", bytesFrom(9, 100)), item("hdcp22_rx_private", bytesFrom(10, 50))});
    // Changes one field and recomputes the checksum, so the image is refused for that field and
    // not for its checksum.
    auto patched = [](std::string image, size_t offset, uint32_t value) {
        sim::setLe32(&image, offset, value);
        sim::resealPackage(&image);
        return image;
    };
    // Header plus the first item's head, so 72. Within a head the size is at +4 and the data
    // offset at +8.
    const size_t secondHead = 24 + 48;
    std::string badMagic = good;
    badMagic[8] = 'X';
    sim::resealPackage(&badMagic);
    std::string offByOne = good;
    sim::setLe32(&offByOne, 0, sim::packageChecksum(good, 4) + 1);
    std::string pastEnd = patched(good, 16, static_cast<uint32_t>(good.size() + 100));
    sim::setLe32(&pastEnd, 0, 0);  // a zero checksum passes a range past the end
    // One more than the limit of 1364 named in the message.
    std::string tooMany = patched(good, 20, 1365);
    // Zero bytes after the image leave its checksum as it is, and give the
    // reader heads to read past the image's own size.
    std::string padded = good + std::string(2000, '\0');
    std::string noItems = sim::packKeyImage({});

    struct Case {
        const char* what;
        std::string image;
        const char* line;
    };
    // Forty heads need 1920 bytes (0x780), but only 246 (0xf6) follow the header. With 2000 bytes
    // of padding that read succeeds, and the table is refused because it passes the image's own
    // 270 bytes. The wrapping offset plus 50 would be 34 in 32 bits, which looks as if it were
    // inside.
    const Case cases[] = {
        {"wrong magic", badMagic, "] magic error.\n"},
        {"checksum off by one", offByOne, "] Error when check crc\n"},
        {"shorter than a header", good.substr(0, 20), "] Want to read 24, but only read 20\n"},
        {"size past the file", pastEnd, "image size"},
        {"heads past the file", patched(good, 20, 40), "] Want to read 0x780, but only read 0xf6\n"},
        {"heads past the image", patched(padded, 20, 40), "item table of 40 items lies outside the image"},
        {"more heads than the buffer holds", tooMany, "1365 items, at most 1364"},
        {"second item's data past the end", patched(good, secondHead + 4, 5000),
         "item 1 (hdcp22_rx_private) of 5000 bytes"},
        {"an offset that wraps", patched(good, secondHead + 8, 0xfffffff0u), "lies outside the image"},
        {"no items", noItems, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.image), -1);
        EXPECT_EQ(keyWrites(), 0);
        // The image without items has no particular line to look for; its result and the absence
        // of writes are enough.
        if (c.line != nullptr) {
            EXPECT_EQ(log.countContaining(c.line), 1);
        }
    }

    // A large item inside the image is refused by size alone.
    std::string big = sim::packKeyImage({item("hdcp2_rx", bytesFrom(11, 4097))});
    EXPECT_EQ(run(big), -1);
    EXPECT_EQ(log.countContaining("] item 0 (hdcp2_rx) of 4097 bytes is larger than 4096\n"), 1);
    EXPECT_EQ(keyWrites(), 0);
}

// The edges the reader takes: an item as large as a key, and as many heads
// as the head buffer holds.
TEST_F(HdcpKeyImageTest, TheLargestItemAndTheMostItemsAreTaken) {
    std::string largest = bytesFrom(12, 4096);
    ASSERT_EQ(run(sim::packKeyImage({item("hdcp2_rx", largest)})), 0);
    EXPECT_EQ(store.bytes("hdcp2_rx"), largest);

    std::vector<PackageItem> items(1363, PackageItem{"other", "o"});
    std::string rxKey = bytesFrom(13, 64);
    items.push_back(item("hdcp2_rx", rxKey));
    ASSERT_EQ(run(sim::packKeyImage(items)), 0);
    EXPECT_EQ(store.bytes("hdcp2_rx"), rxKey);
    EXPECT_EQ(keyWrites(), 1);
}

// A client's key read that comes while the image is between selecting its
// key and writing it waits for that sequence to end.
TEST_F(HdcpKeyImageTest, AKeyReadBesideTheImageWaitsForItsSequence) {
    std::string usid = bytesFrom(14, 24);
    for (char& c : usid) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 26));
    store.store("usid", usid);
    secrets.add(usid);
    std::string rxKey = bytesFrom(15, 100);
    std::string image = sim::packKeyImage({item("hdcp2_rx", rxKey)});
    SysWrite sysWrite;
    char out[UNIFYKEY_MAX_LEN + 1] = {0};
    {
        testsupport::Interleave reader(board, UNIFYKEY_WRITE, [&] { sysWrite.readUnifyKey("usid", out); });
        EXPECT_EQ(run(image), 0);
        EXPECT_FALSE(reader.ranInside()) << "the read ran inside the image's key sequence";
    }
    EXPECT_EQ(store.bytes("hdcp2_rx"), rxKey);
    EXPECT_EQ(store.bytes("usid"), usid);
    EXPECT_EQ(std::string(out), usid);
}

// A FIFO named by a client is refused at once: the open does not wait for
// a writer that may never come.
TEST_F(HdcpKeyImageTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    const char kFifo[] = "/data/local/tmp/keys.fifo";
    board.writeFile("/data/local/tmp/.keep", "");
    std::string real = board.realPath(kFifo);
    ASSERT_EQ(::mkfifo(real.c_str(), 0600), 0);
    std::atomic<bool> returned{false};
    std::atomic<bool> released{false};
    // Frees an open stuck on the FIFO after a second, so a fault fails the
    // test instead of hanging it.
    std::thread releaser([&] {
        for (int ms = 0; !returned; ms++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (ms < 1000) continue;
            released = true;
            int fd = ::open(real.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
    EXPECT_EQ(setImgPath(kFifo, nullptr), -1);
    returned = true;
    releaser.join();
    EXPECT_FALSE(released) << "the open waited for a writer";
    EXPECT_EQ(keyWrites(), 0);
}

TEST_F(HdcpKeyImageTest, OnlyARegularFileIsRead) {
    EXPECT_EQ(setImgPath(nullptr, nullptr), -1);
    EXPECT_EQ(log.countContaining("] Fail path(null) is null\n"), 1);
    // Makes /data exist, so that the last path below is a real directory and not just another
    // missing file.
    board.writeFile("/data/placeholder", "");
    for (const char* path : {"/data/local/tmp/missing.img", UNIFYKEY_DEVICE_NODE, "/data"}) {
        SCOPED_TRACE(path);
        log.clear();
        EXPECT_EQ(setImgPath(path, nullptr), -1);
        EXPECT_EQ(log.countContaining(std::string("] Fail to open res image at path ") + path + "\n"), 1);
    }
    EXPECT_EQ(keyWrites(), 0);
}

}  // namespace
