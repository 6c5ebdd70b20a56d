/*
 * Makes up the key material of a simulated box and puts it in place. The key bytes are regenerated
 * from fixed seeds at each call, so a test can compare an accessor's result with what was stored
 * or sent. install() gives a box its key table, cipher settings and packed image;
 * installReceiverKeys() adds what a TV's HDMI input needs.
 */
#include "SampleKeys.h"

#include "Board.h"
#include "HdcpKeyPackages.h"
#include "UnifyKeyStore.h"
#include "sim/ImageFiles.h"

namespace sim {
namespace {

// Bytes that look random and are the same on every run.
std::string sampleBytes(unsigned seed, size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of such a generator repeat after
        // short periods. Seed 0x5a11 steps to 364754806, which shifted is 0x15bd, so the first
        // byte is 0xbd.
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

}  // namespace

std::string SampleKeys::packageKey() { return sampleBytes(0x5a11, 16); }
std::string SampleKeys::packageIv() { return sampleBytes(0x5a12, 16); }
std::string SampleKeys::imageRxPrivate() { return sampleBytes(0x5a13, 32); }
std::string SampleKeys::imageRxKey() { return sampleBytes(0x5a14, 64); }

// The HDCP 2.2 key material is itself an encrypted package.
std::string SampleKeys::imageExtractedKey() {
    // Encrypted with the same key and vector that install() writes to the settings file, so those
    // settings open it; both sides must keep using packageKey() and packageIv().
    return packEncryptedPackage({{"firmware", sampleBytes(0x5a15, 32)}, {"hdcp2_rx", sampleBytes(0x5a16, 862)}},
                                packageKey(), packageIv());
}

std::string SampleKeys::rx14Header() { return sampleBytes(0x5a20, 40); }
std::string SampleKeys::rx14Key() { return sampleBytes(0x5a21, 328); }
std::string SampleKeys::rx22Key() { return sampleBytes(0x5a22, 862); }
std::string SampleKeys::rprxInsert() { return sampleBytes(0x5a23, 2200); }
std::string SampleKeys::rprpInsert() { return sampleBytes(0x5a24, 2100); }

std::string SampleKeys::rx22Package() {
    return packEncryptedPackage({{"firmware", sampleBytes(0x5a25, 32)}, {"hdcp2_rx", rx22Key()}}, packageKey(),
                                packageIv());
}

std::string SampleKeys::rx14HeaderSettings(const std::string& header) {
    return "# HDCP 1.4 receiver key header of the simulated board\nheader = " + toHex(header) + "\n";
}

void SampleKeys::installReceiverKeys(Board& board, UnifyKeyStore& store) {
    store.store("hdcp14_rx", rx14Key());
    store.store("hdcp22_rx_fw", rx22Package());
    store.store("hdcp22_rprx_fw", rprxInsert());
    store.store("hdcp22_rprp_fw", rprpInsert());
    board.writeFile(image::kHdcpRx14HeaderSettings, rx14HeaderSettings(rx14Header()), 0600);
}

void SampleKeys::install(Board& board, UnifyKeyStore& store) {
    store.store("usid", "ORVSIM0000000001");
    store.store("mac", "02:00:5e:10:00:01");
    store.store("deviceid", "orvane-sim-box-0001");
    // These names enter the key table without a value; installReceiverKeys() later fills four of
    // them.
    for (const char* name : {"serialno", "prpubkeybox", "prprivkeybox", "attestationkeybox", "hdcp14_rx",
                             "hdcp2_rx", "hdcp22_rx_private", "hdcp22_rx_fw", "hdcp22_rprx_fw", "hdcp22_rprp_fw"}) {
        store.declare(name);
    }
    board.writeFile(image::kHdcpPackageSettings, packageSettingsText(packageKey(), packageIv()), 0600);
    board.writeFile(kSampleKeyImage, packKeyImage({{"hdcp22_rx_private", imageRxPrivate()},
                                                   {"hdcp2_rx", imageRxKey()},
                                                   {"extractedKey", imageExtractedKey()}}));
}

}  // namespace sim
