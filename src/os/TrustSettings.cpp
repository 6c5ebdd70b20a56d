// Turns a settings file of "name = value" lines into a TrustSettings, taking all of it or nothing.
// load picks the file, the platform's first and the package's when that one is absent, and hands
// its text to parseTrustSettings. That cuts it into lines for parseLine, which finds the setting
// by name and lets parseValue fill the matching field. The fields land in a working copy that
// replaces the caller's settings after the last line has passed, so one bad line leaves them
// untouched.
#define LOG_TAG "Orvane"

#include "os/TrustSettings.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "os/Log.h"
#include "os/TrustedFile.h"

namespace os {
namespace {

// Where the install puts the package's settings (set by the build from its
// configuration directory).
constexpr char kPackageTrustSettingsPath[] = ORVANE_PACKAGE_TRUST_SETTINGS;

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The non-empty, trimmed items of a comma-separated list.
std::vector<std::string> items(const std::string& list) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The bound is <= so that the empty end of a list is a round like the others: "a," gives "a",
    // then an empty item at pos 2 that is dropped, and pos 3 ends the loop.
    while (pos <= list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        std::string item = trimmed(list.substr(pos, end - pos));
        if (!item.empty()) out.push_back(item);
        pos = end + 1;
    }
    return out;
}

// PATH_MAX counts the terminating zero, hence the strict comparison.
bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/' && path.size() < PATH_MAX; }

bool parsePaths(const std::string& value, std::vector<std::string>* out) {
    std::vector<std::string> paths = items(value);
    for (const std::string& path : paths) {
        if (!isAbsolutePath(path)) return false;
    }
    *out = paths;
    return true;
}

// One path, or nothing at all.
bool parsePath(const std::string& value, std::string* out) {
    // An empty value is accepted and clears the path. Commas are not split here, they belong to
    // the path.
    if (!value.empty() && !isAbsolutePath(value)) return false;
    *out = value;
    return true;
}

bool parseUids(const std::string& value, std::vector<uid_t>* out) {
    std::vector<uid_t> uids;
    for (const std::string& item : items(value)) {
        // Decimal digits only: no sign, no blank, no base prefix.
        if (item.size() > 10 || item.find_first_not_of("0123456789") != std::string::npos) return false;
        // Ten digits are at most 9999999999, so strtoull cannot overflow and the range check below
        // sees the true number: with a 32-bit uid_t, 4294967294 passes and 4294967295 is refused.
        unsigned long long uid = strtoull(item.c_str(), nullptr, 10);
        // (uid_t)-1 stands for "no uid" in the kernel's calls.
        if (uid >= static_cast<unsigned long long>(static_cast<uid_t>(-1))) return false;
        uids.push_back(static_cast<uid_t>(uid));
    }
    // Duplicates count towards the limit, since the list is kept as written.
    if (uids.size() > kMaxReservedUids) return false;
    *out = uids;
    return true;
}

enum class Setting { ATTR_ALLOW, PQ_ENGINE, ATTESTATION_ROOTS, RESERVED_UIDS, COUNT };

// Indexed by Setting, so the order must match the enum; parseLine runs i up to COUNT and would
// read past the end if a name were lacking.
const char* const kSettingNames[] = {"attr_allow", "pq_engine", "attestation_roots", "reserved_uids"};

bool parseValue(Setting which, const std::string& value, TrustSettings* out) {
    switch (which) {
        case Setting::ATTR_ALLOW: return parsePaths(value, &out->attrAllow);
        case Setting::PQ_ENGINE: return parsePath(value, &out->pqEngine);
        case Setting::ATTESTATION_ROOTS: return parsePath(value, &out->attestationRoots);
        case Setting::RESERVED_UIDS: return parseUids(value, &out->reservedUids);
        case Setting::COUNT: break;
    }
    return false;
}

// Control characters (and zero bytes) have no place in a path or a list.
bool isPlainText(const std::string& line) {
    for (char c : line) {
        // Without the cast, bytes from 0x80 up (UTF-8) would be negative where char is signed and
        // be taken for control characters.
        unsigned char ch = static_cast<unsigned char>(c);
        if ((ch < 0x20 && ch != '\t' && ch != '\r') || ch == 0x7f) return false;
    }
    return true;
}

bool parseLine(const std::string& raw, bool seen[], TrustSettings* out, std::string* why) {
    // Tested on the raw line, so a control character inside a comment refuses the file too.
    if (!isPlainText(raw)) {
        *why = "a control character";
        return false;
    }
    std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') return true;
    // The first "=" splits the line, so a value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        *why = "a line without \"=\"";
        return false;
    }
    std::string name = trimmed(line.substr(0, eq));
    std::string value = trimmed(line.substr(eq + 1));
    for (size_t i = 0; i < static_cast<size_t>(Setting::COUNT); i++) {
        if (name != kSettingNames[i]) continue;
        if (seen[i]) {
            *why = name + " given twice";
            return false;
        }
        seen[i] = true;
        if (!parseValue(static_cast<Setting>(i), value, out)) {
            *why = name + " is malformed";
            return false;
        }
        return true;
    }
    *why = "an unknown setting";
    return false;
}

}  // namespace

bool parseTrustSettings(const char* text, size_t size, TrustSettings* settings, std::string* why) {
    // Starting from the caller's values keeps those of settings the text does not name.
    TrustSettings parsed = *settings;
    bool seen[static_cast<size_t>(Setting::COUNT)] = {};
    // Built with the size, so a zero byte stays in the text and is refused by isPlainText instead
    // of cutting it short.
    std::string all(text, size);
    size_t pos = 0;
    for (int number = 1; pos < all.size(); number++) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string reason;
        if (!parseLine(all.substr(pos, end - pos), seen, &parsed, &reason)) {
            *why = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
        pos = end + 1;
    }
    *settings = parsed;
    return true;
}

TrustSettings TrustSettings::load() { return load(kPackageTrustSettingsPath); }

TrustSettings TrustSettings::load(const char* packagePath) {
    TrustSettings settings;
    std::string text;
    std::string why;
    const char* path = kTrustSettingsPath;
    int r = readTrustedFile(path, kMaxTrustSettingsSize, &text, &why);
    if (r == -ENOENT) {
        // Only an absent platform file lets the package's speak: a refused
        // one means the defaults.
        path = packagePath;
        r = readTrustedFile(path, kMaxTrustSettingsSize, &text, &why, ProtectedTree::HOST);
    }
    // Neither file exists: the defaults apply and nothing is logged.
    if (r == -ENOENT) return settings;
    if (r == 0 && parseTrustSettings(text.data(), text.size(), &settings, &why)) return settings;
    SYS_LOGE("trust settings %s refused (%s): using the defaults", path, why.c_str());
    return TrustSettings();
}

}  // namespace os
