/*
 * Drives a simulated HDMI transmitter mostly through the attribute files it puts on a board, as a
 * daemon would see them. The tests build a Board first and an HdmiTx on it second, so the
 * transmitter is destroyed while the board it takes its nodes from still exists. Plugging a sink
 * or calling a setter changes the state behind the files, and reads and writes by path then show
 * the effect. The first tests hold the sink profiles against tables of expected texts; the later
 * ones cover hotplug, the mode check, stored values, access rights, authentication timing,
 * teardown and concurrent reads.
 */
#include "HdmiTx.h"

#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Board.h"
#include "BoardTestUtil.h"
#include "SinkProfiles.h"
#include "os/Kernel.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"

namespace sim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One whole read, as the daemon makes it: open, read to the end, close.
std::string readAttr(const char* path) {
    int fd = os::open(path, O_RDONLY);
    // A failed open gives a marker instead of "", because an empty text is a proper answer from
    // several files when no sink is connected.
    if (fd < 0) return std::string("<open failed: ") + strerror(errno) + ">";
    std::string out;
    char buf[64];  // smaller than most texts, so reads continue past offset 0
    // A 513-byte raw EDID takes eight full reads and one of a single byte, then a read of 0 ends
    // the loop. A read error ends it too and keeps what has come so far.
    ssize_t n;
    while ((n = os::read(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    os::close(fd);
    return out;
}


// Splits at line feeds and drops them: "a\nb\n" gives two lines, not three, and "" gives none.
// Blank lines in between stay as empty strings.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));  // an unterminated tail
    return lines;
}

// Turns pairs of hex digits into bytes, so "00ff" gives 0 and 255. An odd last digit is ignored,
// and a pair such as "zz" makes std::stoi throw.
std::vector<uint8_t> unhex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Type names to look for in the Dolby Vision text; a supporting sink has to show at least one of
// them.
const char* const kDvTypes[] = {"DV_RGB_444_8BIT", "DV_YCbCr_422_12BIT", "LL_YCbCr_422_12BIT", "LL_RGB_444_12BIT"};

// What the files must show for one profile. The order of the table matters, since the names are
// compared as a list with the profiles' own at the end of the test.
struct ProfileCase {
    const char* name;
    // Null also stands for "nothing connected": the test takes its connected flag from it, and
    // then never touches the preferred mode, which is null as well.
    const char* typeWord;  // null: neither "sink" nor "repeater"
    const char* preferred;
    bool dolbyVision;
    bool support3d;
};

// Preferred modes are the DTD 1 timings of the EDIDs the profiles come from.
const ProfileCase kProfileCases[] = {
    {"tv4kHdrDolbyVision", "sink", "2160p60hz", true, false},
    {"tv4k", "sink", "2160p60hz", false, false},
    {"tv1080p", "sink", "1080p60hz", false, true},
    {"tv720p", "sink", "720p50hz", false, false},
    {"repeater", "repeater", "2160p60hz", false, false},
    {"tv1080_3d_sony_2014", "sink", "1080p60hz", false, true},
    {"tv2160_3d_lg_2015", "sink", "2160p60hz", false, true},
    {"none", nullptr, nullptr, false, false},
};

// Every name the driver may print: a resolution, scan and rate, or an smpte rate.
std::set<std::string> driverModeNames() {
    // Builds 55 names: for each of five rates one smpte name and ten from five heights and two
    // scans. The set is wider than real timings, with names such as 2160i24hz, as it only checks
    // how a name is formed.
    std::set<std::string> names;
    for (const char* rate : {"24", "25", "30", "50", "60"}) {
        names.insert(std::string("smpte") + rate + "hz");
        for (const char* lines : {"480", "576", "720", "1080", "2160"}) {
            for (const char* scan : {"p", "i"}) names.insert(std::string(lines) + scan + rate + "hz");
        }
    }
    return names;
}

// Four colour spaces by three depths give twelve formats, written like "444,8bit".
std::set<std::string> driverColourFormats() {
    std::set<std::string> formats;
    for (const char* space : {"444", "422", "420", "rgb"}) {
        for (const char* depth : {"8", "10", "12"}) formats.insert(std::string(space) + "," + depth + "bit");
    }
    return formats;
}

// Gives each profile its own board and transmitter and reads its files one after another. The mode
// set gathered from the mode list is used again for the 3D lines, so that part has to come first.
TEST(HdmiTxProfileTest, EachProfileReadsAsTheDriverPrintsIt) {
    const std::set<std::string> modeNames = driverModeNames();
    const std::set<std::string> colourFormats = driverColourFormats();
    std::vector<std::string> covered;
    for (const ProfileCase& c : kProfileCases) {
        SCOPED_TRACE(c.name);
        // Noted before any check, for the comparison with the full list of profiles after the
        // loop.
        covered.push_back(c.name);
        const Sink* profile = profiles::byName(c.name);
        ASSERT_NE(profile, nullptr);
        Board board;
        HdmiTx tx(board, *profile);
        bool connected = c.typeWord != nullptr;

        std::string sinkType = readAttr(DISPLAY_HDMI_SINK_TYPE);
        ASSERT_FALSE(sinkType.empty());
        EXPECT_EQ(sinkType.back(), '\n');
        // With no sink both words must be absent; otherwise exactly the expected one may appear.
        for (const char* word : {"sink", "repeater"}) {
            if (c.typeWord != nullptr && strcmp(word, c.typeWord) == 0) {
                EXPECT_THAT(sinkType, HasSubstr(word));
            } else {
                EXPECT_THAT(sinkType, Not(HasSubstr(word)));
            }
        }
        EXPECT_EQ(readAttr(DISPLAY_HDMI_REPEATER_TX), strcmp(c.name, "repeater") == 0 ? "1\n" : "0\n");
        EXPECT_EQ(readAttr(DISPLAY_EDID_STATUS), connected ? "ok\n" : "ng\n");

        std::string dispCap = readAttr(DISPLAY_HDMI_EDID);
        std::set<std::string> modes;
        if (!connected) {
            EXPECT_EQ(dispCap, "");
            EXPECT_EQ(readAttr(DISPLAY_HDMI_PREFERRED_MODE), "");
        } else {
            ASSERT_FALSE(dispCap.empty());
            EXPECT_EQ(dispCap.back(), '\n');
            int starred = 0;
            // Taken by value because the star is cut off the copy.
            for (std::string mode : splitLines(dispCap)) {
                if (!mode.empty() && mode.back() == '*') {
                    // The star marks the preferred mode. It goes before the lookups below, so a
                    // name listed both with and without it counts as a duplicate.
                    starred++;
                    mode.pop_back();
                    EXPECT_EQ(mode, c.preferred);
                }
                EXPECT_EQ(modeNames.count(mode), 1u) << mode;
                EXPECT_TRUE(modes.insert(mode).second) << mode << " listed twice";
            }
            EXPECT_EQ(starred, 1);
            EXPECT_EQ(readAttr(DISPLAY_HDMI_PREFERRED_MODE), std::string(c.preferred) + "\n");
        }

        std::string dcCap = readAttr(DISPLAY_HDMI_DEEP_COLOR);
        if (connected) {
            EXPECT_THAT(dcCap, HasSubstr("rgb,8bit\n"));
            for (const std::string& format : splitLines(dcCap)) {
                EXPECT_EQ(colourFormats.count(format), 1u) << format;
            }
        } else {
            EXPECT_EQ(dcCap, "");
        }

        std::string dvCap = readAttr(DISPLAY_HDMI_DV_CAP);
        if (c.dolbyVision) {
            EXPECT_THAT(dvCap, Not(HasSubstr(DOLBY_VISION_NOT_SUPPORTED)));
            EXPECT_THAT(dvCap, HasSubstr("2160p60hz"));
            int types = 0;
            // Each comparison adds 1 for a type that is found and 0 for one that is not.
            for (const char* type : kDvTypes) types += dvCap.find(type) != std::string::npos;
            EXPECT_GE(types, 1);
            EXPECT_GT(splitLines(dvCap).size(), 1u);
        } else {
            EXPECT_EQ(dvCap, DOLBY_VISION_NOT_SUPPORTED "\n");
        }

        EXPECT_EQ(readAttr(DISPLAY_HDMI_SUPPORT_3D), c.support3d ? "1\n" : "0\n");
        std::vector<std::string> lines3d = splitLines(readAttr(DISPLAY_HDMI_DISP_CAP_3D));
        // The heading is there even without 3D, so a single line means no support and any further
        // line means some.
        ASSERT_FALSE(lines3d.empty());
        EXPECT_EQ(lines3d[0], "3D support lists:");
        EXPECT_EQ(lines3d.size() > 1, c.support3d);
        for (size_t i = 1; i < lines3d.size(); i++) {
            // Each 3D line names a mode the sink lists, then its structures.
            std::string mode = lines3d[i].substr(0, lines3d[i].find(' '));
            // The mode is the text up to the first space. A line without a space is taken whole
            // here and then fails the next check for having no structures.
            EXPECT_EQ(modes.count(mode), 1u) << lines3d[i];
            EXPECT_NE(lines3d[i].find(' '), std::string::npos) << lines3d[i];
        }

        std::string hdcpVer = readAttr(DISPLAY_HDMI_HDCP_VER);
        if (connected) {
            // Either version will do for a connected sink; the repeater must offer 22 in
            // particular.
            EXPECT_TRUE(hdcpVer.find("14") != std::string::npos || hdcpVer.find("22") != std::string::npos) << hdcpVer;
            if (strcmp(c.name, "repeater") == 0) {
                EXPECT_THAT(hdcpVer, HasSubstr("22"));
            }
        } else {
            EXPECT_EQ(hdcpVer, "");
        }

        // rawedid is the EDID's bytes: a base block and one extension, each
        // with a valid checksum, so a mistyped byte shows.
        std::string raw = readAttr(DISPLAY_HDMI_RAW_EDID);
        if (connected) {
            // 256 bytes at two digits each make 512, plus the line feed. The checks below index
            // into this text and its bytes, so a wrong length ends the test here.
            ASSERT_EQ(raw.size(), 513u);
            EXPECT_EQ(raw.back(), '\n');
            std::vector<uint8_t> bytes = unhex(raw.substr(0, 512));
            ASSERT_EQ(bytes.size(), 256u);
            EXPECT_EQ(raw.substr(0, 16), "00ffffffffffff00");
            for (size_t block = 0; block < 2; block++) {
                unsigned sum = 0;
                for (size_t i = 0; i < 128; i++) sum += bytes[block * 128 + i];
                // The last byte of a block is chosen to bring the sum of all 128 to a multiple of
                // 256.
                EXPECT_EQ(sum % 256, 0u) << "block " << block;
            }
            EXPECT_EQ(bytes[126], 1);  // extension count
            EXPECT_EQ(bytes[128], 0x02);  // CTA-861
            EXPECT_THAT(readAttr(DISPLAY_HDMI_EDID_INFO), HasSubstr("Receiver Product Name: "));
            EXPECT_THAT(readAttr(DISPLAY_HDMI_AUDIO), HasSubstr("PCM"));
        } else {
            EXPECT_EQ(raw, "");
            EXPECT_EQ(readAttr(DISPLAY_HDMI_EDID_INFO), "");
            EXPECT_EQ(readAttr(DISPLAY_HDMI_AUDIO), "");
        }
        // Expected without a sink too: the file then still prints its lines instead of reading
        // empty.
        EXPECT_THAT(readAttr(DISPLAY_HDMI_HDR), HasSubstr("SMPTE ST 2084: "));
    }
    // Every profile has its case, and so have the two 3D TVs, which are
    // named sinks of their EDIDs.
    std::vector<std::string> expected = profiles::names();
    // Inserting before the last element keeps "none" at the end, where the table above has it. A
    // new profile needs a row at the matching place, or this comparison fails.
    expected.insert(expected.end() - 1, {"tv1080_3d_sony_2014", "tv2160_3d_lg_2015"});
    EXPECT_EQ(expected, covered);
}

// The VIC lists of the source EDIDs, as decoded, mapped to driver names:
// 4:3 twins collapse into one name, and VICs the driver cannot name
// (640x480, 720p24/30) are left out.
TEST(HdmiTxProfileTest, ModeListsFollowTheEdidVideoBlock) {
    // Compares whole texts, so order counts as well as content. Names follow the order of the VICs
    // and the star stays where its mode falls: in tv1080p VIC 31 comes first and the preferred
    // 1080p60, VIC 16, second. There VICs 17 and 18 are both 576p50 and give one line.
    struct Case {
        const char* name;
        const char* dispCap;
    };
    const Case cases[] = {
        // VICs 19 4 31 16 20 5 32 33 34 18 3 22 7
        {"tv720p",
         "720p50hz*\n720p60hz\n1080p50hz\n1080p60hz\n1080i50hz\n1080i60hz\n1080p24hz\n1080p25hz\n1080p30hz\n"
         "576p50hz\n480p60hz\n576i50hz\n480i60hz\n"},
        // VICs 31 16 20 5 19 4 32 34 60 62 18 22 3 7 17 21 2 6 1
        {"tv1080p",
         "1080p50hz\n1080p60hz*\n1080i50hz\n1080i60hz\n720p50hz\n720p60hz\n1080p24hz\n1080p30hz\n576p50hz\n"
         "576i50hz\n480p60hz\n480i60hz\n"},
        // VICs 97 96 93 94 95 98 31 16 20 5 19 4 32 34 60 62 18 3 17 2 101 102 63 64
        {"tv4kHdrDolbyVision",
         "2160p60hz*\n2160p50hz\n2160p24hz\n2160p25hz\n2160p30hz\nsmpte24hz\n1080p50hz\n1080p60hz\n1080i50hz\n"
         "1080i60hz\n720p50hz\n720p60hz\n1080p24hz\n1080p30hz\n576p50hz\n480p60hz\nsmpte50hz\nsmpte60hz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        HdmiTx tx(board, *profiles::byName(c.name));
        EXPECT_EQ(readAttr(DISPLAY_HDMI_EDID), c.dispCap);
    }
    // Names must match in full: this one is only the beginning of tv4kHdrDolbyVision and finds
    // nothing.
    EXPECT_EQ(profiles::byName("tv4kHdr"), nullptr);
    EXPECT_EQ(profiles::byName(""), nullptr);
}

// Swaps sinks under one transmitter and reads the files straight after each change, with no wait
// in between.
TEST(HdmiTxTest, PlugAndUnplugChangeTheFilesAtOnce) {
    Board board;
    HdmiTx tx(board, profiles::tv1080p());
    EXPECT_THAT(readAttr(DISPLAY_HDMI_EDID), HasSubstr("1080p60hz*\n"));
    // Makes sure no 4K mode is listed before the plug, so the ones seen later come from the new
    // sink.
    EXPECT_THAT(readAttr(DISPLAY_HDMI_EDID), Not(HasSubstr("2160p")));

    tx.plug(profiles::tv4kHdrDolbyVision());
    EXPECT_EQ(tx.sink().name, "tv4kHdrDolbyVision");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_EDID), profiles::tv4kHdrDolbyVision().dispCapText());
    EXPECT_THAT(readAttr(DISPLAY_HDMI_DV_CAP), HasSubstr("2160p60hz"));
    EXPECT_EQ(readAttr(DISPLAY_HDMI_SUPPORT_3D), "0\n");

    // Unplugging leaves a sink named "none" in place, so sink() still has something to return.
    tx.unplug();
    EXPECT_EQ(tx.sink().name, "none");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_EDID), "");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_DEEP_COLOR), "");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_SINK_TYPE), "none\n");
    EXPECT_EQ(readAttr(DISPLAY_EDID_STATUS), "ng\n");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_DV_CAP), DOLBY_VISION_NOT_SUPPORTED "\n");

    tx.plug(profiles::repeater());
    EXPECT_EQ(readAttr(DISPLAY_HDMI_SINK_TYPE), "repeater\n");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_REPEATER_TX), "1\n");
    EXPECT_THAT(readAttr(DISPLAY_HDMI_EDID), HasSubstr("2160p60hz*\n"));

    // A file opened before the plug still reads the text it took at offset 0;
    // the next open sees the new sink.
    int fd = os::open(DISPLAY_HDMI_SINK_TYPE, O_RDONLY);
    ASSERT_GE(fd, 0);
    char first[3] = {};
    // This first read, at offset 0, fixes the text for this open file; it takes "rep" of
    // "repeater\n".
    ASSERT_EQ(os::read(fd, first, 3), 3);
    tx.plug(profiles::tv720p());
    char rest[16] = {};
    // Nine characters less the three already read leave six. Had the text followed the plug,
    // "sink\n" would have left only two.
    ASSERT_EQ(os::read(fd, rest, sizeof(rest)), 6);
    os::close(fd);
    EXPECT_EQ(std::string(first, 3) + rest, "repeater\n");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_SINK_TYPE), "sink\n");
}

