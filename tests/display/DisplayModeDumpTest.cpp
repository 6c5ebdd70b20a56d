#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "display/BoundedReport.h"
#include "display/DisplayKeys.h"
#include "display/DisplayMode.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "platform/HdmiTxAttributes.h"
#include "support/DisplayBoard.h"
#include "support/Wait.h"

namespace {

using testsupport::DisplayBoard;
using testsupport::waitUntil;

const char kTypeLine[] = "\ndisplay type: 2 [0:none 1:tablet 2:mbox 3:tv], soc type:soc\n";

// The report's labels and files, in its order.
const std::pair<const char*, const char*> kCapFiles[] = {
    {"\nEDID parsing status: ", DISPLAY_EDID_STATUS}, {"General caps\n", DISPLAY_HDMI_EDID_INFO},
    {"Deep color\n", DISPLAY_HDMI_DEEP_COLOR},        {"HDR\n", DISPLAY_HDMI_HDR},
    {"Preferred mode: ", DISPLAY_HDMI_PREFERRED_MODE}, {"Sink type: ", DISPLAY_HDMI_SINK_TYPE},
    {"Audio caps\n", DISPLAY_HDMI_AUDIO},              {"Raw EDID\n", DISPLAY_HDMI_RAW_EDID},
};

// A driver file's whole text, as a reader sees it.
std::string readAttr(const char* path) {
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) return "<open failed>";
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = os::read(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    os::close(fd);
    return out;
}

// The capability part as the driver files read now: each label, the file's
// text (with the driver's own line feed) and one more line feed.
std::string capReport() {
    std::string report;
    for (const auto& file : kCapFiles) report += std::string(file.first) + readAttr(file.second) + "\n";
    return report;
}

// A text as the log keeps it: the line feeds within it written "\n", the
// one that ends it as it is.
std::string asLogged(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) out += text[i] == '\n' && i + 1 < text.size() ? "\\n" : text.substr(i, 1);
    return out;
}

std::string dumped(DisplayMode& display, size_t size = 4096) {
    std::vector<char> buffer(size, '\0');
    EXPECT_EQ(display.dump(buffer.data(), buffer.size()), 0);
    return buffer.data();
}

TEST(DisplayModeDumpTest, ASourceDumpsItsTypeDefaultUiAndTheSinksCapabilitiesInOrder) {
    DisplayBoard b(sim::profiles::tv1080_3d_sony_2014());
    DisplayMode& display = b.start();
    std::string report = dumped(display);

    EXPECT_EQ(report, std::string(kTypeLine) + "default ui:1080p60hz\n" + capReport());
    // The driver's texts land under their labels.
    for (const std::string& piece :
         {std::string("\nEDID parsing status: ok\n\nGeneral caps\nReceiver Brand Name: SNY\n"),
          std::string("\nPreferred mode: 1080p60hz\n\nSink type: sink\n\nAudio caps\nCodingType"),
          "\nRaw EDID\n" + sim::profiles::tv1080_3d_sony_2014().rawEdid + "\n\n"}) {
        EXPECT_NE(report.find(piece), std::string::npos) << piece;
    }
    // Appended to what the buffer already holds; a null buffer is refused.
    char buffer[4096] = "kept";
    EXPECT_EQ(display.dump(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer), "kept" + report);
    EXPECT_EQ(display.dump(nullptr, 4096), -1);
}

TEST(DisplayModeDumpTest, ATvDumpsItsTypeAlone) {
    DisplayBoard b(sim::profiles::tv4k(), {}, "TV soc 1080p60hz\n");
    EXPECT_EQ(dumped(b.start()), "\ndisplay type: 3 [0:none 1:tablet 2:mbox 3:tv], soc type:soc\n");
}

// A TV whose SoC is set up as a box reports as a box does.
TEST(DisplayModeDumpTest, ATvActingAsABoxDumpsTheSinksCapabilities) {
    DisplayBoard b(sim::profiles::tv1080p(), {}, "TV soc 1080p60hz\n");
    os::propertySet(PROP_TV_SOC_AS_MBOX, "true");
    std::string report = dumped(b.start());
    EXPECT_EQ(report, "\ndisplay type: 4 [0:none 1:tablet 2:mbox 3:tv], soc type:soc\ndefault ui:1080p60hz\n" +
                          capReport());
}

TEST(DisplayModeDumpTest, AnUnpluggedSinkLeavesTheLabelsWithWhatTheFilesHold) {
    DisplayBoard b(sim::profiles::tv1080p(), {"cvbsmode=576cvbs"});
    DisplayMode& display = b.start();
    os::LogCapture log;
    b.hdmi.unplug();
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:576cvbs done\n") == 1; }));
    EXPECT_EQ(dumped(display), std::string(kTypeLine) + "default ui:1080p60hz\n" +
                                   "\nEDID parsing status: ng\n\nGeneral caps\n\nDeep color\n\nHDR\n" +
                                   readAttr(DISPLAY_HDMI_HDR) +
                                   "\nPreferred mode: \nSink type: none\n\nAudio caps\n\nRaw EDID\n\n");
}

