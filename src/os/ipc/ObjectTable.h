// The objects a service offers, shared by all its connections: one table
// looked up for each call (rather than the objects registered anew with
// sd-bus on every connection, which costs memory per client and time per
// accept), and each path's introspection text, made once when first asked.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/ipc/Message.h"

namespace os {
namespace ipc {
namespace detail {

class ObjectTable {
public:
    // -EINVAL for a bad path, name or signature, -EEXIST for a path and
    // interface there already.
    int add(const std::string& path, const std::string& interfaceName, Vtable vtable);
    // No add() after it (-EBUSY); the introspection texts are made when
    // first asked, and only then.
    void seal();

    enum class Lookup { FOUND, NO_OBJECT, NO_METHOD, BAD_ARGUMENTS };
    // The method a call names; interfaceName may be null (any interface of
    // the object). On BAD_ARGUMENTS, method is the one whose signature did
    // not match.
    Lookup find(const char* path, const char* interfaceName, const char* member, const char* signature,
                const Vtable::Method** method) const;
    // The introspection text of a path, or null when nothing lives there.
    const std::string* introspection(const char* path) const;

private:
    struct Interface {
        std::string name;
        std::vector<Vtable::Method> methods;  // fixed once added: the index points into it
    };
    struct Object {
        std::vector<Interface> interfaces;
        std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> byMember;  // interface, method
        // Made at the first Introspect rather than at publish, which the
        // daemon's start waits for; any serving thread may ask first.
        mutable std::once_flag described;
        mutable std::string xml;
    };
    std::string describe(const std::string& path, const Object& object) const;

    std::map<std::string, Object> mObjects;
    bool mSealed = false;
};

}  // namespace detail
}  // namespace ipc
}  // namespace os