TEST(HdmiTxTest, SlowEdidReadsEmptyForItsCountAfterEachPlug) {
    Sink slow = profiles::tv4k();
    // The number of reads of the mode list that come back empty before the real text appears.
    slow.slowReads = 3;
    Board board;
    HdmiTx tx(board, slow);
    const std::string list = slow.dispCapText();

    // Collects what each read returns, so the number of empty ones is checked as well as the final
    // text. Ten tries at most keep the test from hanging if the list never comes.
    auto readsUntilList = [] {
        std::vector<std::string> seen;
        for (int i = 0; i < 10; i++) {
            seen.push_back(readAttr(DISPLAY_HDMI_EDID));
            if (!seen.back().empty()) break;
        }
        return seen;
    };
    EXPECT_EQ(readsUntilList(), std::vector<std::string>({"", "", "", list}));
    EXPECT_EQ(readAttr(DISPLAY_HDMI_EDID), list);  // spent: no more empty reads
    // The sink is there all along; only the mode list is late.
    EXPECT_EQ(readAttr(DISPLAY_HDMI_SINK_TYPE), "sink\n");

    // A new plug starts the count again from the sink's own value.
    tx.unplug();
    tx.plug(slow);
    EXPECT_EQ(readsUntilList(), std::vector<std::string>({"", "", "", list}));

    // The setter acts on the sink already plugged: one empty read, then the list.
    tx.setSlowReads(1);
    EXPECT_EQ(readsUntilList(), std::vector<std::string>({"", list}));
    tx.plug(profiles::tv4k());
    EXPECT_EQ(readAttr(DISPLAY_HDMI_EDID), list);
}

