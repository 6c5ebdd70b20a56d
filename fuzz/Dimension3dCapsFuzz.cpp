// The transmitter's 3D capability list ("disp_cap_3d"), as the 3D manager
// reads it: any text of up to a page. Every line fetched must fit its buffer
// without a line feed, every entry's mode and list must fit theirs, and a
// line short enough must come through whole.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "display/Dimension.h"
#include "os/Log.h"
#include "platform/SysWrite.h"
#include "sim/Board.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"

namespace {

sim::Board* makeBoard() {
    auto* board = new sim::Board();
    board->addAttribute(sim::display::kMode, "1080p60hz\n");
    board->addAttribute(sim::display::kFb0WindowAxis, "0 0 1919 1079\n");
    board->addAttribute(sim::hdmitx::kDispCap3d, "");
    return board;
}

void checkEntry(const support_3d_entry& entry) {
    if (strnlen(entry.mode, sizeof(entry.mode)) >= sizeof(entry.mode)) __builtin_trap();
    if (strnlen(entry.list, sizeof(entry.list)) >= sizeof(entry.list)) __builtin_trap();
    if (strchr(entry.mode, ' ') != nullptr) __builtin_trap();
    if (entry.mode[0] == '\0' && (entry.list[0] != '\0' || entry.mo != 0 || entry.hz != 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sim::Board* board = makeBoard();
    static SysWrite* sysWrite = new SysWrite();
    os::LogCapture quiet;
    // The driver's page, as the reader takes it: text up to its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size < MAX_STR_LEN ? size : MAX_STR_LEN);
    text = text.c_str();

    int total = android::Dimension::getLineTotal(text.c_str());
    size_t start = 0;
    for (int idx = 0; idx < total && idx < SUPPORT_3D_MAX_LINES; idx++) {
        size_t end = text.find('\n', start);
        std::string whole = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;

        char line[SUPPORT_3D_LINE_LEN];
        memset(line, 'Z', sizeof(line));
        android::Dimension::getLine(text.c_str(), idx, line);
        size_t len = strnlen(line, sizeof(line));
        if (len >= sizeof(line) || memchr(line, '\n', len) != nullptr) __builtin_trap();
        if (whole.size() < sizeof(line) ? whole != line : whole.compare(0, len, line) != 0) __builtin_trap();

        support_3d_entry entry = {};
        android::Dimension::parseLine(idx, line, &entry);
        checkEntry(entry);
    }

    // The whole reading, through the driver file.
    board->setValue(sim::hdmitx::kDispCap3d, text);
    board->clearTrace();
    android::Dimension dimension(nullptr, sysWrite);
    dimension.init();
    return 0;
}
