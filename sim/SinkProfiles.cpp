#include "SinkProfiles.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <mutex>

#include "Edid.h"
#include "EdidSink.h"
#include "sim/EdidData.h"

namespace sim {
namespace profiles {

namespace {

// The sink of an embedded EDID. Those files are part of the build: one that
// does not parse is a fault of the tree, and nothing could run without it.
Sink fromEdid(const std::string& edidName, const std::string& sinkName) {
    size_t count = 0;
    const EmbeddedEdid* edids = embeddedEdids(&count);
    for (size_t i = 0; i < count; i++) {
        if (edidName != edids[i].name) continue;
        EdidInfo info;
        std::string error;
        if (!parseEdid(std::vector<uint8_t>(edids[i].bytes, edids[i].bytes + edids[i].size), &info, &error)) {
            fprintf(stderr, "data/edid/%s.bin: %s\n", edidName.c_str(), error.c_str());
            abort();
        }
        return sinkFromEdid(info, sinkName);
    }
    fprintf(stderr, "no data/edid/%s.bin in this build\n", edidName.c_str());
    abort();
}

Sink makeRepeater() {
    // An HDMI switch forwards the TV's EDID byte for byte; only sink_type
    // and the repeater flag tell the two apart.
    Sink s = fromEdid("tv2160_hdr10plus_samsung_2020", "repeater");
    s.type = Sink::REPEATER;
    s.hdcpVersions = "14\n22";
    return s;
}

Sink makeNone() {
    Sink s;
    s.name = "none";
    s.type = Sink::NONE;
    // With no EDID the driver still prints its HDR table, all zeros.
    s.hdrCap = sinkFromEdid(EdidInfo(), "none").hdrCap;
    return s;
}

}  // namespace

const Sink& tv4kHdrDolbyVision() {
    static const Sink sink = fromEdid("tv2160_dv_sony_2020", "tv4kHdrDolbyVision");
    return sink;
}

const Sink& tv4k() {
    static const Sink sink = fromEdid("tv2160_hdr_lg_2016", "tv4k");
    return sink;
}

const Sink& tv1080p() {
    static const Sink sink = fromEdid("tv1080_3d_sony_2014", "tv1080p");
    return sink;
}

const Sink& tv720p() {
    static const Sink sink = fromEdid("tv720_panasonic_2014", "tv720p");
    return sink;
}

const Sink& repeater() {
    static const Sink sink = makeRepeater();
    return sink;
}

const Sink& tv1080_3d_sony_2014() {
    static const Sink sink = fromEdid("tv1080_3d_sony_2014", "tv1080_3d_sony_2014");
    return sink;
}

const Sink& tv2160_3d_lg_2015() {
    static const Sink sink = fromEdid("tv2160_3d_lg_2015", "tv2160_3d_lg_2015");
    return sink;
}

const Sink& none() {
    static const Sink sink = makeNone();
    return sink;
}

namespace {

using Profile = const Sink& (*)();
// The two 3D TVs are among the EDIDs' sinks below, under the same names.
const Profile kProfiles[] = {tv4kHdrDolbyVision, tv4k, tv1080p, tv720p, repeater, none};

// The embedded EDIDs' sinks, built on first use and kept.
const std::map<std::string, Sink>& edidSinks() {
    static const std::map<std::string, Sink> sinks = [] {
        std::map<std::string, Sink> out;
        size_t count = 0;
        const EmbeddedEdid* edids = embeddedEdids(&count);
        for (size_t i = 0; i < count; i++) out.emplace(edids[i].name, fromEdid(edids[i].name, edids[i].name));
        return out;
    }();
    return sinks;
}

}  // namespace

const Sink* byName(const std::string& name) {
    for (Profile profile : kProfiles) {
        if (profile().name == name) return &profile();
    }
    auto it = edidSinks().find(name);
    return it != edidSinks().end() ? &it->second : nullptr;
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (Profile profile : kProfiles) out.push_back(profile().name);
    return out;
}

std::vector<std::string> edidNames() {
    std::vector<std::string> out;
    for (const auto& entry : edidSinks()) out.push_back(entry.first);
    return out;
}

}  // namespace profiles
}  // namespace sim