// The status file follows the flag of the plugged sink until the setter changes it. The last plug
// shows that a value set by hand does not outlive the sink it was set for.
TEST(HdmiTxTest, EdidParsingFollowsTheSinkAndItsSetter) {
    Sink unparsed = profiles::tv1080p();
    unparsed.edidParsed = false;
    Board board;
    HdmiTx tx(board, unparsed);
    EXPECT_EQ(readAttr(DISPLAY_EDID_STATUS), "ng\n");
    tx.setEdidParsed(true);
    EXPECT_EQ(readAttr(DISPLAY_EDID_STATUS), "ok\n");
    tx.setEdidParsed(false);
    EXPECT_EQ(readAttr(DISPLAY_EDID_STATUS), "ng\n");
    tx.plug(profiles::tv1080p());
    EXPECT_EQ(readAttr(DISPLAY_EDID_STATUS), "ok\n");
}

// Covers the form of the text, the sink's modes and colours, and the clock. 1080p60 in 4:4:4 needs
// 148.5 MHz at 8 bits, so 12 bits need 148.5 * 12 / 8 = 222.75, above the 720p set's 190. 2160p60
// in 4:2:0 at 12 bits needs 594 / 2 * 1.5 = 445.5 MHz, which fits under 600.
TEST(HdmiTxTest, ValidModeAnswersForTheModeAndColourWritten) {
    struct Case {
        const char* sink;
        const char* written;
        const char* answer;
    };
    const Case cases[] = {
        {"tv4k", "2160p60hz444,8bit", "1\n"},
        {"tv4k", "2160p60hz420,12bit", "1\n"},
        {"tv4k", "1080p60hzrgb,8bit", "1\n"},
        {"tv4k", "smpte60hz", "1\n"},           // a mode alone
        {"tv4k", "2160p60hz422,12bit\n", "1\n"},  // the line feed of an echo
        {"tv4k", "2160p60hz444,16bit", "0\n"},
        {"tv4k", "2160p60hz444", "0\n"},
        {"tv4k", "2160p60hz 444,10bit", "0\n"},  // no separator is expected
        {"tv4k", "720p24hz", "0\n"},             // not listed
        {"tv4k", "576cvbs", "0\n"},
        {"tv4k", "", "0\n"},
        {"repeater", "2160p60hz420,10bit", "1\n"},
        {"repeater", "2160p60hz420,12bit", "0\n"},  // 4:2:0 deep colour stops at 10 bits
        {"tv1080p", "2160p60hz444,8bit", "0\n"},
        {"tv1080p", "1080p60hz420,8bit", "0\n"},  // no 4:2:0 below 4K
        {"none", "1080p60hz", "0\n"},
        // Frame packing: the doubled timing of a mode the 3D list offers it in.
        {"tv1080_3d_sony_2014", "1080fp30hz444,8bit", "1\n"},
        {"tv1080_3d_sony_2014", "1080fp60hz", "0\n"},  // 1080p60 takes no frame packing
        {"tv2160_3d_lg_2015", "1080fp50hzrgb,8bit", "1\n"},
        {"tv4k", "1080fp24hz", "0\n"},  // no 3D at all
        // The TMDS clock the mode and colour need, against the EDID's limit:
        // 190 MHz for this 720p set (1080p60 is 148.5 MHz at 8 bits).
        {"tv720p", "1080p60hz444,12bit", "0\n"},  // 222.75 MHz
        {"tv720p", "1080p60hzrgb,12bit", "0\n"},
        {"tv720p", "1080p60hz444,10bit", "1\n"},  // 185.6 MHz
        {"tv720p", "1080p60hz422,12bit", "1\n"},  // 4:2:2 runs at the 8-bit clock
        {"tv720p", "1080p30hz444,12bit", "1\n"},
        // An HDMI 2.0 set: its HF-VSDB raises the limit to 600 MHz, no further.
        {"tv4k", "2160p60hz444,10bit", "0\n"},  // 742.5 MHz
        {"tv4k", "2160p60hz420,12bit", "1\n"},  // 4:2:0 halves the clock
        // No HF-VSDB: the HDMI VSDB's 300 MHz is the limit, also for 4K.
        {"tv2160_dv_y420vdb_panasonic_2019", "2160p30hz444,8bit", "1\n"},
        {"tv2160_dv_y420vdb_panasonic_2019", "2160p30hz444,10bit", "0\n"},
        {"tv2160_dv_y420vdb_panasonic_2019", "2160p60hz420,8bit", "1\n"},
    };
    Board board;
    // One transmitter serves all cases and starts with no sink; each case plugs the one it names.
    HdmiTx tx(board, profiles::none());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sink) + " " + c.written);
        tx.plug(*profiles::byName(c.sink));
        // Taking the text and approving the mode are separate: the write succeeds for refused
        // modes and for the empty text too.
        ASSERT_TRUE(writeAttr(DISPLAY_HDMI_VALID_MODE, c.written));
        // The stored text stays exactly as written, with its line feed if it had one, although the
        // check ignores that line feed.
        EXPECT_EQ(board.value(DISPLAY_HDMI_VALID_MODE), c.written);
        EXPECT_EQ(readAttr(DISPLAY_HDMI_VALID_MODE), c.answer);
    }

    // Frame packing doubles the clock: 1080p30 444,12bit needs 111.4 MHz, packed 222.75.
    Sink limited = *profiles::byName("tv1080_3d_sony_2014");
    // 200 MHz lies between the plain and the packed clock at 12 bits, and above the 148.5 MHz that
    // packing needs at 8 bits. So of the three texts below only the packed 12-bit one is refused.
    limited.maxTmdsMhz = 200;
    tx.plug(limited);
    for (const auto& written :
         {std::make_pair("1080p30hz444,12bit", "1\n"), std::make_pair("1080fp30hz444,12bit", "0\n"),
          std::make_pair("1080fp30hz444,8bit", "1\n")}) {
        ASSERT_TRUE(writeAttr(DISPLAY_HDMI_VALID_MODE, written.first));
        EXPECT_EQ(readAttr(DISPLAY_HDMI_VALID_MODE), written.second) << written.first;
    }

    std::vector<std::string> asked;
    // Replaces the built-in rule: with no sink plugged, the callback can still approve a mode. It
    // holds references to the local list and the transmitter, and it calls back into tx.sink()
    // while an answer is being worked out.
    tx.setValidModeOverride([&](const std::string& written) {
        asked.push_back(written);
        return written == "1080p60hz444,12bit" && tx.sink().name == "none";
    });
    tx.unplug();
    ASSERT_TRUE(writeAttr(DISPLAY_HDMI_VALID_MODE, "1080p60hz444,12bit\n"));
    EXPECT_EQ(readAttr(DISPLAY_HDMI_VALID_MODE), "1\n");
    ASSERT_TRUE(writeAttr(DISPLAY_HDMI_VALID_MODE, "1080p60hz"));
    EXPECT_EQ(readAttr(DISPLAY_HDMI_VALID_MODE), "0\n");
    // One call for each write and read together, with the line feed already removed from the text.
    EXPECT_EQ(asked, std::vector<std::string>({"1080p60hz444,12bit", "1080p60hz"}));

    // Null brings the built-in rule back.
    tx.setValidModeOverride(nullptr);
    tx.plug(profiles::tv1080p());
    // Nothing was written since "1080p60hz" was refused without a sink. The answer is worked out
    // at the read, for the sink plugged now, so the same text passes.
    EXPECT_EQ(readAttr(DISPLAY_HDMI_VALID_MODE), "1\n");
}

