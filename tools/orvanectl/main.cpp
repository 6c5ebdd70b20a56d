// orvanectl: the command-line client of orvaned. See usage() or
// orvanectl(1).
//
// In treble mode calls go to the HIDL interface IOrvane; when only the
// binder service "orvane" is there (normal mode), to IOrvaneService. The
// everyday names of one interface work on the other where both have the
// operation.
//
// Exit codes: 0 done, 1 the operation failed (FAIL, false, a negative
// status, or refused by the caller check), 2 bad command line, 3 no daemon to
// talk to (or it went away), 4 the daemon answered with an error.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Arguments.h"
#include "Introspection.h"
#include "MethodTable.h"
#include "Replies.h"
#include "display/DisplayModeTypes.h"
#include "interfaces/OrvaneBinding.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "os/Sysroot.h"
#include "os/ipc/Client.h"
#include "os/ipc/Socket.h"
#include "os/ipc/Service.h"
#include "platform/TrebleSwitch.h"

#ifndef ORVANE_VERSION
// Used when the build defines no version; --version prints it.
#define ORVANE_VERSION "unknown"
#endif

namespace {

namespace hal = vendor::brisma::hardware::orvane::V1_1;
using ctl::Front;
using ctl::MethodInfo;

// These values become the process's exit status, as main returns them unchanged. Inside the
// program EXIT_DONE also means "carry on" for connectDaemon and buildArgs, whose callers return
// whatever else they get.
enum ExitCode { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_NO_DAEMON = 3, EXIT_ERROR = 4 };

const char kUsage[] =
    "usage: orvanectl [--raw] METHOD [ARGS...] call a method of the daemon's interface; an answer\n"
    "                                         of several values is one \"name: value\" per line,\n"
    "                                         --raw prints the values alone (for scripts)\n"
    "       orvanectl list                    every method, its arguments and its answer\n"
    "       orvanectl help [METHOD]           this text, or one method's arguments in words\n"
    "       orvanectl listen                  print each event until stopped (treble mode)\n"
    "       orvanectl debug [ARGS...]         the daemon's report (treble mode; -h for its options)\n"
    "       orvanectl dumpsys [ARGS...]       the same report, in normal mode\n"
    "       orvanectl getprop [KEY [DEFAULT]] one property, or every property as [key]: [value]\n"
    "       orvanectl setprop KEY VALUE       set a property\n"
    "       orvanectl --version\n"
    "\n"
    "Arguments: text as it stands; integers in decimal; booleans true/false; lists\n"
    "comma-separated (1,2,3); bytes as hex (0a1b2c) or @FILE (@- reads standard input).\n"
    "A byte count that follows bytes may be left out: it is their length.\n"
    "debug and dumpsys without ARGS print the display report (-d).\n"
    "list and help work without a daemon, from orvanectl's own table of the mode the\n"
    "property store names.\n"
    "The daemon is found under $ORVANE_SYSROOT/dev/socket (/dev/socket without it).\n"
    "\n"
    "Exit codes: 0 done, 1 the operation failed or was refused, 2 bad command line,\n"
    "3 no daemon, 4 the daemon answered with an error.\n";

// Where one interface is reached: service finds the socket to connect to, while path and interface
// address the calls made over it.
struct FrontEnd {
    Front front;
    const char* service;
    const char* path;
    const char* interface;
};
// Connection keeps a pointer to one of these two constants, so they have to outlive it.
const FrontEnd kHidl = {Front::HIDL, hal::kOrvaneServiceName, hal::kOrvaneObjectPath, hal::kOrvaneInterface};
const FrontEnd kBinder = {Front::BINDER, android::kOrvaneBinderName, android::kOrvaneBinderPath,
                          android::kOrvaneBinderInterface};

// Returns the exit code so that a caller can report and leave in one statement.
int usageError(const std::string& message) {
    fprintf(stderr, "orvanectl: %s\n", message.c_str());
    fprintf(stderr, "Try 'orvanectl help'.\n");
    return EXIT_USAGE;
}

// The mode the store says the daemon runs in, for messages only.
bool storeSaysTreble() {
    // A missing property counts as treble through the default "true". Just the five spellings
    // below turn it off, and the comparison is case-sensitive, so "OFF" still reads as treble.
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet(PROP_TREBLE_ENABLED, value, "true");
    return !(strcmp(value, "0") == 0 || strcmp(value, "n") == 0 || strcmp(value, "no") == 0 ||
             strcmp(value, "false") == 0 || strcmp(value, "off") == 0);
}

// expected picks the service and socket named in the message. With a sysroot of /srv/a the
// question ends "running on /srv/a?"; without one it asks whether ORVANE_SYSROOT is set.
int noDaemon(const FrontEnd& expected) {
    std::string root = os::sysroot();
    std::string where = root.empty() ? ", and is ORVANE_SYSROOT set to its root" : " on " + root;
    fprintf(stderr,
            "orvanectl: no daemon: nothing answers for %s \"%s\" at %s\n"
            "is orvaned running%s?\n",
            ctl::frontName(expected.front), expected.service, os::ipc::socketPathFor(expected.service).c_str(),
            where.c_str());
    return EXIT_NO_DAEMON;
}

// A connection to whichever front end is published.
struct Connection {
    // Owned here, so the connection closes with the Connection that resolved and made the calls.
    std::unique_ptr<os::ipc::Client> client;
    // Null until connectDaemon succeeds; the functions that take a Connection read it without a
    // check.
    const FrontEnd* end = nullptr;
    // What the daemon itself reports, not the built-in table. resolveMethod hands out pointers
    // into this vector, so it must not change while one is in use.
    std::vector<MethodInfo> methods;
};

// Tries HIDL before binder and keeps the first that accepts a connection, with a fresh Client for
// each try. On failure c stays as it was. The stored mode property has no say in the choice; it
// decides which service the message names. quiet suppresses that message for shell completion.
int connectDaemon(Connection* c, bool quiet = false) {
    for (const FrontEnd* end : {&kHidl, &kBinder}) {
        auto client = std::make_unique<os::ipc::Client>();
        if (client->connect(end->service) == 0) {
            c->client = std::move(client);
            c->end = end;
            c->methods = ctl::introspect(*c->client, end->path, end->interface);
            return EXIT_DONE;
        }
    }
    return quiet ? EXIT_NO_DAEMON : noDaemon(storeSaysTreble() ? kHidl : kBinder);
}

// What the daemon's object of that front end offers, from its own method
// table: the bindings are built without an object behind them, only to read
// their names and types.
std::vector<MethodInfo> ownTable(Front front) {
    if (front == Front::HIDL) {
        os::ipc::Service unused(os::ipc::Threading::CALLING_THREAD);
        return ctl::methodsOf(hal::orvaneVtable(hal::AdaptorRef(), unused));
    }
    return ctl::methodsOf(android::orvaneServiceVtable(nullptr));
}

// For list and help: the daemon when one answers, else the own table of the
// mode the property store names (said on standard error).
void connectOrOwnTable(Connection* c) {
    if (connectDaemon(c, true) == EXIT_DONE) return;
    c->end = storeSaysTreble() ? &kHidl : &kBinder;
    c->methods = ownTable(c->end->front);
    fprintf(stderr, "orvanectl: no daemon answers; from orvanectl's own table of %s\n", ctl::frontName(c->end->front));
}

// Takes the name the daemon reports, then the table's, then a numbered one counted from 1: the
// first unnamed input becomes "arg1", the first unnamed output "value1". names may be null, and
// either list may be shorter than the signature.
std::string argName(const ctl::MethodNames* names, const MethodInfo& m, size_t i, bool out) {
    const std::vector<std::string>& given = out ? m.outNames : m.inNames;
    if (i < given.size() && !given[i].empty()) return given[i];
    if (names != nullptr) {
        const std::vector<const char*>& known = out ? names->out : names->in;
        if (i < known.size()) return known[i];
    }
    return (out ? "value" : "arg") + std::to_string(i + 1);
}

// The signature alone settles "ay". Bytes sent as another type, such as an integer array, are
// known only by the table's mark. i must be a valid index into m.in.
bool isBytesArg(const ctl::MethodNames* names, const MethodInfo& m, size_t i) {
    return m.in[i] == "ay" || (names != nullptr && names->bytesArg == static_cast<int>(i));
}

// Has to agree with what printReply prints, since help and list promise this form: the leading
// HIDL status as a word, and both array types as hex.
std::string outTypeInWords(Front front, const MethodInfo& m, size_t i) {
    const std::string& type = m.out[i];
    if (i == 0 && front == Front::HIDL && type == "u") return "OK or FAIL";
    if (type == "ai" || type == "ay") return "bytes, in hex";
    if (type == "as") return "texts, one per line";
    return ctl::typeInWords(type, false);
}

// "getPosition(text mode) -> (OK or FAIL result, integer x, ...)"
void printMethodLine(Front front, const MethodInfo& m) {
    // Null when the table has no entry for the method; the helpers below accept that and fall back
    // on the daemon's own names and types.
    const ctl::MethodNames* names = ctl::methodNames(front, m.name);
    std::string line = m.name + "(";
    for (size_t i = 0; i < m.in.size(); i++) {
        if (i > 0) line += ", ";
        line += argName(names, m, i, false) + ": " + ctl::typeInWords(m.in[i], isBytesArg(names, m, i));
    }
    line += ")";
    // A method that answers nothing ends at the closing bracket, with no arrow.
    if (!m.out.empty()) {
        line += " -> (";
        for (size_t i = 0; i < m.out.size(); i++) {
            if (i > 0) line += ", ";
            line += argName(names, m, i, true) + ": " + outTypeInWords(front, m, i);
        }
        line += ")";
    }
    printf("%s\n", line.c_str());
}

// Built from the same name and type helpers as the list line, with the synopsis in capitals and a
// note on which first answer makes the command exit with 1.
void printMethodHelp(Front front, const MethodInfo& m) {
    const ctl::MethodNames* names = ctl::methodNames(front, m.name);
    std::string synopsis = "orvanectl " + m.name;
    for (size_t i = 0; i < m.in.size(); i++) {
        std::string arg = argName(names, m, i, false);
        // toupper is undefined for negative values other than EOF, so the character passes through
        // unsigned char first.
        for (char& ch : arg) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        // Brackets mark the byte count that buildArgs can fill in, as in "DATA [SIZE]".
        bool optional = names != nullptr && names->sizeArg == static_cast<int>(i);
        synopsis += optional ? " [" + arg + "]" : " " + arg;
    }
    printf("%s\n  on %s\n", synopsis.c_str(), ctl::frontName(front));
    if (!m.in.empty()) printf("arguments:\n");
    for (size_t i = 0; i < m.in.size(); i++) {
        std::string words = ctl::typeInWords(m.in[i], isBytesArg(names, m, i));
        if (names != nullptr && names->sizeArg == static_cast<int>(i)) words += "; the byte count when left out";
        printf("  %-12s %s\n", argName(names, m, i, false).c_str(), words.c_str());
    }
    printf(m.out.empty() ? "answers nothing\n" : "answers, one per line:\n");
    for (size_t i = 0; i < m.out.size(); i++) {
        printf("  %-12s %s\n", argName(names, m, i, true).c_str(), outTypeInWords(front, m, i).c_str());
    }
    // printReply applies the table's outcome to binder answers only, so the note is left out for
    // HIDL.
    if (front == Front::BINDER && names != nullptr && names->outcome != ctl::Outcome::VALUE) {
        // Indexed by the numeric value of Outcome, so the texts must keep the enum's order. The
        // empty first entry belongs to VALUE, which the condition above keeps out.
        static const char* const kMeaning[] = {"", "false means it failed (exit 1)",
                                               "a negative number means it failed (exit 1)",
                                               "0 or less means it failed (exit 1)"};
        printf("  (%s: %s)\n", argName(names, m, 0, true).c_str(), kMeaning[static_cast<int>(names->outcome)]);
    }
}

// The method the user meant on the front end at hand: the name itself, or
// the other interface's name for the same operation. Null, with the
// reason printed, when there is none.
const MethodInfo* resolveMethod(const Connection& c, const std::string& name) {
    // An exact match wins, so a name both interfaces have stays with the one that is running. The
    // result points into c.methods and lives as long as that vector.
    const MethodInfo* m = ctl::findMethod(c.methods, name);
    if (m != nullptr) return m;
    Front here = c.end->front;
    Front other = here == Front::HIDL ? Front::BINDER : Front::HIDL;
    std::string mapped = ctl::counterpart(other, name);
    // A mapped name counts only if this daemon reports it; otherwise the search falls through to
    // the messages.
    if (!mapped.empty() && (m = ctl::findMethod(c.methods, mapped)) != nullptr) return m;
    // Tells a real method of the other mode from a name neither side knows, which is more likely a
    // typing error.
    if (ctl::hasMethod(other, name)) {
        fprintf(stderr, "orvanectl: %s is a method of %s; the daemon runs %s, which has no such method\n",
                name.c_str(), ctl::frontName(other), ctl::frontName(here));
    } else {
        fprintf(stderr, "orvanectl: no method \"%s\" in %s; orvanectl list shows them\n", name.c_str(),
                ctl::frontName(here));
    }
    return nullptr;
}

// The words after the method name, as the method's typed arguments.
int buildArgs(Front front, const MethodInfo& m, const std::vector<std::string>& words,
              std::vector<os::ipc::Arg>* args) {
    // Appends to args in signature order and returns EXIT_DONE, or prints the reason and returns
    // EXIT_USAGE. After a failure args may hold the arguments converted so far.
    const ctl::MethodNames* names = ctl::methodNames(front, m.name);
    // True for exactly one word too few on a method with a count argument. With three parameters,
    // two words mean the count was left out, and one word is an error.
    bool sizeLeftOut = names != nullptr && names->sizeArg >= 0 && words.size() + 1 == m.in.size();
    if (words.size() != m.in.size() && !sizeLeftOut) {
        std::string expected;
        for (size_t i = 0; i < m.in.size(); i++) expected += " " + argName(names, m, i, false);
        // Names the expected arguments, so two missing words read like "setX takes 2 arguments:
        // mode value (0 given)".
        return usageError(m.name + " takes " + std::to_string(m.in.size()) + " argument" +
                          (m.in.size() == 1 ? "" : "s") + (expected.empty() ? "" : ":" + expected) + " (" +
                          std::to_string(words.size()) + " given); orvanectl help " + m.name);
    }
    // Runs apart from i, because a left-out count takes a place in the signature but no word from
    // the command line.
    size_t word = 0;
    // Filled when the bytes argument is converted, so that argument has to come before the count
    // in the signature. The bytes 0a1b2c then give a count of 3.
    size_t byteCount = 0;
    for (size_t i = 0; i < m.in.size(); i++) {
        std::string error;
        if (sizeLeftOut && static_cast<int>(i) == names->sizeArg) {
            args->emplace_back(static_cast<int64_t>(byteCount));
            continue;
        }
        bool bytes = isBytesArg(names, m, i);
        // error finishes the sentence begun here, so its text must read on after the argument and
        // method names.
        if (!ctl::toArg(m.in[i], bytes, words[word], args, &error)) {
            return usageError("argument " + std::to_string(i + 1) + " (" + argName(names, m, i, false) + ") of " +
                              m.name + " " + error);
        }
        if (bytes) {
            const os::ipc::Arg& last = args->back();
            byteCount = last.intValues().size();
        }
        word++;
    }
    return EXIT_DONE;
}

// The names of an answer's values when it has several, else none: one value
// stands bare, as in the raw form.
std::vector<std::string> answerLabels(Front front, const MethodInfo& m, bool raw) {
    std::vector<std::string> labels;
    if (raw || m.out.size() < 2) return labels;
    const ctl::MethodNames* names = ctl::methodNames(front, m.name);
    for (size_t i = 0; i < m.out.size(); i++) labels.push_back(argName(names, m, i, true));
    return labels;
}

int callMethod(Connection& c, const std::string& name, const std::vector<std::string>& words, bool raw) {
    const MethodInfo* m = resolveMethod(c, name);
    if (m == nullptr) return EXIT_USAGE;
    std::vector<os::ipc::Arg> args;
    int r = buildArgs(c.end->front, *m, words, &args);
    if (r != EXIT_DONE) return r;
    std::string signature;
    for (const std::string& t : m->in) signature += t;
    os::ipc::Reply reply = c.client->callWith(c.end->path, c.end->interface, m->name, signature, args);
    if (!reply.ok()) {
        fprintf(stderr, "orvanectl: %s: %s\n", m->name.c_str(),
                ctl::errorInWords(reply.errorName(), reply.errorMessage()).c_str());
        if (reply.errorName() == android::kPermissionDeniedError) return EXIT_FAILED;
        if (reply.errorName().empty() && !c.client->isConnected()) return EXIT_NO_DAEMON;
        return EXIT_ERROR;
    }
    ctl::ReplyOutcome outcome = ctl::printReply(reply, m->name, m->out, c.end->front,
                                                ctl::methodNames(c.end->front, m->name),
                                                answerLabels(c.end->front, *m, raw));
    if (outcome.failed) {
        fflush(stdout);
        fprintf(stderr, "orvanectl: %s %s\n", m->name.c_str(), outcome.why.c_str());
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

// Numbers not listed, 1 among them, give "unknown event"; the caller prints the number as well, so
// nothing is lost.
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

// Set by the signal handlers and polled by listen's loop. After the loop it tells a stop by the
// user from a lost connection.
std::atomic<bool> gStop{false};

// Exports a callback object, registers its path with the daemon and then waits until a signal or a
// disconnect ends the loop. Returns EXIT_DONE when stopped by the user.
int listen(Connection& c) {
    if (c.end->front == Front::BINDER) {
        fprintf(stderr,
                "orvanectl: the daemon runs in normal mode: its binder interface IOrvaneService has no event\n"
                "callbacks (setListener is accepted and ignored), so there is nothing to listen to\n");
        return EXIT_USAGE;
    }
    os::ipc::Vtable callback;
    // Takes one integer and answers nothing, as the "i" and empty signatures say. The lambda
    // captures nothing, so it depends on no local of listen.
    callback.method("notifyEvent", "i", "", [](os::ipc::Call& call) {
        int32_t event = 0;
        call.read(event);
        printf("event %d: %s\n", event, eventMeaning(event));
        // stdout is block-buffered when it is a pipe or a file; without this a reader would see
        // events late and in batches.
        fflush(stdout);
        return 0;
    });
    // Exported before setCallback, so the object is already there if the daemon sends an event as
    // soon as it knows the path.
    c.client->exportObject("/callback", hal::kOrvaneCallbackInterface, callback);
    os::ipc::Reply reply =
        c.client->call(hal::kOrvaneObjectPath, hal::kOrvaneInterface, "setCallback", "o", std::string("/callback"));
    if (!reply.ok()) {
        fprintf(stderr, "orvanectl: setCallback: %s\n", ctl::errorInWords(reply.errorName(), reply.errorMessage()).c_str());
        return c.client->isConnected() ? EXIT_ERROR : EXIT_NO_DAEMON;
    }
    printf("listening for events (Ctrl-C stops)\n");
    fflush(stdout);
    // Installed after registration has succeeded; until then Ctrl-C ends the process in the
    // default way. The handlers just set the flag, and the loop looks at it about every 100 ms.
    signal(SIGINT, [](int) { gStop = true; });
    signal(SIGTERM, [](int) { gStop = true; });
    while (!gStop && c.client->isConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop also ends when the connection drops, and a flag still false means that was the
    // cause.
    if (!gStop) {
        fprintf(stderr, "orvanectl: the daemon went away\n");
        return EXIT_NO_DAEMON;
    }
    return EXIT_DONE;
}

// The report without options: the display manager's.
std::vector<std::string> reportArgs(const std::vector<std::string>& args) {
    return args.empty() ? std::vector<std::string>{"-d"} : args;
}

int dumpsys(const std::vector<std::string>& args) {
    os::ipc::Client client;
    if (client.connect(android::kOrvaneBinderName) < 0) {
        os::ipc::Client hidl;
        if (hidl.connect(hal::kOrvaneServiceName) == 0) {
            fprintf(stderr,
                    "orvanectl: dumpsys needs the binder service \"%s\" of normal mode; the daemon runs in "
                    "treble mode, where orvanectl debug gives the same report\n",
                    android::kOrvaneBinderName);
            return EXIT_USAGE;
        }
        return noDaemon(kBinder);
    }
    fflush(stdout);
    // The dump writes to our standard output, as dumpsys hands over its own.
    os::ipc::Reply reply = client.call(android::kOrvaneBinderPath, android::kOrvaneBinderInterface, "dump", "has",
                                       STDOUT_FILENO, reportArgs(args));
    if (!reply.ok()) {
        fprintf(stderr, "orvanectl: dump: %s\n", ctl::errorInWords(reply.errorName(), reply.errorMessage()).c_str());
        return EXIT_ERROR;
    }
    return EXIT_DONE;
}

// The HIDL service's debug: the same report as dumpsys, answered as text.
int debug(const std::vector<std::string>& args) {
    os::ipc::Client client;
    if (client.connect(hal::kOrvaneServiceName) < 0) {
        os::ipc::Client binder;
        if (binder.connect(android::kOrvaneBinderName) == 0) {
            fprintf(stderr,
                    "orvanectl: debug needs the HIDL service \"%s\" of treble mode; the daemon runs in normal "
                    "mode, where orvanectl dumpsys gives the same report\n",
                    hal::kOrvaneServiceName);
            return EXIT_USAGE;
        }
        return noDaemon(kHidl);
    }
    os::ipc::Reply reply = client.call(hal::kOrvaneObjectPath, hal::kBaseInterface, "debug", "as", reportArgs(args));
    std::string text;
    if (!reply.ok() || reply.read(text) < 0) {
        fprintf(stderr, "orvanectl: debug: %s\n", ctl::errorInWords(reply.errorName(), reply.errorMessage()).c_str());
        return client.isConnected() ? EXIT_ERROR : EXIT_NO_DAEMON;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_DONE;
}

// err is a negative errno value, as propertySet returns it; the default negates it again because
// strerror expects the positive number.
std::string setpropError(int err) {
    switch (err) {
        case -EINVAL: return "not a property name (1 to 255 of A-Z a-z 0-9 . _ - : @)";
        case -E2BIG: return "the value is longer than 91 bytes";
        case -EROFS: return "an ro. property is set only once";
        default: return strerror(-err);
    }
}

// Works on the property store without connecting to the daemon. words[0] is the command itself, so
// "getprop KEY DEFAULT" makes three words.
int properties(const std::vector<std::string>& words) {
    bool get = words[0] == "getprop";
    if (get) {
        if (words.size() > 3) return usageError("getprop takes at most KEY and DEFAULT");
        if (words.size() == 1) {
            for (const auto& entry : os::propertyList()) printf("[%s]: [%s]\n", entry.first.c_str(), entry.second.c_str());
            return EXIT_DONE;
        }
        char value[os::PROPERTY_VALUE_MAX];
        // A missing key without a default prints an empty line and still exits 0; a script cannot
        // tell it from an empty value by the status.
        os::propertyGet(words[1].c_str(), value, words.size() > 2 ? words[2].c_str() : "");
        printf("%s\n", value);
        return EXIT_DONE;
    }
    // Exactly three words, so a value with spaces has to be quoted in the shell.
    if (words.size() != 3) return usageError("setprop takes KEY and VALUE");
    int err = os::propertySet(words[1].c_str(), words[2].c_str());
    if (err < 0) {
        fprintf(stderr, "orvanectl: setprop %s: %s\n", words[1].c_str(), setpropError(err).c_str());
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

// For the shell's completion: one word per line, nothing on errors.
int complete(const std::vector<std::string>& words) {
    std::string what = words.size() > 1 ? words[1] : "";
    if (what == "properties") {
        for (const auto& entry : os::propertyList()) printf("%s\n", entry.first.c_str());
        return EXIT_DONE;
    }
    if (what == "methods") {
        Connection c;
        if (connectDaemon(&c, true) != EXIT_DONE) {
            c.end = storeSaysTreble() ? &kHidl : &kBinder;
            c.methods = ownTable(c.end->front);
        }
        for (const MethodInfo& m : c.methods) printf("%s\n", m.name.c_str());
        return EXIT_DONE;
    }
    if (what == "modes") {
        // The sink's modes when a daemon answers, else every mode it knows.
        Connection c;
        if (connectDaemon(&c, true) == EXIT_DONE) {
            os::ipc::Reply reply = c.client->call(c.end->path, c.end->interface, "getSupportDispModeList", "");
            uint32_t result = 0;
            bool done = false;
            std::vector<std::string> modes;
            int r = c.end->front == Front::HIDL ? reply.read(result) : reply.read(done);
            if (reply.ok() && r >= 0 && reply.read(modes) >= 0 && !modes.empty()) {
                for (const std::string& mode : modes) printf("%s\n", mode.c_str());
                return EXIT_DONE;
            }
        }
        for (const char* mode : DISPLAY_MODE_LIST) printf("%s\n", mode);
        return EXIT_DONE;
    }
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    // The transport's own lines are for the daemon's log, not the user's
    // terminal; ORVANE_LOG still shows them when asked for.
    const char* logSink = getenv("ORVANE_LOG");
    if (logSink == nullptr || logSink[0] == '\0') os::setLogSink(os::LogSink::NONE);

    std::vector<std::string> words(argv + 1, argv + argc);
    bool raw = !words.empty() && words[0] == "--raw";
    if (raw) words.erase(words.begin());
    if (words.empty()) {
        fputs(kUsage, stderr);
        return EXIT_USAGE;
    }
    const std::string& command = words[0];
    if (command == "-h" || command == "--help" || (command == "help" && words.size() == 1)) {
        fputs(kUsage, stdout);
        return EXIT_DONE;
    }
    if (command == "--version") {
        printf("orvanectl %s\n", ORVANE_VERSION);
        return EXIT_DONE;
    }
    if (command == "getprop" || command == "setprop") return properties(words);
    if (command == "__complete") return complete(words);
    if (command == "dumpsys") return dumpsys(std::vector<std::string>(words.begin() + 1, words.end()));
    if (command == "debug") return debug(std::vector<std::string>(words.begin() + 1, words.end()));
    if (command[0] == '-') return usageError("unknown option \"" + command + "\"");
    if (command == "help" && words.size() > 2) return usageError("help takes one method name");

    Connection c;
    if (command == "list" || command == "help") {
        if (command == "list" && words.size() > 1) return usageError("list takes no arguments");
        connectOrOwnTable(&c);
        if (command == "list") {
            for (const MethodInfo& m : c.methods) printMethodLine(c.end->front, m);
            return EXIT_DONE;
        }
        const MethodInfo* m = resolveMethod(c, words[1]);
        if (m == nullptr) return EXIT_USAGE;
        printMethodHelp(c.end->front, *m);
        return EXIT_DONE;
    }
    int r = connectDaemon(&c);
    if (r != EXIT_DONE) return r;
    if (command == "listen") {
        if (words.size() > 1) return usageError("listen takes no arguments");
        return listen(c);
    }
    return callMethod(c, command, std::vector<std::string>(words.begin() + 1, words.end()), raw);
}
