// The 3D manager: the sink's 3D capabilities, and setting a 3D structure
// with its output mode and graphics window.
#define LOG_TAG "Dimension"

#include "display/Dimension.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "display/DisplayMode.h"
#include "display/DisplayText.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"

namespace android {
namespace {

const char* const kHeading = "3D support lists:";
const char* const kMode3dNames[] = {"3doff", "3dlr", "3dtb", "3dfp", "3dauto"};

// Pauses that let the transmitter and the sink settle around the change.
constexpr int kSettleMs = 100;
constexpr int kWindowSettleMs = 50;

bool isMode3dName(const char* mode3d) {
    for (const char* name : kMode3dNames) {
        if (!strcmp(mode3d, name)) return true;
    }
    return false;
}

// The structure a 3D mode needs the sink to list; empty for the others.
const char* keyStructure(const char* mode3d) {
    if (!strcmp(mode3d, "3dlr")) return "SidebySide";
    if (!strcmp(mode3d, "3dtb")) return "TopBottom";
    if (!strcmp(mode3d, "3dfp")) return "FramePacking";
    return "";
}

// The number a text starts with, as atoi reads it, but 0 for one that does
// not fit an int: the driver's text is not trusted to be sane.
int leadingNumber(const char* text) {
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return 0;
    return static_cast<int>(value);
}

}  // namespace

Dimension::Dimension(DisplayMode* displayMode, SysWrite* sysWrite)
    : mInitDone(false),
      mLogLevel(1),
      mDisplay3DFormat(0),
      mDisplayMode(displayMode),
      mSysWrite(sysWrite),
      pTxAuth(displayMode != nullptr ? displayMode->geTxAuth() : nullptr) {
    copyText(mMode3d, sizeof(mMode3d), "3doff");
    memset(&mSupport, 0, sizeof(mSupport));
    mInitMode[0] = '\0';
    mTargetMode[0] = '\0';
    memset(&mWindowAxis, 0, sizeof(mWindowAxis));
}

void Dimension::setLogLevel(int level) { mLogLevel = level; }

int Dimension::getLineTotal(const char* text) {
    int total = 0;
    const char* pos = text;
    const char* lineEnd;
    while ((lineEnd = strchr(pos, '\n')) != nullptr) {
        total++;
        pos = lineEnd + 1;
    }
    if (*pos != '\0') total++;
    return total;
}

void Dimension::getLine(const char* text, int idx, char* dst) {
    dst[0] = '\0';
    const char* start = text;
    for (int i = 0; i < idx && start != nullptr; i++) {
        start = strchr(start, '\n');
        if (start != nullptr) start++;
    }
    if (start == nullptr) return;
    const char* lineEnd = strchr(start, '\n');
    size_t len = lineEnd != nullptr ? static_cast<size_t>(lineEnd - start) : strlen(start);
    if (len >= SUPPORT_3D_LINE_LEN) {
        // Keep the words that fit whole; a word can't be half a structure.
        size_t cut = SUPPORT_3D_LINE_LEN - 1;
        while (cut > 0 && start[cut] != ' ') cut--;
        SYS_LOGE("[getLine] line %d of %zu characters cut to %zu\n", idx, len, cut);
        len = cut;
    }
    memcpy(dst, start, len);
    dst[len] = '\0';
    SYS_LOGI("[getLine] dst:%s\n", dst);
}

void Dimension::parseLine(int idx, const char* line, support_3d_entry* entry) {
    SYS_LOGI("[parseLine] idx:%d, line:%s\n", idx, line);
    if (line[0] == '\0' || !strcmp(line, kHeading)) return;
    const char* blank = strchr(line, ' ');
    // No blank, or nothing before it: no mode to offer the structures in.
    if (blank == nullptr || blank == line) return;
    size_t modeLen = static_cast<size_t>(blank - line);
    if (modeLen >= sizeof(entry->mode)) {
        SYS_LOGE("[parseLine] idx:%d, mode of %zu characters is no mode name, line skipped\n", idx, modeLen);
        return;
    }
    memcpy(entry->mode, line, modeLen);
    entry->mode[modeLen] = '\0';
    // Bounded by the line's own size, which getLine keeps within the list's.
    copyText(entry->list, sizeof(entry->list), blank + 1);

    const char* p = strchr(entry->mode, 'p');
    if (p != nullptr && p - entry->mode <= 31) {
        char number[32];
        size_t before = static_cast<size_t>(p - entry->mode);
        memcpy(number, entry->mode, before);
        number[before] = '\0';
        entry->mo = leadingNumber(number);
        entry->hz = leadingNumber(p + 1);
    }
}

bool Dimension::parseAxis(const char* text, int axis[4]) {
    const char* pos = text;
    for (int i = 0; i < 4; i++) {
        errno = 0;
        char* end = nullptr;
        long value = strtol(pos, &end, 10);
        if (end == pos || errno == ERANGE || value > INT_MAX || value < INT_MIN) return false;
        axis[i] = static_cast<int>(value);
        pos = end;
    }
    return true;
}

void Dimension::init() {
    os::MutexLock lock(mLock);
    initLocked();
}

void Dimension::initLocked() {
    SYS_LOGI("[init] mInitDone:%d\n", mInitDone ? 1 : 0);
    if (mInitDone) return;
    mInitDone = true;
    // The list of an earlier reading goes first: a reading that stops early
    // leaves none, not a stale one.
    memset(&mSupport, 0, sizeof(mSupport));

    char value[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, value);
    copyText(mInitMode, sizeof(mInitMode), value);

    memset(value, 0, sizeof(value));
    mSysWrite->readSysfsOriginal(DISPLAY_FB0_WINDOW_AXIS, value);
    if (!parseAxis(value, mWindowAxis.stored)) {
        SYS_LOGE("[init]mWindowAxis.stored fail.\n");
        return;
    }
    // Until a 3D mode sets its own window, the window is the one read here.
    memcpy(mWindowAxis.current, mWindowAxis.stored, sizeof(mWindowAxis.current));

    memset(value, 0, sizeof(value));
    mSysWrite->readSysfsOriginal(DISPLAY_HDMI_DISP_CAP_3D, value);
    int total = getLineTotal(value);
    if (total > SUPPORT_3D_MAX_LINES) {
        SYS_LOGE("[getLineTotal]num error.\n");
        total = SUPPORT_3D_MAX_LINES;
    }
    if (total == 0) return;
    mSupport.count = total;
    for (int i = 0; i < total; i++) {
        support_3d_entry* entry = &mSupport.info[i];
        memset(entry, 0, sizeof(*entry));
        char line[SUPPORT_3D_LINE_LEN];
        getLine(value, i, line);
        parseLine(i, line, entry);
    }
    for (int i = 0; i < total; i++) {
        const support_3d_entry& entry = mSupport.info[i];
        SYS_LOGI("[init]mSupport.info[%d].mode:%s, mSupport.info[%d].list:%s\n", i, entry.mode, i, entry.list);
        SYS_LOGI("[init]mSupport.info[%d].mo:%d, mSupport.info[%d].hz:%d\n", i, entry.mo, i, entry.hz);
    }
}

bool Dimension::isSupportFramePackingLocked(const char* mode3d) {
    if (strcmp(mode3d, "3dfp") != 0) return false;
    for (int i = 0; i < mSupport.count; i++) {
        if (strstr(mSupport.info[i].list, "FramePacking") != nullptr) return true;
    }
    return false;
}

int Dimension::set3DMode(const char* mode3d) {
    if (mLogLevel >= 2) SYS_LOGI("set 3d mode :%s", mode3d);
    // The name reaches the transmitter's config file, which takes other
    // commands too: only the 3D words go there.
    if (!isMode3dName(mode3d)) {
        SYS_LOGE("[set3DMode]%.*s is no 3D mode, refused.\n", MODE_3D_LEN - 1, mode3d);
        return -1;
    }
    char support[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_SUPPORT_3D, support);
    if (strcmp(support, "1") != 0) {
        SYS_LOGE("[set3DMode]3d is not support.\n");
        return -1;
    }

    os::MutexLock lock(mLock);
    if (!strcmp(mMode3d, mode3d)) {
        SYS_LOGE("[set3DMode]mMode3d equals to mode3d:%s\n", mode3d);
        return 0;
    }
    initLocked();
    if (!strcmp(mode3d, "3dfp") && !isSupportFramePackingLocked(mode3d)) {
        SYS_LOGE("[set3DMode]FramePacking is not support.\n");
        return -1;
    }
    // Chosen before anything is muted: with no mode for the structure the
    // link would stay off.
    chooseTargetModeLocked(mode3d);
    if (mTargetMode[0] == '\0') {
        SYS_LOGE("[set3DMode]no output mode for %s on this sink, nothing changed.\n", mode3d);
        return -1;
    }

    mSysWrite->writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "1");
    os::sleepMs(kSettleMs);
    if (pTxAuth != nullptr) pTxAuth->stopVerAll();
    mSysWrite->writeSysfs(DISPLAY_HDMI_HDCP_MODE, "-1");
    os::sleepMs(kSettleMs);
    mSysWrite->writeSysfs(DISPLAY_HDMI_PHY, "0");
    mSysWrite->writeSysfs(DISPLAY_HDMI_MODE, "null");