// Checks the starting values first, then that each file returns the last text unchanged, whether
// or not it ends in a line feed.
TEST(HdmiTxTest, WritableFilesKeepWhatWasWritten) {
    Board board;
    HdmiTx tx(board, profiles::tv1080p());
    EXPECT_EQ(readAttr(DISPLAY_HDMI_MODE), "576cvbs\n");
    EXPECT_EQ(readAttr(HDMI_TX_FRAMRATE_POLICY), "1\n");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_HDCP_AUTH), "0\n");

    const char* const writable[] = {
        DISPLAY_HDMI_MODE,       HDMI_TX_FRAMRATE_POLICY, DISPLAY_HDMI_COLOR_ATTR, DISPLAY_HDMI_AVMUTE_SYSFS,
        DISPLAY_HDMI_PHY,        DISPLAY_HDMI_AUDIO_MUTE, DISPLAY_HDMI_HDCP_MODE,  DISPLAY_HDMI_HDCP_POWER,
        DISPLAY_HDMI_HDCP_CONF,  DISPLAY_HDMI_VIDEO_MUTE, DISPLAY_HDMI_CONFIG,
    };
    for (const char* path : writable) {
        SCOPED_TRACE(path);
        // The values mean nothing special to most of these files; the point is that no text is
        // rejected, trimmed or given a line feed.
        for (const std::string text : {"1", "-1\n", "stop14"}) {
            ASSERT_TRUE(writeAttr(path, text));
            EXPECT_EQ(readAttr(path), text);
        }
    }
    // The board keeps earlier writes in order, not just the latest value.
    EXPECT_EQ(board.writes(DISPLAY_HDMI_HDCP_CONF), std::vector<std::string>({"1", "-1\n", "stop14"}));

    ASSERT_TRUE(writeAttr(DISPLAY_HDMI_MODE, "1080p60hz"));
    EXPECT_EQ(tx.displayMode(), "1080p60hz");
    // The setter stores its text as given, so a caller who wants the line feed must supply it; the
    // policy set below has none and reads back without one.
    tx.setDisplayMode("720p60hz\n");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_MODE), "720p60hz\n");
    tx.setFracRatePolicy("0");
    EXPECT_EQ(readAttr(HDMI_TX_FRAMRATE_POLICY), "0");
}

