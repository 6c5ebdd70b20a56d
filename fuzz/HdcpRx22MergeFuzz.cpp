// The HDCP 2.2 firmware merges (combineFirmwarewithPCTool and
// combineFirmwarewithArmTool) on files of any size: the first two bytes give
// the template's size, the next two the tool-made insert's, the rest is the
// key material in the store. A merge writes only the template's bytes: the
// destination is the template's size or untouched.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "hdcp/HDCPRxKey.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "sim/Board.h"
#include "sim/UnifyKeyStore.h"

namespace {

struct World {
    World() : store(board) { board.writeFile(HDCP_RX_PARAM_DIR ".keep", ""); }
    sim::Board board;
    sim::UnifyKeyStore store;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();  // one board for the run
    if (size < 4) return 0;
    size_t templateSize = (static_cast<size_t>(data[0]) << 8 | data[1]) % 16384;
    size_t insertSize = static_cast<size_t>(data[2]) << 8 | data[3];
    std::string material(reinterpret_cast<const char*>(data + 4), size - 4);
    sim::Board& board = world->board;
    board.writeFile(HDCP_RX22_FW_TEMPLATE, std::string(templateSize, 't'));
    board.writeFile(HDCP_RX22_FW_INSERT, std::string(insertSize, 'i'));
    board.removeFile(HDCP_RX22_FW_DEST);
    board.removeFile(HDCP_RX22_CRC_FILE);
    world->store.store("hdcp22_rx_fw", material);

    HDCPRxKey key(1);
    for (int pass = 0; pass < 2; pass++) {
        int merged = pass == 0 ? key.combineFirmwarewithPCTool("hdcp22_rx_fw", HDCP_RX22_CRC_FILE,
                                                               HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST)
                               : key.combineFirmwarewithArmTool(HDCP_RX22_FW_TEMPLATE, HDCP_RX22_FW_DEST,
                                                                HDCP_RX22_FW_INSERT);
        bool there = board.fileExists(HDCP_RX22_FW_DEST);
        if (merged == 1 && (!there || board.readFile(HDCP_RX22_FW_DEST).size() != templateSize)) __builtin_trap();
        if (merged == 1 && templateSize < static_cast<size_t>(kHdcpRx22TemplateMin)) __builtin_trap();
        board.removeFile(HDCP_RX22_FW_DEST);
    }
    return 0;
}
