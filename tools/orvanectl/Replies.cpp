#include "Replies.h"

#include <stdio.h>

#include <algorithm>

namespace ctl {
namespace {

// Two lowercase digits per byte, so 0a 1b gives "0a1b". The caller keeps used within bytes.size(),
// as there is no check here.
std::string hex(const std::vector<uint8_t>& bytes, size_t used) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < used; i++) {
        snprintf(two, sizeof(two), "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The records that three picture-quality methods answer through their
// callback: their fields in order.
const struct {
    // The names are matched in order to the integers of the answer, so their order is part of the
    // output.
    const char* method;
    std::vector<const char*> fields;
} kRecords[] = {
    {"factoryGetNolineParams", {"osd0", "osd25", "osd50", "osd75", "osd100"}},
    {"factoryGetOverscan", {"cut0", "cut1", "cut2", "cut3"}},
    {"getCurrentSourceInfo", {"sourceInput", "sigFmt", "transFmt"}},
};

// Null means the method answers no named record, and its integers print bare.
const std::vector<const char*>* recordFields(const std::string& method) {
    for (const auto& record : kRecords) {
        if (method == record.method) return &record.fields;
    }
    return nullptr;
}

// Whether the first value of a binder answer says the operation failed.
bool failedBy(Outcome outcome, int64_t value) {
    // A count of 0 fails under POSITIVE but passes under NONNEGATIVE; VALUE makes no answer a
    // failure.
    switch (outcome) {
        case Outcome::TRUE: return value == 0;
        case Outcome::NONNEGATIVE: return value < 0;
        case Outcome::POSITIVE: return value <= 0;
        case Outcome::VALUE: break;
    }
    return false;
}

}  // namespace

ReplyOutcome printReply(os::ipc::Reply& reply, const std::string& method, const std::vector<std::string>& types,
                        Front front, const MethodNames* names, const std::vector<std::string>& labels) {
    ReplyOutcome outcome;
    // Today's form, kept for scripts: the records' fields named, the rest bare.
    const std::vector<const char*>* fields = front == Front::HIDL && labels.empty() ? recordFields(method) : nullptr;
    size_t field = 0;
    Outcome expect = names != nullptr ? names->outcome : Outcome::VALUE;
    auto emit = [&labels](size_t i, const std::string& text) {
        if (labels.empty() || i >= labels.size()) {
            printf("%s\n", text.c_str());
        } else {
            printf("%s: %s\n", labels[i].c_str(), text.c_str());
        }
    };
    for (size_t i = 0; i < types.size(); i++) {
        const std::string& type = types[i];
        bool first = i == 0;
        int64_t number = 0;
        bool numeric = false;
        if (type == "s" || type == "o" || type == "g") {
            std::string v;
            reply.read(v);
            emit(i, v);
        } else if (type == "u") {
            uint32_t v = 0;
            reply.read(v);
            if (first && front == Front::HIDL) {
                emit(i, v == 0 ? "OK" : "FAIL");
                if (v != 0) {
                    outcome.failed = true;
                    outcome.why = "answered FAIL";
                }
                continue;
            }
            emit(i, std::to_string(v));
            number = v;
            numeric = true;
        } else if (type == "i") {
            int32_t v = 0;
            reply.read(v);
            if (fields != nullptr && field < fields->size()) {
                printf("%s: %d\n", (*fields)[field++], v);
            } else {
                emit(i, std::to_string(v));
            }
            number = v;
            numeric = true;
        } else if (type == "x") {
            int64_t v = 0;
            reply.read(v);
            emit(i, std::to_string(v));
            number = v;
            numeric = true;
        } else if (type == "b") {
            bool v = false;
            reply.read(v);
            emit(i, v ? "true" : "false");
            number = v ? 1 : 0;
            numeric = true;
        } else if (type == "as") {
            std::vector<std::string> v;
            reply.read(v);
            if (labels.empty() || i >= labels.size()) {
                for (const std::string& item : v) printf("%s\n", item.c_str());
            } else {
                // The label on a line of its own, one item per line below it.
                printf("%s:\n", labels[i].c_str());
                for (const std::string& item : v) printf("  %s\n", item.c_str());
            }
        } else if (type == "ay") {
            std::vector<uint8_t> v;
            reply.read(v);
            emit(i, hex(v, v.size()));
        } else if (type == "ai") {
            // A byte payload in a fixed array: the used part, as hex.
            std::vector<int32_t> v;
            reply.read(v);
            std::vector<uint8_t> bytes;
            for (int32_t element : v) bytes.push_back(static_cast<uint8_t>(element & 0xff));
            size_t used = bytes.size();
            if (i + 1 < types.size() && types[i + 1] == "i") {
                // The count that follows says how much of the array is used.
                int32_t count = 0;
                reply.read(count);
                used = count < 0 ? 0 : std::min(static_cast<size_t>(count), bytes.size());
                emit(i, hex(bytes, used));
                emit(i + 1, std::to_string(count));
                i++;
            } else {
                while (used > 0 && bytes[used - 1] == 0) used--;
                emit(i, hex(bytes, used));
            }
        } else {
            reply.skip();
        }
        if (first && numeric && front == Front::BINDER && failedBy(expect, number)) {
            outcome.failed = true;
            outcome.why = type == "b" ? "answered false" : "answered " + std::to_string(number);
        }
    }
    return outcome;
}

std::string errorInWords(const std::string& errorName, const std::string& message) {
    static const struct {
        const char* name;
        const char* words;
    } kErrors[] = {
        {"org.freedesktop.DBus.Error.NotSupported", "not supported by this daemon"},
        {"org.freedesktop.DBus.Error.UnknownMethod", "no such method"},
        {"org.freedesktop.DBus.Error.UnknownObject", "no such object"},
        {"org.freedesktop.DBus.Error.UnknownInterface", "no such interface"},
        {"org.freedesktop.DBus.Error.InvalidArgs", "the daemon refused the arguments"},
        {"org.freedesktop.DBus.Error.AccessDenied", "access denied"},
        {"org.freedesktop.DBus.Error.LimitsExceeded", "too many calls at once"},
        {"org.freedesktop.DBus.Error.NoMemory", "the daemon ran out of memory"},
        {"org.freedesktop.DBus.Error.NoReply", "no answer in time"},
        {"org.freedesktop.DBus.Error.Timeout", "no answer in time"},
        {"org.freedesktop.DBus.Error.Disconnected", "the daemon went away"},
        {"android.os.SecurityException", "refused by the caller check"},
    };
    std::string words;
    for (const auto& e : kErrors) {
        if (errorName == e.name) words = e.words;
    }
    // An empty error name stands for a failed connection; an unlisted name is shown as it came.
    if (words.empty()) words = errorName.empty() ? "no answer (the connection failed)" : "failed (" + errorName + ")";
    return message.empty() ? words : words + ": " + message;
}

}  // namespace ctl