TEST(HdmiTxTest, DisplayModeKeepsAValueTheBoardAlreadyHad) {
    Board board;
    // Has to come before the transmitter is built, because it is the constructor that must leave
    // an existing value alone. On an empty board the file would start as "576cvbs\n".
    board.addAttribute(DISPLAY_HDMI_MODE, "1080p60hz\n");
    HdmiTx tx(board, profiles::tv1080p());
    EXPECT_EQ(readAttr(DISPLAY_HDMI_MODE), "1080p60hz\n");
}

// Both ways of opening for writing must fail with EACCES, while a plain read still works.
TEST(HdmiTxTest, ReadOnlyFilesRefuseOpeningForWriting) {
    Board board;
    HdmiTx tx(board, profiles::tv4k());
    const char* const readOnly[] = {
        DISPLAY_HDMI_EDID,       DISPLAY_HDMI_DEEP_COLOR,  DISPLAY_HDMI_SINK_TYPE,   DISPLAY_EDID_STATUS,
        DISPLAY_HDMI_DV_CAP,     DISPLAY_HDMI_SUPPORT_3D,  DISPLAY_HDMI_DISP_CAP_3D, DISPLAY_HDMI_HDCP_KEY,
        DISPLAY_HDMI_HDCP_VER,   DISPLAY_HDMI_REPEATER_TX, DISPLAY_HDMI_EDID_INFO,   DISPLAY_HDMI_HDR,
        DISPLAY_HDMI_PREFERRED_MODE, DISPLAY_HDMI_AUDIO,   DISPLAY_HDMI_RAW_EDID,    DISPLAY_HDMI_HDCP_AUTH,
        HDMI_HDR_EXTCON_STATE,
    };
    for (const char* path : readOnly) {
        SCOPED_TRACE(path);
        for (int flags : {O_WRONLY, O_RDWR}) {
            // Cleared first, so an error left over from an earlier call cannot satisfy the check
            // below.
            errno = 0;
            int fd = os::open(path, flags);
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, EACCES);
            if (fd >= 0) os::close(fd);
        }
        // readAttr reports a failed open in its text, so the absence of that marker shows the file
        // can be read.
        EXPECT_THAT(readAttr(path), Not(HasSubstr("<open failed")));
    }
}

