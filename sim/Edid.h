// A sink's EDID as the transmitter driver reads it: the base block (maker,
// product, preferred timing, size) and the CTA-861 extension blocks (video
// modes, colour formats and deep colour, HDR and Dolby Vision blocks, 3D,
// audio). The bytes come from a file a user names, so every block, data
// block and field is bounds-checked; an EDID that is cut short or whose
// structure does not hold is refused with the reason, never half read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

constexpr size_t kEdidBlockSize = 128;
// The base block counts its extensions in one byte.
constexpr size_t kMaxEdidBlocks = 256;

// One detailed timing descriptor.
struct EdidTiming {
    int hActive = 0;
    int vActive = 0;  // lines per frame (both fields for interlaced timings)
    bool interlaced = false;
    double refreshHz = 0;  // fields per second for interlaced timings
};

// One short audio descriptor.
struct EdidAudio {
    int format = 0;    // the CTA audio format code (1 LPCM, 2 AC-3, 7 DTS, 10 E-AC-3, 12 MAT, ...)
    int channels = 0;
    uint8_t rates = 0;  // bit 0 32 kHz ... bit 6 192 kHz
    uint8_t detail = 0;  // sample sizes (LPCM), max bit rate / 8 kbit/s (codes 2 to 8), or format-specific
};

// The 3D structures a video mode supports, from the HDMI VSDB.
struct Edid3d {
    int vic = 0;
    bool framePacking = false;
    bool topBottom = false;
    bool sideBySideHalf = false;
};

struct EdidInfo {
    std::vector<uint8_t> bytes;  // the whole EDID, as given

    // Base block.
    std::string manufacturer;  // three letters
    int productCode = 0;
    int week = 0;
    int year = 0;
    int widthCm = 0;
    int heightCm = 0;
    int version = 0;
    int revision = 0;
    int extensions = 0;
    std::string productName;  // the display product name descriptor, or empty
    bool hasPreferred = false;
    EdidTiming preferred;  // the first detailed timing

    // CTA-861 extensions.
    bool hasCta = false;
    bool ycc444 = false;
    bool ycc422 = false;
    std::vector<int> vics;         // the video data blocks' VICs, in order
    std::vector<int> y420OnlyVics;  // the YCbCr 4:2:0 video data block
    bool y420CapabilityMap = false;
    std::vector<EdidAudio> audio;
    bool hasSpeakers = false;
    uint8_t speakers[3] = {0, 0, 0};

    // HDMI VSDB (OUI 00-0C-03).
    bool hasHdmiVsdb = false;
    std::vector<uint8_t> hdmiVsdb;  // its payload after the OUI
    std::string physicalAddress;  // "a.b.c.d"
    bool dc48 = false;
    bool dc36 = false;
    bool dc30 = false;
    bool dcY444 = false;
    int maxTmdsMhz = 0;
    std::vector<int> hdmiVics;  // HDMI_VIC codes (1 to 4 are the 4K modes)
    bool present3d = false;
    std::vector<Edid3d> modes3d;  // in the order of the video data blocks

    // HDMI Forum VSDB (OUI C4-5D-D8), or the SCDB that carries the same.
    bool hasHfVsdb = false;
    int hfMaxTmdsMhz = 0;
    bool scdc = false;
    bool dc48in420 = false;
    bool dc36in420 = false;
    bool dc30in420 = false;

    // HDR static metadata.
    bool hasHdrStatic = false;
    uint8_t eotfs = 0;        // bit 0 SDR, 1 HDR gamma, 2 SMPTE ST 2084, 3 HLG
    uint8_t staticTypes = 0;  // bit 0 static metadata type 1
    int maxLuminance = 0;     // the block's code values; 0 when absent
    int avgLuminance = 0;
    int minLuminance = 0;
    bool hdr10Plus = false;   // an HDR10+ vendor-specific video data block

    // Dolby Vision vendor-specific video data block (OUI 00-D0-46).
    bool hasDolbyVision = false;
    std::vector<uint8_t> dolbyVision;  // its payload after the OUI
};

// Parses the bytes of an EDID: 128 bytes, or 128 per block with as many
// extension blocks as the base block announces. False with the reason for
// anything else: a size that is no whole number of blocks, blocks fewer or
// more than announced, a bad header or checksum, a CTA block whose data
// blocks overrun it.
bool parseEdid(const std::vector<uint8_t>& bytes, EdidInfo* info, std::string* error);

// The bytes of an EDID file: raw (as /sys/class/drm/*/edid gives it) or a hex
// dump (pairs of hex digits, blank-separated or not, as many tools print it;
// lines after the dump are ignored). False with the reason.
bool readEdidFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace sim
