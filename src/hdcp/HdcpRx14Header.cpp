// Describes the 40-byte header as one required hex setting and passes it to the shared settings
// parser, from text in memory or from a file; only the file variant logs a refusal.
#define LOG_TAG "Orvane"

#include "hdcp/HdcpRx14Header.h"

#include "hdcp/HexSettings.h"
#include "os/Log.h"

bool parseHdcpRx14Header(const char* text, size_t size, unsigned char* header, std::string* why) {
    const HexSetting setting{"header", header, kHdcpRx14HeaderLen};
    return parseHexSettings(text, size, &setting, 1, why);
}

bool loadHdcpRx14Header(unsigned char* header, const char* path) {
    const HexSetting setting{"header", header, kHdcpRx14HeaderLen};
    std::string why;
    bool ok = loadHexSettings(path, &setting, 1, &why);
    if (!ok) SYS_LOGE("hdcp rx 1.4 key header %s: %s\n", path, why.c_str());
    return ok;
}