TEST(HdmiTxTest, OwnHdcpKeysShowWhatWasSet) {
    Board board;
    HdmiTx tx(board, profiles::tv4k());
    EXPECT_EQ(readAttr(DISPLAY_HDMI_HDCP_KEY), "14\n");
    for (const char* keys : {"22", "14\n22", "00"}) {
        tx.setOwnKeys(keys);
        EXPECT_EQ(readAttr(DISPLAY_HDMI_HDCP_KEY), std::string(keys) + "\n");
    }
    // No keys give an empty text, not a lone line feed.
    tx.setOwnKeys("");
    EXPECT_EQ(readAttr(DISPLAY_HDMI_HDCP_KEY), "");
    // The sink's versions are a separate file and do not follow.
    EXPECT_EQ(readAttr(DISPLAY_HDMI_HDCP_VER), "14\n22\n");
}

// An attempt authenticates its delay after it starts, not at once.
TEST(HdmiTxTest, HdcpAuthenticatesItsDelayAfterTheStart) {
    Board board;
    board.setClockScale(0.01);
    HdmiTx tx(board, profiles::tv4k());
    tx.setHdcpAuthDelayMs(14, 500);
    ASSERT_TRUE(writeAttr(DISPLAY_HDMI_HDCP_MODE, "1"));
    uint64_t started = board.nowUs();
    bool early = tx.authenticated();
    // Taken after the look, so a difference below the delay covers the moment of the look as well.
    // A time taken before it could not rule out a pause in between.
    uint64_t lookedAt = board.nowUs();
    // (On a machine too slow to look within the delay there is nothing to say.)
    if (lookedAt - started < 500000) {
        EXPECT_FALSE(early);
    }
    // 100 ms more than the delay set above, so the attempt must have finished.
    os::sleepMs(600);
    EXPECT_TRUE(tx.authenticated());
    EXPECT_EQ(readAttr(DISPLAY_HDMI_HDCP_AUTH), "1\n");
}

