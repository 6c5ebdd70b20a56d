/*
 * Answers questions about a sink and builds its capability texts from the plain fields on every
 * call, so a changed field shows in the next text.
 */
#include "Sink.h"
#include "sim/HdmiTxFiles.h"

#include <algorithm>

namespace sim {

namespace {

std::string lines(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item + "\n";
    return out;
}

}  // namespace

bool Sink::hasMode(const std::string& mode) const {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Compares whole entries: with "444,12bit" listed, asking for "444" finds nothing.
bool Sink::hasColorFormat(const std::string& format) const {
    return std::find(colorFormats.begin(), colorFormats.end(), format) != colorFormats.end();
}

bool Sink::isOnly420(const std::string& mode) const {
    return std::find(only420Modes.begin(), only420Modes.end(), mode) != only420Modes.end();
}

bool Sink::supportsDolbyVision() const {
    // A substring search, so the marker counts anywhere in the text; a sink that keeps the field's
    // default has no Dolby Vision.
    return connected() && dolbyVision.find(hdmitx::kNoDolbyVision) == std::string::npos;
}

std::string Sink::dispCapText() const {
    if (!connected()) return std::string();
    std::string out;
    // Modes "720p60hz" and "1080p60hz" with the latter preferred give "720p60hz\n1080p60hz*\n"; a
    // preferred mode missing from the list marks no line.
    for (const std::string& mode : modes) out += mode + (mode == preferred ? "*\n" : "\n");
    return out;
}

std::string Sink::dcCapText() const { return connected() ? lines(colorFormats) : std::string(); }

std::string Sink::dispCap3dText() const {
    // The driver prints the heading even when the sink lists nothing.
    return "3D support lists:\n" + (connected() ? lines(modes3d) : std::string());
}

const char* sinkTypeText(Sink::Type type) {
    switch (type) {
        case Sink::SINK:
            return "sink";
        case Sink::REPEATER:
            return "repeater";
        case Sink::NONE:
            break;
    }
    return "none";
}

}  // namespace sim
