// The HDCP 2.2 firmware merges (combineFirmwarewithPCTool and
// combineFirmwarewithArmTool) on files of any size: the first two bytes give
// the template's size (below 16384), the next two the tool-made insert's, the
// rest is the key material in the store. A merge writes the template's bytes
// only: the destination is the template with the insert window (2080 bytes
// of the material, zero-padded, or the whole insert file at 10240) replaced
// and every other byte the template's, or it is not written at all. The
// seeds in fuzz/corpus/hdcp_rx22_merge/ sit at the window's edges (templates
// of 12319 to 12321 bytes, inserts of 2079 to 2081, material up to the
// 10240-byte limit and past it).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "hdcp/HDCPRxKey.h"
#include "hdcp/HdcpRx22Checksum.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "sim/Board.h"
#include "sim/UnifyKeyStore.h"

namespace {

struct World {
    World() : store(board) { board.writeFile(HDCP_RX_PARAM_DIR ".keep", ""); }
    sim::Board board;
    sim::UnifyKeyStore store;
};

// Bytes that differ from offset to offset, so a byte moved or lost shows.
std::string pattern(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// The merged image: the template with `insert` at the window's offset.
std::string expectedImage(const std::string& firmwareTemplate, const std::string& insert) {
    std::string out = firmwareTemplate;
    memcpy(&out[kHdcpRx22InsertOffset], insert.data(), insert.size());
    return out;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();  // one board for the run
    if (size < 4) return 0;
    size_t templateSize = (static_cast<size_t>(data[0]) << 8 | data[1]) % 16384;
    size_t insertSize = static_cast<size_t>(data[2]) << 8 | data[3];
    std::string material(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::string firmwareTemplate = pattern(templateSize, 1);
    const std::string insertFile = pattern(insertSize, 2);
    sim::Board& board = world->board;
    board.writeFile(HDCP_RX22_FW_TEMPLATE, firmwareTemplate);
    board.writeFile(HDCP_RX22_FW_INSERT, insertFile);
    board.removeFile(HDCP_RX22_FW_DEST);
    board.removeFile(HDCP_RX22_CRC_FILE);
    world->store.store("hdcp22_rx_fw", material);

    bool fits = templateSize >= static_cast<size_t>(kHdcpRx22TemplateMin);
    HDCPRxKey key(1);

    // The ready insert: the material's first 2080 bytes, zero-padded.
    int merged = key.combineFirmwarewithPCTool("hdcp22_rx_fw", HDCP_RX22_CRC_FILE, HDCP_RX22_FW_TEMPLATE,
                                               HDCP_RX22_FW_DEST);
    if (merged == 1) {
        check(fits && material.size() >= 4);
        std::string window = material.substr(0, kHdcpRx22InsertLen);
        window.resize(kHdcpRx22InsertLen, '\0');
        check(board.readFile(HDCP_RX22_FW_DEST) == expectedImage(firmwareTemplate, window));
        std::string checksum = board.readFile(HDCP_RX22_CRC_FILE);
        check(checksum.size() == kHdcpRx22ChecksumFileLen && checksum.compare(0, 4, material, 0, 4) == 0);
    } else {
        check(!board.fileExists(HDCP_RX22_FW_DEST) && !board.fileExists(HDCP_RX22_CRC_FILE));
    }
    board.removeFile(HDCP_RX22_FW_DEST);

    // The tool-made insert: the whole file, when it fits before the template's end.
    merged = key.combineFirmwarewithArmTool(HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST, HDCP_RX22_FW_INSERT);
    if (merged == 1) {
        check(fits && insertSize <= templateSize - kHdcpRx22InsertOffset);
        check(board.readFile(HDCP_RX22_FW_DEST) == expectedImage(firmwareTemplate, insertFile));
    } else {
        check(!board.fileExists(HDCP_RX22_FW_DEST));
        check(!fits || insertSize > templateSize - kHdcpRx22InsertOffset);
    }
    board.removeFile(HDCP_RX22_FW_DEST);
    return 0;
}
