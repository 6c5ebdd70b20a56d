#include "Introspection.h"

namespace ctl {
namespace {

// The value of attribute="..." inside one tag, or empty.
std::string attribute(const std::string& tag, const std::string& name) {
    std::string key = name + "=\"";
    size_t at = tag.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    size_t end = tag.find('"', at);
    return end == std::string::npos ? std::string() : tag.substr(at, end - at);
}

// The next tag starting with open at or after pos, whole; empty at the end.
std::string nextTag(const std::string& xml, const std::string& open, size_t* pos) {
    size_t at = xml.find(open, *pos);
    if (at == std::string::npos) return std::string();
    size_t end = xml.find('>', at);
    if (end == std::string::npos) return std::string();
    *pos = end + 1;
    return xml.substr(at, end + 1 - at);
}

}  // namespace

std::vector<MethodInfo> parseIntrospection(const std::string& xml, const std::string& interfaceName) {
    std::vector<MethodInfo> methods;
    // The closing quote keeps a name from matching a longer one that begins with it. The name has
    // to be the tag's first attribute, after one space.
    size_t pos = xml.find("<interface name=\"" + interfaceName + "\"");
    if (pos == std::string::npos) return methods;
    size_t interfaceEnd = xml.find("</interface>", pos);
    if (interfaceEnd == std::string::npos) interfaceEnd = xml.size();
    for (;;) {
        size_t methodAt = xml.find("<method ", pos);
        if (methodAt == std::string::npos || methodAt >= interfaceEnd) break;
        std::string tag = nextTag(xml, "<method ", &pos);
        MethodInfo info;
        info.name = attribute(tag, "name");
        // A self-closing method has no "</method>" of its own. Searching for one would find the
        // next method's end and credit that method's arguments to this one.
        size_t methodEnd = tag.size() >= 2 && tag[tag.size() - 2] == '/' ? pos : xml.find("</method>", pos);
        if (methodEnd == std::string::npos || methodEnd > interfaceEnd) methodEnd = interfaceEnd;
        for (;;) {
            size_t argAt = xml.find("<arg ", pos);
            if (argAt == std::string::npos || argAt >= methodEnd) break;
            std::string arg = nextTag(xml, "<arg ", &pos);
            // An argument without a direction counts as input, which is the D-Bus default for
            // methods.
            bool out = attribute(arg, "direction") == "out";
            // One arg holds one complete type.
            std::string type = attribute(arg, "type");
            (out ? info.out : info.in).push_back(type);
            (out ? info.outNames : info.inNames).push_back(attribute(arg, "name"));
        }
        pos = methodEnd;
        if (!info.name.empty()) methods.push_back(info);
    }
    return methods;
}

std::vector<MethodInfo> introspect(os::ipc::Client& client, const std::string& path, const std::string& interfaceName) {
    os::ipc::Reply reply = client.call(path, "org.freedesktop.DBus.Introspectable", "Introspect", "");
    std::string xml;
    if (!reply.ok() || reply.read(xml) < 0) return {};
    return parseIntrospection(xml, interfaceName);
}

std::vector<MethodInfo> methodsOf(const os::ipc::Vtable& vtable) {
    std::vector<MethodInfo> methods;
    for (const os::ipc::Vtable::Method& m : vtable.methods()) {
        MethodInfo info;
        info.name = m.name;
        info.in = completeTypes(m.signature);
        info.out = completeTypes(m.result);
        methods.push_back(info);
    }
    return methods;
}

std::vector<std::string> completeTypes(const std::string& signature) {
    std::vector<std::string> types;
    size_t i = 0;
    while (i < signature.size()) {
        size_t start = i;
        // Array marks belong to the type after them; a container runs to its
        // matching close.
        while (i < signature.size() && signature[i] == 'a') i++;
        if (i < signature.size() && (signature[i] == '(' || signature[i] == '{')) {
            int depth = 0;
            do {
                if (signature[i] == '(' || signature[i] == '{') depth++;
                if (signature[i] == ')' || signature[i] == '}') depth--;
                i++;
            } while (i < signature.size() && depth > 0);
        } else if (i < signature.size()) {
            i++;
        }
        types.push_back(signature.substr(start, i - start));
    }
    return types;
}

// The pointer leads into the caller's vector, so it is good only while that vector lives
// unchanged.
const MethodInfo* findMethod(const std::vector<MethodInfo>& methods, const std::string& name) {
    for (const MethodInfo& m : methods) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

}  // namespace ctl