    mode3DImplLocked(mode3d);
    os::sleepMs(kSettleMs);

    setDispModeLocked();
    setWindowAxisLocked(mode3d);
    os::sleepMs(kSettleMs);

    mSysWrite->writeSysfs(DISPLAY_HDMI_PHY, "1");
    os::sleepMs(kSettleMs);
    mSysWrite->writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "-1");
    if (pTxAuth != nullptr) {
        pTxAuth->stop();
        pTxAuth->start();
    }
    return 0;
}

void Dimension::mode3DImplLocked(const char* mode3d) {
    copyText(mMode3d, sizeof(mMode3d), mode3d);
    int format = 0;
    if (!strcmp(mode3d, "3dlr")) {
        format = 1;
    } else if (!strcmp(mode3d, "3dtb")) {
        format = 2;
    } else if (!strcmp(mode3d, "3dfp")) {
        format = 4;
    }
    if (mLogLevel >= 2) SYS_LOGI("[mode3DImpl]mode3d = %s, format = %d\n", mode3d, format);
    mSysWrite->writeSysfs(DISPLAY_HDMI_CONFIG, mMode3d);
}

void Dimension::chooseTargetModeLocked(const char* mode3d) {
    mTargetMode[0] = '\0';
    if (!strcmp(mode3d, "3doff")) {
        // 2D again: the mode from before, and a fresh look at the sink the
        // next time 3D is asked for. When no mode was read then, the mode in
        // force stays, as its 2D self ("1080fp24hz" gives "1080p24hz"): the
        // link must not be left without one.
        mInitDone = false;
        if (mInitMode[0] != '\0') {
            copyText(mTargetMode, sizeof(mTargetMode), mInitMode);
            return;
        }
        char current[MAX_STR_LEN + 1] = {0};
        mSysWrite->readSysfs(DISPLAY_HDMI_MODE, current);
        if (!strcmp(current, "null")) return;
        char* packed = strstr(current, "fp");
        if (packed != nullptr) memmove(packed, packed + 1, strlen(packed + 1) + 1);
        copyText(mTargetMode, sizeof(mTargetMode), current);
        return;
    }
    const char* key = keyStructure(mode3d);
    bool framePacking = !strcmp(key, "FramePacking");
    if (framePacking || strstr(mInitMode, "2160p") != nullptr || strstr(mInitMode, "smpte") != nullptr) {
        // The 2D mode itself, when the sink takes the structure in it, else
        // the largest mode that takes it.
        const support_3d_entry* chosen = nullptr;
        for (int i = 0; i < mSupport.count; i++) {
            const support_3d_entry& entry = mSupport.info[i];
            if (entry.mode[0] == '\0' || strstr(entry.list, key) == nullptr) continue;
            if (!strcmp(entry.mode, mInitMode)) {
                chosen = &entry;
                break;
            }
            if (chosen == nullptr || entry.mo > chosen->mo || (entry.mo == chosen->mo && entry.hz > chosen->hz)) {
                chosen = &entry;
            }
        }
        // A mode without both numbers ("1080i60hz") names no output mode here.
        if (chosen != nullptr && chosen->mo > 0 && chosen->hz > 0) {
            snprintf(mTargetMode, sizeof(mTargetMode), "%d%s%dhz", chosen->mo, framePacking ? "fp" : "p",
                     chosen->hz);
        }
        return;
    }
    for (int i = 0; i < mSupport.count; i++) {
        const support_3d_entry& entry = mSupport.info[i];
        if (entry.mode[0] == '\0' || strcmp(entry.mode, mInitMode) != 0) continue;
        if (strstr(entry.list, key) != nullptr) {
            copyText(mTargetMode, sizeof(mTargetMode), mInitMode);
        } else {
            SYS_LOGE("[setDispMode] keystr:%s is not support for %s\n", key, mInitMode);
        }
        return;
    }
}

