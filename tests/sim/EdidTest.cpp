// The EDID parser and the sinks it builds: what is refused, and what real
// TVs' EDIDs turn into in the driver's words.
#include "sim/Edid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/HdmiTxAttributes.h"
#include "sim/Board.h"
#include "BoardTestUtil.h"
#include "sim/EdidData.h"
#include "sim/EdidSink.h"
#include "sim/HdmiTx.h"
#include "sim/SinkProfiles.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Looks a name up in the compiled-in table and returns a copy of its bytes, so a caller may edit
// them freely. An unknown name records a failure without stopping the test and returns an empty
// vector.
std::vector<uint8_t> embedded(const std::string& name) {
    size_t count = 0;
    const sim::EmbeddedEdid* edids = sim::embeddedEdids(&count);
    for (size_t i = 0; i < count; i++) {
        if (name == edids[i].name) return std::vector<uint8_t>(edids[i].bytes, edids[i].bytes + edids[i].size);
    }
    ADD_FAILURE() << "no embedded EDID " << name;
    return {};
}

// Rewrites the last byte of a 128-byte block so that the whole block sums to 0 modulo 256. If the
// first 127 bytes add up to 1000, which is 232 modulo 256, the byte becomes 24. The block must be
// present in full, as the indexes are not checked.
void fixChecksum(std::vector<uint8_t>* edid, size_t block) {
    unsigned sum = 0;
    for (size_t i = 0; i < 127; i++) sum += (*edid)[block * 128 + i];
    (*edid)[block * 128 + 127] = static_cast<uint8_t>(-sum & 0xff);
}

// Spoils a good EDID in one way per case and checks both the refusal and its reason, so a parser
// that refuses for some other reason fails too.
TEST(EdidTest, RefusesWhatIsNotAWholeEdid) {
    const std::vector<uint8_t> good = embedded("tv1080_3d_sony_2014");
    // The edits below index bytes past 128, so the test stops here unless there is a base block
    // and exactly one extension.
    ASSERT_EQ(good.size(), 256u);
    using Change = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Change change;
        // A fragment of the message, matched as a substring; the wording around it may change.
        const char* error;
    };
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& e) { e.clear(); }, "at least 128 bytes; this one has 0"},
        {"one byte short", [](std::vector<uint8_t>& e) { e.resize(127); }, "at least 128 bytes"},
        {"cut inside a block", [](std::vector<uint8_t>& e) { e.resize(200); }, "200 bytes are not"},
        {"extension missing", [](std::vector<uint8_t>& e) { e.resize(128); },
         "announces 1 extension block but 0 follow (cut short?)"},
        {"a block too many", [](std::vector<uint8_t>& e) { e.insert(e.end(), e.begin() + 128, e.end()); },
         "announces 1 extension block but 2 follow"},
        {"header", [](std::vector<uint8_t>& e) { e[3] = 0; }, "no EDID header"},
        {"base checksum", [](std::vector<uint8_t>& e) { e[20] ^= 1; }, "block 0 has a bad checksum"},
        {"extension checksum", [](std::vector<uint8_t>& e) { e[200] ^= 1; }, "block 1 has a bad checksum"},
        {"data block past the timings",
         [](std::vector<uint8_t>& e) {
             // The top three bits are the data block's type and the low five its length, so the
             // mask keeps the type. With its header at byte 4, a 31-byte payload reaches byte 35,
             // beyond the timings that the next line puts at byte 20.
             e[128 + 4] = static_cast<uint8_t>((e[128 + 4] & 0xe0) | 0x1f);  // the first data block claims 31 bytes
             e[128 + 2] = 20;
             // Without a fresh checksum the block could be refused for that instead, and the case
             // would not reach the check it is for.
             fixChecksum(&e, 1);
         },
         "a data block of CTA-861 block 1 runs past its end"},
        {"timings inside the header",
         [](std::vector<uint8_t>& e) {
             // The extension's own header takes bytes 0 to 3, so an offset of 2 points back into
             // it.
             e[128 + 2] = 2;
             fixChecksum(&e, 1);
         },
         "says its timings start at byte 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the edits do not pile up.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        sim::EdidInfo info;
        std::string error;
        EXPECT_FALSE(sim::parseEdid(bytes, &info, &error));
        EXPECT_THAT(error, HasSubstr(c.error));
    }
    // The untouched bytes must pass, which ties the refusals above to the edits alone.
    sim::EdidInfo info;
    std::string error;
    EXPECT_TRUE(sim::parseEdid(good, &info, &error)) << error;
}

