// Turns frame rate hints from the video side into output mode requests. onTxUeventReceived reads
// the current mode and the policy, then either restores the remembered mode on an end hint or
// passes the frame duration to getMatchDurOutputMode and reports the outcome through the callback.
// mLastVideoMode links the two halves: it is filled just before a request goes out and emptied
// once the end hint has been served.
#define LOG_TAG "Orvane"

#include "display/DisplayText.h"
#include "display/FrameRateAutoAdaption.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display/OutputModeState.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"

namespace {

// The stem of a mode name ("1080p" of "1080p60hz") fits this.
constexpr size_t kStemLen = 10;
// Up to six reads with five pauses between them, about 2.5 s when the sink's text stays empty.
constexpr int kEdidReads = 6;
constexpr int kEdidPauseMs = 500;

// first is the preferred rate and second the alternative, both appended to the stem of the current
// mode. fractional marks durations of rates slightly below the whole number, such as 96000 / 4004
// = 23.976 Hz.
struct DurationRule {
    int duration;
    const char* first;
    const char* second;
    bool fractional;
};

// Frame durations are in units of 1/96000 s.
const DurationRule kDurations[] = {
    {1600, "60hz", "30hz", false}, {1601, "60hz", "30hz", true}, {1602, "60hz", "30hz", true},
    {1920, "50hz", "25hz", false}, {3200, "30hz", "60hz", false}, {3203, "30hz", "60hz", true},
    {3840, "25hz", "50hz", false}, {4000, "24hz", "60hz", false}, {4003, "24hz", "60hz", true},
    {4004, "24hz", "60hz", true},
};

// Lists the same durations that kDurations marks fractional; the two must be changed together,
// since policy 1 uses this test and policy 2 the table.
bool isFractional(int dur) { return dur == 1601 || dur == 1602 || dur == 3203 || dur == 4003 || dur == 4004; }

// The 24, 30 and 60 Hz rates have fractional partners; 25 and 50 Hz do not.
bool hasPulldownRate(const char* mode) {
    return strstr(mode, "24hz") != nullptr || strstr(mode, "30hz") != nullptr || strstr(mode, "60hz") != nullptr;
}

}  // namespace

// Empty text means there is no mode to restore.
FrameRateAutoAdaption::FrameRateAutoAdaption(Callbak* cb) : mCallback(cb) { mLastVideoMode[0] = '\0'; }

FrameRateAutoAdaption::~FrameRateAutoAdaption() {}

void FrameRateAutoAdaption::onTxUeventReceived(uevent_data* ueventData) {
    char curMode[MAX_STR_LEN + 1] = {0};
    char policyText[MAX_STR_LEN + 1] = {0};
    char frameRateAuto[8] = {0};
    mSysWrite.readSysfs(DISPLAY_HDMI_MODE, curMode);
    // Cuts the name to what the MODE_LEN buffers hold, so later copies and comparisons see the
    // same text.
    curMode[MODE_LEN - 1] = '\0';
    mSysWrite.readSysfs(VIDEO_FRAME_RATE_POLICY, policyText);
    copyText(frameRateAuto, sizeof(frameRateAuto), policyText);
    SYS_LOGD("Video framerate switchName: %s, switchState: %s, current display mode:%s, frame rate "
             "status:%s[0:off 1:pulldown 2:force switch]\n",
             ueventData->switchName, ueventData->switchState, curMode, frameRateAuto);

    if (strstr(curMode, "cvbs") != nullptr) {
        SYS_LOGD("CVBS mode do not need auto frame rate\n");
        return;
    }
    if (!strcmp(frameRateAuto, "0")) {
        SYS_LOGD("hdmi frame rate is off\n");
        return;
    }

    if (!strcmp(ueventData->switchName, "end_hint")) {
        SYS_LOGD("Video framerate switch end hint last mode: %s\n", mLastVideoMode);
        // A repeated end hint, or one with no request before it, finds the text empty and does
        // nothing.
        if (mLastVideoMode[0] != '\0') {
            mCallback->onDispModeSyncEvent(mLastVideoMode, OUTPUT_MODE_STATE_FRAME_RATE_END);
            mLastVideoMode[0] = '\0';
        }
        return;
    }

    char newMode[MODE_LEN] = {0};
    bool pulldown = false;
    // For ordinary hints the switch name is the duration in decimal, such as "4004". Text that is
    // not a number gives 0 and is dropped below.
    int duration = atoi(ueventData->switchName);
    if (duration <= 0) {
        SYS_LOGD("Video framerate switch new display mode: %s, pulldown:%d\n", newMode, 0);
        return;
    }
    getMatchDurOutputMode(duration, curMode, frameRateAuto, newMode, &pulldown);
    SYS_LOGD("Video framerate switch new display mode: %s, pulldown:%d\n", newMode, pulldown ? 1 : 0);

    if (pulldown) {
        copyText(mLastVideoMode, sizeof(mLastVideoMode), curMode);
        // An empty newMode means the rate already fits and the current mode is set again. With
        // policy 1, duration 4004 at 1080p60hz requests 1080p60hz with the frame rate state.
        mCallback->onDispModeSyncEvent(newMode[0] != '\0' ? newMode : curMode, OUTPUT_MODE_STATE_FRAME_RATE);
    } else if (newMode[0] != '\0') {
        // Whole rates take the plain switch. Duration 3840 at 1080p60hz gives 1080p25hz if the
        // sink lists it; with no new mode nothing is remembered or requested.
        copyText(mLastVideoMode, sizeof(mLastVideoMode), curMode);
        mCallback->onDispModeSyncEvent(newMode, OUTPUT_MODE_STATE_SWITCH);
    }
}

