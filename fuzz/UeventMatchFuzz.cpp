// The uevent line matcher over any datagram the kernel's channel could
// carry: NUL-separated lines of up to a datagram's length. The record must
// match exactly when one line equals a pattern (the first pattern that does,
// in the order added), keep the whole message, and keep every field it
// lifts terminated within its buffer. The first line of the input doubles as
// one more pattern, so matches happen at every length.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "hdcp/UEventObserver.h"
#include "os/Log.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"
#include "sim/Board.h"

namespace {

// What the transmitter's event thread listens for.
const char* const kPatterns[] = {
    "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI_POWER, "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI,
    "DEVPATH=" VIDEO_LAYER1_UEVENT_DEVPATH,                   "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI_HDR,
    "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDCP,       "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDCP_LOG,
    "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI_AUDIO, "DEVPATH=" VIDEO_TV_UEVENT_DEVPATH,
};

bool terminated(const char* field, size_t size) { return memchr(field, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The board stands in for the kernel, so the observer's socket is its.
    static sim::Board* board = new sim::Board();
    (void)board;
    os::LogCapture quiet;
    // A datagram as the observer receives it: at most one byte less than
    // its buffer, followed by a NUL.
    size_t length = size < UEVENT_MSG_LEN - 1 ? size : UEVENT_MSG_LEN - 1;
    char buffer[UEVENT_MSG_LEN];
    memcpy(buffer, data, length);
    buffer[length] = '\0';

    std::vector<std::string> patterns(std::begin(kPatterns), std::end(kPatterns));
    std::string own(buffer, strnlen(buffer, length));
    if (!own.empty() && own.size() < UEVENT_MATCH_LEN) patterns.push_back(own);

    UEventObserver observer;
    for (const std::string& pattern : patterns) observer.addMatch(pattern.c_str());

    // The lines, as the kernel separates them.
    std::vector<std::string> lines;
    for (size_t start = 0; start <= length;) {
        std::string line(buffer + start, strnlen(buffer + start, length + 1 - start));
        start += line.size() + 1;
        lines.push_back(line);
    }
    const std::string* expected = nullptr;
    for (const std::string& pattern : patterns) {
        for (const std::string& line : lines) {
            if (line == pattern) expected = &pattern;
        }
        if (expected != nullptr) break;
    }

    uevent_data record;
    memset(&record, 'Z', sizeof(record));
    record.len = -7;
    bool matched = observer.isMatch(buffer, static_cast<unsigned>(length), &record);
    if (matched != (expected != nullptr)) __builtin_trap();
    if (matched) {
        if (record.len != static_cast<int32_t>(length) || memcmp(record.buf, buffer, length) != 0) __builtin_trap();
        if (!terminated(record.matchName, sizeof(record.matchName)) || *expected != record.matchName) __builtin_trap();
    } else if (record.len != -7) {
        __builtin_trap();
    }
    // A lifted field is terminated within its buffer, or untouched.
    for (const char* field : {record.switchName, record.switchState}) {
        bool untouched = std::all_of(field, field + UEVENT_FIELD_LEN, [](char c) { return c == 'Z'; });
        if (!terminated(field, UEVENT_FIELD_LEN) && !untouched) __builtin_trap();
    }
    return 0;
}
