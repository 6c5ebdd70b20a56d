#define LOG_TAG "Orvane"

#include "hdcp/HdcpRx14Header.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "os/Kernel.h"
#include "os/Log.h"

namespace {

// A settings file is a few lines; anything longer is not one.
constexpr size_t kMaxSettingsSize = 4096;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void trim(const char** begin, const char** end) {
    while (*begin < *end && isspace(static_cast<unsigned char>(**begin))) (*begin)++;
    while (*end > *begin && isspace(static_cast<unsigned char>((*end)[-1]))) (*end)--;
}

}  // namespace

bool parseHdcpRx14Header(const char* text, size_t size, unsigned char* header, const char** why) {
    unsigned char parsed[kHdcpRx14HeaderLen];
    bool have = false;
    const char* end = text + size;
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (lineEnd == nullptr) lineEnd = end;
        const char* b = line;
        const char* e = lineEnd;
        line = lineEnd + 1;
        trim(&b, &e);
        if (b == e || *b == '#') continue;
        const char* eq = static_cast<const char*>(memchr(b, '=', static_cast<size_t>(e - b)));
        if (eq == nullptr) {
            *why = "a line without \"=\"";
            return false;
        }
        const char* nameEnd = eq;
        const char* value = eq + 1;
        trim(&b, &nameEnd);
        trim(&value, &e);
        if (nameEnd - b != 6 || memcmp(b, "header", 6) != 0) {
            *why = "an unknown setting";
            return false;
        }
        if (have) {
            *why = "header given twice";
            return false;
        }
        if (e - value != 2 * kHdcpRx14HeaderLen) {
            *why = "header is not 80 hex digits";
            return false;
        }
        for (int i = 0; i < kHdcpRx14HeaderLen; i++) {
            int hi = hexValue(value[2 * i]);
            int lo = hexValue(value[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                *why = "header is not 80 hex digits";
                return false;
            }
            parsed[i] = static_cast<unsigned char>(hi * 16 + lo);
        }
        have = true;
    }
    if (!have) {
        *why = "no header";
        return false;
    }
    memcpy(header, parsed, sizeof(parsed));
    return true;
}

bool loadHdcpRx14Header(unsigned char* header, const char* path) {
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        SYS_LOGE("hdcp rx 1.4 key header %s: cannot open (%s)\n", path, strerror(errno));
        return false;
    }
    char text[kMaxSettingsSize + 1];
    size_t size = 0;
    for (;;) {
        ssize_t n = os::read(fd, text + size, sizeof(text) - size);
        if (n <= 0) break;
        size += static_cast<size_t>(n);
        if (size == sizeof(text)) break;
    }
    os::close(fd);
    const char* why = nullptr;
    bool ok = size <= kMaxSettingsSize && parseHdcpRx14Header(text, size, header, &why);
    if (!ok) SYS_LOGE("hdcp rx 1.4 key header %s: %s\n", path, why != nullptr ? why : "longer than a settings file");
    return ok;
}
