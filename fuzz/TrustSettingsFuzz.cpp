// The daemon's trust settings file (parseTrustSettings): the input is the
// file's text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "os/TrustSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    os::TrustSettings settings;
    std::string why;
    bool ok = os::parseTrustSettings(reinterpret_cast<const char*>(data), size, &settings, &why);
    // A refusal always says why and leaves the defaults; what is accepted
    // holds only absolute paths and a bounded list of uids.
    if (ok == !why.empty()) __builtin_trap();
    if (!ok && (!settings.attrAllow.empty() || settings.reservedUids.size() != 2)) __builtin_trap();
    for (const std::string& path : settings.attrAllow) {
        if (path.empty() || path[0] != '/') __builtin_trap();
    }
    if (settings.reservedUids.size() > os::kMaxReservedUids) __builtin_trap();
    return 0;
}
