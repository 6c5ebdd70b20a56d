#include "os/ipc/ObjectTable.h"

#include <errno.h>
#include <string.h>

#include "os/ipc/Link.h"

namespace os {
namespace ipc {
namespace detail {

int ObjectTable::add(const std::string& path, const std::string& interfaceName, const Vtable& vtable) {
    if (mSealed) return -EBUSY;
    auto existing = mObjects.find(path);
    if (existing != mObjects.end()) {
        for (const Interface& i : existing->second.interfaces) {
            if (i.name == interfaceName) return -EEXIST;
        }
    }
    // sd-bus's own checks of names and signatures, made on a scratch bus.
    std::unique_ptr<ObjectEntry> check = makeObject(path, interfaceName, vtable);
    int r = validateObject(*check);
    if (r < 0) return r;
    Object& object = mObjects[path];
    object.interfaces.push_back(Interface{interfaceName, vtable.methods()});
    size_t index = object.interfaces.size() - 1;
    const std::vector<Vtable::Method>& methods = object.interfaces.back().methods;
    for (size_t m = 0; m < methods.size(); ++m) object.byMember[methods[m].name].emplace_back(index, m);
    return 0;
}

void ObjectTable::seal() { mSealed = true; }

ObjectTable::Lookup ObjectTable::find(const char* path, const char* interfaceName, const char* member,
                                      const char* signature, const Vtable::Method** method) const {
    auto object = mObjects.find(path != nullptr ? path : "");
    if (object == mObjects.end()) return Lookup::NO_OBJECT;
    auto named = object->second.byMember.find(member != nullptr ? member : "");
    if (named == object->second.byMember.end()) return Lookup::NO_METHOD;
    for (const auto& at : named->second) {
        const Interface& i = object->second.interfaces[at.first];
        if (interfaceName != nullptr && i.name != interfaceName) continue;
        *method = &i.methods[at.second];
        return (*method)->signature == (signature != nullptr ? signature : "") ? Lookup::FOUND
                                                                               : Lookup::BAD_ARGUMENTS;
    }
    return Lookup::NO_METHOD;
}

const std::string* ObjectTable::introspection(const char* path) const {
    auto object = mObjects.find(path != nullptr ? path : "");
    if (object == mObjects.end()) return nullptr;
    // Served only once sealed, when the table changes no more.
    std::call_once(object->second.described,
                   [&] { object->second.xml = describe(object->first, object->second); });
    return &object->second.xml;
}

namespace {

void describeArgs(std::string& xml, const std::string& signature, const char* direction) {
    for (size_t pos = 0; pos < signature.size();) {
        size_t end = completeTypeEnd(signature, pos);
        if (end == std::string::npos) return;
        xml += "   <arg type=\"" + signature.substr(pos, end - pos) + "\" direction=\"" + direction + "\"/>\n";
        pos = end;
    }
}

}  // namespace

std::string ObjectTable::describe(const std::string& path, const Object& object) const {
    std::string xml =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
        "<node>\n"
        " <interface name=\"org.freedesktop.DBus.Peer\">\n"
        "  <method name=\"Ping\">\n"
        "  </method>\n"
        "  <method name=\"GetMachineId\">\n"
        "   <arg type=\"s\" direction=\"out\"/>\n"
        "  </method>\n"
        " </interface>\n"
        " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
        "  <method name=\"Introspect\">\n"
        "   <arg type=\"s\" direction=\"out\"/>\n"
        "  </method>\n"
        " </interface>\n";
    for (const Interface& i : object.interfaces) {
        xml += " <interface name=\"" + i.name + "\">\n";
        for (const Vtable::Method& m : i.methods) {
            // Never the empty-element form: readers look for the closing tag.
            xml += "  <method name=\"" + m.name + "\">\n";
            describeArgs(xml, m.signature, "in");
            describeArgs(xml, m.result, "out");
            xml += "  </method>\n";
        }
        xml += " </interface>\n";
    }
    // Objects further down, as children of this node.
    std::string prefix = path == "/" ? "/" : path + "/";
    std::string last;
    for (const auto& other : mObjects) {
        if (other.first.size() <= prefix.size() || other.first.compare(0, prefix.size(), prefix) != 0) continue;
        std::string child = other.first.substr(prefix.size(), other.first.find('/', prefix.size()) - prefix.size());
        if (child == last) continue;
        last = child;
        xml += " <node name=\"" + child + "\"/>\n";
    }
    xml += "</node>\n";
    return xml;
}

}  // namespace detail
}  // namespace ipc
}  // namespace os
