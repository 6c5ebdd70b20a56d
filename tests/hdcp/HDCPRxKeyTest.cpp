/*
 * Checks how HDCP receive keys get from the key store to the receiver driver and into firmware
 * files. The 1.4 key goes to the driver behind a header read from the settings. The 2.2 material
 * is either an encrypted package, which three external tools turn into an insert, or a ready
 * insert; both are merged into a firmware template, with a checksum file that lets later calls
 * skip unchanged material. HDCPRxKey is made anew for each call, so what carries over between
 * calls lies on the board, in the store and its files.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hdcp/HDCPRxKey.h"
#include "hdcp/HdcpRx14Header.h"
#include "os/Log.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/UnifyKeyAttributes.h"
#include "sim/HdcpKeyPackages.h"
#include "sim/HdmiRxFiles.h"
#include "sim/ImageFiles.h"
#include "sim/UnifyKeyFiles.h"
#include "support/ReceiverBoard.h"

namespace {

using sim::HdcpRxTools;
using sim::SampleKeys;
using testsupport::ReceiverBoard;
using testsupport::sameBytes;

// The decrypted key and what the tools made of it.
const char* const kIntermediates[] = {HDCP_RX22_KEY_FILE, HDCP_RX22_AIC_SEEDED, HDCP_RX22_KEYTOOL_OUT,
                                      HDCP_RX22_SWAPPED_KEYS, HDCP_RX22_FW_INSERT};

::testing::AssertionResult noIntermediates(const sim::Board& board) {
    // Stops at the first file found and names it, so a failure tells which step did not clean up.
    for (const char* path : kIntermediates) {
        if (board.fileExists(path)) return ::testing::AssertionFailure() << path << " is still there";
    }
    return ::testing::AssertionSuccess();
}

// Lowest byte first on any host: 0x11223344 gives the bytes 44 33 22 11.
std::string le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; i++) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// The checksum file of a firmware made from the material: its first 4
// bytes, then the SHA-256 of all of it.
std::string checksumOf(const std::string& material) {
    // The result is 36 bytes long, 4 of the material and 32 of digest. The digest covers the
    // material in full, including the part of a ready insert that is not merged.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest);
    return material.substr(0, 4) + std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

// A ready firmware insert: not an encrypted package, so it is merged as it is.
std::string readyInsert(unsigned seed, size_t n = 2300) {
    // The bytes follow from the seed alone, so a test can call this again with the same seed
    // instead of keeping a copy. The default of 2300 bytes is longer than the 2080 that are
    // merged, which shows that the rest is cut off. Unsigned arithmetic wraps by definition, and
    // the top byte is taken because the low bits of such a generator repeat after a short period.
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

// Replaces bytes 10240 to 12319 and keeps the length of the template. The insert must have at
// least 2080 bytes, or the result would shrink, and a template shorter than 10240 bytes makes
// replace throw.
std::string merged(const std::string& firmwareTemplate, const std::string& insert) {
    std::string out = firmwareTemplate;
    out.replace(10240, 2080, insert.substr(0, 2080));
    return out;
}

class HDCPRxKeyTest : public ::testing::Test {
protected:
    // Searches for the secrets of the fixture's own board. Tests that make further boards check
    // those boards' secrets themselves, and after a log.clear() only the later lines are left for
    // this check.
    void TearDown() override { EXPECT_EQ(b.secrets.leak(log), "") << "key bytes reached the log"; }

    std::string tmpl(const char* path) { return b.board.readFile(path); }
    // Command lines in the order they were run. They hold real paths of the simulated board, so
    // expected values are built with on().
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const sim::TraceEvent& e : b.board.trace()) {
            if (e.op == sim::TraceEvent::EXEC) out.push_back(e.data);
        }
        return out;
    }
    // What the driver must receive: the 40 header bytes followed by the 328 key bytes, 368 in all.
    std::string keyBlock() { return SampleKeys::rx14Header() + SampleKeys::rx14Key(); }
    // A platform path as a program run on the board gets it.
    std::string on(const char* path) { return b.board.realPath(path); }

    // HDCPRxKey is not handed a board. Where a test makes another ReceiverBoard while this one
    // exists, the calls work on the newer one, which is why the loops below can use a fresh board
    // for each case.
    ReceiverBoard b;
    os::LogCapture log;
};

// ---- HDCP 1.4 ----

TEST_F(HDCPRxKeyTest, OnePointFourRefreshLoadsHeaderAndKeyThenRunsDec) {
    // The refresh and the setHDCP calls return 1 for success and 0 for failure, while the
    // setHdcpRX writes of a client return 0 for success and -1 for failure.
    EXPECT_EQ(HDCPRxKey(0).refresh(), 1);
    EXPECT_TRUE(sameBytes(b.rx.keyBlock(), keyBlock()));
    EXPECT_EQ(b.rx.keyMode(), HDCP14_KEY_MODE_NORMAL);
    EXPECT_EQ(commands(), std::vector<std::string>{on(HDCP_TOOL_DEC)});
    EXPECT_EQ(b.tools.runs("dec"), 1);
    EXPECT_EQ(log.count("HDCP RX 1.4 key refresh end\n"), 1);
}

TEST_F(HDCPRxKeyTest, OnePointFourRefreshFailures) {
    struct Case {
        const char* name;
        std::function<void(ReceiverBoard&)> setup;
        const char* line;
    };
    const Case cases[] = {
        {"key not stored", [](ReceiverBoard& r) { r.store.erase("hdcp14_rx"); },
         "setHDCP14Key, Fail in read (hdcp14_rx) in len 328\n"},
        {"short key", [](ReceiverBoard& r) { r.store.store("hdcp14_rx", std::string(100, 'k')); },
         "setHDCP14Key, Fail in read (hdcp14_rx) in len 328\n"},
        {"no header settings", [](ReceiverBoard& r) { r.board.removeFile(sim::image::kHdcpRx14HeaderSettings); }, "cannot open"},
        {"header of 39 bytes",
         [](ReceiverBoard& r) {
             // 39 bytes make 78 valid hex digits, so the length is the only thing wrong with this
             // header.
             r.board.writeFile(sim::image::kHdcpRx14HeaderSettings, SampleKeys::rx14HeaderSettings(std::string(39, 'h')));
         },
         "header is not 80 hex digits"},
        {"attach refused", [](ReceiverBoard& r) { r.board.injectFault(sim::unifykey::kAttach, {sim::Fault::OPEN_FAILS}); },
         "setHDCP14Key, attach failed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverBoard r;
        c.setup(r);
        // Cleared for each case, so the expected line cannot come from the one before.
        log.clear();
        EXPECT_EQ(HDCPRxKey(0).setHDCP14Key(), 0);
        // An empty block and mode -1 mean that the driver was not touched. A key without its
        // header, or a header without its key, must not be loaded in part.
        EXPECT_TRUE(sameBytes(r.rx.keyBlock(), ""));
        EXPECT_EQ(r.rx.keyMode(), -1);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_EQ(r.secrets.leak(log), "");
    }
}

TEST_F(HDCPRxKeyTest, ASecureKeyOnlySetsTheSecureModeOnRefreshButAClientWriteStillLoadsTheBlock) {
    // The last argument stores the key as a secure one. The refresh then sets the mode and loads
    // no block, while the client write below has the key bytes in hand and loads them, with the
    // mode still secure.
    b.store.store("hdcp14_rx", SampleKeys::rx14Key(), true);
    EXPECT_EQ(HDCPRxKey(0).setHDCP14Key(), 1);
    EXPECT_EQ(b.rx.keyMode(), HDCP14_KEY_MODE_SECURE);
    EXPECT_TRUE(sameBytes(b.rx.keyBlock(), ""));

    std::string key(328, '\x5c');
    EXPECT_EQ(HDCPRxKey(0).setHdcpRX14key(key.data(), 328), 0);
    EXPECT_EQ(b.rx.keyMode(), HDCP14_KEY_MODE_SECURE);
    EXPECT_TRUE(sameBytes(b.rx.keyBlock(), SampleKeys::rx14Header() + key));
}

TEST_F(HDCPRxKeyTest, ClientOnePointFourWrites) {
    // Four bytes are swapped for four others, so the length stays at 328 and the new key can be
    // told from the one already stored.
    std::string key = std::string(SampleKeys::rx14Key()).replace(0, 4, "NEW!");
    b.secrets.add(key);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    std::string withDigest = key + std::string(reinterpret_cast<char*>(digest), sizeof(digest));
    std::string badDigest = withDigest;
    // Byte 340 lies in the digest, which fills bytes 328 to 347. The key part stays intact, so
    // only the digest comparison can refuse this input.
    badDigest[340] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        const char* line;
    };
    const Case cases[] = {
        {"328 bytes", key, 0, nullptr},
        {"348 bytes with the key's SHA-1", withDigest, 0, "size: 348 bytes\n"},
        {"348 bytes whose digest does not match", badDigest, -1, "are not the SHA-1 of the key; nothing stored"},
        {"300 bytes", key.substr(0, 300), -1, "error size. need 328 or 348 bytes\n"},
        {"349 bytes", withDigest + "x", -1, "error size. need 328 or 348 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverBoard r;
        log.clear();
        EXPECT_EQ(HDCPRxKey(0).setHdcpRX14key(c.bytes.data(), static_cast<int>(c.bytes.size())), c.result);
        if (c.line != nullptr) {
            EXPECT_TRUE(log.contains(c.line));
        }
        if (c.result == 0) {
            // Both accepted lengths store the same 328 bytes: the digest is checked and then
            // dropped.
            EXPECT_TRUE(sameBytes(r.store.bytes("hdcp14_rx"), key));
            EXPECT_TRUE(sameBytes(r.rx.keyBlock(), SampleKeys::rx14Header() + key));
            EXPECT_EQ(r.rx.keyMode(), HDCP14_KEY_MODE_NORMAL);
        } else {
            // Refused before the store or the driver was touched.
            EXPECT_TRUE(sameBytes(r.store.bytes("hdcp14_rx"), SampleKeys::rx14Key()));
            EXPECT_TRUE(sameBytes(r.rx.keyBlock(), ""));
            EXPECT_EQ(r.rx.keyMode(), -1);
            EXPECT_EQ(r.board.countOps(sim::TraceEvent::WRITE, UNIFYKEY_ATTACH), 0);
        }
        EXPECT_EQ(r.secrets.leak(log), "");
    }
    // The length is a valid one, so it is the null pointer that is refused here.
    EXPECT_EQ(HDCPRxKey(0).setHdcpRX14key(nullptr, 328), -1);
}

TEST_F(HDCPRxKeyTest, AShortStoreWriteIsReportedAndNothingReachesTheDriver) {
    // The store keeps 100 of the 328 bytes. The loss shows when the key is read back, before
    // anything goes to the driver.
    b.store.setPartialWrite(100);
    std::string key(328, 'q');
    EXPECT_EQ(HDCPRxKey(0).setHdcpRX14key(key.data(), 328), -1);
    EXPECT_TRUE(log.contains("read key length fail, at least 328 bytes, but read len = 100\n"));
    EXPECT_TRUE(sameBytes(b.rx.keyBlock(), ""));
}

// ---- HDCP 2.2 refresh ----

TEST_F(HDCPRxKeyTest, AnEncryptedPackageRunsTheToolChainAndMergesItsInsert) {
    EXPECT_EQ(HDCPRxKey(1).refresh(), 1);
    // Each tool by the path that was checked, every file on its command line
    // the board's own; the log keeps the command lines as the platform reads them.
    const std::vector<std::string> expected = {
        on("/vendor/bin/hdcprxkeys") + " -t 0 -b " + on(HDCP_RX22_KEY_FILE) + " -s 0 -e 1 -o " +
            on(HDCP_RX22_KEYTOOL_OUT),
        on("/vendor/bin/esm_swap") + " -i " + on(HDCP_RX22_KEYTOOL_OUT) + " -o " + on(HDCP_RX22_SWAPPED_KEYS) +
            " -s 1616 -e " + on(HDCP_RX22_AIC_SEEDED) + " -t 0",
        on("/vendor/bin/aictool") + " --format=binary-le --dwb-only -o " + on(HDCP_RX22_FW_INSERT) + " -f " +
            on(HDCP_RX22_AIC_SEEDED),
    };
    // The order is fixed by the files: hdcprxkeys writes the output that esm_swap reads, and the
    // seeded file named to esm_swap is the input from which aictool makes the insert.
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(log.count("hdcpkeys cmd:hdcprxkeys -t 0 -b " HDCP_RX22_KEY_FILE " -s 0 -e 1 -o " HDCP_RX22_KEYTOOL_OUT
                        "\n"),
              1);
    // The key the package held went through all three tools into the insert.
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST),
                          ReceiverBoard::toolMadeFirmware(tmpl(HDCP_RX22_FW_TEMPLATE), tmpl(HDCP_RX22_AIC_TEMPLATE))));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_CRC_FILE), checksumOf(SampleKeys::rx22Package())));
    EXPECT_TRUE(noIntermediates(b.board));
    EXPECT_EQ(b.rx.hdcp22NotOffered(), 0);
    EXPECT_EQ(log.count("HDCP RX 2.2 key refresh end\n"), 1);

    // The checksum matches and the firmware is there: nothing is made again.
    b.board.clearTrace();
    std::string firmware = b.fileOr(HDCP_RX22_FW_DEST);
    EXPECT_EQ(HDCPRxKey(1).refresh(), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), firmware));
}

TEST_F(HDCPRxKeyTest, ReadyInsertsAreMergedAtTheirOffset) {
    std::string insert = readyInsert(7);
    b.store.store("hdcp22_rx_fw", insert);
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    EXPECT_TRUE(commands().empty());
    // Of the 2300 bytes only the first 2080 reach the firmware, while the checksum below is taken
    // over all 2300.
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), insert)));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_CRC_FILE), checksumOf(insert)));

    // A deleted firmware is made again although its checksum is still saved.
    b.board.removeFile(sim::rxfirmware::kRx22Firmware);
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), insert)));
}

// Material is "unchanged" only when all of it is: new material that starts
// with the old one's 4 bytes is applied, by the refresh and by a client write.
TEST_F(HDCPRxKeyTest, NewMaterialWithTheOldFirstFourBytesIsApplied) {
    const std::string oldInsert = readyInsert(41);
    std::string newInsert = readyInsert(42);
    // The first 4 bytes of the checksum file now match the new material as well, so only the
    // digest tells the two inserts apart.
    newInsert.replace(0, 4, oldInsert.substr(0, 4));
    for (bool clientWrite : {false, true}) {
        SCOPED_TRACE(clientWrite ? "client write" : "refresh");
        ReceiverBoard r;
        r.store.store("hdcp22_rx_fw", oldInsert);
        // Puts the old firmware and its checksum in place through the real code, so that the
        // second call has something to compare with.
        ASSERT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
        ASSERT_TRUE(sameBytes(r.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), oldInsert)));
        if (clientWrite) {
            EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(newInsert.data(), static_cast<int>(newInsert.size())), 0);
        } else {
            r.store.store("hdcp22_rx_fw", newInsert);
            EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
        }
        EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), newInsert)));
        EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RX22_CRC_FILE), checksumOf(newInsert)));
    }
}

// A checksum file of the identity word alone (as kept before the digest)
// never vouches for the firmware in place: it is made again once, and the
// file replaced.
TEST_F(HDCPRxKeyTest, AChecksumFileOfTheWordAloneLeadsToOneRegeneration) {
    const std::string insert = readyInsert(43);
    b.store.store("hdcp22_rx_fw", insert);
    // Well over 99 bytes, so the file does not count as broken by its size. Only the comparison of
    // checksums can cause it to be made again.
    const std::string stale = "firmware made from a key since replaced " + std::string(200, 's');
    b.board.writeFile(HDCP_RX22_CRC_FILE, insert.substr(0, 4));
    b.board.writeFile(HDCP_RX22_FW_DEST, stale);
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), insert)));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_CRC_FILE), checksumOf(insert)));

    b.board.clearTrace();
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    // The destination is not even opened the second time, which shows that the full checksum
    // written by the first call is accepted.
    EXPECT_EQ(b.board.countOps(sim::TraceEvent::OPEN, HDCP_RX22_FW_DEST), 0);

    // The repeater's second firmware and its own checksum file alike.
    b.hdmi.setRepeaterRole(1);
    b.board.writeFile(HDCP_RP22_CRC_FILE, SampleKeys::rprpInsert().substr(0, 4));
    b.board.writeFile(HDCP_RP22_RPRX_FW_DEST, stale);
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RP22_RPRX_FW_DEST),
                          merged(tmpl(HDCP_RP22_RPRX_FW_TEMPLATE), SampleKeys::rprpInsert())));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RP22_CRC_FILE), checksumOf(SampleKeys::rprpInsert())));
}

TEST_F(HDCPRxKeyTest, ARepeaterBuildsBothFirmwareFilesFromItsOwnKeys) {
    // The board still stores the receiver's encrypted package. That no tool runs and both files
    // hold the repeater's inserts shows that a repeater leaves that package alone.
    b.hdmi.setRepeaterRole(1);
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), SampleKeys::rprxInsert())));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RP22_RPRX_FW_DEST),
                          merged(tmpl(HDCP_RP22_RPRX_FW_TEMPLATE), SampleKeys::rprpInsert())));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_CRC_FILE), checksumOf(SampleKeys::rprxInsert())));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RP22_CRC_FILE), checksumOf(SampleKeys::rprpInsert())));
    EXPECT_TRUE(commands().empty());
}

TEST_F(HDCPRxKeyTest, ABrokenFirmwareIsDeletedAndMadeAgainAtMostThreeTimes) {
    // A short write leaves an 80-byte firmware behind.
    b.store.store("hdcp22_rx_fw", readyInsert(9));
    // The fault strikes once and lets 80 bytes through. Attempt 0 leaves a broken file, which is
    // deleted, and attempt 1 writes the whole firmware, so the call succeeds and the flag is not
    // written.
    b.board.injectFault(sim::rxfirmware::kRx22Firmware, {sim::Fault::SHORT_WRITE, 1, EIO, 80});
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    EXPECT_EQ(log.count("generate firmware.le error, for the 0 time"), 1);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), readyInsert(9))));
    EXPECT_EQ(b.board.writes(sim::hdmirx::kFirmwareOkFlag), std::vector<std::string>{});

    ReceiverBoard r;
    // A count of -1 makes the fault permanent. Attempts 0, 1 and 2 fail, then the flag is set to 0
    // and the last broken file is removed.
    r.board.injectFault(sim::rxfirmware::kRx22Firmware, {sim::Fault::SHORT_WRITE, -1, EIO, 80});
    log.clear();
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 0);
    for (const char* n : {"0", "1", "2"}) {
        EXPECT_EQ(log.count(std::string("generate firmware.le error, for the ") + n + " time"), 1) << n;
    }
    EXPECT_EQ(r.board.writes(sim::hdmirx::kFirmwareOkFlag), std::vector<std::string>{"0"});
    EXPECT_FALSE(r.board.fileExists(sim::rxfirmware::kRx22Firmware));
    // Each attempt starts again from the stored package, so the first tool runs three times and
    // not just the merge.
    EXPECT_EQ(r.tools.runs(HDCP_TOOL_KEYS), 3);
}

// 99 bytes is the largest broken firmware: one of 100 bytes stays.
TEST_F(HDCPRxKeyTest, AFirmwareOfNinetyNineBytesIsBrokenAndOneOfAHundredIsNot) {
    const std::string insert = readyInsert(61);
    for (size_t written : {99u, 100u}) {
        SCOPED_TRACE(written);
        ReceiverBoard r;
        r.store.store("hdcp22_rx_fw", insert);
        r.board.injectFault(HDCP_RX22_FW_DEST, {sim::Fault::SHORT_WRITE, 1, EIO, written});
        log.clear();
        EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
        bool broken = written <= 99;
        EXPECT_EQ(log.count("generate firmware.le error, for the 0 time"), broken ? 1 : 0);
        // After 99 bytes the retry gives a file as long as the template. After 100 bytes there is
        // no retry and the file keeps those 100 bytes.
        EXPECT_EQ(r.fileOr(HDCP_RX22_FW_DEST).size(), broken ? tmpl(HDCP_RX22_FW_TEMPLATE).size() : written);
    }
}

// On a repeater the firmware that decides is the receive side's own.
TEST_F(HDCPRxKeyTest, ARepeaterWhoseReceiveSideFirmwareFailsReportsIt) {
    b.hdmi.setRepeaterRole(1);
    // 12000 bytes are fewer than the 12320 a merge needs, so the second firmware cannot be made
    // while the first one can. The call returns 0 although the first file exists.
    b.board.writeFile(HDCP_RP22_RPRX_FW_TEMPLATE, std::string(12000, 't'));
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 0);
    EXPECT_TRUE(log.contains("Error stating file that we just created "));
    EXPECT_TRUE(b.board.fileExists(HDCP_RX22_FW_DEST));
    EXPECT_FALSE(b.board.fileExists(HDCP_RP22_RPRX_FW_DEST));
}

TEST_F(HDCPRxKeyTest, FailuresThatMeanHdcpTwoPointTwoIsNotOffered) {
    // Each case removes something the work cannot do without: a tool, the cipher settings or a
    // template. stopsAfterEsmSwap marks the case where the chain gets past its second tool before
    // it stops.
    struct Case {
        const char* name;
        std::function<void(ReceiverBoard&)> setup;
        const char* line;
        bool stopsAfterEsmSwap;
    };
    const Case cases[] = {
        {"aictool missing", [](ReceiverBoard& r) { r.tools.setMode(HDCP_TOOL_AIC, HdcpRxTools::MISSING); },
         "don't exist path:/vendor/bin/aictool\n", true},
        {"hdcprxkeys missing", [](ReceiverBoard& r) { r.tools.setMode(HDCP_TOOL_KEYS, HdcpRxTools::MISSING); },
         "don't exist path:/vendor/bin/hdcprxkeys\n", false},
        {"no cipher settings", [](ReceiverBoard& r) { r.board.removeFile(sim::image::kHdcpPackageSettings); },
         "unpack hdcp key fail\n", false},
        {"no AIC template", [](ReceiverBoard& r) { r.board.removeFile(sim::rxfirmware::kAicTemplate); },
         "unpack hdcp key fail\n", false},
        {"ready insert without its template",
         [](ReceiverBoard& r) {
             // The ready insert takes the place of the stored package, so this case reaches the
             // firmware template without running a tool.
             r.store.store("hdcp22_rx_fw", readyInsert(3));
             r.board.removeFile(sim::rxfirmware::kRx22Template);
         },
         "don't exist path:" HDCP_RX22_FW_TEMPLATE "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverBoard r;
        c.setup(r);
        log.clear();
        EXPECT_EQ(HDCPRxKey(1).refresh(), 0);
        EXPECT_TRUE(log.contains(c.line));
        // A missing part sets the not offered flag to 1. A tool that is there but fails leaves it
        // at 0, as the next test checks.
        EXPECT_EQ(r.rx.hdcp22NotOffered(), 1);
        EXPECT_FALSE(r.board.fileExists(sim::rxfirmware::kRx22Firmware));
        // No checksum may be saved for a firmware that was not made, or a later refresh could take
        // the material for already applied.
        EXPECT_FALSE(r.board.fileExists(HDCP_RX22_CRC_FILE));
        if (c.stopsAfterEsmSwap) {
            // Exactly one run shows that a missing tool is not tried again, unlike a broken
            // firmware, which is made up to three times.
            EXPECT_EQ(r.tools.runs(HDCP_TOOL_ESM_SWAP), 1);
        }
        // The decrypted key never stays behind.
        EXPECT_TRUE(noIntermediates(r.board));
        EXPECT_EQ(r.secrets.leak(log), "");
    }
}

TEST_F(HDCPRxKeyTest, AToolThatFailsOrBreaksItsOutputLeavesNoFirmware) {
    // FAILS stops the chain at that tool with nothing made, while BROKEN lets it go on with a
    // damaged output file. The loop below therefore expects opposite results for the two modes.
    struct Case {
        const char* tool;
        HdcpRxTools::Mode mode;
        const char* line;
    };
    const Case cases[] = {
        {HDCP_TOOL_ESM_SWAP, HdcpRxTools::FAILS, "exec cmd:esm_swap -i"},
        {HDCP_TOOL_KEYS, HdcpRxTools::FAILS, "exec cmd:hdcprxkeys -t 0"},
        // An insert of 80 bytes is merged (with its size complaint), the
        // template's bytes around it kept.
        {HDCP_TOOL_AIC, HdcpRxTools::BROKEN, "combine firware, key size is not 2080 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        ReceiverBoard r;
        r.tools.setMode(c.tool, c.mode);
        log.clear();
        int made = HDCPRxKey(1).refresh();
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_TRUE(noIntermediates(r.board));
        if (c.mode == HdcpRxTools::BROKEN) {
            EXPECT_EQ(made, 1);
            std::string expected = r.board.readFile(sim::rxfirmware::kRx22Template);
            // Only bytes 10240 to 10319 change. The other 2000 bytes of the insert's place keep
            // what the template had there.
            expected.replace(10240, 80, std::string(80, 'x'));
            EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RX22_FW_DEST), expected));
        } else {
            EXPECT_EQ(made, 0);
            EXPECT_FALSE(r.board.fileExists(sim::rxfirmware::kRx22Firmware));
            EXPECT_FALSE(r.board.fileExists(HDCP_RX22_CRC_FILE));
            EXPECT_EQ(r.rx.hdcp22NotOffered(), 0);
            // A client's package meets the same tool and is told so.
            std::string package = SampleKeys::rx22Package();
            EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(package.data(), static_cast<int>(package.size())), -1);
            EXPECT_TRUE(noIntermediates(r.board));
        }
    }
}

// A generated or copied file gets its mode on every write: one that was
// there with a wider mode does not keep it.
TEST_F(HDCPRxKeyTest, GeneratedFilesGetTheirModeWhateverWasThere) {
    struct Case {
        const char* name;
        std::function<void(ReceiverBoard&)> run;
        std::vector<const char*> files;
    };
    const Case cases[] = {
        {"ready insert", [](ReceiverBoard& r) {
             r.store.store("hdcp22_rx_fw", readyInsert(51));
             EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
         },
         {HDCP_RX22_FW_DEST, HDCP_RX22_CRC_FILE}},
        {"tool chain", [](ReceiverBoard&) { EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1); },
         {HDCP_RX22_FW_DEST, HDCP_RX22_CRC_FILE}},
        {"repeater", [](ReceiverBoard& r) {
             r.hdmi.setRepeaterRole(1);
             EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
         },
         {HDCP_RX22_FW_DEST, HDCP_RX22_CRC_FILE, HDCP_RP22_RPRX_FW_DEST, HDCP_RP22_CRC_FILE}},
        {"copy", [](ReceiverBoard&) {
             EXPECT_EQ(HDCPRxKey(1).copyHdcpFwToParam(HDCP_RP22_RPTX_FW_TEMPLATE, HDCP_RP22_RPTX_FW_DEST), 0);
         },
         {HDCP_RP22_RPTX_FW_DEST}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverBoard r;
        // The files exist with mode 0666 before the call. The mode given to open applies only when
        // a file is created, so the code has to set the mode itself to pass.
        for (const char* path : c.files) r.board.writeFile(path, "left by someone else", 0666);
        c.run(r);
        for (const char* path : c.files) {
            struct stat st;
            ASSERT_EQ(::stat(r.board.realPath(path).c_str(), &st), 0) << path;
            // The mask takes in the set-user-ID, set-group-ID and sticky bits too, so none of them
            // may be left on a generated file.
            EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
        }
    }
}

TEST_F(HDCPRxKeyTest, MergesNeverWriteOutsideTheTemplateAndKeepTheOldFirmware) {
    // Longer than 99 bytes, so the refresh further down does not take the file for a broken
    // firmware and delete it.
    const std::string old = "the firmware made last time, kept as it is: " + std::string(200, 'o');
    struct Case {
        const char* name;
        // An insert starts at 10240 and takes 2080 bytes, so a template needs 12320. 12319 is one
        // byte short, and an insert of 2200 would end at 12440, beyond a template of 12320. An
        // insertSize of 0 selects the ready insert from the store.
        size_t templateSize;
        size_t insertSize;
        const char* line;
    };
    const Case cases[] = {
        {"ready insert, template of 12319 bytes", 12319, 0, "at least 12320 needed; firmware kept"},
        {"tool insert, template of 12000 bytes", 12000, 2080, "at least 12320 needed; firmware kept"},
        {"tool insert of 2200 bytes into 12320", 12320, 2200, "does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverBoard r;
        r.board.writeFile(sim::rxfirmware::kRx22Template, std::string(c.templateSize, 't'));
        r.board.writeFile(sim::rxfirmware::kRx22Firmware, old);
        // A recognisable old checksum: if a refused merge replaced it, the new material would
        // later pass as applied.
        r.board.writeFile(HDCP_RX22_CRC_FILE, le32(0x11111111));
        log.clear();
        int result;
        if (c.insertSize == 0) {
            r.store.store("hdcp22_rx_fw", readyInsert(5));
            result = HDCPRxKey(1).combineFirmwarewithPCTool("hdcp22_rx_fw", HDCP_RX22_CRC_FILE, HDCP_RX22_FW_TEMPLATE,
                                                            HDCP_RX22_FW_DEST);
        } else {
            r.board.writeFile(HDCP_RX22_FW_INSERT, std::string(c.insertSize, 'i'));
            // This merge takes its insert from a file and gets no checksum path, whereas the one
            // above reads the store by key name and is given the checksum file as well.
            result =
                HDCPRxKey(1).combineFirmwarewithArmTool(HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST, HDCP_RX22_FW_INSERT);
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RX22_FW_DEST), old));
        EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RX22_CRC_FILE), le32(0x11111111)));
    }

    // A tool chain whose merge is refused keeps the old checksum too, so the
    // next refresh tries again.
    ReceiverBoard r;
    r.board.writeFile(sim::rxfirmware::kRx22Template, std::string(12000, 't'));
    r.board.writeFile(sim::rxfirmware::kRx22Firmware, old);
    // The result is 1 although nothing was merged, because the old firmware is still in place and
    // large enough. The missing checksum file is what marks the work as undone.
    EXPECT_EQ(HDCPRxKey(1).refresh(), 1);
    EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RX22_FW_DEST), old));
    EXPECT_FALSE(r.board.fileExists(HDCP_RX22_CRC_FILE));
    EXPECT_TRUE(noIntermediates(r.board));

    // A client's ready insert or package that cannot be merged is reported as such.
    for (const std::string& material : {readyInsert(31), SampleKeys::rx22Package()}) {
        // A board without any firmware, so the refused merge cannot be hidden by an older file,
        // and the client gets -1.
        ReceiverBoard c;
        c.board.writeFile(sim::rxfirmware::kRx22Template, std::string(12000, 't'));
        EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(material.data(), static_cast<int>(material.size())), -1);
        EXPECT_FALSE(c.board.fileExists(sim::rxfirmware::kRx22Firmware));
        EXPECT_FALSE(c.board.fileExists(HDCP_RX22_CRC_FILE));
        EXPECT_TRUE(noIntermediates(c.board));
    }
}

// The smallest template takes a whole insert: its last 2080 bytes are the insert.
TEST_F(HDCPRxKeyTest, AnInsertThatEndsTheTemplateExactlyIsMerged) {
    // 10240 plus 2080 is exactly 12320, so the insert ends on the template's last byte. A bounds
    // check that is off by one would refuse this merge.
    const std::string firmwareTemplate = HdcpRxTools::templateBytes("exact", 12320);
    const std::string toolInsert = HdcpRxTools::templateBytes("insert", 2080);
    const std::string readyOne = readyInsert(71);
    for (bool tool : {false, true}) {
        SCOPED_TRACE(tool ? "tool-made insert" : "ready insert");
        ReceiverBoard r;
        r.board.writeFile(sim::rxfirmware::kRx22Template, firmwareTemplate);
        int result;
        if (tool) {
            r.board.writeFile(HDCP_RX22_FW_INSERT, toolInsert);
            result =
                HDCPRxKey(1).combineFirmwarewithArmTool(HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST, HDCP_RX22_FW_INSERT);
        } else {
            r.store.store("hdcp22_rx_fw", readyOne);
            result = HDCPRxKey(1).combineFirmwarewithPCTool("hdcp22_rx_fw", HDCP_RX22_CRC_FILE, HDCP_RX22_FW_TEMPLATE,
                                                            HDCP_RX22_FW_DEST);
        }
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(sameBytes(r.fileOr(HDCP_RX22_FW_DEST), merged(firmwareTemplate, tool ? toolInsert : readyOne)));
    }
}

TEST_F(HDCPRxKeyTest, GeneratedFilesAreNeverWrittenThroughALink) {
    b.board.writeFile("/data/elsewhere", "kept");
    for (const char* path : {HDCP_RX22_FW_DEST, HDCP_RX22_CRC_FILE, HDCP_RP22_RPTX_FW_DEST}) {
        // The three links lead to one file, so its content at the end shows whether a write
        // followed any of them.
        std::filesystem::create_symlink(b.board.realPath("/data/elsewhere"), b.board.realPath(path));
    }
    std::string insert = readyInsert(21);
    b.store.store("hdcp22_rx_fw", insert);
    // The first merge is refused at the link; the link, looking like a broken
    // firmware, is removed and the second attempt writes a file of its own.
    EXPECT_EQ(HDCPRxKey(1).setHDCP22Key(), 1);
    EXPECT_TRUE(log.contains("combine firware, open " HDCP_RX22_FW_DEST " error("));
    // The refused checksum file is logged and does not fail the call, which returned 1 above.
    EXPECT_TRUE(log.contains("saveFile, open " HDCP_RX22_CRC_FILE " error("));
    EXPECT_FALSE(std::filesystem::is_symlink(b.board.realPath(sim::rxfirmware::kRx22Firmware)));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), insert)));
    // The copy makes no second attempt at a link, so it reports -1 where the merge could recover.
    EXPECT_EQ(HDCPRxKey(1).copyHdcpFwToParam(HDCP_RP22_RPTX_FW_TEMPLATE, HDCP_RP22_RPTX_FW_DEST), -1);
    EXPECT_EQ(b.board.readFile("/data/elsewhere"), "kept");
}

// ---- HDCP 2.2 client writes ----

TEST_F(HDCPRxKeyTest, ClientTwoPointTwoWriteStoresGeneratesAndReloads) {
    std::string material = SampleKeys::rx22Package();
    // The store is emptied first, so the material found there afterwards can only come from this
    // write.
    b.store.erase("hdcp22_rx_fw");
    EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(material.data(), static_cast<int>(material.size())), 0);
    EXPECT_TRUE(sameBytes(b.store.bytes("hdcp22_rx_fw"), material));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST),
                          ReceiverBoard::toolMadeFirmware(tmpl(HDCP_RX22_FW_TEMPLATE), tmpl(HDCP_RX22_AIC_TEMPLATE))));
    // The length of 10 takes in the terminating zero after the nine characters of "load22key", so
    // the driver must receive that byte too.
    EXPECT_EQ(b.board.writes(sim::hdmirx::kDebug), std::vector<std::string>{std::string("load22key", 10)});

    // The same material again: stored and reloaded, nothing generated, -1.
    b.board.clearTrace();
    // The result -1 does not mean that the store refused the key: one store write and one reload
    // are still seen below. It says that no new firmware came of the call.
    EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(material.data(), static_cast<int>(material.size())), -1);
    EXPECT_EQ(b.board.countOps(sim::TraceEvent::WRITE, UNIFYKEY_WRITE), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(b.board.writes(sim::hdmirx::kDebug), std::vector<std::string>{std::string("load22key", 10)});
}

TEST_F(HDCPRxKeyTest, ClientTwoPointTwoWriteOfAReadyInsertAndItsRefusals) {
    std::string insert = readyInsert(11);
    b.secrets.add(insert);
    EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(insert.data(), static_cast<int>(insert.size())), 0);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), insert)));

    const struct {
        const char* name;
        int length;
        const char* line;
    } refused[] = {
        {"3 bytes", 3, "key material of 3 bytes, need 4 to 10240; nothing stored"},
        {"negative", -1, "key material of -1 bytes"},
        {"10241 bytes", 10241, "key material of 10241 bytes"},
    };
    // As long as the largest length passed below, so no case hands over a length beyond the
    // buffer.
    std::string big(10241, 'b');
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        b.board.clearTrace();
        EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(big.data(), c.length), -1);
        EXPECT_TRUE(log.contains(c.line));
        // The length is checked before the store is touched, so a refused write cannot replace a
        // working key.
        EXPECT_EQ(b.board.countOps(sim::TraceEvent::WRITE, UNIFYKEY_WRITE), 0);
    }

    // The store keeps nothing: reported, no firmware work.
    b.store.erase("hdcp22_rx_fw");
    // The store goes on reporting that the key does not exist, even after it was written. The code
    // has to notice this by asking again, and the firmware of the earlier insert stays in place.
    b.store.setExistStaysZero(true);
    b.board.clearTrace();
    std::string other = readyInsert(12);
    EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(other.data(), static_cast<int>(other.size())), -1);
    EXPECT_TRUE(log.contains("do not write key to the storage"));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), insert)));
}

TEST_F(HDCPRxKeyTest, ARepeaterClientWriteStoresNothingAndRebuildsFromStorage) {
    b.hdmi.setRepeaterRole(1);
    std::string material = readyInsert(13);
    // The client gets -1 although both firmware files are built, and they come from the repeater's
    // stored keys with none of the material passed in. The driver is told to reload all the same.
    EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(material.data(), static_cast<int>(material.size())), -1);
    EXPECT_EQ(b.board.countOps(sim::TraceEvent::WRITE, UNIFYKEY_WRITE), 0);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RX22_FW_DEST), merged(tmpl(HDCP_RX22_FW_TEMPLATE), SampleKeys::rprxInsert())));
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RP22_RPRX_FW_DEST),
                          merged(tmpl(HDCP_RP22_RPRX_FW_TEMPLATE), SampleKeys::rprpInsert())));
    EXPECT_EQ(b.board.writes(sim::hdmirx::kDebug), std::vector<std::string>{std::string("load22key", 10)});

    // Unchanged identity words: the files are not written again.
    b.board.clearTrace();
    EXPECT_EQ(HDCPRxKey(1).setHdcpRX22key(material.data(), static_cast<int>(material.size())), -1);
    // No open at all is stricter than equal content: a rewrite with the same bytes would be caught
    // as well.
    EXPECT_EQ(b.board.countOps(sim::TraceEvent::OPEN, HDCP_RX22_FW_DEST), 0);
    EXPECT_EQ(b.board.countOps(sim::TraceEvent::OPEN, HDCP_RP22_RPRX_FW_DEST), 0);
}

TEST_F(HDCPRxKeyTest, CopyHdcpFwToParamCopiesWholeFilesAndReportsWhatItCannot) {
    // Long enough that a copy ending after its first block would show in the comparison.
    std::string big = HdcpRxTools::templateBytes("copy", 200000);
    b.board.writeFile(sim::rxfirmware::kRp22RptxTemplate, big);
    EXPECT_EQ(HDCPRxKey(1).copyHdcpFwToParam(HDCP_RP22_RPTX_FW_TEMPLATE, HDCP_RP22_RPTX_FW_DEST), 0);
    EXPECT_TRUE(sameBytes(b.fileOr(HDCP_RP22_RPTX_FW_DEST), big));
    EXPECT_EQ(HDCPRxKey(1).copyHdcpFwToParam("/vendor/etc/none", HDCP_RP22_RPTX_FW_DEST), -1);
    EXPECT_TRUE(log.contains("fail in open file(/vendor/etc/none)\n"));
    // Ten bytes get through once. A short copy must give -1, since callers would otherwise take
    // the partial file for a whole firmware.
    b.board.injectFault(HDCP_RP22_RPTX_FW_DEST, {sim::Fault::SHORT_WRITE, 1, EIO, 10});
    EXPECT_EQ(HDCPRxKey(1).copyHdcpFwToParam(HDCP_RP22_RPTX_FW_TEMPLATE, HDCP_RP22_RPTX_FW_DEST), -1);
    EXPECT_TRUE(log.contains("wantLen 10 != rwLen"));
}

// ---- the header settings ----

TEST(HdcpRx14HeaderTest, SettingsTexts) {
    // 80 digits make 40 bytes, and each pair "aa" becomes the byte 0xaa. Dropping two digits
    // leaves 78, while dropping one and adding "g" keeps the length at 80 and tests the digits
    // themselves.
    const std::string hex(80, 'a');
    const struct {
        std::string text;
        const char* why;  // null: accepted
    } cases[] = {
        {"# header\n\nheader = " + hex + "\n", nullptr},
        {"  header=" + hex, nullptr},
        {"header = " + hex.substr(2) + "\n", "header is not 80 hex digits"},
        {"header = " + hex.substr(1) + "g\n", "header is not 80 hex digits"},
        {"header = " + hex + "\nheader = " + hex + "\n", "header given twice"},
        {"key = " + hex + "\n", "an unknown setting"},
        {"header " + hex + "\n", "a line without \"=\""},
        {"# nothing\n", "no header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char header[kHdcpRx14HeaderLen];
        // A known fill shows whether a refused text wrote to the output. The parser must leave the
        // header alone until the whole text is accepted, which matters for the text that gives a
        // valid header twice.
        memset(header, 0x33, sizeof(header));
        std::string why;
        bool ok = parseHdcpRx14Header(c.text.data(), c.text.size(), header, &why);
        EXPECT_EQ(ok, c.why == nullptr);
        if (c.why != nullptr) {
            EXPECT_EQ(why, c.why);
            EXPECT_EQ(header[0], 0x33);  // untouched
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(header), sizeof(header)), std::string(40, '\xaa'));
        }
    }
}

}  // namespace