// Facts edid-decode reports for these TVs, in the driver's words.
TEST(EdidTest, RealTvsReadAsTheDriverPrintsThem) {
    struct Case {
        const char* edid;
        const char* preferred;  // "" for a first timing the driver has no name for
        std::vector<std::string> only420;
        std::vector<const char*> inDvCap;
        // A text that must be absent: a type this TV lacks, or the bare prefix "DV_" where no type
        // at all may appear.
        const char* notInDvCap;
        const char* inHdrCap;
        const char* first3dLine;  // null: no 3D
    };
    const Case cases[] = {
        // 1360x768 has no driver name, so nothing is starred.
        {"tv768_lg_2016", "", {}, {DOLBY_VISION_NOT_SUPPORTED}, "DV_", "SMPTE ST 2084: 0", nullptr},
        // Its 2160p50/60 come only as 4:2:0; the Dolby Vision block offers low latency alone.
        {"tv2160_dv_y420vdb_panasonic_2019",
         "2160p30hz",
         {"2160p60hz", "2160p50hz", "smpte60hz", "smpte50hz"},
         {"  Interface: Low-Latency\n", "    LL_YCbCr_422_12BIT\n"},
         "DV_RGB_444_8BIT",
         "HDR10Plus Supported: 1",
         nullptr},
        // A 4K set whose first timing is 1080p60; 10-bit 4:4:4 at low latency.
        {"tv2160_dv_hdr10plus_philips_2018",
         "1080p60hz",
         {},
         {"    LL_RGB_444_10BIT\n", "  Target Max PQ: 2575\n", "  DM Version: 3.x\n"},
         "LL_RGB_444_12BIT",
         "Hybrid Log-Gamma: 1",
         nullptr},
        {"tv2160_dv_hdmi21_lg_2022", "2160p60hz", {}, {"  DM Version: 4.x\n", "  Target Max PQ: 3030\n"}, "LL_RGB",
         "SMPTE ST 2084: 1", nullptr},
        // 3D for masked VICs and per-VIC entries alike.
        {"tv2160_3d_lg_2015", "2160p60hz", {}, {DOLBY_VISION_NOT_SUPPORTED}, "DV_", "SMPTE ST 2084: 0",
         "1080p60hz TopBottom SidebySide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edid);
        sim::EdidInfo info;
        std::string error;
        // Stops the test on a failed parse, since the sink below would be built from an info that
        // was not filled in properly.
        ASSERT_TRUE(sim::parseEdid(embedded(c.edid), &info, &error)) << error;
        sim::Sink sink = sim::sinkFromEdid(info, c.edid);
        EXPECT_EQ(sink.preferred, c.preferred);
        EXPECT_EQ(sink.only420Modes, c.only420);
        for (const char* piece : c.inDvCap) {
            EXPECT_THAT(sink.dolbyVision, HasSubstr(piece));
        }
        EXPECT_THAT(sink.dolbyVision, Not(HasSubstr(c.notInDvCap)));
        EXPECT_THAT(sink.hdrCap, HasSubstr(c.inHdrCap));
        // The expected line doubles as the flag: a null pointer means that the sink must report no
        // 3D.
        EXPECT_EQ(sink.support3d, c.first3dLine != nullptr);
        if (c.first3dLine != nullptr) {
            ASSERT_FALSE(sink.modes3d.empty());
            EXPECT_EQ(sink.modes3d[0], c.first3dLine);
        }
        // Being limited to 4:2:0 must not drop a mode from those the sink has.
        for (const std::string& mode : c.only420) {
            EXPECT_TRUE(sink.hasMode(mode)) << mode;
        }
        // Two hex digits a byte: 256 bytes of EDID, a base block and one extension, give 512.
        EXPECT_EQ(sink.rawEdid.size(), 512u);
    }
}

// Follows the 4:2:0 restriction from the EDID through to the driver's answer. 2160p60 is refused
// in 4:4:4 and also when no colour is named, while 2160p30 on the same TV takes 4:4:4.
TEST(EdidTest, ModesOnlySentAs420TakeOnly420) {
    sim::Board board;
    sim::HdmiTx tx(board, *sim::profiles::byName("tv2160_dv_y420vdb_panasonic_2019"));
    // Writes the question and reads the answer back from the same file. The write must succeed
    // even for a mode that is refused, because the refusal shows only in the text read afterwards.
    auto accepts = [](const std::string& written) {
        EXPECT_TRUE(sim::writeAttr(DISPLAY_HDMI_VALID_MODE, written));
        return sim::readWhole(DISPLAY_HDMI_VALID_MODE) == "1\n";
    };
    EXPECT_TRUE(accepts("2160p60hz420,8bit"));
    EXPECT_FALSE(accepts("2160p60hz444,8bit"));
    EXPECT_FALSE(accepts("2160p60hz"));
    EXPECT_TRUE(accepts("2160p30hz444,8bit"));
}

// The HDMI VSDB speaks up to 340 MHz; a Forum block raises the limit past
// that, and one that states no rate caps the sink at 340 MHz.
TEST(EdidTest, TmdsLimitTakesEachBlockForItsOwnRange) {
    // A block's clock counts only when its flag is set: 600 without the flag gives 0. With a Forum
    // block that states no rate the result is the smaller of the VSDB clock and 340, so 600
    // becomes 340 and 225 stays; a VSDB clock of 0 also gives 340.
    const struct {
        const char* what;
        bool hdmiVsdb;
        int vsdbMhz;
        bool hfVsdb;
        int hfMhz;
        int limit;
    } cases[] = {
        {"no block", false, 0, false, 0, 0},
        {"a clock without its block", false, 600, false, 0, 0},
        {"HDMI VSDB alone", true, 225, false, 0, 225},
        {"Forum rate above 340", true, 300, true, 600, 600},
        {"Forum block without a rate", true, 0, true, 0, 340},
        {"Forum block keeps a lower VSDB clock", true, 225, true, 0, 225},
        {"VSDB over 340 with a Forum block", true, 600, true, 0, 340},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled in by hand, so the rule is tested apart from the parsing of bytes.
        sim::EdidInfo info;
        info.hasHdmiVsdb = c.hdmiVsdb;
        info.maxTmdsMhz = c.vsdbMhz;
        info.hasHfVsdb = c.hfVsdb;
        info.hfMaxTmdsMhz = c.hfMhz;
        EXPECT_EQ(sim::tmdsLimitMhz(info), c.limit);
    }
}

// Writes one EDID in several shapes and expects the same bytes from each readable one, and a
// stated reason for the rest.
TEST(EdidTest, FilesAreRawBytesOrAHexDump) {
    const std::vector<uint8_t> bytes = embedded("tv720_panasonic_2014");
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char dir[] = "/tmp/orvane-edid.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Returns the path so that the call can sit inside readEdidFile's arguments. Binary mode and
    // an explicit length keep the zero bytes of a raw EDID.
    auto write = [&dir](const char* name, const std::string& text) {
        std::string path = std::string(dir) + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    };
    // Imitates a saved edid-decode output: a heading, rows of 16 upper-case bytes, then decoded
    // text. The result is compared with the exact bytes, so neither the heading nor the text at
    // the end may be taken as data.
    std::string dump = "edid-decode (hex):\n\n";
    for (size_t i = 0; i < bytes.size(); i++) {
        char two[4];
        snprintf(two, sizeof(two), "%02X", bytes[i]);
        dump += std::string(two) + (i % 16 == 15 ? "\n" : " ");
        // Byte 127 has just ended its row, so this second line feed leaves a blank line between
        // the blocks.
        if (i == 127) dump += "\n";
    }
    dump += "\n----------------\n\nBlock 0, Base EDID:\n";
    std::string compact;
    for (uint8_t b : bytes) {
        char two[3];
        snprintf(two, sizeof(two), "%02x", b);
        compact += two;
    }
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        // The default reason for a refusal; accepted cases never look at it, and the empty file
        // replaces it.
        const char* why = "neither a raw EDID nor a hex dump of one";
    };
    // The odd case drops the first digit of the compact dump, which leaves an odd number of digits
    // that cannot pair up into bytes.
    const Case cases[] = {
        {"raw.bin", std::string(bytes.begin(), bytes.end()), true},
        {"dump.txt", dump, true},
        {"compact.txt", compact + "\n", true},
        {"odd.txt", compact.substr(1) + "\n", false},
        {"words.txt", "hello world\n", false},
        // A connector with no display shows an empty file.
        {"empty.txt", "", false, "empty (is a display connected?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> read;
        std::string error;
        EXPECT_EQ(sim::readEdidFile(write(c.name, c.text), &read, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(read, bytes);
        } else {
            EXPECT_THAT(error, HasSubstr(c.why));
        }
    }
    std::vector<uint8_t> read;
    std::string error;
    // Nothing wrote this file, so the error must carry the system's own text for a missing file.
    EXPECT_FALSE(sim::readEdidFile(std::string(dir) + "/absent.bin", &read, &error));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
