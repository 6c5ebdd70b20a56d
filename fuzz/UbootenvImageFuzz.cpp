// A boot environment partition as the store reads it: any bytes, given a
// good CRC so the entry parser runs on them. An unrelated save must give every
// parsed entry back byte for byte.
#include <endian.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "os/Log.h"
#include "platform/Ubootenv.h"
#include "sim/Board.h"

namespace {

constexpr size_t kSize = 0x1000;

// The entries up to the first empty one, as the boot loader lists them.
std::vector<std::string> entries(const std::vector<uint8_t>& image) {
    std::vector<std::string> out;
    size_t pos = 4;
    while (pos < image.size() && image[pos] != 0) {
        size_t stop = pos;
        while (stop < image.size() && image[stop] != 0) stop++;
        out.emplace_back(reinterpret_cast<const char*>(image.data() + pos), stop - pos);
        pos = stop + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sim::Board* board = new sim::Board();
    // The trace would keep every image; the log is not what is fuzzed.
    board->clearTrace();
    os::LogCapture quiet;

    std::vector<uint8_t> image(kSize, 0);
    memcpy(image.data() + 4, data, size < kSize - 4 ? size : kSize - 4);
    uint32_t crc = htole32(static_cast<uint32_t>(crc32(0L, image.data() + 4, kSize - 4)));
    memcpy(image.data(), &crc, 4);
    auto flash = board->addMtdDevice("/dev/block/ubootenv", kSize, kSize);
    flash->program(image);

    Ubootenv env;
    std::vector<std::string> before = entries(image);
    for (const std::string& entry : before) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = UBOOTENV_PREFIX + entry.substr(0, eq);
        std::optional<std::string> value = env.getValue(name.c_str());
        if (!value) __builtin_trap();
    }
    if (env.updateValue("ubootenv.var.fuzz_marker", "1") == 0) {
        std::vector<uint8_t> after = flash->contents();
        after.resize(kSize);
        std::vector<std::string> saved = entries(after);
        // Every entry that held a name and a value is still there, in order.
        size_t at = 0;
        for (const std::string& entry : before) {
            size_t eq = entry.find('=');
            if (eq == std::string::npos || entry.size() <= 2 || entry.compare(0, eq, "fuzz_marker") == 0) continue;
            while (at < saved.size() && saved[at] != entry) at++;
            if (at == saved.size()) __builtin_trap();
            at++;
        }
    }
    board->removeNode("/dev/block/ubootenv");
    return 0;
}
