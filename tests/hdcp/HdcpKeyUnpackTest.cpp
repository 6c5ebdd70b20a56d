#include "hdcp/HdcpKeyUnpack.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/Log.h"
#include "sim/Board.h"
#include "sim/HdcpKeyPackages.h"
#include "sim/ImageFiles.h"
#include "support/SecretLog.h"

namespace {

using sim::PackageItem;

const char kSource[] = "/vendor/etc/firmware/hdcp_rx22/firmware.aic";
const char kDest[] = "/mnt/vendor/param/firmware.aic";
const char kKeyFile[] = "/mnt/vendor/param/hdcp2_rx.bin";

// Repeatable pseudo-random bytes: each step wraps at 32 bits and bits 16 to 23 are kept. Seed 1
// steps to 22695478, which gives 0x5a.
std::string bytesFrom(unsigned seed, size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 22695477u + 1u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// The platform's cipher settings and firmware source on a board. The key,
// the vector and every item's plaintext count as secrets for the log check
// each test ends with.
class HdcpKeyUnpackTest : public ::testing::Test {
protected:
    HdcpKeyUnpackTest() : key(bytesFrom(100, 16)), iv(bytesFrom(101, 16)), source(bytesFrom(102, 3000)) {
        board.writeFile(sim::image::kHdcpPackageSettings, sim::packageSettingsText(key, iv));
        board.writeFile(kSource, source);
        board.writeFile("/mnt/vendor/param/.keep", "");
        secrets.add(key);
        secrets.add(iv);
    }

    void TearDown() override { EXPECT_EQ(secrets.leak(log), "") << "a secret reached the log"; }

    PackageItem item(const std::string& name, const std::string& data) {
        secrets.add(data);
        return PackageItem{name, data};
    }

    // Clears the log first, so each line count belongs to the latest package.
    int unpack(const std::string& package) {
        log.clear();
        return hdcpKeyUnpack(package.data(), static_cast<int>(package.size()), kSource, kDest, kKeyFile);
    }

    bool wroteNothing() const { return !board.fileExists(kDest) && !board.fileExists(kKeyFile); }

    sim::Board board;
    os::LogCapture log;
    testsupport::SecretLog secrets;
    std::string key;
    std::string iv;
    std::string source;
};

TEST_F(HdcpKeyUnpackTest, APackageMadeWithTheSettingsUnpacksByteForByte) {
    std::string seed = bytesFrom(1, 32);
    std::string rxKey = bytesFrom(2, 20);  // decrypted as 32 bytes, written as 32
    std::string package = sim::packEncryptedPackage({item("firmware", seed), item("hdcp2_rx", rxKey)}, key, iv);
    ASSERT_EQ(unpack(package), 1);
    // The item named firmware is not the firmware itself but 32 bytes placed in front of the
    // source file, giving 3032 bytes.
    EXPECT_EQ(board.readFile(kDest), seed + source);
    // Decryption works in blocks of 16, so 20 bytes become 32 and the last 12 are the zeros that
    // filled the block.
    EXPECT_EQ(board.readFile(kKeyFile), rxKey + std::string(12, '\0'));
    EXPECT_EQ(log.count(std::string("unpack dhcp key, write random number -> (") + kDest + ") done\n"), 1);
    EXPECT_EQ(log.count(std::string("unpack dhcp key, write key -> (") + kKeyFile + ") done\n"), 1);
    // Plaintext files only this process can read.
    struct stat st;
    // The board keeps its files under real paths, so the mode can be read with the system's own
    // stat.
    ASSERT_EQ(::stat(board.realPath(kKeyFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Each item starts from the configured vector: the order does not matter.
    package = sim::packEncryptedPackage({item("other", bytesFrom(3, 48)), item("hdcp2_rx", rxKey)}, key, iv);
    ASSERT_EQ(unpack(package), 1);
    // Were the vector carried over from the item before, this key would no longer decrypt to the
    // same bytes.
    EXPECT_EQ(board.readFile(kKeyFile).substr(0, 20), rxKey);
}

TEST_F(HdcpKeyUnpackTest, ResultsForWhatIsNotAPackageOrCannotBeUnpacked) {
    std::string good = sim::packEncryptedPackage({item("hdcp2_rx", bytesFrom(4, 64))}, key, iv);
    std::string badMagic = good;
    badMagic[15] = '?';
    sim::resealPackage(&badMagic);
    std::string offByOne = good;
    uint32_t sum = sim::packageChecksum(good, 4);
    sim::setLe32(&offByOne, 0, sum + 1);
    char crcLine[128];
    snprintf(crcLine, sizeof(crcLine), "crc chcked failed, origsum[%8x] != gensum[%8x]\n", sum + 1, sum);
    std::string oversize = good + std::string(2049 - good.size(), '\x01');
    sim::resealPackage(&oversize);
    // Over the limit and with a wrong checksum: not a package at all.
    std::string oversizeOffByOne = oversize;
    uint32_t oversizeSum = sim::packageChecksum(oversize, 4);
    sim::setLe32(&oversizeOffByOne, 0, oversizeSum + 1);
    char oversizeCrcLine[128];
    snprintf(oversizeCrcLine, sizeof(oversizeCrcLine), "crc chcked failed, origsum[%8x] != gensum[%8x]\n",
             oversizeSum + 1, oversizeSum);
    std::string headsOutside = good;
    sim::setLe32(&headsOutside, 20, 3);
    sim::resealPackage(&headsOutside);
    std::string dataOutside = good;
    sim::setLe32(&dataOutside, 24 + 8, static_cast<uint32_t>(good.size() - 60));  // 64 bytes from 60 before the end
    sim::resealPackage(&dataOutside);
    std::string emptyKey = sim::packEncryptedPackage({item("hdcp2_rx", "")}, key, iv);
    std::string roundedOutside = good;
    // 20 bytes that fit, but their 32 decrypted ones would not.
    sim::setLe32(&roundedOutside, 24 + 4, 20);
    sim::setLe32(&roundedOutside, 24 + 8, static_cast<uint32_t>(good.size() - 20));
    sim::resealPackage(&roundedOutside);

    struct Case {
        const char* what;
        std::string package;
        int result;
        std::string line;
    };
    const Case cases[] = {
        {"wrong magic", badMagic, 0, "magic error!!!\n"},
        {"too short for a magic", good.substr(0, 12), 0, "magic error!!!\n"},
        {"checksum off by one", offByOne, 0, crcLine},
        {"2049 bytes", oversize, -1, "key size 2049 > max(2048)\n"},
        {"2049 bytes, checksum off by one", oversizeOffByOne, 0, oversizeCrcLine},
        {"a magic but no header", good.substr(0, 20), -1, "key package of 20 bytes is shorter than its header\n"},
        {"heads past the end", headsOutside, -1, "item table of 3 items lies outside the package"},
        {"data past the end", dataOutside, -1, "item 0 (hdcp2_rx) of 64 bytes"},
        {"rounded data past the end", roundedOutside, -1, "item 0 (hdcp2_rx) of 20 bytes"},
        {"an empty key", emptyKey, -1, "item 0 (hdcp2_rx) of 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unpack(c.package), c.result);
        EXPECT_EQ(log.countContaining(c.line), 1);
        EXPECT_TRUE(wroteNothing());
    }

    // A firmware source that cannot be read leaves no half-written firmware.
    board.injectFault(kSource, sim::Fault{sim::Fault::READ_FAILS, 1, EIO, 0});
    EXPECT_EQ(unpack(sim::packEncryptedPackage({item("firmware", bytesFrom(6, 32))}, key, iv)), -1);
    EXPECT_TRUE(wroteNothing());
    board.clearFaults();

    // 2048 bytes are taken.
    std::string rxKey = bytesFrom(5, 64);
    std::string largest = sim::packEncryptedPackage({item("hdcp2_rx", rxKey)}, key, iv);
    largest += std::string(2048 - largest.size(), '\x02');
    sim::resealPackage(&largest);
    EXPECT_EQ(unpack(largest), 1);
    EXPECT_EQ(board.readFile(kKeyFile), rxKey);
    board.removeFile(kKeyFile);

    // Without items there is nothing to do; without a firmware source, nothing can be done.
    EXPECT_EQ(unpack(sim::packEncryptedPackage({}, key, iv)), 1);
    board.removeFile(kSource);
    EXPECT_EQ(unpack(good), -1);
    EXPECT_EQ(log.count(std::string("do not exist path:") + kSource + "\n"), 1);
    EXPECT_TRUE(wroteNothing());
}

TEST_F(HdcpKeyUnpackTest, MissingOrMalformedSettingsUnpackNothing) {
    std::string package = sim::packEncryptedPackage({item("hdcp2_rx", bytesFrom(5, 32))}, key, iv);
    std::string hexKey = sim::toHex(key);
    std::string hexIv = sim::toHex(iv);
    struct Case {
        const char* what;
        std::string text;  // empty: no file
        const char* why;
    };
    const Case cases[] = {
        {"no file", "", "cannot open"},
        {"no iv", "key = " + hexKey + "\n", "no iv"},
        {"short key", "key = " + hexKey.substr(2) + "\niv = " + hexIv + "\n", "key is not 32 hex digits"},
        {"not hex", "key = " + hexKey + "\niv = " + hexIv.substr(1) + "g\n", "iv is not 32 hex digits"},
        {"twice", "key = " + hexKey + "\nkey = " + hexKey + "\niv = " + hexIv + "\n", "key given twice"},
        {"unknown", "key = " + hexKey + "\niv = " + hexIv + "\nmode = cbc\n", "an unknown setting"},
        {"no equals", "key " + hexKey + "\n", "a line without \"=\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.removeFile(sim::image::kHdcpPackageSettings);
        if (!c.text.empty()) board.writeFile(sim::image::kHdcpPackageSettings, c.text);
        EXPECT_EQ(unpack(package), -1);
        EXPECT_EQ(log.countContaining(std::string("hdcp package settings ") + HDCP_PACKAGE_SETTINGS + ": " + c.why), 1);
        EXPECT_TRUE(wroteNothing());
    }
    // Comments, blank lines and blanks around the values are fine.
    board.writeFile(sim::image::kHdcpPackageSettings, "# platform\n\n  iv=" + hexIv + "  \nkey =\t" + hexKey + "\n");
    EXPECT_EQ(unpack(package), 1);
}

// A link planted where the key file goes is replaced, not followed.
TEST_F(HdcpKeyUnpackTest, TheKeyFileIsNeverWrittenThroughALink) {
    board.writeFile("/mnt/vendor/param/elsewhere", "untouched");
    ASSERT_EQ(::symlink(board.realPath("/mnt/vendor/param/elsewhere").c_str(), board.realPath(kKeyFile).c_str()), 0);
    std::string rxKey = bytesFrom(6, 32);
    ASSERT_EQ(unpack(sim::packEncryptedPackage({item("hdcp2_rx", rxKey)}, key, iv)), 1);
    EXPECT_EQ(board.readFile("/mnt/vendor/param/elsewhere"), "untouched");
    // A key of 32 bytes fills whole blocks, so the file matches it without padding.
    EXPECT_EQ(board.readFile(kKeyFile), rxKey);
}

TEST(HdcpCipherTest, ArgumentsAndBlockRounding) {
    HdcpPackageCipher cipher;
    // One byte of 1 and 31 zeros. The bytes from 17 on are zero, so the round trip can be compared
    // over all 32.
    unsigned char in[32] = {1};
    unsigned char out[32];
    int outLength = 0;
    // A null pointer or a length of 0 is refused with -95, whichever argument it is.
    EXPECT_EQ(do_aes(cipher, 0, nullptr, 16, out, &outLength), -95);
    EXPECT_EQ(do_aes(cipher, 0, in, 0, out, &outLength), -95);
    EXPECT_EQ(do_aes(cipher, 0, in, 16, nullptr, &outLength), -95);
    EXPECT_EQ(do_aes(cipher, 0, in, 16, out, nullptr), -95);
    // The second argument selects the direction, 1 to encrypt and 0 to decrypt. 17 bytes need two
    // blocks, hence 32.
    ASSERT_EQ(do_aes(cipher, 1, in, 17, out, &outLength), 0);
    EXPECT_EQ(outLength, 32);
    unsigned char back[32];
    // The same cipher object serves both calls, so the first must not leave a changed vector
    // behind for the second.
    ASSERT_EQ(do_aes(cipher, 0, out, 32, back, &outLength), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 32), std::string(reinterpret_cast<char*>(in), 32));
}

}  // namespace
