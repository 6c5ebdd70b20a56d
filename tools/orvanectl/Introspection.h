// The methods of the daemon's object, read from its introspection data.
#pragma once

#include <string>
#include <vector>

#include "os/ipc/Client.h"
#include "os/ipc/Message.h"

namespace ctl {

struct MethodInfo {
    std::string name;
    std::vector<std::string> in;   // argument types
    std::vector<std::string> out;  // answer types
    std::vector<std::string> inNames;   // as introspection gives them; may be empty
    std::vector<std::string> outNames;
};

// The methods of interfaceName at path, in the interface's order; empty
// when the object does not answer.
std::vector<MethodInfo> introspect(os::ipc::Client& client, const std::string& path, const std::string& interfaceName);

// The same from the XML text itself.
std::vector<MethodInfo> parseIntrospection(const std::string& xml, const std::string& interfaceName);

// The same from an object's own method table, for when no daemon answers.
std::vector<MethodInfo> methodsOf(const os::ipc::Vtable& vtable);

// A D-Bus signature as its complete types, in order ("sasi": s, as, i).
std::vector<std::string> completeTypes(const std::string& signature);

const MethodInfo* findMethod(const std::vector<MethodInfo>& methods, const std::string& name);

}  // namespace ctl
