// The encrypted HDCP 2.2 key package (hdcpKeyUnpack): the input after its
// first byte is the package. Bit 0 of the first byte gives it a valid
// magic and checksum, so the fuzzer gets past them to the heads and items.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "hdcp/HdcpKeyChecksum.h"
#include "hdcp/HdcpKeyPackageFormat.h"
#include "hdcp/HdcpKeyUnpack.h"
#include "hdcp/HdcpPackageCipher.h"
#include "sim/Board.h"

namespace {

const char kSource[] = "/vendor/etc/firmware/hdcp_rx22/firmware.aic";
const char kDest[] = "/mnt/vendor/param/firmware.aic";
const char kKeyFile[] = "/mnt/vendor/param/hdcp2_rx.bin";

struct World {
    World() {
        board.writeFile(HDCP_PACKAGE_SETTINGS,
                        "key = 000102030405060708090a0b0c0d0e0f\niv = 0f0e0d0c0b0a09080706050403020100\n");
        board.writeFile(kSource, std::string(300, 'F'));
        board.writeFile("/mnt/vendor/param/.keep", "");
    }
    sim::Board board;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();  // one board for the run
    if (size == 0) return 0;
    std::string package(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) != 0 && package.size() >= kHdcpPackageHeaderSize) {
        memcpy(&package[8], HDCP_PACKAGE_MAGIC, HDCP_PACKAGE_MAGIC_LEN);
        unsigned sum = addSum(package.data() + 4, static_cast<unsigned>(package.size() - 4));
        for (int i = 0; i < 4; i++) package[i] = static_cast<char>(sum >> (8 * i));
    }
    world->board.removeFile(kDest);
    world->board.removeFile(kKeyFile);
    world->board.clearTrace();
    int ret = hdcpKeyUnpack(package.data(), static_cast<int>(package.size()), kSource, kDest, kKeyFile);
    if (ret < -1 || ret > 1) __builtin_trap();
    // Every check comes before the first file: what was not unpacked wrote nothing.
    if (ret != 1 && (world->board.fileExists(kDest) || world->board.fileExists(kKeyFile))) __builtin_trap();
    return 0;
}
