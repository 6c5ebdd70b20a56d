/*
 * Turns one command-line word at a time into a call argument, steered by a type string.
 * splitSignature cuts a signature into types, and toArg picks the parser by type: integers go
 * through parseDecimal with the bounds from kIntegers, byte arrays through parseBytes, other lists
 * through commaList. A parser reports failure by returning false, and toArg appends to args only
 * once the whole word has parsed, so a refused word leaves the list as it was. typeInWords
 * describes the types separately, so a change to what toArg accepts has to be made there too.
 */
#include "Arguments.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <limits>

#include "os/ReadAll.h"

namespace ctl {
namespace {

// Far more than any interface buffer takes; the daemon refuses what does not fit.
constexpr size_t kMaxBytes = 1 << 20;

// Both bounds are inclusive. They are int64_t for each type so that one parser serves them all.
struct IntegerType {
    char code;
    int64_t lo;
    int64_t hi;
    const char* words;
};

// A row here makes toArg accept both the single type and its array: the 'n' row serves "n" and
// "an", and refuses 40000 in either because it is above 32767.
const IntegerType kIntegers[] = {
    {'y', 0, 255, "byte (0 to 255)"},
    {'n', INT16_MIN, INT16_MAX, "integer"},
    {'q', 0, UINT16_MAX, "unsigned integer"},
    {'i', INT32_MIN, INT32_MAX, "integer"},
    {'u', 0, UINT32_MAX, "unsigned integer"},
    {'x', INT64_MIN, INT64_MAX, "64-bit integer"},
    // Unsigned 64-bit values past the signed range cannot be given here.
    {'t', 0, INT64_MAX, "unsigned 64-bit integer"},
};

// The pointer leads into the constant table, so it stays valid and must not be freed. Letters
// without a row, such as 's' or 'b', give null, which callers test before use.
const IntegerType* integerType(char code) {
    for (const IntegerType& t : kIntegers) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

std::string range(const IntegerType& t) {
    return "an integer from " + std::to_string(t.lo) + " to " + std::to_string(t.hi);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool readAll(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Standard input is duplicated so that the close below can run in both cases without closing
    // the process's own descriptor 0.
    int fd = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    int err = os::readAll(fd, kMaxBytes, bytes);
    ::close(fd);
    // The result is a negated errno value, so it is turned back before strerror. The size limit
    // gets its own text because it is this tool's limit, not a fault of the file.
    if (err == -EFBIG) *error = path + " holds more than " + std::to_string(kMaxBytes) + " bytes";
    else if (err != 0) *error = "cannot read " + path + ": " + strerror(-err);
    return err == 0;
}

// Comma-separated pieces; an empty word is an empty list.
std::vector<std::string> commaList(const std::string& word) {
    std::vector<std::string> items;
    if (word.empty()) return items;
    size_t pos = 0;
    for (;;) {
        size_t comma = word.find(',', pos);
        // Empty pieces are kept: "1,,2" gives "1", "" and "2", and "1," ends with an empty piece.
        // Integer lists then fail on them in parseDecimal, while a list of texts keeps them. There
        // is no escape for a comma inside a piece.
        items.push_back(word.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return items;
}

}  // namespace

std::vector<std::string> splitSignature(const std::string& signature) {
    std::vector<std::string> out;
    for (size_t i = 0; i < signature.size(); i++) {
        // An array is 'a' plus one element letter, so "sai" becomes "s" and "ai". This holds for
        // one-letter types and arrays of them; an 'a' at the very end stands alone.
        if (signature[i] == 'a' && i + 1 < signature.size()) {
            out.push_back(signature.substr(i, 2));
            i++;
        } else {
            out.push_back(signature.substr(i, 1));
        }
    }
    return out;
}

std::string typeInWords(const std::string& type, bool bytes) {
    // Has to come before the integer arrays: 'y' is in kIntegers too, so "ay" would otherwise be
    // described as integers.
    if (type == "ay" || (bytes && type.size() == 2 && type[0] == 'a')) return "bytes (hex, @FILE or comma-separated numbers)";
    if (type == "s") return "text";
    if (type == "o") return "object path";
    if (type == "b") return "true or false";
    if (type == "h") return "file descriptor";
    if (type == "as") return "texts, comma-separated";
    if (type.size() == 2 && type[0] == 'a' && integerType(type[1]) != nullptr) return "integers, comma-separated";
    if (type.size() == 1 && integerType(type[0]) != nullptr) return integerType(type[0])->words;
    return "D-Bus type " + type;
}

bool parseDecimal(const char* text, int64_t lo, int64_t hi, int64_t* value) {
    const char* p = text;
    if (*p == '-' || *p == '+') p++;
    if (*p == '\0') return false;
    // strtoll alone would skip leading spaces, so each character after the optional sign is
    // checked first. An empty word or a lone sign has already been refused.
    for (const char* q = p; *q != '\0'; q++) {
        if (*q < '0' || *q > '9') return false;
    }
    // strtoll sets errno on overflow but does not clear it on success. Without the ERANGE test,
    // 99999999999999999999 would be clamped to INT64_MAX and pass wherever hi is INT64_MAX.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    if (v < lo || v > hi) return false;
    *value = v;
    return true;
}

bool parseBytes(const std::string& word, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    // Tested first, so a file path may itself contain commas.
    if (!word.empty() && word[0] == '@') return readAll(word.substr(1), bytes, error);
    // The comma decides the base: "10,27" is the bytes 10 and 27, while "10" alone is hex and
    // gives 16.
    if (word.find(',') != std::string::npos) {
        // Decimal byte values, as some scripts give them ("72,101,108").
        for (const std::string& item : commaList(word)) {
            int64_t value = 0;
            if (!parseDecimal(item.c_str(), 0, 255, &value)) {
                *error = "comma-separated bytes are numbers from 0 to 255, not \"" + word + "\"";
                return false;
            }
            bytes->push_back(static_cast<uint8_t>(value));
        }
        if (bytes->size() > kMaxBytes) {
            *error = "more than " + std::to_string(kMaxBytes) + " bytes";
            return false;
        }
        return true;
    }
    // A bare "0x" and an empty word both leave nothing to read and give zero bytes, which counts
    // as success.
    size_t i = word.compare(0, 2, "0x") == 0 || word.compare(0, 2, "0X") == 0 ? 2 : 0;
    int high = -1;
    for (; i < word.size(); i++) {
        char c = word[i];
        // A colon is skipped only between whole bytes: "0a:1b" passes, but in "0:a" a high digit
        // is waiting and the colon is refused as a non-digit.
        if (c == ':' && high < 0) continue;
        int digit = hexDigit(c);
        if (digit < 0) {
            *error = "bytes are hex digits (\"0a1b\" or \"0a:1b\") or @FILE, not \"" + word + "\"";
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            // For "1b" the digits are 1 and 11, giving 16 + 11 = 27.
            bytes->push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // A digit still waiting means an odd count, as in "abc".
    if (high >= 0) {
        *error = "hex bytes need two digits each: \"" + word + "\"";
        return false;
    }
    if (bytes->size() > kMaxBytes) {
        *error = "more than " + std::to_string(kMaxBytes) + " bytes";
        return false;
    }
    return true;
}

bool toArg(const std::string& type, bool bytes, const std::string& word, std::vector<os::ipc::Arg>* args,
           std::string* error) {
    if (type == "s" || type == "o") {
        args->emplace_back(word);
        return true;
    }
    if (type == "b") {
        if (word == "true" || word == "1") {
            args->emplace_back(true);
        } else if (word == "false" || word == "0") {
            args->emplace_back(false);
        } else {
            *error = "must be true or false, not \"" + word + "\"";
            return false;
        }
        return true;
    }
    if (type.size() == 1 && integerType(type[0]) != nullptr) {
        const IntegerType& t = *integerType(type[0]);
        int64_t value = 0;
        if (!parseDecimal(word.c_str(), t.lo, t.hi, &value)) {
            *error = "must be " + range(t) + ", not \"" + word + "\"";
            return false;
        }
        // The value is handed over as int64_t whatever the type's width; the range check above is
        // what makes it fit.
        args->emplace_back(value);
        return true;
    }
    // Must precede the integer arrays. An "ai" that carries bytes would otherwise be read as
    // decimal numbers, and "0a1b" refused.
    if (type == "ay" || (bytes && type.size() == 2 && type[0] == 'a')) {
        std::vector<uint8_t> data;
        if (!parseBytes(word, &data, error)) return false;
        if (type == "ay") {
            args->emplace_back(data);
        } else {
            // Bytes are unsigned, so ff becomes 255 and not -1.
            args->emplace_back(std::vector<int32_t>(data.begin(), data.end()));
        }
        return true;
    }
    if (type.size() == 2 && type[0] == 'a' && integerType(type[1]) != nullptr) {
        const IntegerType& t = *integerType(type[1]);
        std::vector<int64_t> values;
        for (const std::string& item : commaList(word)) {
            int64_t value = 0;
            if (!parseDecimal(item.c_str(), t.lo, t.hi, &value)) {
                *error = "must be comma-separated integers from " + std::to_string(t.lo) + " to " +
                         std::to_string(t.hi) + ", not \"" + word + "\"";
                return false;
            }
            values.push_back(value);
        }
        args->emplace_back(values);
        return true;
    }
    // An empty word is an empty array. "h" is not handled and ends in the refusal below, although
    // typeInWords has words for it.
    if (type == "as") {
        args->emplace_back(commaList(word));
        return true;
    }
    *error = "has a type orvanectl cannot give (" + type + ")";
    return false;
}

}  // namespace ctl
