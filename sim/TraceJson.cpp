#include "sim/TraceJson.h"

#include <nlohmann/json.hpp>

#include <map>

namespace sim {
namespace {

using nlohmann::json;

// True when the bytes are UTF-8, which is what a JSON string can carry.
bool isText(const std::string& bytes) {
    try {
        (void)json(bytes).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xf];
    }
    return out;
}

void putBytes(json& args, const char* key, const std::string& bytes) {
    if (isText(bytes)) {
        args[key] = bytes;
    } else {
        args[std::string(key) + "_hex"] = hex(bytes);
    }
}

// The operations whose data is worth showing: what was written or set, what
// a read returned, a program's arguments, a service's new state.
bool carriesData(TraceEvent::Op op) {
    switch (op) {
        case TraceEvent::WRITE:
        case TraceEvent::READ:
        case TraceEvent::PROPERTY_SET:
        case TraceEvent::EXEC:
        case TraceEvent::SERVICE:
        case TraceEvent::UEVENT:
        case TraceEvent::FLASH_UNERASED_WRITE:
            return true;
        default:
            return false;
    }
}

json operation(const TraceEvent& e, pid_t pid) {
    json args = json::object();
    if (!e.path.empty()) putBytes(args, "path", e.path);
    if (carriesData(e.op) || !e.data.empty()) putBytes(args, "data", e.data);
    args["result"] = e.result;
    if (e.err != 0) args["errno"] = e.err;
    if (e.op == TraceEvent::IOCTL) args["request"] = e.request;
    if (e.op == TraceEvent::SLEEP) args["asked_us"] = e.amount;
    if (e.op == TraceEvent::LSEEK || e.op == TraceEvent::TRUNCATE) args["amount"] = e.amount;
    json event = {{"name", traceOpName(e.op)}, {"cat", "board"}, {"pid", pid},
                  {"tid", e.tid},              {"ts", e.atUs},   {"args", std::move(args)}};
    if (e.op == TraceEvent::SLEEP) {
        event["ph"] = "X";
        event["dur"] = e.durUs;
    } else {
        event["ph"] = "i";
        event["s"] = "t";
    }
    return event;
}

json threadName(pid_t pid, pid_t tid, const std::string& name) {
    // The kernel cuts a name at 15 bytes, maybe inside a character.
    return {{"name", "thread_name"}, {"ph", "M"}, {"pid", pid}, {"tid", tid},
            {"args", {{"name", isText(name) ? json(name) : json(hex(name))}}}};
}

}  // namespace

std::string traceJson(const std::vector<TraceEvent>& events, pid_t pid) {
    // One event a line, so the file reads and diffs line by line too.
    std::string out = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n";
    out += json({{"name", "process_name"}, {"ph", "M"}, {"pid", pid}, {"args", {{"name", "board"}}}}).dump();
    // Each thread by the name it had at its first operation here.
    std::map<pid_t, std::string> names;
    for (const TraceEvent& e : events) names.emplace(e.tid, e.thread);
    for (const auto& [tid, name] : names) out += ",\n" + threadName(pid, tid, name).dump();
    for (const TraceEvent& e : events) out += ",\n" + operation(e, pid).dump();
    out += "\n]}\n";
    return out;
}

}  // namespace sim
