#include "SinkProfiles.h"

#include <algorithm>

namespace sim {
namespace profiles {

namespace {

// The driver's name for a CTA-861 VIC. It has no name for 640x480, 720p24/30
// or 1080p100/120, so those never reach disp_cap; the 4:3 and 16:9 variants of
// a mode share one name.
const char* vicName(int vic) {
    switch (vic) {
        case 2:
        case 3:
            return "480p60hz";
        case 4:
            return "720p60hz";
        case 5:
            return "1080i60hz";
        case 6:
        case 7:
            return "480i60hz";
        case 16:
            return "1080p60hz";
        case 17:
        case 18:
            return "576p50hz";
        case 19:
            return "720p50hz";
        case 20:
            return "1080i50hz";
        case 21:
        case 22:
            return "576i50hz";
        case 31:
            return "1080p50hz";
        case 32:
            return "1080p24hz";
        case 33:
            return "1080p25hz";
        case 34:
            return "1080p30hz";
        case 93:
            return "2160p24hz";
        case 94:
            return "2160p25hz";
        case 95:
            return "2160p30hz";
        case 96:
            return "2160p50hz";
        case 97:
            return "2160p60hz";
        case 98:
            return "smpte24hz";
        case 99:
            return "smpte25hz";
        case 100:
            return "smpte30hz";
        case 101:
            return "smpte50hz";
        case 102:
            return "smpte60hz";
        default:
            return nullptr;
    }
}

// disp_cap in the order of the EDID's video data block, each name once.
std::vector<std::string> modesFromVics(const std::vector<int>& vics) {
    std::vector<std::string> modes;
    for (int vic : vics) {
        const char* name = vicName(vic);
        if (name != nullptr && std::find(modes.begin(), modes.end(), name) == modes.end()) modes.push_back(name);
    }
    return modes;
}

// What the CTA header, the HDMI VSDB (DC_*) and the HF-VSDB (*_420) allow.
struct Colour {
    bool ycc422 = false;
    bool ycc444 = false;
    bool dc30 = false;
    bool dc36 = false;
    bool dcY444 = false;  // deep colour also in YCbCr 4:4:4
    bool ycc420 = false;  // some mode may be sent as 4:2:0
    bool dc30in420 = false;
    bool dc36in420 = false;
};

std::vector<std::string> colourFormats(const Colour& c) {
    std::vector<std::string> out;
    auto add = [&out](const char* space, bool b12, bool b10) {
        if (b12) out.push_back(std::string(space) + ",12bit");
        if (b10) out.push_back(std::string(space) + ",10bit");
        out.push_back(std::string(space) + ",8bit");
    };
    if (c.ycc420) add("420", c.dc36in420, c.dc30in420);
    // 4:2:2 always travels in a 12-bit container.
    if (c.ycc422) add("422", true, true);
    if (c.ycc444) add("444", c.dc36 && c.dcY444, c.dc30 && c.dcY444);
    add("rgb", c.dc36, c.dc30);
    return out;
}

struct Hdr {
    bool sdr = false;
    bool hdrGamma = false;
    bool pq = false;
    bool hlg = false;
    bool type1 = false;
    bool hdr10plus = false;
};

std::string hdrCapText(const Hdr& h) {
    // The EDIDs used here carry no luminance data, so the driver reports zeros.
    auto bit = [](bool b) { return b ? "1" : "0"; };
    return std::string("HDR10Plus Supported: ") + bit(h.hdr10plus) +
           "\n"
           "HDR Static Metadata:\n"
           "    Supported EOTF:\n"
           "        Traditional SDR: " +
           bit(h.sdr) +
           "\n"
           "        Traditional HDR: " +
           bit(h.hdrGamma) +
           "\n"
           "        SMPTE ST 2084: " +
           bit(h.pq) +
           "\n"
           "        Hybrid Log-Gamma: " +
           bit(h.hlg) +
           "\n"
           "    Supported SMD type1: " +
           bit(h.type1) +
           "\n"
           "    Luminance Data\n"
           "        Max: 0\n"
           "        Avg: 0\n"
           "        Min: 0\n";
}

struct EdidFacts {
    const char* brand;
    const char* product;
    int week;
    int year;
    int widthCm;
    int heightCm;
    const char* physicalAddress;
    int maxTmdsMhz;
    int hfMaxTmdsMhz;  // 0 without an HF-VSDB
};

std::string edidSummary(const EdidFacts& e, const std::vector<int>& vics) {
    std::string out;
    out += std::string("Receiver Brand Name: ") + e.brand + "\n";
    out += std::string("Receiver Product Name: ") + e.product + "\n";
    out += "Manufacture Week: " + std::to_string(e.week) + "\n";
    out += "Manufacture Year: " + std::to_string(e.year) + "\n";
    out += "Physical size(cm): " + std::to_string(e.widthCm) + " x " + std::to_string(e.heightCm) + "\n";
    out += "EDID Version: 1.3\n";
    out += "EDID block number: 0x1\n";
    out += std::string("Source Physical Address[a.b.c.d]: ") + e.physicalAddress + "\n";
    out += "VIC list:";
    for (int vic : vics) out += " " + std::to_string(vic);
    out += "\n";
    out += "MaxTMDSClock1 " + std::to_string(e.maxTmdsMhz) + " MHz\n";
    if (e.hfMaxTmdsMhz > 0) {
        out += "MaxTMDSClock2 " + std::to_string(e.hfMaxTmdsMhz) + " MHz\n";
        out += "SCDC_Present: 1\n";
    }
    return out;
}

const char kAudioHeader[] = "CodingType MaxChannels SamplingFreq SampleSize\n";

// tv2160_dv_sony_2020 (SONY TV *00, 2020): Dolby Vision VSVDB v2, DM 3.x,
// interface Standard + Low-Latency, no 10/12-bit 4:4:4, target max PQ 2965.
Sink makeTv4kHdrDolbyVision() {
    const std::vector<int> vics = {97, 96, 93, 94, 95, 98, 31, 16, 20, 5,  19,  4,
                                   32, 34, 60, 62, 18, 3,  17, 2,  101, 102, 63, 64};
    Sink s;
    s.name = "tv4kHdrDolbyVision";
    s.type = Sink::SINK;
    s.modes = modesFromVics(vics);
    s.preferred = "2160p60hz";  // DTD 1
    s.edidParsed = true;
    Colour c;
    c.ycc422 = c.ycc444 = c.dc30 = c.dc36 = c.dcY444 = true;
    c.ycc420 = c.dc30in420 = c.dc36in420 = true;  // 4:2:0 capability map: 2160p50/60, smpte50/60
    s.colorFormats = colourFormats(c);
    s.hdcpVersions = "14\n22";
    // Standard interface: the two tunnelled types; Low-Latency: 4:2:2 only,
    // since the block says 10/12-bit 4:4:4 is not supported.
    s.dolbyVision =
        "DolbyVision RX support list:\n"
        "  VSVDB Version: V2\n"
        "  DM Version: 3.x\n"
        "  2160p60hz: 1\n"
        "  Support mode:\n"
        "    DV_RGB_444_8BIT\n"
        "    DV_YCbCr_422_12BIT\n"
        "    LL_YCbCr_422_12BIT\n"
        "  Interface: Standard + Low-Latency\n"
        "  Target Min PQ: 0\n"
        "  Target Max PQ: 2965\n";
    Hdr h;
    h.sdr = h.pq = h.hlg = h.type1 = true;
    s.hdrCap = hdrCapText(h);
    s.edidText = edidSummary({"SNY", "SONY TV  *00", 1, 2020, 122, 68, "1.1.2.0", 300, 600}, vics);
    s.rawEdid =
        "00ffffffffffff004dd9067301010101011e0103807a44780a0dc9a057479827"
        "12484c2108008180a9c0714fb300010101010101010108e80030f2705a80b058"
        "8a00c2ad4200001e023a801871382d40582c4500c2ad4200001e000000fc0053"
        "4f4e5920545620202a30300a000000fd0017790e883c000a20202020202001ad"
        "020364f05861605d5e5f621f101405130420223c3e1203110265663f402f0d7f"
        "071507503d07bc570600670400830f00006e030c001120b83c2b008001020304"
        "67d85dc401788003eb0146d00044037288627697e200cbe305df01e40f030030"
        "e3060d01011d007251d01e206e285500c2ad4200001e0000000000000000005d";
    s.audioCap = std::string(kAudioHeader) +
                 "PCM, 6 ch, 32/44.1/48/88.2/96/176.4/192 kHz, 16/20/24 bit\n"
                 "AC-3, 6 ch, 32/44.1/48 kHz, MaxBitRate 640kbps\n"
                 "DTS, 6 ch, 32/44.1/48 kHz, MaxBitRate 1504kbps\n"
                 "DD+, 8 ch, 44.1/48 kHz\n"
                 "MAT, 8 ch, 48 kHz, TrueHD\n"
                 "Speaker Allocation: FL/FR LFE1 FC BL/BR\n";
    return s;
}

// tv2160_hdr_lg_2016 (LG TV, 2016): ST2084 without HLG, 4:2:0 capability map
// for 2160p50/60 and smpte50/60, no Dolby Vision.
Sink makeTv4k() {
    const std::vector<int> vics = {97, 96, 16, 31, 4,  19, 5,  20,  3,   2,  18, 32,
                                   33, 34, 21, 1,  93, 94, 95, 101, 102, 98, 99, 100};
    Sink s;
    s.name = "tv4k";
    s.type = Sink::SINK;
    s.modes = modesFromVics(vics);
    s.preferred = "2160p60hz";  // DTD 1
    s.edidParsed = true;
    Colour c;
    c.ycc422 = c.ycc444 = c.dc30 = c.dc36 = c.dcY444 = true;
    c.ycc420 = c.dc30in420 = c.dc36in420 = true;
    s.colorFormats = colourFormats(c);
    s.hdcpVersions = "14\n22";
    Hdr h;
    h.sdr = h.pq = h.type1 = true;
    s.hdrCap = hdrCapText(h);
    s.edidText = edidSummary({"GSM", "LG TV", 1, 2016, 160, 90, "2.0.0.0", 300, 600}, vics);
    s.rawEdid =
        "00ffffffffffff001e6d010001010101011a010380a05a780aee91a3544c9926"
        "0f5054a108003140454061407140818001010101010108e80030f2705a80b058"
        "8a0040846300001e023a801871382d40582c450040846300001e000000fd003a"
        "3e1e883c000a202020202020000000fc004c472054560a20202020202020019f"
        "02034bf1586160101f0413051403021220212215015d5e5f6566626364293d06"
        "c01507500957076e030c002000b83c2000800102030467d85dc401788003e305"
        "c000e40f030018e3060501011d8018711c1620582c250040846300009e662150"
        "b051001b304070360040846300001e0000000000000000000000000000000039";
    s.audioCap = std::string(kAudioHeader) +
                 "DTS, 6 ch, 44.1/48 kHz, MaxBitRate 1536kbps\n"
                 "AC-3, 6 ch, 32/44.1/48 kHz, MaxBitRate 640kbps\n"
                 "PCM, 2 ch, 32/44.1/48/96/192 kHz, 16/20/24 bit\n";
    return s;
}

// tv1080_3d_sony_2014 (SONY TV, 2014): 1080p, 3D, deep colour, no HDR.
Sink makeTv1080p() {
    const std::vector<int> vics = {31, 16, 20, 5, 19, 4, 32, 34, 60, 62, 18, 22, 3, 7, 17, 21, 2, 6, 1};
    Sink s;
    s.name = "tv1080p";
    s.type = Sink::SINK;
    s.modes = modesFromVics(vics);
    s.preferred = "1080p60hz";  // DTD 1
    s.edidParsed = true;
    Colour c;
    c.ycc422 = c.ycc444 = c.dc30 = c.dc36 = c.dcY444 = true;
    s.colorFormats = colourFormats(c);
    s.hdcpVersions = "14";
    s.hdrCap = hdrCapText(Hdr());
    // The HDMI VSDB's 3D structures for all masked VICs (side-by-side half,
    // top-and-bottom) plus its per-VIC entries; 720p24/30 have no driver name.
    s.support3d = true;
    s.modes3d = {
        "1080p50hz TopBottom SidebySide",
        "1080p60hz TopBottom SidebySide",
        "1080i50hz FramePacking TopBottom SidebySide",
        "1080i60hz FramePacking TopBottom SidebySide",
        "720p50hz TopBottom SidebySide",
        "720p60hz TopBottom SidebySide",
        "1080p24hz TopBottom SidebySide",
        "1080p30hz FramePacking TopBottom",
    };
    s.edidText = edidSummary({"SNY", "SONY TV", 1, 2014, 111, 62, "2.0.0.0", 225, 0}, vics);
    s.rawEdid =
        "00ffffffffffff004dd903480101010101180103806f3e780a0dc9a057479827"
        "12484c2108008180a9c0010101010101010101010101023a801871382d40582c"
        "4500536f4200001e011d007251d01e206e285500536f4200001e000000fc0053"
        "4f4e592054560a2020202020000000fd00303e0e460f000a202020202020018a"
        "02033bf0531f101405130420223c3e121603071115020601260d070715075083"
        "0f000074030c002000b82d2fd00a0140007f203070809076e200fb023a80d072"
        "382d40102c4580536f4200001e011d00bc52d01e20b8285540536f4200001e01"
        "1d80d0721c1620102c2580536f4200009e000000000000000000000000000002";
    s.audioCap = std::string(kAudioHeader) +
                 "PCM, 6 ch, 32/44.1/48 kHz, 16/20/24 bit\n"
                 "AC-3, 6 ch, 32/44.1/48 kHz, MaxBitRate 640kbps\n"
                 "Speaker Allocation: FL/FR LFE1 FC BL/BR\n";
    return s;
}

// tv720_panasonic_2014 (Panasonic-TV, 2014): a 720p panel whose DTD 1 is
// 720p50, with 720p50/60 flagged native; it also takes 1080 input.
Sink makeTv720p() {
    const std::vector<int> vics = {19, 4, 31, 16, 20, 5, 32, 33, 34, 18, 3, 22, 7};
    Sink s;
    s.name = "tv720p";
    s.type = Sink::SINK;
    s.modes = modesFromVics(vics);
    s.preferred = "720p50hz";  // DTD 1
    s.edidParsed = true;
    Colour c;
    c.ycc422 = c.ycc444 = c.dc30 = c.dc36 = c.dcY444 = true;
    s.colorFormats = colourFormats(c);
    s.hdcpVersions = "14";
    s.hdrCap = hdrCapText(Hdr());
    s.edidText = edidSummary({"MEI", "Panasonic-TV", 0, 2014, 128, 72, "1.0.0.0", 190, 0}, vics);
    s.rawEdid =
        "00ffffffffffff0034a996a20101010100180103808048780adaffa3584aa229"
        "17494b21080031404540614081800101010101010101011d00bc52d01e20b828"
        "5540ba882100001e011d007251d01e206e285500ba882100001e000000fc0050"
        "616e61736f6e69632d54560a000000fd00173d0f440f000a2020202020200128"
        "020322f24d93841f101405202122120316072309070168030c001000b8260fe2"
        "004b023a80d072382d40102c4580ba882100001e023a801871382d40582c4500"
        "ba882100001e011d80d0721c1620102c2580ba882100009e662156aa51001e30"
        "468f3300ba882100001e000000000000000000000000000000000000000000b5";
    s.audioCap = std::string(kAudioHeader) + "PCM, 2 ch, 32/44.1/48 kHz, 16 bit\n";
    return s;
}

// An HDMI switch acting as an HDCP 2.2 repeater in front of
// tv2160_hdr10plus_samsung_2020 (SAMSUNG, 2020), forwarding the TV's EDID
// byte for byte as such switches do; only sink_type and the repeater flag
// tell the two apart. HDR10+, HLG, no Dolby Vision, 10-bit 4:2:0 only.
Sink makeRepeater() {
    const std::vector<int> vics = {97, 16, 31, 4,   19,  5,  20,  32, 33, 34, 93,
                                   94, 95, 96, 101, 102, 98, 100, 7,  22, 3,  18};
    Sink s;
    s.name = "repeater";
    s.type = Sink::REPEATER;
    s.modes = modesFromVics(vics);
    s.preferred = "2160p60hz";  // DTD 1
    s.edidParsed = true;
    Colour c;
    c.ycc422 = c.ycc444 = c.dc30 = c.dc36 = c.dcY444 = true;
    c.ycc420 = c.dc30in420 = true;
    s.colorFormats = colourFormats(c);
    s.hdcpVersions = "14\n22";
    Hdr h;
    h.sdr = h.pq = h.hlg = h.type1 = h.hdr10plus = true;
    s.hdrCap = hdrCapText(h);
    s.edidText = edidSummary({"SAM", "SAMSUNG", 1, 2020, 121, 68, "2.0.0.0", 300, 600}, vics);
    s.rawEdid =
        "00ffffffffffff004c2d1770000e0001011e0103807944780aa833ab5045a527"
        "0d4848bdef80714f81c0810081809500a9c0b300d1c008e80030f2705a80b058"
        "8a00501d7400001e565e00a0a0a0295030203500501d7400001a000000fd0018"
        "4b0f873c000a202020202020000000fc0053414d53554e470a20202020200165"
        "020359f05661101f041305142021225d5e5f6065666264071603122c09070715"
        "075057070067540083010000e2004fe305c3016e030c002000b83c2800800102"
        "030468d85dc40178800902e3060d01e30f01e0e5018b849001023a801871382d"
        "40582c4500501d7400001e000000000000000000000000000000000000000029";
    s.audioCap = std::string(kAudioHeader) +
                 "PCM, 2 ch, 32/44.1/48 kHz, 16/20/24 bit\n"
                 "AC-3, 6 ch, 32/44.1/48 kHz, MaxBitRate 640kbps\n"
                 "DD+, 8 ch, 32/44.1/48 kHz\n"
                 "MAT, 8 ch, 48/96/192 kHz, TrueHD\n"
                 "Speaker Allocation: FL/FR\n";
    return s;
}

// tv2160_3d_lg_2015 (LG TV, 2015): 4K without HDR, with 3D. The HDMI VSDB
// gives all six structures for the masked VICs 4 19 5 20 3 2 18 32 33 34 21
// 1, and per-VIC side by side for 16, 31 and 4, top-and-bottom for 16 and
// 31, frame packing for 31. No 4K mode takes 3D. The driver lists the three
// structures its output path can send, so line- and field-alternative and
// full side by side do not show; 640x480 has no driver name.
Sink makeTv2160With3d() {
    const std::vector<int> vics = {16, 31, 4,  19, 5,  20, 3,  2,  18,  32,  33, 34,
                                   21, 1,  96, 97, 93, 94, 95, 101, 102, 98, 99, 100};
    Sink s;
    s.name = "tv2160_3d_lg_2015";
    s.type = Sink::SINK;
    s.modes = modesFromVics(vics);
    s.preferred = "2160p60hz";  // DTD 1
    s.edidParsed = true;
    Colour c;
    c.ycc422 = c.ycc444 = c.dc30 = c.dc36 = c.dcY444 = true;
    c.ycc420 = c.dc30in420 = c.dc36in420 = true;  // 4:2:0 capability map: 2160p50/60, smpte50/60
    s.colorFormats = colourFormats(c);
    // The EDID does not say; a 4K set of that year takes 2.2 for 4K content.
    s.hdcpVersions = "14\n22";
    s.hdrCap = hdrCapText(Hdr());
    s.support3d = true;
    s.modes3d = {
        "1080p60hz TopBottom SidebySide",
        "1080p50hz FramePacking TopBottom SidebySide",
        "720p60hz FramePacking TopBottom SidebySide",
        "720p50hz FramePacking TopBottom SidebySide",
        "1080i60hz FramePacking TopBottom SidebySide",
        "1080i50hz FramePacking TopBottom SidebySide",
        "480p60hz FramePacking TopBottom SidebySide",
        "576p50hz FramePacking TopBottom SidebySide",
        "1080p24hz FramePacking TopBottom SidebySide",
        "1080p25hz FramePacking TopBottom SidebySide",
        "1080p30hz FramePacking TopBottom SidebySide",
        "576i50hz FramePacking TopBottom SidebySide",
    };
    s.edidText = edidSummary({"GSM", "LG TV", 1, 2015, 160, 90, "2.0.0.0", 300, 600}, vics);
    s.rawEdid =
        "00ffffffffffff001e6d0100010101010119010380a05a780aee91a3544c9926"
        "0f5054a108003140454061407140818001010101010108e80030f2705a80b058"
        "8a0040846300001e023a801871382d40582c450040846300001e000000fd003a"
        "3e1e883c000a202020202020000000fc004c472054560a2020202020202001a0"
        "020355f158109f04130514030212202122150160615d5e5f6566626364293d06"
        "c01507500957077c030c002000b83c20c08e01020304014f3ffc081018100610"
        "1610281067d85dc401788003e305c000e40f00c018662150b051001b30407036"
        "0040846300001e011d007251d01e206e28550040846300001e0000000000008e";
    s.audioCap = std::string(kAudioHeader) +
                 "DTS, 6 ch, 44.1/48 kHz, MaxBitRate 1536kbps\n"
                 "AC-3, 6 ch, 32/44.1/48 kHz, MaxBitRate 640kbps\n"
                 "PCM, 2 ch, 32/44.1/48/96/192 kHz, 16/20/24 bit\n";
    return s;
}

// The 1080p profile under the name of the EDID it comes from.
Sink makeTv1080With3d() {
    Sink s = makeTv1080p();
    s.name = "tv1080_3d_sony_2014";
    return s;
}

Sink makeNone() {
    Sink s;
    s.name = "none";
    s.type = Sink::NONE;
    // With no EDID the driver still prints its HDR table, all zeros.
    s.hdrCap = hdrCapText(Hdr());
    return s;
}

}  // namespace

const Sink& tv4kHdrDolbyVision() {
    static const Sink sink = makeTv4kHdrDolbyVision();
    return sink;
}

const Sink& tv4k() {
    static const Sink sink = makeTv4k();
    return sink;
}

const Sink& tv1080p() {
    static const Sink sink = makeTv1080p();
    return sink;
}

const Sink& tv720p() {
    static const Sink sink = makeTv720p();
    return sink;
}

const Sink& repeater() {
    static const Sink sink = makeRepeater();
    return sink;
}

const Sink& tv1080_3d_sony_2014() {
    static const Sink sink = makeTv1080With3d();
    return sink;
}

const Sink& tv2160_3d_lg_2015() {
    static const Sink sink = makeTv2160With3d();
    return sink;
}

const Sink& none() {
    static const Sink sink = makeNone();
    return sink;
}

namespace {

using Profile = const Sink& (*)();
const Profile kProfiles[] = {tv4kHdrDolbyVision,  tv4k,      tv1080p, tv720p, repeater, tv1080_3d_sony_2014,
                             tv2160_3d_lg_2015, none};

}  // namespace

const Sink* byName(const std::string& name) {
    for (Profile profile : kProfiles) {
        if (profile().name == name) return &profile();
    }
    return nullptr;
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (Profile profile : kProfiles) out.push_back(profile().name);
    return out;
}

}  // namespace profiles
}  // namespace sim
