// Checks that no secret reached the log: no run of 8 or more bytes of a
// secret appears in a captured line, neither as raw bytes nor in hex (either
// case, the digits run together or split by blanks, colons, commas or dashes,
// with or without "0x" before each byte).
//
// Every run of 8 or more bytes contains a run of exactly 8, so it is enough
// to look for the 8-byte windows of each secret.
#pragma once

#include <ctype.h>
#include <stddef.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "os/Log.h"

namespace testsupport {

constexpr size_t kSecretWindow = 8;

// Key bytes that look like nothing in a log line, so a leak of them is a leak.
inline std::string keyBytes(size_t n, unsigned seed) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// Printable key bytes, for the text-valued unify keys.
inline std::string keyText(size_t n, unsigned seed) {
    std::string out = keyBytes(n, seed);
    for (char& c : out) c = static_cast<char>('A' + static_cast<unsigned char>(c) % 26);
    return out;
}

class SecretLog {
public:
    // Secrets shorter than the window cannot be told from chance and are
    // skipped; so are windows of one byte repeated ("00000000" of a serial
    // number), which any run of zeros in a dumped EDID would show.
    void add(const std::string& secret) {
        for (size_t i = 0; i + kSecretWindow <= secret.size(); i++) {
            std::string window = secret.substr(i, kSecretWindow);
            if (window.find_first_not_of(window[0]) == std::string::npos) continue;
            mWindows.insert(window);
        }
    }
    void add(const std::vector<uint8_t>& secret) { add(std::string(secret.begin(), secret.end())); }

    // The first line that shows a secret, as "text" (empty when none does).
    std::string leak(const std::vector<os::LogLine>& lines) const {
        for (const os::LogLine& line : lines) {
            if (showsSecret(line.text)) return line.text;
        }
        return std::string();
    }
    std::string leak(const os::LogCapture& capture) const { return leak(capture.lines()); }

    bool showsSecret(const std::string& text) const {
        if (containsWindow(text)) return true;
        for (const std::string& digits : hexRuns(text)) {
            // A run may start on either digit of a byte.
            for (size_t start = 0; start < 2 && start < digits.size(); start++) {
                if (containsWindow(decode(digits, start))) return true;
            }
        }
        return false;
    }

private:
    bool containsWindow(const std::string& bytes) const {
        for (size_t i = 0; i + kSecretWindow <= bytes.size(); i++) {
            if (mWindows.count(bytes.substr(i, kSecretWindow)) != 0) return true;
        }
        return false;
    }

    static bool isSeparator(char c) { return c == ' ' || c == ':' || c == ',' || c == '-'; }

    // The hex digits of the text, in runs broken by anything but separators
    // and "0x" prefixes.
    static std::vector<std::string> hexRuns(const std::string& text) {
        std::vector<std::string> runs(1);
        for (size_t i = 0; i < text.size(); i++) {
            char c = text[i];
            if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                i++;
            } else if (isxdigit(static_cast<unsigned char>(c))) {
                runs.back() += c;
            } else if (!isSeparator(c) && !runs.back().empty()) {
                runs.emplace_back();
            }
        }
        return runs;
    }

    static std::string decode(const std::string& digits, size_t start) {
        auto value = [](char c) { return isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10); };
        std::string bytes;
        for (size_t i = start; i + 1 < digits.size(); i += 2) {
            bytes += static_cast<char>(value(digits[i]) * 16 + value(digits[i + 1]));
        }
        return bytes;
    }

    std::unordered_set<std::string> mWindows;
};

}  // namespace testsupport