TEST(HdmiTxTest, DestructionRemovesOnlyItsOwnNodesAndLeavesOpenFilesSafe) {
    Board board;
    // Held by pointer so that it can be destroyed in the middle of the test while the board and
    // the open file live on.
    auto tx = std::make_unique<HdmiTx>(board, profiles::tv1080p());
    int fd = os::open(DISPLAY_HDMI_SINK_TYPE, O_RDONLY);
    ASSERT_GE(fd, 0);
    // Puts another node at a path the transmitter had registered. Removal must therefore go by
    // node and not by path alone, or this one would disappear with the rest.
    AttributeNode& replaced = board.addAttribute(DISPLAY_HDMI_PHY, "mine");
    tx.reset();

    EXPECT_EQ(board.node(DISPLAY_HDMI_EDID), nullptr);
    EXPECT_EQ(board.node(DISPLAY_HDMI_MODE), nullptr);
    EXPECT_EQ(board.node(DISPLAY_HDMI_VALID_MODE), nullptr);
    ASSERT_NE(board.node(DISPLAY_HDMI_PHY), nullptr);
    EXPECT_EQ(replaced.value(), "mine");
    // The open file still has its node; its show must not reach freed state.
    char buf[16] = {};
    // The first read from this file comes after the transmitter is gone, yet it must still give
    // the five bytes of "sink\n".
    EXPECT_EQ(os::read(fd, buf, sizeof(buf)), 5);
    EXPECT_STREQ(buf, "sink\n");
    os::close(fd);
}

