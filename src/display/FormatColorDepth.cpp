// Settles on one colour attribute text, such as "444,8bit", for an output mode. The sink's list
// from sysfs is matched against a table in order of preference, and each candidate is put to the
// driver before it is taken. getHdmiColorAttribute is the widest entry: it falls back to a
// property when the sink gives no list, reuses the stored attribute for a colour-only change, and
// otherwise tries the per-mode pin before the table. Results are copied as up to MODE_LEN bytes,
// so a caller's colorAttribute buffer must be at least that large.
#define LOG_TAG "Orvane"

#include "display/DisplayKeys.h"
#include "display/DisplayText.h"
#include "display/FormatColorDepth.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display/DisplayModeTypes.h"
#include "display/OutputModeState.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/Ubootenv.h"

namespace {

// Order is preference, since the first entry that passes wins. 4:2:0 leads because it carries half
// the data of 4:4:4 at the same depth, which matters at 2160p and 50 or 60 Hz.
const char* const COLOR_ATTRIBUTE_LIST_4K_HIGH_RATE[] = {
    "420,12bit", "420,10bit", "420,8bit", "422,12bit", "422,10bit", "444,8bit", "422,8bit", "rgb,8bit",
};
// Holds the same eight entries with the shallow depths first. Its length must stay equal to the
// table above, whose size is used for both.
const char* const COLOR_ATTRIBUTE_LIST_4K_HIGH_RATE_LOW_POWER[] = {
    "420,8bit", "420,10bit", "420,12bit", "422,8bit", "422,10bit", "422,12bit", "444,8bit", "rgb,8bit",
};
// Deepest first; within one depth the order is 444, 422, rgb.
const char* const COLOR_ATTRIBUTE_LIST[] = {
    "444,12bit", "422,12bit", "rgb,12bit", "444,10bit", "422,10bit", "rgb,10bit", "444,8bit", "422,8bit", "rgb,8bit",
};
// The same nine entries, shallowest first, and again tied in length to the table above it.
const char* const COLOR_ATTRIBUTE_LIST_LOW_POWER[] = {
    "444,8bit", "422,8bit", "rgb,8bit", "444,10bit", "422,10bit", "rgb,10bit", "444,12bit", "422,12bit", "rgb,12bit",
};

// Six reads with a pause between them make five pauses, so an empty list costs about 2.5 s.
constexpr int kColorListReads = 6;
constexpr int kColorListPauseMs = 500;

// Compares whole names, so "2160p30hz" counts as an ordinary mode.
bool is4kHighRate(const char* mode) {
    return !strcmp(mode, "2160p60hz") || !strcmp(mode, "2160p50hz") || !strcmp(mode, "smpte60hz") ||
           !strcmp(mode, "smpte50hz");
}

}  // namespace

FormatColorDepth::FormatColorDepth() : mUbootenv(new Ubootenv()) {}

FormatColorDepth::~FormatColorDepth() { delete mUbootenv; }

// An absent key leaves value untouched, so callers clear their buffer first.
bool FormatColorDepth::getBootEnv(const char* key, char* value, size_t size) {
    std::optional<std::string> found = mUbootenv->getValue(key);
    if (!found) return false;
    copyText(value, size, found->c_str());
    return true;
}

// The list may be null when only its presence matters. The result rests on the full text read,
// while the caller's copy is cut to len - 1 characters.
bool FormatColorDepth::initColorAttribute(char* supportedColorList, int len) {
    char value[MAX_STR_LEN + 1];
    if (supportedColorList != nullptr) memset(supportedColorList, 0, len);
    for (int read = 1; read <= kColorListReads; read++) {
        memset(value, 0, sizeof(value));
        mSysWrite.readSysfs(DISPLAY_HDMI_DEEP_COLOR, value);
        if (supportedColorList != nullptr && len > 0) copyText(supportedColorList, len, value);
        if (value[0] != '\0') return true;
        if (read < kColorListReads) os::sleepMs(kColorListPauseMs);
    }
    return false;
}

