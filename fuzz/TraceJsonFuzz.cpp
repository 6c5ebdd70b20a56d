// The board's trace-event JSON export with any bytes as path, data and
// thread name: the output is JSON, and the bytes come back exactly. The first
// byte of the input says where the path ends, the second where the data ends.
#include <stddef.h>
#include <stdint.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/TraceJson.h"

namespace {

std::string unhex(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string back(const nlohmann::json& args, const std::string& key) {
    if (args.contains(key)) return args.at(key).get<std::string>();
    if (args.contains(key + "_hex")) return unhex(args.at(key + "_hex").get<std::string>());
    return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t pathEnd = std::min<size_t>(data[0], rest.size());
    size_t dataEnd = std::min<size_t>(pathEnd + data[1] * 4u, rest.size());
    sim::TraceEvent e = sim::traceEvent(sim::TraceEvent::WRITE, rest.substr(0, pathEnd), 0, 0);
    e.data = rest.substr(pathEnd, dataEnd - pathEnd);
    e.thread = rest.substr(dataEnd, 15);
    e.tid = 1;
    nlohmann::json doc = nlohmann::json::parse(sim::traceJson({e}, 1), nullptr, false);
    if (doc.is_discarded()) __builtin_trap();
    const nlohmann::json& write = doc.at("traceEvents").back();
    if (back(write.at("args"), "path") != e.path || back(write.at("args"), "data") != e.data) __builtin_trap();
    return 0;
}
