/*
 * Parses name = hex lines all or nothing. loadHexSettings reads a bounded file into a stack buffer
 * and calls parseHexSettings, which has parseInto decode each value into a scratch buffer and
 * copies them to the caller only when every line and every setting has passed. Text and scratch
 * buffers are cleansed on success and refusal alike, since they can hold keys.
 */
#include "hdcp/HexSettings.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <openssl/crypto.h>

#include <vector>

#include "os/Kernel.h"

namespace {

// A settings file is a few lines; anything longer is not one.
constexpr size_t kMaxSettingsSize = 4096;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes before a bad digit are already in `out` when this fails, so it needs a scratch buffer.
// Each pair gives one byte: "a7" is 10 * 16 + 7 = 167.
bool parseHex(const char* text, size_t length, unsigned char* out, size_t outLength) {
    if (length != 2 * outLength) return false;
    for (size_t i = 0; i < outLength; i++) {
        int hi = hexValue(text[2 * i]);
        int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

void trim(const char** begin, const char** end) {
    while (*begin < *end && isspace(static_cast<unsigned char>(**begin))) (*begin)++;
    while (*end > *begin && isspace(static_cast<unsigned char>((*end)[-1]))) (*end)--;
}

// Parses into `parsed`, one buffer per setting.
bool parseInto(const char* text, size_t size, const HexSetting* settings, size_t count,
               std::vector<std::vector<unsigned char>>* parsed, std::string* why) {
    std::vector<bool> seen(count, false);
    const char* end = text + size;
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        // The last line may lack its newline; it then runs to the end of the text.
        if (lineEnd == nullptr) lineEnd = end;
        const char* b = line;
        const char* e = lineEnd;
        line = lineEnd + 1;
        // Trimming also takes off a carriage return, so lines ending in CR LF parse the same.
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
        size_t nameLen = static_cast<size_t>(nameEnd - b);
        // count stands for no match, as valid indexes end at count - 1.
        size_t which = count;
        for (size_t i = 0; i < count; i++) {
            if (strlen(settings[i].name) == nameLen && memcmp(b, settings[i].name, nameLen) == 0) which = i;
        }
        if (which == count) {
            *why = "an unknown setting";
            return false;
        }
        const HexSetting& setting = settings[which];
        // A repeat is refused before its value is decoded, so it cannot overwrite the first.
        if (seen[which]) {
            *why = std::string(setting.name) + " given twice";
            return false;
        }
        if (!parseHex(value, static_cast<size_t>(e - value), (*parsed)[which].data(), setting.length)) {
            *why = std::string(setting.name) + " is not " + std::to_string(2 * setting.length) + " hex digits";
            return false;
        }
        seen[which] = true;
    }
    // Reached only when all lines were good; an empty text fails here, naming the first setting.
    for (size_t i = 0; i < count; i++) {
        if (!seen[i]) {
            *why = std::string("no ") + settings[i].name;
            return false;
        }
    }
    return true;
}

}  // namespace

bool parseHexSettings(const char* text, size_t size, const HexSetting* settings, size_t count, std::string* why) {
    std::vector<std::vector<unsigned char>> parsed;
    for (size_t i = 0; i < count; i++) parsed.emplace_back(settings[i].length);
    bool ok = parseInto(text, size, settings, count, &parsed, why);
    for (size_t i = 0; i < count; i++) {
        if (ok) memcpy(settings[i].out, parsed[i].data(), settings[i].length);
        OPENSSL_cleanse(parsed[i].data(), parsed[i].size());
    }
    return ok;
}

bool loadHexSettings(const char* path, const HexSetting* settings, size_t count, std::string* why) {
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        *why = std::string("cannot open (") + strerror(errno) + ")";
        return false;
    }
    // One byte over the limit tells a full file from a longer one: 4096 bytes are parsed, while a
    // 4097th fills the buffer, stops the reading and is refused.
    char text[kMaxSettingsSize + 1];
    size_t size = 0;
    for (;;) {
        ssize_t n = os::read(fd, text + size, sizeof(text) - size);
        if (n <= 0) break;
        size += static_cast<size_t>(n);
        if (size == sizeof(text)) break;
    }
    os::close(fd);
    bool ok = false;
    if (size > kMaxSettingsSize) {
        *why = "longer than a settings file";
    } else {
        ok = parseHexSettings(text, size, settings, count, why);
    }
    OPENSSL_cleanse(text, sizeof(text));
    return ok;
}