void Dimension::setDispModeLocked() {
    SYS_LOGI("[setDispMode]setMboxOutputMode mode:%s\n", mTargetMode);
    char current[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, current);
    // A frame-packing mode ("1080fp24hz") is no name a client may ask for:
    // the 3D manager switches through the state entry, as a client switch.
    if (mTargetMode[0] != '\0' && strcmp(mTargetMode, current) != 0) {
        mDisplayMode->setSourceOutputMode(mTargetMode, OUTPUT_MODE_STATE_SWITCH);
    }
}

void Dimension::setWindowAxisLocked(const char* mode3d) {
    bool framePacking = !strcmp(mode3d, "3dfp");
    int* axis = mWindowAxis.current;
    if (!strcmp(mode3d, "3doff")) {
        memcpy(axis, mWindowAxis.stored, sizeof(mWindowAxis.current));
    } else if (strstr(mTargetMode, "720") != nullptr) {
        // Frame packing stacks both eyes with the blanking between them.
        const int window[4] = {0, 0, 1279, framePacking ? 1469 : 719};
        memcpy(axis, window, sizeof(window));
    } else if (strstr(mTargetMode, "1080") != nullptr) {
        const int window[4] = {0, 0, 1919, framePacking ? 2204 : 1079};
        memcpy(axis, window, sizeof(window));
    }
    char text[MODE_LEN];
    snprintf(text, sizeof(text), "%d %d %d %d", axis[0], axis[1], axis[2], axis[3]);
    mSysWrite->writeSysfs(DISPLAY_FB0_WINDOW_AXIS, text);
    os::sleepMs(kWindowSettleMs);
    mSysWrite->writeSysfs(DISPLAY_FB0_FREESCALE, "0x0");
    os::sleepMs(kWindowSettleMs);
    mSysWrite->writeSysfs(DISPLAY_FB0_FREESCALE, "0x10001");
}

}  // namespace android
