// The HDCP 1.4 receiver key header settings (parseHdcpRx14Header): the
// input is the settings text.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "hdcp/HdcpRx14Header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char header[kHdcpRx14HeaderLen];
    memset(header, 0, sizeof(header));
    std::string why;
    bool ok = parseHdcpRx14Header(reinterpret_cast<const char*>(data), size, header, &why);
    // A refusal always says why; an acceptance never does.
    if (ok == !why.empty()) __builtin_trap();
    return 0;
}
