/*
 * Turns a parsed EDID into the texts and lists of a Sink. sinkFromEdid drives it: the VIC lists go
 * through one table of named modes to become mode names, and separate helpers render colour
 * formats, HDR, Dolby Vision, 3D, audio and the summary. The same table serves the preferred
 * timing and the pixel clock lookup, so a mode missing from it is missing from the results built
 * on names. Nothing here keeps state between calls; the parser is expected to have checked the
 * EDID already.
 */
#include "EdidSink.h"
#include "sim/HdmiTxFiles.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

namespace sim {
namespace {

// What the driver names, with the timing that a first DTD must have to be
// that mode. The 4:3 and 16:9 variants of a mode share one name.
struct NamedVic {
    int vic;
    const char* name;
    int width;
    // Lines of a whole frame, also for interlaced modes, to compare with EdidTiming::vActive:
    // 1080i has 1080 here, not 540.
    int height;
    bool interlaced;
    // Fields per second for interlaced modes, as in EdidTiming::refreshHz.
    double hz;
    int pixelKhz;  // CTA-861's pixel clock
};

// Lookups by name or timing stop at the first match, so entries that share a name must agree on
// the clock too: VICs 2 and 3 are both "480p60hz" at 27000 kHz.
const NamedVic kNamedVics[] = {
    {2, "480p60hz", 720, 480, false, 59.94, 27000},      {3, "480p60hz", 720, 480, false, 59.94, 27000},
    {4, "720p60hz", 1280, 720, false, 60, 74250},        {5, "1080i60hz", 1920, 1080, true, 60, 74250},
    {6, "480i60hz", 1440, 480, true, 59.94, 27000},      {7, "480i60hz", 1440, 480, true, 59.94, 27000},
    {16, "1080p60hz", 1920, 1080, false, 60, 148500},     {17, "576p50hz", 720, 576, false, 50, 27000},
    {18, "576p50hz", 720, 576, false, 50, 27000},        {19, "720p50hz", 1280, 720, false, 50, 74250},
    {20, "1080i50hz", 1920, 1080, true, 50, 74250},      {21, "576i50hz", 1440, 576, true, 50, 27000},
    {22, "576i50hz", 1440, 576, true, 50, 27000},        {31, "1080p50hz", 1920, 1080, false, 50, 148500},
    {32, "1080p24hz", 1920, 1080, false, 24, 74250},     {33, "1080p25hz", 1920, 1080, false, 25, 74250},
    {34, "1080p30hz", 1920, 1080, false, 30, 74250},     {93, "2160p24hz", 3840, 2160, false, 24, 297000},
    {94, "2160p25hz", 3840, 2160, false, 25, 297000},     {95, "2160p30hz", 3840, 2160, false, 30, 297000},
    {96, "2160p50hz", 3840, 2160, false, 50, 594000},     {97, "2160p60hz", 3840, 2160, false, 60, 594000},
    {98, "smpte24hz", 4096, 2160, false, 24, 297000},     {99, "smpte25hz", 4096, 2160, false, 25, 297000},
    {100, "smpte30hz", 4096, 2160, false, 30, 297000},    {101, "smpte50hz", 4096, 2160, false, 50, 594000},
    {102, "smpte60hz", 4096, 2160, false, 60, 594000},
};

// HDMI_VIC 1 to 4 of the HDMI VSDB as CTA VICs.
int vicOfHdmiVic(int hdmiVic) {
    switch (hdmiVic) {
        case 1: return 95;  // 2160p30
        case 2: return 94;  // 2160p25
        case 3: return 93;  // 2160p24
        case 4: return 98;  // 4096x2160p24
        // No table entry has VIC 0, so driverModeName gives null for it and addMode drops the
        // code.
        default: return 0;
    }
}

// Keeps the list free of repeats and of VICs without a name. The first occurrence fixes the
// position: VICs 3, 16, 2 give "480p60hz", "1080p60hz".
void addMode(std::vector<std::string>* modes, int vic) {
    const char* name = driverModeName(vic);
    if (name != nullptr && std::find(modes->begin(), modes->end(), name) == modes->end()) modes->push_back(name);
}

// The driver's name of the first DTD, when it is one of the named modes.
std::string preferredName(const EdidInfo& e) {
    if (!e.hasPreferred) return std::string();
    // Size, scan type and rate must all agree. A 1920x1080 progressive timing at 23.976 Hz is
    // 0.024 away from 24 and becomes "1080p24hz"; 25 Hz is a full hertz away and does not. A
    // timing outside the table, such as 1366x768, leaves the preferred mode empty.
    for (const NamedVic& v : kNamedVics) {
        // Within half a hertz: 59.94 and 60 Hz timings share a name.
        if (v.width == e.preferred.hActive && v.height == e.preferred.vActive &&
            v.interlaced == e.preferred.interlaced && fabs(v.hz - e.preferred.refreshHz) < 0.5) {
            return v.name;
        }
    }
    return std::string();
}

std::vector<std::string> colourFormats(const EdidInfo& e) {
    std::vector<std::string> out;
    // Lists the deepest format first and ends with 8 bit, which every listed colour space gets.
    auto add = [&out](const char* space, bool b12, bool b10) {
        if (b12) out.push_back(std::string(space) + ",12bit");
        if (b10) out.push_back(std::string(space) + ",10bit");
        out.push_back(std::string(space) + ",8bit");
    };
    // The 4:2:0 depths have their own flags in the HDMI Forum block; dc36 and dc30 from the HDMI
    // VSDB do not speak for them.
    if (e.y420CapabilityMap || !e.y420OnlyVics.empty()) add("420", e.dc36in420, e.dc30in420);
    // 4:2:2 always travels in a 12-bit container.
    if (e.ycc422) add("422", true, true);
    // The deep colour bits alone cover RGB. They extend to 4:4:4 only when dcY444 is set as well;
    // otherwise the space is listed with 8 bit alone.
    if (e.ycc444) add("444", e.dc36 && e.dcY444, e.dc30 && e.dcY444);
    // RGB needs no flag, so the list is never empty.
    add("rgb", e.dc36, e.dc30);
    return out;
}

const char* bit(bool b) { return b ? "1" : "0"; }

// Prints every line even for a sink without HDR metadata, whose fields keep their zero defaults.
// With eotfs 0x0d, bits 0, 2 and 3 are set, so SDR, ST 2084 and Hybrid Log-Gamma read 1 and
// traditional HDR reads 0. The luminance lines show the block's code values, not converted to
// cd/m2.
std::string hdrCapText(const EdidInfo& e) {
    return std::string("HDR10Plus Supported: ") + bit(e.hdr10Plus) +
           "\n"
           "HDR Static Metadata:\n"
           "    Supported EOTF:\n"
           "        Traditional SDR: " + bit(e.eotfs & 0x01) + "\n" +
           "        Traditional HDR: " + bit(e.eotfs & 0x02) + "\n" +
           "        SMPTE ST 2084: " + bit(e.eotfs & 0x04) + "\n" +
           "        Hybrid Log-Gamma: " + bit(e.eotfs & 0x08) + "\n" +
           "    Supported SMD type1: " + bit(e.staticTypes & 0x01) + "\n" +
           "    Luminance Data\n"
           "        Max: " + std::to_string(e.maxLuminance) + "\n" +
           "        Avg: " + std::to_string(e.avgLuminance) + "\n" +
           "        Min: " + std::to_string(e.minLuminance) + "\n";
}

// The driver's dv_cap for a Dolby Vision VSVDB payload (after the OUI).
std::string dolbyVisionText(const std::vector<uint8_t>& p) {
    if (p.empty()) return hdmitx::kNoDolbyVision;
    // Bytes past the end of a short payload read as 0, so the fixed offsets below cannot overrun
    // it.
    auto at = [&p](size_t i) -> unsigned { return i < p.size() ? p[i] : 0; };
    // The version sits in the top three bits of byte 0: 0x48 >> 5 is 2.
    unsigned version = at(0) >> 5;
    std::string out = "DolbyVision RX support list:\n  VSVDB Version: V" + std::to_string(version) + "\n";
    std::vector<std::string> kinds;
    if (version == 2) {
        // Three bits counted from 2: byte 0 of 0x48 holds 2 here and prints "4.x".
        unsigned dm = (at(0) >> 2) & 7;
        unsigned interface = at(2) & 3;
        // Byte 3 supplies the high bit and byte 4 the low one. 1 adds 10-bit RGB and 2 adds 12-bit
        // RGB; 0 and 3 add neither.
        unsigned deep444 = (at(3) & 1) << 1 | (at(4) & 1);
        out += "  DM Version: " + std::to_string(dm + 2) + ".x\n";
        // A version 2 block has no 2160p60 flag: such sinks all take it.
        out += "  2160p60hz: 1\n";
        // Values 2 and 3 are the interfaces that include Standard, as in kInterfaces below, so
        // only they bring the two DV_ formats. The low-latency 4:2:2 format is listed for all
        // four.
        if (interface >= 2) {
            kinds.push_back("DV_RGB_444_8BIT");
            kinds.push_back("DV_YCbCr_422_12BIT");
        }
        kinds.push_back("LL_YCbCr_422_12BIT");
        if (deep444 == 1) kinds.push_back("LL_RGB_444_10BIT");
        if (deep444 == 2) kinds.push_back("LL_RGB_444_12BIT");
        static const char* const kInterfaces[] = {"Low-Latency", "Low-Latency + Low-Latency-HDMI",
                                                  "Standard + Low-Latency",
                                                  "Standard + Low-Latency + Low-Latency-HDMI"};
        out += "  Support mode:\n";
        for (const std::string& kind : kinds) out += "    " + kind + "\n";
        out += std::string("  Interface: ") + kInterfaces[interface] + "\n";
        // The upper five bits of the byte in steps of 20, so the range is 0 to 620.
        out += "  Target Min PQ: " + std::to_string(20 * (at(1) >> 3)) + "\n";
        // Five bits again, in steps of 65 from 2055: a byte of 0x88 holds 17 and gives 3160; the
        // highest value is 4070.
        out += "  Target Max PQ: " + std::to_string(2055 + 65 * (at(2) >> 3)) + "\n";
        return out;
    }
    // Versions 0 and 1: the standard interface, with its own flags.
    out += "  DM Version: " + std::string(version == 1 ? std::to_string(((at(0) >> 2) & 7) + 2) : "2") + ".x\n";
    out += std::string("  2160p60hz: ") + bit(at(0) & 0x02) + "\n";
    kinds.push_back("DV_RGB_444_8BIT");
    if (at(0) & 0x01) kinds.push_back("DV_YCbCr_422_12BIT");
    out += "  Support mode:\n";
    for (const std::string& kind : kinds) out += "    " + kind + "\n";
    out += "  Interface: Standard\n";
    return out;
}

std::vector<std::string> modes3d(const EdidInfo& e) {
    std::vector<std::string> lines;
    // In the order of the video data blocks; VICs without a driver name and
    // repeated names are left out.
    std::vector<std::string> named;
    for (int vic : e.vics) {
        for (const Edid3d& m : e.modes3d) {
            // A name is marked as used only once a line with a structure has been written. If VIC
            // 2 has no 3D structure but VIC 3 has one, "480p60hz" still gets its line from VIC 3.
            if (m.vic != vic) continue;
            const char* name = driverModeName(vic);
            if (name == nullptr || std::find(named.begin(), named.end(), name) != named.end()) continue;
            std::string line = name;
            if (m.framePacking) line += " FramePacking";
            if (m.topBottom) line += " TopBottom";
            if (m.sideBySideHalf) line += " SidebySide";
            // Equal to the bare name means no structure flag was set, and such a mode is not a 3D
            // mode.
            if (line != name) {
                named.push_back(name);
                lines.push_back(line);
            }
        }
    }
    return lines;
}

// Joins the set bits from the lowest up: 0x07 gives "32/44.1/48". Bit 7 is ignored.
std::string rates(uint8_t bits) {
    static const char* const kRates[] = {"32", "44.1", "48", "88.2", "96", "176.4", "192"};
    std::string out;
    for (int i = 0; i < 7; i++) {
        if (bits & (1 << i)) out += (out.empty() ? "" : "/") + std::string(kRates[i]);
    }
    return out;
}

std::string audioText(const EdidInfo& e) {
    static const char* const kFormats[16] = {"", "PCM", "AC-3", "MPEG1", "MP3", "MPEG2", "AAC", "DTS",
                                             "ATRAC", "OBA", "DD+", "DTS-HD", "MAT", "DST", "WMA-Pro", ""};
    std::string out = "CodingType MaxChannels SamplingFreq SampleSize\n";
    for (const EdidAudio& a : e.audio) {
        // Drops codes 0 and 15, which have no name, and keeps the index inside kFormats.
        if (a.format < 1 || a.format > 14) continue;
        std::string line = std::string(kFormats[a.format]) + ", " + std::to_string(a.channels) + " ch, " +
                           rates(a.rates) + " kHz";
        // The meaning of detail depends on the format. For PCM its low three bits are sample
        // sizes, so 5 prints "16/24 bit".
        if (a.format == 1) {
            std::string sizes;
            if (a.detail & 1) sizes += "16";
            if (a.detail & 2) sizes += std::string(sizes.empty() ? "" : "/") + "20";
            if (a.detail & 4) sizes += std::string(sizes.empty() ? "" : "/") + "24";
            line += ", " + sizes + " bit";
        } else if (a.format >= 2 && a.format <= 8) {
            // The descriptor counts in units of 8 kbit/s: 80 prints 640kbps.
            line += ", MaxBitRate " + std::to_string(a.detail * 8) + "kbps";
        } else if (a.format == 12) {
            // Bit 0 clear: Dolby TrueHD only; set: object and channel PCM too.
            line += (a.detail & 1) ? ", TrueHD, PCM" : ", TrueHD";
        }
        out += line + "\n";
    }
    if (e.hasSpeakers) {
        static const char* const kSpeakers[3][8] = {
            {"FL/FR", "LFE1", "FC", "BL/BR", "BC", "FLC/FRC", "RLC/RRC", "FLW/FRW"},
            {"TpFL/TpFR", "TpC", "TpFC", "LS/RS", "LFE2", "TpBC", "SiL/SiR", "TpSiL/TpSiR"},
            {"TpBL/TpBR", "BtFC", "BtFL/BtFR", "TpLS/TpRS", nullptr, nullptr, nullptr, nullptr},
        };
        std::string speakers;
        for (int byte = 0; byte < 3; byte++) {
            for (int i = 0; i < 8; i++) {
                // One bit per speaker position, lowest first within each byte. Null entries mark
                // bits without a name, which are skipped even when set.
                if ((e.speakers[byte] & (1 << i)) && kSpeakers[byte][i] != nullptr) {
                    speakers += (speakers.empty() ? "" : " ") + std::string(kSpeakers[byte][i]);
                }
            }
        }
        out += "Speaker Allocation: " + speakers + "\n";
    }
    return out;
}

std::string summary(const EdidInfo& e) {
    std::string out;
    out += "Receiver Brand Name: " + e.manufacturer + "\n";
    out += "Receiver Product Name: " + e.productName + "\n";
    out += "Manufacture Week: " + std::to_string(e.week) + "\n";
    out += "Manufacture Year: " + std::to_string(e.year) + "\n";
    out += "Physical size(cm): " + std::to_string(e.widthCm) + " x " + std::to_string(e.heightCm) + "\n";
    out += "EDID Version: " + std::to_string(e.version) + "." + std::to_string(e.revision) + "\n";
    char blocks[16];
    // The count of extension blocks in hexadecimal, without the base block.
    snprintf(blocks, sizeof(blocks), "0x%x", e.extensions);
    out += std::string("EDID block number: ") + blocks + "\n";
    if (e.hasHdmiVsdb) out += "Source Physical Address[a.b.c.d]: " + e.physicalAddress + "\n";
    out += "VIC list:";
    for (int vic : e.vics) out += " " + std::to_string(vic);
    out += "\n";
    if (e.hasHdmiVsdb) out += "MaxTMDSClock1 " + std::to_string(e.maxTmdsMhz) + " MHz\n";
    if (e.hasHfVsdb) {
        out += "MaxTMDSClock2 " + std::to_string(e.hfMaxTmdsMhz) + " MHz\n";
        out += std::string("SCDC_Present: ") + bit(e.scdc) + "\n";
    }
    return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Two digits and the terminator that snprintf writes.
    char two[3];
    for (uint8_t b : bytes) {
        snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

}  // namespace

// The returned pointer refers to the static table, so it stays valid and must not be freed.
// Callers have to check for null.
const char* driverModeName(int vic) {
    for (const NamedVic& v : kNamedVics) {
        if (v.vic == vic) return v.name;
    }
    return nullptr;
}

int modePixelClockKhz(const std::string& mode) {
    for (const NamedVic& v : kNamedVics) {
        // The whole name must match, so a name with anything appended gives 0.
        if (mode == v.name) return v.pixelKhz;
    }
    return 0;
}

int tmdsLimitMhz(const EdidInfo& e) {
    // The HDMI VSDB speaks for clocks up to 340 MHz only; above that the
    // Forum block's rate counts.
    constexpr int kHdmi14MaxMhz = 340;
    // 0 stands for "no limit stated" from here on.
    int limit = e.hasHdmiVsdb ? e.maxTmdsMhz : 0;
    if (e.hasHfVsdb) {
        // A Forum rate of 600 beats a VSDB limit of 300. With a Forum rate of 0, a VSDB limit of
        // 300 stays, while a missing one or one of 375 becomes 340.
        if (e.hfMaxTmdsMhz > kHdmi14MaxMhz) return e.hfMaxTmdsMhz;
        if (limit == 0 || limit > kHdmi14MaxMhz) return kHdmi14MaxMhz;
    }
    return limit;
}

Sink sinkFromEdid(const EdidInfo& e, const std::string& name) {
    Sink s;
    s.name = name;
    s.type = Sink::SINK;
    // The video data blocks in order, then the 4K modes only the HDMI VSDB
    // lists, then those that may only be sent as 4:2:0.
    for (int vic : e.vics) addMode(&s.modes, vic);
    for (int hdmiVic : e.hdmiVics) addMode(&s.modes, vicOfHdmiVic(hdmiVic));
    for (int vic : e.y420OnlyVics) {
        const char* mode = driverModeName(vic);
        if (mode == nullptr) continue;
        // A mode already listed can also be sent in other formats, so it must not be marked as
        // 4:2:0 only. VIC 97 found only in the 4:2:0 block puts "2160p60hz" in both lists; found
        // in a video data block too, it is in modes alone.
        if (std::find(s.modes.begin(), s.modes.end(), mode) == s.modes.end()) {
            s.modes.push_back(mode);
            s.only420Modes.push_back(mode);
        }
    }
    s.preferred = preferredName(e);
    s.edidParsed = true;
    s.colorFormats = colourFormats(e);
    s.maxTmdsMhz = tmdsLimitMhz(e);
    s.hdcpVersions = e.hasHfVsdb ? "14\n22" : "14";
    // The flag decides first; a block that is present but has an empty payload ends in the same
    // text.
    s.dolbyVision = e.hasDolbyVision ? dolbyVisionText(e.dolbyVision) : hdmitx::kNoDolbyVision;
    s.hdrCap = hdrCapText(e);
    s.modes3d = modes3d(e);
    s.support3d = e.present3d;
    s.edidText = summary(e);
    s.rawEdid = hex(e.bytes);
    s.audioCap = audioText(e);
    return s;
}

}  // namespace sim
