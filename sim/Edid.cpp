/*
 * Loads an EDID from a raw file or a hex dump and decodes it into an EdidInfo. Loading and
 * decoding are separate steps joined by a plain byte vector, and both report failure as false with
 * a text in the error argument. Decoding first checks size, header, block count and checksums,
 * then reads the base block, then the CTA-861 extensions in order. The HDMI vendor block is set
 * aside during that walk and decoded last, because its 3D part indexes the complete list of VICs.
 * Field reads go through a bounds-checked view, so short data blocks yield zeros.
 */
#include "Edid.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "os/ReadAll.h"

namespace sim {
namespace {

constexpr uint8_t kHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr uint8_t kCtaTag = 0x02;
// A file bigger than the largest EDID is not one.
constexpr size_t kMaxEdidFile = 1 << 20;

// CTA-861 data block tags, and the extended tags of tag 7.
enum { TAG_AUDIO = 1, TAG_VIDEO = 2, TAG_VENDOR = 3, TAG_SPEAKER = 4, TAG_EXTENDED = 7 };
enum { EXT_VENDOR_VIDEO = 1, EXT_HDR_STATIC = 6, EXT_Y420_VIDEO = 14, EXT_Y420_MAP = 15, EXT_HF_SCDB = 0x79 };

// OUIs are written here most significant byte first; a data block stores them the other way round,
// which Bytes::oui() undoes.
constexpr uint32_t kOuiHdmi = 0x000c03;
constexpr uint32_t kOuiHdmiForum = 0xc45dd8;
constexpr uint32_t kOuiDolby = 0x00d046;
constexpr uint32_t kOuiHdr10Plus = 0x90848b;

// A view of some bytes that never reads outside them.
class Bytes {
public:
    // Borrows the bytes without copying, so the buffer must outlive the view and each view cut
    // from it.
    Bytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    size_t size() const { return mSize; }
    // Past the end this gives 0, which reads as a cleared flag. Where a missing byte must differ
    // from a zero one, ask has() or size() first.
    uint8_t at(size_t i) const { return i < mSize ? mData[i] : 0; }
    bool has(size_t i) const { return i < mSize; }
    Bytes from(size_t start) const { return start < mSize ? Bytes(mData + start, mSize - start) : Bytes(mData, 0); }
    // Clips to what is there: a slice may come back shorter than count, or empty, so a length
    // taken from the data can be passed in unchecked.
    Bytes slice(size_t start, size_t count) const {
        if (start >= mSize) return Bytes(mData, 0);
        return Bytes(mData + start, std::min(count, mSize - start));
    }
    // Least significant byte first: 03 0c 00 gives 0x000c03.
    uint32_t oui(size_t i) const { return at(i) | at(i + 1) << 8 | static_cast<uint32_t>(at(i + 2)) << 16; }

private:
    const uint8_t* mData;
    size_t mSize;
};

// A block is valid when its 128 bytes, the checksum byte included, add up to 0 modulo 256. The
// caller must supply a whole block, as this reads through a bare pointer.
bool checksumOk(const uint8_t* block) {
    unsigned sum = 0;
    for (size_t i = 0; i < kEdidBlockSize; i++) sum += block[i];
    return (sum & 0xff) == 0;
}

// An 18-byte detailed timing descriptor; false when the slot holds a display
// descriptor instead.
bool parseTiming(Bytes d, EdidTiming* t) {
    unsigned clock = d.at(0) | d.at(1) << 8;  // 10 kHz units
    // A zero pixel clock marks a display descriptor, and t is left untouched.
    if (clock == 0) return false;
    // Sizes are 12 bits: the low eight have their own byte and the high four share one with the
    // blanking. Bytes 0x80 and 0x70 give 0x780, or 1920.
    unsigned hActive = d.at(2) | (d.at(4) & 0xf0) << 4;
    unsigned hBlank = d.at(3) | (d.at(4) & 0x0f) << 8;
    unsigned vActive = d.at(5) | (d.at(7) & 0xf0) << 4;
    unsigned vBlank = d.at(6) | (d.at(7) & 0x0f) << 8;
    bool interlaced = (d.at(17) & 0x80) != 0;
    t->hActive = static_cast<int>(hActive);
    t->interlaced = interlaced;
    // An interlaced timing gives one field's lines; the frame has both and
    // one more blanking line.
    double frameLines = interlaced ? 2.0 * (vActive + vBlank) + 1 : static_cast<double>(vActive + vBlank);
    t->vActive = static_cast<int>(interlaced ? 2 * vActive : vActive);
    double totalPixels = static_cast<double>(hActive + hBlank) * frameLines;
    // For interlaced timings this is the field rate. With a clock of 7425, 2200 pixels a line and
    // 540 + 22 lines a field, a frame has 1125 lines: 74250000 / 2475000 is 30 frames, so 60
    // fields.
    t->refreshHz = totalPixels > 0 ? clock * 10000.0 / totalPixels * (interlaced ? 2 : 1) : 0;
    return true;
}

void parseBaseBlock(Bytes b, EdidInfo* info) {
    // The maker's id is big-endian, unlike the product code below. It packs three 5-bit letters
    // with A as 1, so 0x0443 gives ABC. The letters are appended, which relies on info starting
    // out empty.
    unsigned id = b.at(8) << 8 | b.at(9);
    for (int shift = 10; shift >= 0; shift -= 5) {
        unsigned letter = (id >> shift) & 0x1f;
        info->manufacturer += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    info->productCode = b.at(10) | b.at(11) << 8;
    // 0xff is no week number but says that the year is a model year; it is stored as 0, like an
    // unspecified week.
    info->week = b.at(16) == 0xff ? 0 : b.at(16);
    info->year = 1990 + b.at(17);
    info->version = b.at(18);
    info->revision = b.at(19);
    info->widthCm = b.at(21);
    info->heightCm = b.at(22);
    info->extensions = b.at(126);
    for (size_t slot = 0; slot < 4; slot++) {
        Bytes d = b.slice(54 + slot * 18, 18);
        EdidTiming timing;
        if (parseTiming(d, &timing)) {
            // Only the first slot can hold the preferred timing; timings in the other three are
            // parsed and dropped.
            if (slot == 0) {
                info->hasPreferred = true;
                info->preferred = timing;
            }
        } else if (d.at(3) == 0xfc && info->productName.empty()) {
            std::string name;
            for (size_t i = 5; i < 18 && d.at(i) != 0x0a; i++) {
                uint8_t c = d.at(i);
                name += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
            }
            while (!name.empty() && name.back() == ' ') name.pop_back();
            info->productName = name;
        }
    }
}

// Finds or adds the entry for a VIC, so repeated mentions merge into one. The pointer goes into a
// vector: use it before the next call, which may move the entries.
Edid3d* mode3d(EdidInfo* info, int vic) {
    for (Edid3d& m : info->modes3d) {
        if (m.vic == vic) return &m;
    }
    info->modes3d.push_back(Edid3d{vic});
    return &info->modes3d.back();
}

// 3D_Structure_ALL bits, and 2D_VIC_order structure codes, that the driver names.
void apply3dBits(Edid3d* m, unsigned structures) {
    // Flags are only ever set, so structures from several sources add up. 0x0140 sets topBottom
    // and sideBySideHalf.
    if (structures & 0x0001) m->framePacking = true;
    if (structures & 0x0040) m->topBottom = true;
    if (structures & 0x0100) m->sideBySideHalf = true;
}

// The HDMI VSDB's payload after its OUI.
void parseHdmiVsdb(Bytes p, EdidInfo* info) {
    // Four nibbles, one per level: bytes 0x10 0x00 give 1.0.0.0.
    info->physicalAddress = std::to_string(p.at(0) >> 4) + "." + std::to_string(p.at(0) & 0xf) + "." +
                            std::to_string(p.at(1) >> 4) + "." + std::to_string(p.at(1) & 0xf);
    // The block may end after any of the following fields, and what it leaves out keeps its
    // default.
    if (!p.has(2)) return;
    uint8_t flags = p.at(2);
    info->dc48 = flags & 0x40;
    info->dc36 = flags & 0x20;
    info->dc30 = flags & 0x10;
    info->dcY444 = flags & 0x08;
    // Stored in units of 5 MHz: 60 means 300 MHz.
    if (p.has(3)) info->maxTmdsMhz = p.at(3) * 5;
    if (!p.has(4)) return;
    uint8_t present = p.at(4);
    // The optional latency pairs come before the video part, so each one present moves its start.
    size_t pos = 5;
    if (present & 0x80) pos += 2;  // video and audio latency
    if (present & 0x40) pos += 2;  // interlaced latency
    if (!(present & 0x20) || !p.has(pos + 1)) return;
    uint8_t video = p.at(pos);
    info->present3d = video & 0x80;
    unsigned multi = (video >> 5) & 3;
    // One byte holds both lengths: 0x65 is 3 HDMI VICs followed by 5 bytes of 3D data.
    unsigned vicLength = p.at(pos + 1) >> 5;
    unsigned length3d = p.at(pos + 1) & 0x1f;
    pos += 2;
    for (unsigned i = 0; i < vicLength && p.has(pos); i++) info->hdmiVics.push_back(p.at(pos++));
    Bytes d = p.slice(pos, length3d);
    size_t at = 0;
    if (multi == 1 || multi == 2) {
        unsigned all = d.at(0) << 8 | d.at(1);
        unsigned mask = 0xffff;  // 3D_Multi_present 1: every one of the first 16 VICs
        at = 2;
        if (multi == 2) {
            mask = d.at(2) << 8 | d.at(3);
            at = 4;
        }
        // Applies the structures only when their two bytes, and the mask if there is one, are
        // wholly present.
        if (d.has(at - 1)) {
            for (size_t i = 0; i < 16 && i < info->vics.size(); i++) {
                // Bit i of the mask stands for the i-th VIC listed, not for VIC number i.
                if (mask & (1u << i)) apply3dBits(mode3d(info, info->vics[i]), all);
            }
        }
    }
    // 2D_VIC_order entries: a VIC index and one structure, with a detail
    // byte for the side-by-side kinds.
    while (d.has(at)) {
        unsigned index = d.at(at) >> 4;
        unsigned structure = d.at(at) & 0x0f;
        // Step on before the index check below, or an entry with an unknown index would be read
        // again forever.
        at += structure >= 8 ? 2 : 1;
        if (index >= info->vics.size()) continue;
        Edid3d* m = mode3d(info, info->vics[index]);
        if (structure == 0) m->framePacking = true;
        if (structure == 6) m->topBottom = true;
        if (structure == 8) m->sideBySideHalf = true;
    }
}

// The HF-VSDB's fields from its version byte on.
void parseHdmiForum(Bytes p, EdidInfo* info) {
    // Plain assignments: when several blocks carry these fields, the last one read wins.
    info->hasHfVsdb = true;
    info->hfMaxTmdsMhz = p.at(1) * 5;
    info->scdc = p.at(2) & 0x80;
    info->dc48in420 = p.at(3) & 0x04;
    info->dc36in420 = p.at(3) & 0x02;
    info->dc30in420 = p.at(3) & 0x01;
}

void parseExtended(Bytes p, EdidInfo* info) {
    // The first payload byte is the extended tag; an empty block has none.
    if (p.size() == 0) return;
    Bytes body = p.from(1);
    switch (p.at(0)) {
        case EXT_VENDOR_VIDEO:
            // Too short to hold an OUI, so there is no vendor to compare.
            if (body.size() < 3) return;
            if (body.oui(0) == kOuiDolby) {
                info->hasDolbyVision = true;
                for (size_t i = 3; i < body.size(); i++) info->dolbyVision.push_back(body.at(i));
            } else if (body.oui(0) == kOuiHdr10Plus) {
                info->hdr10Plus = true;
            }
            break;
        case EXT_HDR_STATIC:
            info->hasHdrStatic = true;
            info->eotfs = body.at(0);
            info->staticTypes = body.at(1);
            info->maxLuminance = body.at(2);
            info->avgLuminance = body.at(3);
            info->minLuminance = body.at(4);
            break;
        case EXT_Y420_VIDEO:
            for (size_t i = 0; i < body.size(); i++) info->y420OnlyVics.push_back(body.at(i));
            break;
        case EXT_Y420_MAP:
            info->y420CapabilityMap = true;
            break;
        case EXT_HF_SCDB:
            // Two reserved bytes, then the HF-VSDB's fields.
            if (body.size() >= 4) parseHdmiForum(body.from(1), info);
            break;
        default:
            break;
    }
}

// VIC 1 to 64 carry a native flag in bit 7; the others use every bit.
int svdVic(uint8_t svd) { return (svd & 0x7f) >= 1 && (svd & 0x7f) <= 64 ? svd & 0x7f : svd; }

// Walks the data blocks of one extension and adds to what earlier ones gave. On false, info keeps
// whatever was read up to the bad block.
bool parseCtaBlock(Bytes b, size_t number, EdidInfo* info, std::string* error) {
    info->hasCta = true;
    uint8_t dtdStart = b.at(2);
    if (dtdStart != 0 && (dtdStart < 4 || dtdStart > 127)) {
        *error = "CTA-861 block " + std::to_string(number) + " says its timings start at byte " +
                 std::to_string(dtdStart);
        return false;
    }
    if (b.at(1) >= 2) {
        info->ycc444 = info->ycc444 || (b.at(3) & 0x20);
        info->ycc422 = info->ycc422 || (b.at(3) & 0x10);
    }
    // Data blocks fill the space from byte 4 up to the timings. A start of 0 means there are
    // neither, so the loop does not run.
    size_t end = dtdStart == 0 ? 4 : dtdStart;
    size_t pos = 4;
    while (pos < end) {
        unsigned tag = b.at(pos) >> 5;
        size_t length = b.at(pos) & 0x1f;
        // The header byte holds a 3-bit tag and a 5-bit length: 0x23 at byte 4 is an audio block
        // of 3 bytes, and the next block starts at byte 8.
        if (pos + 1 + length > end) {
            *error = "a data block of CTA-861 block " + std::to_string(number) + " runs past its end";
            return false;
        }
        Bytes p = b.slice(pos + 1, length);
        switch (tag) {
            case TAG_AUDIO:
                // Three bytes per audio format; an incomplete group at the end is ignored. A first
                // byte of 0x09 is format 1 with 2 channels.
                for (size_t i = 0; i + 3 <= p.size(); i += 3) {
                    EdidAudio a;
                    a.format = (p.at(i) >> 3) & 0x0f;
                    a.channels = (p.at(i) & 0x07) + 1;
                    a.rates = p.at(i + 1) & 0x7f;
                    a.detail = p.at(i + 2);
                    info->audio.push_back(a);
                }
                break;
            case TAG_VIDEO:
                for (size_t i = 0; i < p.size(); i++) info->vics.push_back(svdVic(p.at(i)));
                break;
            case TAG_VENDOR:
                // Read once every video data block is known: its 3D part
                // names VICs by their place in them.
                if (p.size() >= 5 && p.oui(0) == kOuiHdmi && !info->hasHdmiVsdb) {
                    info->hasHdmiVsdb = true;
                    for (size_t i = 3; i < p.size(); i++) info->hdmiVsdb.push_back(p.at(i));
                }
                if (p.size() >= 7 && p.oui(0) == kOuiHdmiForum) parseHdmiForum(p.from(3), info);
                break;
            case TAG_SPEAKER:
                info->hasSpeakers = true;
                for (size_t i = 0; i < 3; i++) info->speakers[i] = p.at(i);
                break;
            case TAG_EXTENDED:
                parseExtended(p, info);
                break;
            default:
                break;
        }
        pos += 1 + length;
    }
    return true;
}

bool isHexLine(const std::string& line, std::vector<uint8_t>* bytes) {
    // Collected apart, so a line refused halfway adds nothing to bytes.
    std::vector<uint8_t> out;
    int high = -1;
    bool any = false;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (high >= 0) return false;  // a digit alone
            continue;
        }
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        any = true;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // An odd digit at the end or a line without digits is refused.
    if (!any || high >= 0) return false;
    bytes->insert(bytes->end(), out.begin(), out.end());
    return true;
}

// Skips text ahead of the dump, joins its hex lines across blank ones and stops at the first other
// text after them.
bool hexDump(const std::vector<uint8_t>& text, std::vector<uint8_t>* bytes) {
    std::string all(text.begin(), text.end());
    bool started = false;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
        if (blank) continue;
        if (isHexLine(line, bytes)) {
            started = true;
        } else if (started) {
            break;
        }
    }
    return started;
}

}  // namespace

