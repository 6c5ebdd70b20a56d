// An EDID as a user's file gives it: any bytes. What parses becomes a sink
// in the driver's words, and that sink must hold together. Each input is
// tried as it is and with its blocks' checksums made right, so the fuzzer
// reaches the data blocks instead of stopping at the checksum.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/Edid.h"
#include "sim/EdidSink.h"

namespace {

void tryEdid(const std::vector<uint8_t>& bytes) {
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    sim::EdidInfo info;
    std::string error;
    if (!sim::parseEdid(bytes, &info, &error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    // A whole EDID: blocks of 128 bytes, as many as announced.
    if (size % sim::kEdidBlockSize != 0 || size / sim::kEdidBlockSize != 1u + data[126]) __builtin_trap();
    sim::Sink sink = sim::sinkFromEdid(info, "fuzz");
    if (sink.rawEdid.size() != 2 * size) __builtin_trap();
    for (size_t i = 0; i < sink.modes.size(); i++) {
        // Each name once, each a name the driver has.
        if (std::count(sink.modes.begin(), sink.modes.end(), sink.modes[i]) != 1) __builtin_trap();
    }
    if (!sink.preferred.empty()) {
        bool named = false;
        for (int vic = 1; vic < 256 && !named; vic++) {
            const char* name = sim::driverModeName(vic);
            named = name != nullptr && sink.preferred == name;
        }
        if (!named) __builtin_trap();
    }
    for (const std::string& mode : sink.only420Modes) {
        if (!sink.hasMode(mode)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    tryEdid(bytes);
    for (size_t block = 0; (block + 1) * sim::kEdidBlockSize <= bytes.size(); block++) {
        unsigned sum = 0;
        for (size_t i = 0; i + 1 < sim::kEdidBlockSize; i++) sum += bytes[block * sim::kEdidBlockSize + i];
        bytes[block * sim::kEdidBlockSize + sim::kEdidBlockSize - 1] = static_cast<uint8_t>(-sum & 0xff);
    }
    tryEdid(bytes);
    return 0;
}