bool FormatColorDepth::isModeSupportDeepColorAttr(const char* mode, const char* color) {
    char joined[MODE_LEN];
    // Joined texts that do not fit a mode name are no mode the driver knows.
    if (snprintf(joined, sizeof(joined), "%s%s", mode, color) >= static_cast<int>(sizeof(joined))) return false;
    // The same attribute takes the question and gives the answer, so the write must come directly
    // before the read. For "1080p60hz" and "444,8bit" the text is "1080p60hz444,8bit".
    mSysWrite.writeSysfs(DISPLAY_HDMI_VALID_MODE, joined);
    char valid[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(DISPLAY_HDMI_VALID_MODE, valid);
    // Empty or non-numeric text converts to 0 and counts as a refusal.
    return atoi(valid) != 0;
}

// Leaves colorAttribute as it was when there is no list or no entry passes;
// getProperHdmiColorArrtibute relies on this to apply its default.
void FormatColorDepth::getBestHdmiDeepColorAttr(const char* outputmode, char* colorAttribute) {
    char supportedColorList[MAX_STR_LEN];
    if (!initColorAttribute(supportedColorList, sizeof(supportedColorList))) return;

    bool lowPower = mSysWrite.getPropertyBoolean(PROP_LOW_POWER_DEFAULT_COLOR, false);
    const char* const* list;
    size_t count;
    if (is4kHighRate(outputmode)) {
        list = lowPower ? COLOR_ATTRIBUTE_LIST_4K_HIGH_RATE_LOW_POWER : COLOR_ATTRIBUTE_LIST_4K_HIGH_RATE;
        count = sizeof(COLOR_ATTRIBUTE_LIST_4K_HIGH_RATE) / sizeof(COLOR_ATTRIBUTE_LIST_4K_HIGH_RATE[0]);
    } else {
        list = lowPower ? COLOR_ATTRIBUTE_LIST_LOW_POWER : COLOR_ATTRIBUTE_LIST;
        count = sizeof(COLOR_ATTRIBUTE_LIST) / sizeof(COLOR_ATTRIBUTE_LIST[0]);
    }
    for (size_t i = 0; i < count; i++) {
        // The list test comes first, so the driver is asked only about attributes the sink names.
        // With a sink offering just "444,8bit" and "rgb,8bit" at 1080p60hz, the default table
        // fails six times and "444,8bit" at index 6 is the first one probed.
        if (strstr(supportedColorList, list[i]) != nullptr && isModeSupportDeepColorAttr(outputmode, list[i])) {
            SYS_LOGI("support current mode:[%s], deep color:[%s]\n", outputmode, list[i]);
            copyText(colorAttribute, MODE_LEN, list[i]);
            return;
        }
    }
}

void FormatColorDepth::getProperHdmiColorArrtibute(const char* outputmode, char* colorAttribute) {
    char isBestMode[MODE_LEN] = {0};
    bool pinned = false;
    if (getBootEnv(UBOOTENV_IS_BESTMODE, isBestMode, sizeof(isBestMode)) && !strcmp(isBestMode, "false")) {
        SYS_LOGI("get color attr from ubootenv.var.%s_deepcolor When is not best mode\n", outputmode);
        char key[100];
        char pin[MODE_LEN] = {0};
        snprintf(key, sizeof(key), UBOOTENV_DEEPCOLOR_FORMAT, outputmode);
        // A pin needs the driver's consent but is not compared with the sink's list. One that is
        // missing, lacks "bit" or is refused leads to the table search.
        if (getBootEnv(key, pin, sizeof(pin)) && strstr(pin, "bit") != nullptr &&
            isModeSupportDeepColorAttr(outputmode, pin)) {
            copyText(colorAttribute, MODE_LEN, pin);
            pinned = true;
        }
    }
    if (!pinned) getBestHdmiDeepColorAttr(outputmode, colorAttribute);
    // Looks at the buffer itself, so the caller must pass in terminated text, normally empty.
    if (strstr(colorAttribute, "bit") == nullptr) copyText(colorAttribute, MODE_LEN, "444,8bit");
}

void FormatColorDepth::getHdmiColorAttribute(const char* outputmode, char* colorAttribute, int state) {
    char supportedColorList[MAX_STR_LEN];
    if (!initColorAttribute(supportedColorList, sizeof(supportedColorList))) {
        const char* fallback = is4kHighRate(outputmode) ? "420,8bit" : "444,8bit";
        char value[PROPERTY_VALUE_MAX_LEN] = {0};
        mSysWrite.getPropertyString(PROP_DEFAULT_COLOR, value, fallback);
        copyText(colorAttribute, MODE_LEN, value);
        SYS_LOGE("Error!!! Do not find sink color list, use default color attribute:%s\n", colorAttribute);
        return;
    }

    if (mSysWrite.getPropertyBoolean(PROP_HDMI_ONLY, true)) {
        char curMode[MAX_STR_LEN + 1] = {0};
        char isBestMode[MODE_LEN] = {0};
        mSysWrite.readSysfs(DISPLAY_HDMI_MODE, curMode);
        // Same mode, an explicit switch and best mode turned off together mean that only the
        // colour changes. The stored attribute is then used without asking the driver.
        if (state == OUTPUT_MODE_STATE_SWITCH && !strcmp(curMode, outputmode) &&
            getBootEnv(UBOOTENV_IS_BESTMODE, isBestMode, sizeof(isBestMode)) && !strcmp(isBestMode, "false")) {
            SYS_LOGI("Only modify deep color mode, get colorAttr from ubootenv.var.colorattribute\n");
            getBootEnv(UBOOTENV_COLORATTRIBUTE, colorAttribute, MODE_LEN);
        } else {
            getProperHdmiColorArrtibute(outputmode, colorAttribute);
        }
    }
    SYS_LOGI("get hdmi color attribute : [%s], outputmode is: [%s] , and support color list is: [%s]\n",
             colorAttribute, outputmode, supportedColorList);
}