// Resets info before looking at bytes, so bytes must not be info's own copy.
bool parseEdid(const std::vector<uint8_t>& bytes, EdidInfo* info, std::string* error) {
    *info = EdidInfo();
    if (bytes.size() < kEdidBlockSize) {
        *error = "an EDID holds at least 128 bytes; this one has " + std::to_string(bytes.size());
        return false;
    }
    if (bytes.size() % kEdidBlockSize != 0) {
        *error = "an EDID is made of 128-byte blocks; " + std::to_string(bytes.size()) + " bytes are not";
        return false;
    }
    if (memcmp(bytes.data(), kHeader, sizeof(kHeader)) != 0) {
        *error = "no EDID header (00 ff ff ff ff ff ff 00) at the start";
        return false;
    }
    size_t blocks = bytes.size() / kEdidBlockSize;
    // Byte 126 counts the extensions, so 1 calls for 256 bytes in all. More blocks than announced
    // are refused just as fewer are.
    size_t announced = 1 + static_cast<size_t>(bytes[126]);
    if (blocks != announced) {
        *error = "the base block announces " + std::to_string(announced - 1) + " extension block" +
                 (announced == 2 ? "" : "s") + " but " + std::to_string(blocks - 1) + " follow" +
                 (blocks < announced ? " (cut short?)" : "");
        return false;
    }
    for (size_t i = 0; i < blocks; i++) {
        if (!checksumOk(bytes.data() + i * kEdidBlockSize)) {
            *error = "block " + std::to_string(i) + " has a bad checksum";
            return false;
        }
    }
    info->bytes = bytes;
    Bytes all(bytes.data(), bytes.size());
    parseBaseBlock(all.slice(0, kEdidBlockSize), info);
    for (size_t i = 1; i < blocks; i++) {
        Bytes block = all.slice(i * kEdidBlockSize, kEdidBlockSize);
        // Extensions of other kinds are passed over, though their checksums had to match.
        if (block.at(0) == kCtaTag && !parseCtaBlock(block, i, info, error)) return false;
    }
    if (info->hasHdmiVsdb) parseHdmiVsdb(Bytes(info->hdmiVsdb.data(), info->hdmiVsdb.size()), info);
    return true;
}

bool readEdidFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> data;
    int err = os::readAll(fd, kMaxEdidFile, &data);
    ::close(fd);
    if (err != 0) {
        *error = path + ": " + (err == -EFBIG ? "far too large for an EDID" : strerror(-err));
        return false;
    }
    // Cleared only after a successful read; if opening or reading fails, the caller's bytes stay
    // as they were.
    bytes->clear();
    if (data.empty()) {
        // What Linux shows for a connector with nothing on it.
        *error = path + ": empty (is a display connected?)";
        return false;
    }
    // A raw EDID starts with its header's zero byte; anything else may be a dump.
    if (!data.empty() && data[0] == 0x00) {
        *bytes = data;
        return true;
    }
    if (!hexDump(data, bytes)) {
        *error = path + ": neither a raw EDID nor a hex dump of one";
        return false;
    }
    return true;
}

}  // namespace sim
