// The packed HDCP key image reader (setImgPath) on a board with a key
// store: the input after its first byte is the image file. Bit 0 of the
// first byte gives the image a valid magic, bit 1 sets its size to the
// file's; either way the checksum is then made to match, so the fuzzer
// gets past the header to the heads and items.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "hdcp/HdcpKeyChecksum.h"
#include "hdcp/HdcpKeyImage.h"
#include "hdcp/HdcpKeyPackageFormat.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/UnifyKeyAttributes.h"
#include "sim/Board.h"
#include "sim/UnifyKeyStore.h"

namespace {

const char kImage[] = "/data/local/tmp/fuzz.img";

struct World {
    World() : store(board) {
        for (const char* name : {HDCP_ITEM_RX_PRIVATE, HDCP_ITEM_RX_KEY, HDCP_KEY_RX22_FW}) store.declare(name);
        board.addAttribute(HDMIRX_DEBUG);
    }
    sim::Board board;
    sim::UnifyKeyStore store;
};

void setLe32(std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();  // one board for the run, as a process keeps its kernel
    if (size == 0) return 0;
    std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 3) != 0 && image.size() >= kHdcpPackageHeaderSize) {
        if ((data[0] & 1) != 0) memcpy(&image[8], HDCP_PACKAGE_MAGIC, HDCP_PACKAGE_MAGIC_LEN);
        if ((data[0] & 2) != 0) setLe32(&image, 16, static_cast<uint32_t>(image.size()));
        uint32_t imgSz = static_cast<uint32_t>(image[16] & 0xff) | (static_cast<uint32_t>(image[17] & 0xff) << 8) |
                         (static_cast<uint32_t>(image[18] & 0xff) << 16) |
                         (static_cast<uint32_t>(image[19] & 0xff) << 24);
        if (imgSz >= 4 && imgSz <= image.size()) setLe32(&image, 0, addSum(image.data() + 4, imgSz - 4));
    }
    world->board.writeFile(kImage, image);
    world->board.clearTrace();
    int ret = setImgPath(kImage, [] {});
    int keyWrites = world->board.countOps(sim::TraceEvent::WRITE, UNIFYKEY_WRITE);
    // Every check comes before the first key: a refused image wrote none,
    // and an image taken wrote at least one.
    if (ret != 0 && ret != -1) __builtin_trap();
    if (ret == -1 && keyWrites != 0) __builtin_trap();
    if (ret == 0 && keyWrites == 0) __builtin_trap();
    return 0;
}
