/*
 * Keeps the objects a service offers, resolves incoming calls to their methods and describes the
 * objects as introspection XML. add() validates a whole interface before storing it and indexes
 * its methods by member name; find() goes from path to member to interface and compares the
 * argument signature last. Objects are added first, then seal() closes the table: the lookups take
 * no lock, and each object's XML is built once and kept, so later additions would not show in it.
 */
#include "os/ipc/ObjectTable.h"

#include <errno.h>
#include <string.h>
#include <systemd/sd-bus.h>

#include <unordered_set>

#include "os/ipc/Link.h"

namespace os {
namespace ipc {
namespace detail {

namespace {

// D-Bus's limits on a signature: its length, and how deep arrays and
// structures nest (each counted alone).
constexpr size_t kMaxSignatureLength = 255;
constexpr int kMaxNesting = 32;

// strchr also matches the terminator, so a NUL inside a signature has to be ruled out first. 'v'
// is missing because a variant cannot be a dictionary key.
bool isBasicType(char c) { return c != '\0' && strchr("ybnqiuxtdsogh", c) != nullptr; }

// The end of the complete type at pos, or npos; a dictionary entry only as
// an array's element, with a basic key.
size_t validTypeEnd(const std::string& sig, size_t pos, int arrays, int structs, bool inArray) {
    // Also catches an array with no element type, such as a lone "a". For "a{sv}" the array at 0
    // passes on to the entry at 1, the key is at 2, the value at 3 ends at 4 where the brace is,
    // and the result is 5.
    if (pos >= sig.size()) return std::string::npos;
    char c = sig[pos];
    if (isBasicType(c) || c == 'v') return pos + 1;
    if (c == 'a') {
        // arrays counts the levels already entered, so the 32nd is accepted and the 33rd refused.
        // This also bounds the recursion.
        if (arrays + 1 > kMaxNesting) return std::string::npos;
        // Only this call passes true, which is what lets a dictionary entry stand directly inside
        // an array and nowhere else.
        return validTypeEnd(sig, pos + 1, arrays + 1, structs, true);
    }
    if (c == '(') {
        if (structs + 1 > kMaxNesting) return std::string::npos;
        size_t p = pos + 1;
        if (p < sig.size() && sig[p] == ')') return std::string::npos;  // no empty structure
        // Each pass consumes one member: in "(ii)" p goes 1, 2, 3 and the result is 4. An unclosed
        // "(ii" leaves p at the end of the string and is refused below.
        while (p < sig.size() && sig[p] != ')') {
            p = validTypeEnd(sig, p, arrays, structs + 1, false);
            if (p == std::string::npos) return p;
        }
        return p < sig.size() ? p + 1 : std::string::npos;
    }
    if (c == '{') {
        // An entry counts against the structure limit, and its key is tested here because a key is
        // always a single character.
        if (!inArray || structs + 1 > kMaxNesting || pos + 1 >= sig.size() || !isBasicType(sig[pos + 1])) {
            return std::string::npos;
        }
        // Exactly one value has to follow the key: "a{s}" fails as the brace is no type, and
        // "a{sii}" fails as a second value stands where the brace should be.
        size_t p = validTypeEnd(sig, pos + 2, arrays, structs + 1, false);
        return p != std::string::npos && p < sig.size() && sig[p] == '}' ? p + 1 : std::string::npos;
    }
    return std::string::npos;
}

bool isValidSignature(const std::string& sig) {
    if (sig.size() > kMaxSignatureLength) return false;
    // A signature is a row of complete types, and the empty one is valid: it means no values.
    // Every successful step moves pos forward, so the loop ends.
    for (size_t pos = 0; pos < sig.size();) {
        pos = validTypeEnd(sig, pos, 0, 0, false);
        if (pos == std::string::npos) return false;
    }
    return true;
}

// What sd-bus would refuse of an object: checked here rather than on a
// scratch bus, which costs the start a tenth of a millisecond for the
// daemon's hundred methods. -EINVAL for a bad name or signature, -EEXIST for
// a member named twice.
int checkObject(const std::string& path, const std::string& interfaceName,
                const std::vector<Vtable::Method>& methods) {
    if (!sd_bus_object_path_is_valid(path.c_str()) || !sd_bus_interface_name_is_valid(interfaceName.c_str())) {
        return -EINVAL;
    }
    std::unordered_set<std::string> names;
    for (const Vtable::Method& method : methods) {
        if (!sd_bus_member_name_is_valid(method.name.c_str()) || !isValidSignature(method.signature) ||
            !isValidSignature(method.result)) {
            return -EINVAL;
        }
        // The set covers one interface, so two interfaces of an object may share a member name;
        // find() tells them apart.
        if (!names.insert(method.name).second) return -EEXIST;
    }
    return 0;
}

}  // namespace

// Adds one interface, creating the object on its first one. Every check comes before the table is
// changed, so a refused call leaves no empty object behind.
int ObjectTable::add(const std::string& path, const std::string& interfaceName, Vtable vtable) {
    if (mSealed) return -EBUSY;
    auto existing = mObjects.find(path);
    if (existing != mObjects.end()) {
        for (const Interface& i : existing->second.interfaces) {
            if (i.name == interfaceName) return -EEXIST;
        }
    }
    int r = checkObject(path, interfaceName, vtable.methods());
    if (r < 0) return r;
    // Creates the entry if the path is new, which is why it has to come after the checks.
    Object& object = mObjects[path];
    object.interfaces.push_back(Interface{interfaceName, std::move(vtable).release()});
    size_t index = object.interfaces.size() - 1;
    const std::vector<Vtable::Method>& methods = object.interfaces.back().methods;
    // Positions are stored rather than pointers, since a later interface can make the vector move
    // its elements. The third method of the second interface is recorded as (1, 2).
    for (size_t m = 0; m < methods.size(); ++m) object.byMember[methods[m].name].emplace_back(index, m);
    return 0;
}

// Nothing here undoes this; from now on add() answers -EBUSY.
void ObjectTable::seal() { mSealed = true; }

ObjectTable::Lookup ObjectTable::find(const char* path, const char* interfaceName, const char* member,
                                      const char* signature, const Vtable::Method** method) const {
    // A null path becomes an empty one, which add() never accepts, so it ends as NO_OBJECT.
    auto object = mObjects.find(path != nullptr ? path : "");
    if (object == mObjects.end()) return Lookup::NO_OBJECT;
    auto named = object->second.byMember.find(member != nullptr ? member : "");
    if (named == object->second.byMember.end()) return Lookup::NO_METHOD;
    // A D-Bus call may leave out the interface; then the first one added with this member decides,
    // even if a later one would match the signature. *method is set for BAD_ARGUMENTS too, and
    // left alone when no method is found.
    for (const auto& at : named->second) {
        const Interface& i = object->second.interfaces[at.first];
        if (interfaceName != nullptr && i.name != interfaceName) continue;
        *method = &i.methods[at.second];
        return (*method)->signature == (signature != nullptr ? signature : "") ? Lookup::FOUND
                                                                               : Lookup::BAD_ARGUMENTS;
    }
    // The member exists, but not on the interface asked for.
    return Lookup::NO_METHOD;
}

const std::string* ObjectTable::introspection(const char* path) const {
    auto object = mObjects.find(path != nullptr ? path : "");
    if (object == mObjects.end()) return nullptr;
    // Served only once sealed, when the table changes no more.
    std::call_once(object->second.described,
                   [&] { object->second.xml = describe(object->first, object->second); });
    // The text belongs to the table, so the pointer is good for as long as the table is.
    return &object->second.xml;
}

namespace {

// Writes one element per complete type, so "sa{sv}i" gives three: "s", "a{sv}" and "i".
void describeArgs(std::string& xml, const std::string& signature, const char* direction) {
    for (size_t pos = 0; pos < signature.size();) {
        size_t end = completeTypeEnd(signature, pos);
        if (end == std::string::npos) return;
        xml += "   <arg type=\"" + signature.substr(pos, end - pos) + "\" direction=\"" + direction + "\"/>\n";
        pos = end;
    }
}

}  // namespace

// Names and signatures go in unescaped: add() accepts only valid D-Bus ones, which cannot contain
// characters special to XML. The two standard interfaces are written out as fixed text, not taken
// from the object.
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
    // Several objects can lie under one child, and it should be listed once. Only the previous
    // name is compared, so this relies on mObjects giving paths with a common child one after
    // another.
    std::string last;
    for (const auto& other : mObjects) {
        // The prefix ends in a slash, so "/a" does not claim "/ab" as a child. The size test drops
        // the root itself, which equals its own prefix.
        if (other.first.size() <= prefix.size() || other.first.compare(0, prefix.size(), prefix) != 0) continue;
        // Keeps just the next path element: under "/a", "/a/b/c" has its next slash at 4 and the
        // prefix is 3 long, giving "b". With no further slash the length is huge and substr stops
        // at the end.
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
