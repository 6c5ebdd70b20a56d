// The graphics plane's window axis ("window_axis"), as the 3D manager reads
// it at its start: any text of up to a page. The parse must agree with a
// plain reading of four blank-separated decimal ints, four ints printed as
// the manager prints them must read back as themselves, and the manager's
// start on the driver's text must stay within its buffers.
#include <ctype.h>
#include <limits.h>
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
    board->addAttribute(sim::display::kFb0WindowAxis, "");
    board->addAttribute(sim::hdmitx::kDispCap3d, "1080p60hz FramePacking\n");
    return board;
}

// strtol's reading, spelled out: blanks, a sign, at least one digit.
bool plainAxis(const char* text, int axis[4]) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < 4; i++) {
        while (isspace(*p)) p++;
        bool negative = *p == '-';
        if (*p == '+' || *p == '-') p++;
        if (!isdigit(*p)) return false;
        long long value = 0;
        bool huge = false;
        for (; isdigit(*p); p++) {
            value = value * 10 + (*p - '0');
            if (value > 1LL << 40) huge = true, value = 1LL << 40;
        }
        if (negative) value = -value;
        if (huge || value > INT_MAX || value < INT_MIN) return false;
        axis[i] = static_cast<int>(value);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sim::Board* board = makeBoard();
    static SysWrite* sysWrite = new SysWrite();
    os::LogCapture quiet;
    std::string text(reinterpret_cast<const char*>(data), size < MAX_STR_LEN ? size : MAX_STR_LEN);
    text = text.c_str();

    int parsed[4] = {0}, plain[4] = {0};
    bool ok = android::Dimension::parseAxis(text.c_str(), parsed);
    if (ok != plainAxis(text.c_str(), plain)) __builtin_trap();
    if (ok && memcmp(parsed, plain, sizeof(parsed)) != 0) __builtin_trap();

    // Four ints from the input, printed as the manager writes a window.
    if (size >= 16) {
        int four[4];
        memcpy(four, data, sizeof(four));
        char printed[64];
        snprintf(printed, sizeof(printed), "%d %d %d %d", four[0], four[1], four[2], four[3]);
        int back[4] = {0};
        if (!android::Dimension::parseAxis(printed, back) || memcmp(back, four, sizeof(four)) != 0) __builtin_trap();
    }

    // The start, through the driver file.
    board->setValue(sim::display::kFb0WindowAxis, text);
    android::Dimension dimension(nullptr, sysWrite);
    dimension.init();
    board->clearTrace();
    return 0;
}
