// orvanectl: the command-line client of orvaned.
//
//   orvanectl METHOD [ARGS...]      call an IOrvane method by name
//   orvanectl list                  the methods with their argument and reply types
//   orvanectl listen                print each event code with its meaning until stopped
//   orvanectl dumpsys [ARGS...]     the daemon's dump command, in normal mode
//   orvanectl getprop [KEY [DEFAULT]] / setprop KEY VALUE   the property store
//
// In treble mode calls go to the HIDL interface IOrvane; when only the
// binder service "orvane" is there (normal mode), to IOrvaneService.
//
// Byte arrays are given as hex text ("48656c6c6f"), "@FILE" for a file's
// bytes, or comma-separated numbers ("72,101"); they print as hex.
//
// Exit codes: 0 done, 1 the call answered FAIL, 2 bad method name or
// arguments, 3 no daemon to talk to, 4 the daemon answered with an error.
#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "interfaces/OrvaneBinding.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/Properties.h"
#include "os/ipc/Client.h"

namespace {

namespace hal = vendor::brisma::hardware::orvane::V1_1;

enum ExitCode { EXIT_DONE = 0, EXIT_FAIL_RESULT = 1, EXIT_USAGE = 2, EXIT_NO_DAEMON = 3, EXIT_ERROR = 4 };

// The two signatures are the D-Bus type codes of the arguments run together in order: an int
// followed by an int array is "iai". types() takes them apart again.
struct MethodInfo {
    std::string name;
    std::string in;
    std::string out;
};

// The methods in the interface's order.
using Methods = std::vector<MethodInfo>;

// The result points into methods, so the list has to outlive it; callMethod keeps its list until
// it returns.
const MethodInfo* findMethod(const Methods& methods, const std::string& name) {
    for (const MethodInfo& m : methods) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

int usage() {
    fprintf(stderr,
            "usage: orvanectl METHOD [ARGS...]   call a method (orvanectl list shows them)\n"
            "       orvanectl list\n"
            "       orvanectl listen\n"
            "       orvanectl dumpsys [ARGS...]\n"
            "       orvanectl getprop [KEY [DEFAULT]]\n"
            "       orvanectl setprop KEY VALUE\n");
    return EXIT_USAGE;
}

// The methods of the daemon's object, read from its introspection data.
// Which front end a client talks to.
struct FrontEnd {
    const char* path;
    const char* interface;
    bool hidl;  // replies begin with the interface's Result
};
const FrontEnd kHidl = {hal::kOrvaneObjectPath, hal::kOrvaneInterface, true};
const FrontEnd kBinder = {android::kOrvaneBinderPath, android::kOrvaneBinderInterface, false};

// Finds the methods by searching the XML text instead of parsing it. That relies on name being the
// first attribute of a method tag and on a closing tag after each method. A failed call or an
// interface that is not there gives an empty list, which callMethod then reports as an unknown
// method.
Methods introspect(os::ipc::Client& client, const FrontEnd& front) {
    Methods methods;
    os::ipc::Reply reply = client.call(front.path, "org.freedesktop.DBus.Introspectable", "Introspect", "");
    std::string xml;
    if (!reply.ok() || reply.read(xml) < 0) return methods;
    size_t at = xml.find(std::string("<interface name=\"") + front.interface + "\"");
    // If the interface was not found, at is npos, this search finds nothing either, and the loop
    // below ends at its first test.
    size_t end = xml.find("</interface>", at);
    while (at != std::string::npos && (at = xml.find("<method name=\"", at)) != std::string::npos && at < end) {
        // 14 is the length of the text just matched, up to and including the opening quote, so at
        // now stands on the name's first letter.
        at += 14;
        std::string name = xml.substr(at, xml.find('"', at) - at);
        size_t close = xml.find("</method>", at);
        MethodInfo info;
        info.name = name;
        // Stopping at close keeps the arguments of the next method out of this one.
        for (size_t arg = xml.find("<arg ", at); arg != std::string::npos && arg < close;
             arg = xml.find("<arg ", arg + 1)) {
            // 6 skips the text type=" itself, so the value is read from there up to the next
            // quote.
            size_t type = xml.find("type=\"", arg) + 6;
            std::string t = xml.substr(type, xml.find('"', type) - type);
            size_t tagEnd = xml.find('>', arg);
            // The search is limited to this one tag. An argument without a direction counts as
            // input, which is the D-Bus default for methods.
            bool out = xml.substr(arg, tagEnd - arg).find("direction=\"out\"") != std::string::npos;
            (out ? info.out : info.in) += t;
        }
        methods.push_back(info);
        // Goes on from the closing tag, past the arguments already read.
        at = close;
    }
    return methods;
}

// Splits a signature into complete types ("ai" stays one).
std::vector<std::string> types(const std::string& signature) {
    std::vector<std::string> out;
    for (size_t i = 0; i < signature.size(); i++) {
        // An array takes its one-letter element type with it: "iaib" gives "i", "ai" and "b". An
        // 'a' at the very end has nothing to take and stands alone.
        if (signature[i] == 'a' && i + 1 < signature.size()) {
            out.push_back(signature.substr(i, 2));
            i++;
        } else {
            out.push_back(signature.substr(i, 1));
        }
    }
    return out;
}

bool parseInt(const char* text, int64_t* value) {
    char* end = nullptr;
    *value = strtoll(text, &end, 0);
    // The whole word must be a number: "12x" fails because end stops at the x, and an empty word
    // because end never moves. Base 0 also takes 0x hex and octal, so "010" is 8.
    return end != text && *end == '\0';
}

// Byte payloads (keys, attribute bytes) on the command line: "@FILE" for a
// file's bytes, hex text ("48656c6c6f") or numbers separated by commas
// ("72,101,108"). An empty word is no bytes.
bool readFileBytes(const char* path, std::string* bytes) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "orvanectl: cannot read %s: %s\n", path, strerror(errno));
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes->append(buf, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

bool parseHex(const std::string& text, std::string* bytes) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        // Both characters are checked first because strtol would also accept a pair such as "+5".
        // For "4865" the loop appends 0x48 and then 0x65. An empty text has no pairs and succeeds
        // with no bytes.
        if (!isxdigit(static_cast<unsigned char>(text[i])) || !isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            return false;
        }
        bytes->push_back(static_cast<char>(strtol(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

bool parseBytes(const char* text, std::vector<int64_t>* values) {
    std::string list = text;
    // A comma decides for the number form before the others are tried. A lone "72" therefore reads
    // as hex and gives 114; the number 72 alone is written "48".
    if (list.find(',') != std::string::npos) {
        size_t pos = 0;
        for (;;) {
            size_t comma = list.find(',', pos);
            std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            int64_t number = 0;
            // An empty item is no number, so "72,,101" and a comma at the end are refused.
            if (!parseInt(item.c_str(), &number)) return false;
            values->push_back(number);
            if (comma == std::string::npos) return true;
            pos = comma + 1;
        }
    }
    std::string bytes;
    if (text[0] == '@' ? !readFileBytes(text + 1, &bytes) : !parseHex(list, &bytes)) return false;
    // Reading through unsigned char keeps bytes from 0x80 up positive; a signed char would turn
    // 0xff into -1 and fail the range check for "ay".
    for (unsigned char c : bytes) values->push_back(c);
    return true;
}

// One command-line word as a value of the type.
bool toArg(const std::string& type, const char* text, std::vector<os::ipc::Arg>* args) {
    int64_t number = 0;
    if (type == "s" || type == "o") {
        args->emplace_back(std::string(text));
    } else if (type == "b") {
        if (!strcmp(text, "true") || !strcmp(text, "1")) {
            args->emplace_back(true);
        } else if (!strcmp(text, "false") || !strcmp(text, "0")) {
            args->emplace_back(false);
        } else {
            return false;
        }
    } else if (type == "i" || type == "x" || type == "u") {
        if (!parseInt(text, &number)) return false;
        // The three integer types all travel as int64_t here; the signature that callMethod passes
        // with the arguments names the real type.
        args->emplace_back(number);
    } else if (type == "ai" || type == "ay") {
        std::vector<int64_t> values;
        if (!parseBytes(text, &values)) return false;
        if (type == "ai") {
            args->emplace_back(std::vector<int32_t>(values.begin(), values.end()));
        } else {
            std::vector<uint8_t> bytes;
            for (int64_t v : values) {
                // Numbers from a comma list can have any size, so they are checked here; bytes
                // from hex text or a file already fit.
                if (v < 0 || v > 255) return false;
                bytes.push_back(static_cast<uint8_t>(v));
            }
            args->emplace_back(bytes);
        }
    } else if (type == "as") {
        std::vector<std::string> values;
        std::string list = text;
        size_t pos = 0;
        // The list itself does not change, so the condition only skips an empty word, which means
        // no strings. Otherwise the loop ends by the break after the last item: "a,b" gives two
        // strings, "a," gives "a" and an empty one.
        while (!list.empty()) {
            size_t comma = list.find(',', pos);
            values.push_back(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        args->emplace_back(values);
    } else {
        return false;
    }
    return true;
}

// The records that three picture-quality methods answer through their
// callback: their fields in order, printed one "name: value" per line.
const struct {
    const char* method;
    // Labels are matched to the reply's "i" values by position, so their order has to be that of
    // the method's output.
    std::vector<const char*> fields;
} kRecords[] = {
    {"factoryGetNolineParams", {"osd0", "osd25", "osd50", "osd75", "osd100"}},
    {"factoryGetOverscan", {"cut0", "cut1", "cut2", "cut3"}},
    {"getCurrentSourceInfo", {"sourceInput", "sigFmt", "transFmt"}},
};

// Gives null for a method without a record, whose integers printReply then prints without names.
const std::vector<const char*>* recordFields(const std::string& method) {
    for (const auto& record : kRecords) {
        if (method == record.method) return &record.fields;
    }
    return nullptr;
}

// A count of 0 still prints an empty line, so the value keeps its place in the output.
void printHex(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) printf("%02x", bytes[i]);
    printf("\n");
}

// Prints the reply's values, one per line (a record's fields with their
// names); returns the exit code its Result gives. Byte payloads print as
// hex: an array followed by its count prints that many bytes, then the count.
int printReply(os::ipc::Reply& reply, const std::string& method, const std::string& signature, bool hidl) {
    int code = EXIT_DONE;
    bool first = true;
    // The record names apply only to HIDL replies; over the binder service the same values print
    // as plain numbers.
    const std::vector<const char*>* fields = hidl ? recordFields(method) : nullptr;
    size_t field = 0;
    std::vector<std::string> list = types(signature);
    for (size_t t = 0; t < list.size(); t++) {
        const std::string& type = list[t];
        if (type == "s" || type == "o") {
            std::string v;
            reply.read(v);
            printf("%s\n", v.c_str());
        } else if (type == "u") {
            uint32_t v = 0;
            reply.read(v);
            // Only the first value of a HIDL reply is its Result, with 0 for OK. In other places,
            // or in a binder reply, a "u" prints as a number and leaves the exit code alone.
            if (first && hidl) {
                printf("%s\n", v == 0 ? "OK" : "FAIL");
                if (v != 0) code = EXIT_FAIL_RESULT;
            } else {
                printf("%u\n", v);
            }
        } else if (type == "i") {
            int32_t v = 0;
            reply.read(v);
            if (fields != nullptr && field < fields->size()) {
                printf("%s: %d\n", (*fields)[field++], v);
            } else {
                printf("%d\n", v);
            }
        } else if (type == "x") {
            int64_t v = 0;
            reply.read(v);
            printf("%lld\n", static_cast<long long>(v));
        } else if (type == "b") {
            bool v = false;
            reply.read(v);
            printf("%s\n", v ? "true" : "false");
        } else if (type == "as") {
            std::vector<std::string> v;
            reply.read(v);
            for (const std::string& item : v) printf("%s\n", item.c_str());
        } else if (type == "ai") {
            std::vector<int32_t> v;
            reply.read(v);
            std::vector<uint8_t> bytes;
            // Each element carries one byte in its low 8 bits, so -1 becomes ff.
            for (int32_t element : v) bytes.push_back(static_cast<uint8_t>(element & 0xff));
            size_t used = bytes.size();
            // An integer right after the array is taken as its count: {72, 101, 0, 0} followed by
            // 2 prints 4865 and then 2. The count is read here, so t moves past it; otherwise the
            // loop would try to read it a second time.
            if (t + 1 < list.size() && list[t + 1] == "i") {
                int32_t count = 0;
                reply.read(count);
                // The count comes from the daemon and may not fit the array: a negative one prints
                // no bytes, one that is too large prints the whole array. The line after the hex
                // still shows the count as received.
                used = count < 0 ? 0 : std::min(static_cast<size_t>(count), bytes.size());
                printHex(bytes.data(), used);
                printf("%d\n", count);
                t++;
            } else {
                while (used > 0 && bytes[used - 1] == 0) used--;
                // Without a count, zeros at the end have been dropped as padding: {1, 0, 2, 0, 0}
                // prints 010002, keeping the zero in the middle.
                printHex(bytes.data(), used);
            }
        } else if (type == "ay") {
            std::vector<uint8_t> v;
            reply.read(v);
            printHex(v.data(), v.size());
        } else {
            // Values are read in sequence, so one of an unhandled type has to be stepped over for
            // the next read to start in the right place.
            reply.skip();
        }
        first = false;
    }
    return code;
}

const char* eventMeaning(int event) {
    switch (event) {
        case 0: return "output mode set";
        case 2: return "HDMI sink removed or powered off";
        case 3: return "HDMI sink connected or powered on";
        case 4: return "HDMI audio off";
        case 5: return "HDMI audio on";
        default: return "unknown event";
    }
}

// Set by the signal handlers and polled by listen, which ends its wait when it turns true.
std::atomic<bool> gStop{false};

int listen(os::ipc::Client& client) {
    os::ipc::Vtable callback;
    callback.method("notifyEvent", "i", "", [](os::ipc::Call& call) {
        int32_t event = 0;
        call.read(event);
        printf("event %d: %s\n", event, eventMeaning(event));
        // Into a pipe or file stdout is buffered in blocks, and without the flush events would
        // appear late.
        fflush(stdout);
        return 0;
    });
    // The object has to exist before setCallback names its path, because the daemon may send an
    // event as soon as it has the path.
    client.exportObject("/callback", hal::kOrvaneCallbackInterface, callback);
    os::ipc::Reply reply = client.call(hal::kOrvaneObjectPath, hal::kOrvaneInterface, "setCallback", "o",
                                       std::string("/callback"));
    if (!reply.ok()) {
        fprintf(stderr, "orvanectl: setCallback failed: %s\n", reply.errorMessage().c_str());
        return EXIT_ERROR;
    }
    printf("listening for events (Ctrl-C stops)\n");
    fflush(stdout);
    // Installed only once the callback is registered; until then Ctrl-C ends the program in the
    // default way. The handlers just set the flag, and the loop notices it within about 100 ms. It
    // also ends when the connection is lost, with the same exit code.
    signal(SIGINT, [](int) { gStop = true; });
    signal(SIGTERM, [](int) { gStop = true; });
    while (!gStop && client.isConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return EXIT_DONE;
}

int dumpsys(int argc, char** argv) {
    os::ipc::Client client;
    int err = client.connect(android::kOrvaneBinderName);
    if (err < 0) {
        fprintf(stderr, "orvanectl: no binder service \"%s\" (%s); is the daemon in normal mode?\n",
                android::kOrvaneBinderName, strerror(-err));
        return EXIT_NO_DAEMON;
    }
    // Skips the program name and the word dumpsys; the rest goes to the daemon's dump as its own
    // arguments.
    std::vector<std::string> args(argv + 2, argv + argc);
    // The daemon writes to the same descriptor without passing through our stdio buffer, so text
    // still held there would come out after the dump.
    fflush(stdout);
    // The dump writes to our standard output, as dumpsys hands over its own.
    os::ipc::Reply reply = client.call(android::kOrvaneBinderPath, android::kOrvaneBinderInterface, "dump", "has",
                                       STDOUT_FILENO, args);
    if (!reply.ok()) {
        fprintf(stderr, "orvanectl: dump: %s %s\n", reply.errorName().c_str(), reply.errorMessage().c_str());
        return EXIT_ERROR;
    }
    return EXIT_DONE;
}

int properties(int argc, char** argv) {
    char value[os::PROPERTY_VALUE_MAX];
    if (!strcmp(argv[1], "getprop")) {
        if (argc < 3) return usage();
        // Without a DEFAULT word, an empty string is handed over as the default.
        os::propertyGet(argv[2], value, argc > 3 ? argv[3] : "");
        printf("%s\n", value);
        return EXIT_DONE;
    }
    if (argc != 4) return usage();
    int err = os::propertySet(argv[2], argv[3]);
    if (err < 0) {
        fprintf(stderr, "orvanectl: could not set %s: %s\n", argv[2], strerror(-err));
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

}  // namespace

int callMethod(os::ipc::Client& client, const FrontEnd& end, int argc, char** argv);

int main(int argc, char** argv) {
    if (argc < 2 || !strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")) return usage();
    // Handled before a connection is made, so the property commands do not need one.
    if (!strcmp(argv[1], "getprop") || !strcmp(argv[1], "setprop")) return properties(argc, argv);

    // Opens its own connection to the binder service, so it too comes before the HIDL attempt.
    if (!strcmp(argv[1], "dumpsys")) return dumpsys(argc, argv);

    os::ipc::Client client;
    int err = client.connect(hal::kOrvaneServiceName);
    // listen is kept from falling back because it registers its callback through the HIDL
    // interface only.
    if (err < 0 && strcmp(argv[1], "listen") != 0) {
        // Normal mode: only the binder service is there.
        os::ipc::Client binder;
        // The call is made inside this block because binder is closed off at its end. If this
        // connection fails as well, err still holds the HIDL error, and that is the one reported
        // below.
        if (binder.connect(android::kOrvaneBinderName) == 0) return callMethod(binder, kBinder, argc, argv);
    }
    if (err < 0) {
        fprintf(stderr, "orvanectl: no daemon at %s (%s); is orvaned running and ORVANE_SYSROOT set?\n",
                hal::kOrvaneServiceName, strerror(-err));
        return EXIT_NO_DAEMON;
    }
    if (!strcmp(argv[1], "listen")) return listen(client);
    return callMethod(client, kHidl, argc, argv);
}

int callMethod(os::ipc::Client& client, const FrontEnd& end, int argc, char** argv) {
    // The signatures come from the daemon at run time, so no table of methods has to be kept here.
    // An argument's type, the number of words expected and the printing of the reply all follow
    // from them.
    Methods methods = introspect(client, end);
    if (!strcmp(argv[1], "list")) {
        for (const MethodInfo& m : methods) printf("%s(%s) -> (%s)\n", m.name.c_str(), m.in.c_str(), m.out.c_str());
        return EXIT_DONE;
    }
    const MethodInfo* method = findMethod(methods, argv[1]);
    if (method == nullptr) {
        fprintf(stderr, "orvanectl: no method \"%s\"; orvanectl list shows them\n", argv[1]);
        return EXIT_USAGE;
    }
    std::vector<std::string> in = types(method->in);
    // Two words are the program and the method name; the rest must match the types one for one. A
    // method with "sai" takes two words, a string and an int array, so argc is 4.
    if (static_cast<size_t>(argc - 2) != in.size()) {
        fprintf(stderr, "orvanectl: %s takes %zu arguments (%s)\n", argv[1], in.size(), method->in.c_str());
        return EXIT_USAGE;
    }
    std::vector<os::ipc::Arg> args;
    for (size_t i = 0; i < in.size(); i++) {
        // All words are converted before the call is sent, so a bad one means the daemon's method
        // is not run.
        if (!toArg(in[i], argv[i + 2], &args)) {
            fprintf(stderr, "orvanectl: argument %zu of %s is not of type %s: %s\n", i + 1, argv[1], in[i].c_str(),
                    argv[i + 2]);
            return EXIT_USAGE;
        }
    }
    os::ipc::Reply reply = client.callWith(end.path, end.interface, argv[1], method->in, args);
    if (!reply.ok()) {
        fprintf(stderr, "orvanectl: %s: %s%s%s\n", argv[1], reply.errorName().c_str(),
                reply.errorMessage().empty() ? "" : ": ", reply.errorMessage().c_str());
        return EXIT_ERROR;
    }
    // A reply that arrived can still carry a FAIL Result, so the exit code comes from printReply.
    return printReply(reply, method->name, method->out, end.hidl);
}