// Writes its outputs only when it has a decision, so the caller must start with an empty newMode
// and a false pulldown.
void FrameRateAutoAdaption::getMatchDurOutputMode(int dur, const char* curMode, const char* frameRateAuto,
                                                  char* newMode, bool* pulldown) {
    SYS_LOGD("get match duration outputmode duration: %d\n", dur);
    if (strstr(curMode, "smpte") != nullptr) return;

    // Policy 1 never names a new mode; it can only ask for the current one to be set again.
    if (!strcmp(frameRateAuto, "1")) {
        if (isFractional(dur) && hasPulldownRate(curMode)) *pulldown = true;
        return;
    }
    if (strcmp(frameRateAuto, "2") != 0) return;

    char edid[MAX_STR_LEN] = {0};
    readSinkEdid(edid);
    const char* hz = strstr(curMode, "hz");
    if (hz == nullptr) {
        SYS_LOGD("get match duration outputmode, current display mode: %s do not have hz keyword\n", curMode);
        return;
    }
    // The stem drops the two rate digits before "hz" and everything after.
    char stem[kStemLen] = {0};
    // For "1080p60hz" the "hz" is at index 7, so 5 characters, "1080p", remain. The test stops the
    // unsigned subtraction from wrapping when fewer than two characters precede "hz".
    size_t stemLen = static_cast<size_t>(hz - curMode) >= 2 ? static_cast<size_t>(hz - curMode) - 2 : 0;
    if (stemLen > kStemLen - 1) stemLen = kStemLen - 1;
    memcpy(stem, curMode, stemLen);

    char firstMode[MODE_LEN] = {0};
    char secondMode[MODE_LEN] = {0};
    bool fractional = false;
    // A duration outside the table leaves both candidates empty and fractional false, so nothing
    // changes.
    for (const DurationRule& rule : kDurations) {
        if (rule.duration == dur) {
            snprintf(firstMode, sizeof(firstMode), "%s%s", stem, rule.first);
            snprintf(secondMode, sizeof(secondMode), "%s%s", stem, rule.second);
            fractional = rule.fractional;
            break;
        }
    }

    // The current mode is compared before the sink's list, which avoids a needless switch.
    // Duration 4004 at 1080p60hz tries 1080p24hz first; if that is not listed, the second
    // candidate equals the current mode, newMode stays empty and pulldown stays true.
    bool pull = fractional;
    if (firstMode[0] != '\0' && !strcmp(firstMode, curMode)) {
        // Already at the first rate.
    } else if (firstMode[0] != '\0' && strstr(edid, firstMode) != nullptr) {
        copyText(newMode, MODE_LEN, firstMode);
    } else if (secondMode[0] != '\0' && !strcmp(secondMode, curMode)) {
        // Already at the second rate.
    } else if (secondMode[0] != '\0' && strstr(edid, secondMode) != nullptr) {
        copyText(newMode, MODE_LEN, secondMode);
    } else if (!hasPulldownRate(curMode)) {
        // Neither candidate is usable and the current rate, such as 50 Hz, has no fractional
        // partner.
        pull = false;
    }
    *pulldown = pull;
    SYS_LOGD("get match duration outputmode, firstMode: %s secondMode:%s, new disaplay mode:%s\n", firstMode,
             secondMode, newMode);
}

// edid must hold MAX_STR_LEN bytes; longer text is cut.
void FrameRateAutoAdaption::readSinkEdid(char* edid) {
    char value[MAX_STR_LEN + 1];
    for (int read = 1; read <= kEdidReads; read++) {
        memset(value, 0, sizeof(value));
        mSysWrite.readSysfsOriginal(DISPLAY_HDMI_EDID, value);
        copyText(edid, MAX_STR_LEN, value);
        if (edid[0] != '\0') return;
        if (read < kEdidReads) os::sleepMs(kEdidPauseMs);
    }
    // This text contains no mode name, so only a candidate equal to the current mode can still
    // match.
    copyText(edid, MAX_STR_LEN, "null edid");
}
