// The display manager's report: its type, and for source types the sink's
// capabilities as the transmitter driver shows them.
#define LOG_TAG "Orvane"

#include <stdio.h>

#include <string>

#include "display/BoundedReport.h"
#include "display/DisplayMode.h"
#include "os/Log.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"

namespace {

// The capability report's files, in its order, each with its label.
const struct {
    const char* path;
    // Each label brings its own ending: a newline puts the value on the next line, a colon keeps
    // it on the same one.
    const char* label;
} kCapFiles[] = {
    {DISPLAY_EDID_STATUS, "\nEDID parsing status: "},
    {DISPLAY_HDMI_EDID_INFO, "General caps\n"},
    {DISPLAY_HDMI_DEEP_COLOR, "Deep color\n"},
    {DISPLAY_HDMI_HDR, "HDR\n"},
    {DISPLAY_HDMI_PREFERRED_MODE, "Preferred mode: "},
    {DISPLAY_HDMI_SINK_TYPE, "Sink type: "},
    {DISPLAY_HDMI_AUDIO, "Audio caps\n"},
    {DISPLAY_HDMI_RAW_EDID, "Raw EDID\n"},
};

}  // namespace

// Logging and reporting are independent: the log line depends on mLogLevel, and a null report
// skips the appending.
void DisplayMode::dumpCap(const char* path, const char* label, std::string* report) {
    // Zeroed so that the value is an empty string if the read puts nothing in it.
    char value[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfsOriginal(path, value);
    if (mLogLevel >= 1) SYS_LOGI("%s%s", label, value);
    if (report != nullptr) {
        report->append(label);
        report->append(value);
        report->append("\n");
    }
}

void DisplayMode::dumpCaps(std::string* report) {
    for (const auto& file : kCapFiles) dumpCap(file.path, file.label, report);
}

std::string DisplayMode::dump() {
    // 224 bytes with MODE_LEN at 64; snprintf cuts a longer line instead of overrunning it.
    char line[MODE_LEN * 2 + 96];
    snprintf(line, sizeof(line), "\ndisplay type: %d [0:none 1:tablet 2:mbox 3:tv], soc type:%s\n", mDisplayType,
             mSocType);
    std::string report = line;
    // Other display types report the first line only, and no sink file is read for them.
    if (mDisplayType == DISPLAY_TYPE_MBOX || mDisplayType == DISPLAY_TYPE_TV_AS_MBOX) {
        snprintf(line, sizeof(line), "default ui:%s\n", mDefaultUI);
        report += line;
        dumpCaps(&report);
    }
    return report;
}

// Returns -1 for a null buffer only; 0 does not say that the whole report fitted.
int DisplayMode::dump(char* buffer, size_t size) {
    if (buffer == nullptr) return -1;
    appendBounded(buffer, size, dump());
    return 0;
}
