// A method's answer on standard output, one value per line, and what the
// answer means for orvanectl's exit code.
#pragma once

#include <string>
#include <vector>

#include "MethodTable.h"
#include "os/ipc/Message.h"

namespace ctl {

// What printing found.
struct ReplyOutcome {
    bool failed = false;  // the answer says the operation failed
    std::string why;      // in words, when failed
};

// Prints the values of types, in order, one per line: a HIDL answer's first
// value as its Result ("OK" or "FAIL"), booleans as true/false, byte arrays
// as hex (an array followed by its count: that many bytes, then the count).
// With labels (one per value), each line is "label: value" and a list is its
// label followed by its items, indented. Without (the raw form scripts
// read), values stand bare, but for the fields of the records some
// picture-quality methods answer, "name: value" as always.
ReplyOutcome printReply(os::ipc::Reply& reply, const std::string& method, const std::vector<std::string>& types,
                        Front front, const MethodNames* names, const std::vector<std::string>& labels);

// A D-Bus error of the daemon in words.
std::string errorInWords(const std::string& errorName, const std::string& message);

}  // namespace ctl
