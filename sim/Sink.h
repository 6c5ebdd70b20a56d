// What the connected HDMI sink reports to the transmitter driver, in the
// driver's own words. Plain data: profiles fill it, the transmitter model
// turns it into the texts of its attribute files.
#pragma once

#include <string>
#include <vector>

#include "sim/HdmiTxFiles.h"


namespace sim {

struct Sink {
    enum Type {
        NONE,      // nothing connected
        SINK,      // a display
        REPEATER,  // an HDCP repeater (switch, AV receiver) in front of a display
    };

    std::string name;  // the profile's name
    Type type = NONE;
    std::vector<std::string> modes;  // driver mode names, in the driver's order
    std::vector<std::string> only420Modes;  // those of modes the sink takes only as YCbCr 4:2:0
    std::string preferred;           // the mode that gets the "*"
    bool edidParsed = false;         // edid_parsing: "ok" when true, "ng" otherwise
    int slowReads = 0;               // disp_cap reads empty this many times after a plug
    int slowColorReads = 0;          // dc_cap likewise
    std::vector<std::string> colorFormats;  // dc_cap lines: "444,12bit", "420,10bit", "rgb,8bit"
    // The highest TMDS clock the sink takes, in MHz; 0 when nothing states
    // one (then every listed mode and colour fits).
    int maxTmdsMhz = 0;
    std::string hdcpVersions;               // hdcp_ver: "14", "22" or "14\n22"; empty for none
    std::string dolbyVision = hdmitx::kNoDolbyVision;  // dv_cap
    std::string hdrCap;                                    // hdr_cap
    bool support3d = false;
    std::vector<std::string> modes3d;  // disp_cap_3d lines: "<mode> <structures>"
    std::string edidText;              // edid: the driver's summary
    std::string rawEdid;               // rawedid: hex of the EDID bytes
    std::string audioCap;              // aud_cap

    bool connected() const { return type != NONE; }
    bool hasMode(const std::string& mode) const;
    bool hasColorFormat(const std::string& format) const;
    bool isOnly420(const std::string& mode) const;
    bool supportsDolbyVision() const;

    // The exact disp_cap text: one mode per line, the preferred one marked
    // with "*" before its line feed; empty when nothing is connected.
    std::string dispCapText() const;
    // dc_cap: one colour format per line.
    std::string dcCapText() const;
    // disp_cap_3d: the heading line, then one mode and its structures per line.
    std::string dispCap3dText() const;
};

// The sink_type word: "sink", "repeater" or "none".
const char* sinkTypeText(Sink::Type type);

}  // namespace sim
