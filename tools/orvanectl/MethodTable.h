// What orvanectl knows of the two interfaces beyond what introspection
// says: the names of each method's arguments and answers, which integer
// arrays carry bytes, what a binder answer of false or a negative number
// means, and the names the two front ends give the same operation.
//
// The daemon's introspection stays the authority on which methods exist and
// on their types; a method missing here still works, with numbered names.
#pragma once

#include <string>
#include <vector>

namespace ctl {

enum class Front { HIDL, BINDER };

// How the first value of a binder answer tells success (HIDL answers carry
// their Result instead).
enum class Outcome {
    VALUE,        // a value: anything goes
    TRUE,         // false means the operation failed
    NONNEGATIVE,  // a negative number means it failed
    POSITIVE,     // 0 or less means it failed
};

struct MethodNames {
    const char* name;
    std::vector<const char*> in;   // argument names, in order
    std::vector<const char*> out;  // answer names, in order (the HIDL Result included)
    Outcome outcome = Outcome::VALUE;
    // The argument that carries bytes, and the one that gives their count
    // (filled in when left out); -1 for none.
    int bytesArg = -1;
    int sizeArg = -1;
};

// The entry for the method of that front end, or null.
const MethodNames* methodNames(Front front, const std::string& name);
// Whether the front end's interface has the method at all.
bool hasMethod(Front front, const std::string& name);
// The other front end's name for the same operation ("setSourceOutputMode"
// is "setMboxOutputMode" on the binder interface), or empty.
std::string counterpart(Front from, const std::string& name);

const char* frontName(Front front);  // "IOrvane (treble mode)" / "IOrvaneService (normal mode)"

}  // namespace ctl