// Lets three threads read the mode list while the main thread swaps sinks, and accepts nothing but
// complete texts.
TEST(HdmiTxTest, ReadsDuringPlugsSeeOneWholeSinkAtATime) {
    Board board;
    HdmiTx tx(board, profiles::tv1080p());
    // The three texts a reader may see: either sink's full list, or "" between an unplug and the
    // next plug. A mix of two lists or a cut one matches none of them.
    const std::set<std::string> whole = {profiles::tv1080p().dispCapText(), profiles::tv4k().dispCapText(), ""};
    std::atomic<bool> stop(false);
    std::atomic<int> torn(0);
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!stop) {
                // A failed open counts as well, since its marker text is not in the set. The
                // readers only raise an atomic counter, and the check is made once after they have
                // ended.
                if (whole.count(readWhole(DISPLAY_HDMI_EDID)) == 0) torn++;
            }
        });
    }
    for (int i = 0; i < 300; i++) {
        // Odd rounds plug the 4K set and even ones the 1080p set; rounds 0, 7, 14 and so on also
        // unplug, which brings in the empty text.
        tx.plug(i % 2 ? profiles::tv4k() : profiles::tv1080p());
        if (i % 7 == 0) tx.unplug();
    }
    // Must be set before the joins, which would otherwise wait forever. The joins in turn must
    // finish before the transmitter and board go out of scope.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace sim