TEST(DisplayModeDumpTest, TheCapabilitiesGoToTheLogAfterInitAndOnEachPlugIn) {
    DisplayBoard b(sim::profiles::tv1080p(), {"cvbsmode=576cvbs"});
    os::LogCapture log;
    b.start();
    // One line per file, label and text together, its line feeds escaped.
    EXPECT_EQ(log.count("Preferred mode: 1080p60hz\n"), 1);
    EXPECT_EQ(log.count("\\nEDID parsing status: ok\n"), 1);
    EXPECT_EQ(log.count(asLogged("Raw EDID\n" + sim::profiles::tv1080p().rawEdid + "\n")), 1);

    log.clear();
    b.hdmi.unplug();
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:576cvbs done\n") == 1; }));
    EXPECT_EQ(log.countContaining("Preferred mode: "), 0);

    b.hdmi.plug(sim::profiles::tv2160_3d_lg_2015());
    ASSERT_TRUE(waitUntil([&] { return log.count("Preferred mode: 2160p60hz\n") == 1; }));
    // The report is logged a line at a time by the event thread: wait for each.
    std::string raw = asLogged("Raw EDID\n" + sim::profiles::tv2160_3d_lg_2015().rawEdid + "\n");
    EXPECT_TRUE(waitUntil([&] { return log.count(raw) == 1; }));
    for (const auto& file : kCapFiles) {
        std::string line = asLogged(file.first + readAttr(file.second));
        EXPECT_TRUE(waitUntil([&] { return log.count(line) == 1; })) << line;
    }
    // The plug-in's mode switch comes after the report.
    EXPECT_TRUE(waitUntil([&] { return log.count("set output mode:2160p60hz done\n") == 1; }));
}

TEST(DisplayModeDumpTest, AtLogLevel0TheReportIsDumpedButNotLogged) {
    DisplayBoard b(sim::profiles::tv1080p());
    DisplayMode& display = b.start();
    display.setLogLevel(0);
    os::LogCapture log;
    std::string report = dumped(display);
    EXPECT_NE(report.find("Preferred mode: 1080p60hz\n"), std::string::npos);
    EXPECT_EQ(log.countContaining("Preferred mode: "), 0);
}

// A report that fills the buffer to its last byte is kept whole; one byte
// more and it is cut.
TEST(DisplayModeDumpTest, AReportOfExactlyTheRoomLeftIsKeptWhole) {
    std::string report;
    while (report.size() < 4095) report += std::string(63, 'r') + "\n";
    report.resize(4095);
    report.back() = '\n';
    std::vector<char> buffer(4096 + 1, 'X');
    buffer[0] = '\0';
    appendBounded(buffer.data(), 4096, report);
    EXPECT_EQ(std::string(buffer.data()), report);
    EXPECT_EQ(buffer[4096], 'X');

    buffer.assign(4096 + 1, 'X');
    strcpy(buffer.data(), "a");
    appendBounded(buffer.data(), 4096, report);
    std::string text = buffer.data();
    EXPECT_EQ(text.find("a" + report.substr(0, 64)), 0u);
    EXPECT_NE(text.find("[report cut: "), std::string::npos);
    EXPECT_LE(text.size(), 4095u);
}

// A 4K TV whose driver prints a long EDID (fifteen blocks, 32 bytes a line):
// the report outgrows the dump command's 4096 bytes.
sim::Sink withLongRawEdid() {
    sim::Sink sink = sim::profiles::tv2160_3d_lg_2015();
    std::string raw;
    for (int block = 0; block < 15; block++) {
        const std::string& bytes = sink.rawEdid;
        for (size_t at = 0; at < 256; at += 64) raw += bytes.substr((block % 2) * 256 + at, 64) + "\n";
    }
    raw.pop_back();
    sink.rawEdid = raw;
    return sink;
}

TEST(DisplayModeDumpTest, AReportLongerThanTheBufferIsCutAtALineEndAndSaysSo) {
    sim::Sink sink = withLongRawEdid();
    DisplayBoard b(sink);
    DisplayMode& display = b.start();
    std::string full = display.dump();
    ASSERT_GT(full.size(), 4096u);
    ASSERT_LT(readAttr(DISPLAY_HDMI_RAW_EDID).size(), 4096u);

    for (size_t used : {0, 1000}) {
        SCOPED_TRACE(used);
        std::vector<char> buffer(4096 + 16, 'X');  // past the end: must stay untouched
        memset(buffer.data(), 'a', used);
        buffer[used] = '\0';
        ASSERT_EQ(display.dump(buffer.data(), 4096), 0);
        EXPECT_EQ(std::string(buffer.begin() + 4096, buffer.end()), std::string(16, 'X'));
        std::string text = buffer.data();
        ASSERT_LE(text.size(), 4095u);
        EXPECT_EQ(text.substr(0, used), std::string(used, 'a'));
        std::string kept = text.substr(used);
        size_t noteAt = kept.rfind('\n', kept.size() - 2) + 1;
        std::string head = kept.substr(0, noteAt);
        // Whole lines of the report, then the line that says it was cut.
        EXPECT_EQ(full.compare(0, head.size(), head), 0);
        EXPECT_EQ(full[head.size() - 1], '\n');
        EXPECT_EQ(kept.substr(noteAt), "[report cut: " + std::to_string(full.size() - head.size()) +
                                           " bytes left out to fit 4096 bytes]\n");
        // Only as much was left out as had to be: the next line would not fit.
        size_t nextLine = full.find('\n', head.size()) + 1;
        EXPECT_GT(used + nextLine + (kept.size() - head.size()), 4095u);
    }
}

}  // namespace
