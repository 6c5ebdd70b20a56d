// What the connected sink accepts, and the choice of an output mode from it.
#define LOG_TAG "Orvane"

#include <stdlib.h>
#include <string.h>

#include "display/DisplayKeys.h"
#include "display/DisplayText.h"
#include "display/DisplayMode.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"

namespace {

// Used when the EDID status isn't "ok", and as the starting candidate when the highest mode is
// searched.
const char* const kDefaultHdmiMode = DEFAULT_OUTPUT_MODE;

// The driver may need time to publish the list after a plug.
constexpr int kDispCapReads = 6;
// Six reads have five pauses between them, so a list that stays empty costs 2.5 s.
constexpr int kDispCapPauseMs = 500;

}  // namespace

// Fills in the sink type, its mode list, the current mode and the saved HDMI mode. It may sleep,
// so the calling thread must be able to wait. Without a sink disp_cap isn't written, and the
// caller has to clear it beforehand.
void DisplayMode::getHdmiData(hdmi_data* data) {
    char value[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfsOriginal(DISPLAY_HDMI_SINK_TYPE, value);
    data->sink_type = SINK_TYPE_NONE;
    if (strstr(value, "sink") != nullptr) {
        data->sink_type = SINK_TYPE_SINK;
    } else if (strstr(value, "repeater") != nullptr) {
        data->sink_type = SINK_TYPE_REPEATER;
    }

    if (data->sink_type != SINK_TYPE_NONE) {
        for (int read = 1; read <= kDispCapReads; read++) {
            memset(value, 0, sizeof(value));
            mSysWrite->readSysfsOriginal(DISPLAY_HDMI_EDID, value);
            copyText(data->disp_cap, sizeof(data->disp_cap), value);
            if (data->disp_cap[0] != '\0') break;
            if (read < kDispCapReads) os::sleepMs(kDispCapPauseMs);
        }
        // This text has no line feed, so forEachModeLine finds no mode in it and the choice falls
        // back to a stored or default mode.
        if (data->disp_cap[0] == '\0') copyText(data->disp_cap, sizeof(data->disp_cap), "null edid");
    }

    memset(value, 0, sizeof(value));
    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, value);
    copyText(data->current_mode, sizeof(data->current_mode), value);
    getBootEnv(UBOOTENV_HDMIMODE, data->saved_hdmi_mode, sizeof(data->saved_hdmi_mode));
}

// Reads the list once, without the retries of getHdmiData. The comparison is for the whole name: a
// listed "2160p60hz420" doesn't make "2160p60hz" count as listed, but "2160p60hz*" does.
bool DisplayMode::sinkListsMode(const char* mode) {
    if (mode[0] == '\0') return false;
    char dispCap[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfsOriginal(DISPLAY_HDMI_EDID, dispCap);
    bool listed = false;
    forEachModeLine(dispCap, [&](char* line) {
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] == '*') line[len - 1] = '\0';
        listed = strcmp(line, mode) == 0;
        return !listed;
    });
    return listed;
}

template <typename Visit>
void DisplayMode::forEachModeLine(const char* dispCap, Visit visit) {
    const char* pos = dispCap;
    const char* lineEnd;
    // A trailing piece without a line feed is not a line.
    while ((lineEnd = strchr(pos, '\n')) != nullptr) {
        size_t len = lineEnd - pos;
        const char* start = pos;
        // Moved on before the length check, since the skip of an overlong line would otherwise
        // find the same line again forever.
        pos = lineEnd + 1;
        // At most MODE_LEN - 1 characters fit, as the copy needs room for its terminator. The
        // visitor gets this writable copy and may cut the preferred mark off it without touching
        // the list.
        if (len >= MODE_LEN) {
            SYS_LOGE("disp_cap line of %zu characters is not a mode name, skipped\n", len);
            continue;
        }
        char line[MODE_LEN];
        memcpy(line, start, len);
        line[len] = '\0';
        if (!visit(line)) break;
    }
}

// Picks the mode for a connected sink: the default if the EDID status is anything but "ok",
// otherwise the highest or the saved mode. mode must hold MODE_LEN bytes, and is left as it was
// when the HDMI-only property is off.
void DisplayMode::getHdmiOutputMode(char* mode, hdmi_data* data) {
    char edidParsing[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_EDID_STATUS, edidParsing);
    if (strcmp(edidParsing, "ok") != 0) {
        copyText(mode, MODE_LEN, kDefaultHdmiMode);
        SYS_LOGE("EDID parsing error detected\n");
        return;
    }
    if (!mSysWrite->getPropertyBoolean(PROP_HDMI_ONLY, true)) return;
    if (isBestOutputmode()) {
        getHighestHdmiMode(mode, data);
    } else {
        filterHdmiMode(mode, data);
    }
}

// A TV never picks the best mode by itself. On other types a missing variable counts as yes, and a
// stored one only when it is exactly "true".
bool DisplayMode::isBestOutputmode() {
    if (mDisplayType == DISPLAY_TYPE_TV) return false;
    char value[MODE_LEN] = {0};
    if (!getBootEnv(UBOOTENV_IS_BESTMODE, value, sizeof(value))) return true;
    return strcmp(value, "true") == 0;
}

// Starts from the default mode and replaces it only with a listed mode of a larger key, so the
// default is the result when nothing the platform allows ranks above it. Names missing from
// DISPLAY_MODE_LIST have key 0 and can't win.
void DisplayMode::getHighestHdmiMode(char* mode, hdmi_data* data) {
    char candidate[MODE_LEN];
    copyText(candidate, sizeof(candidate), kDefaultHdmiMode);
    int64_t candidateKey = resolveResolutionValue(candidate);
    const int64_t limit4k30 = resolveResolutionValue("2160p30hz");

    forEachModeLine(data->disp_cap, [&](char* line) {
        if (!mSysWrite->getPropertyBoolean(PROP_SUPPORT_4K, true) &&
            (strstr(line, "2160") != nullptr || strstr(line, "smpte") != nullptr)) {
            SYS_LOGE("This platform not support : %s\n", line);
            return true;
        }
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] == '*') line[len - 1] = '\0';
        int64_t key = resolveResolutionValue(line);
        // The limit itself passes: 2160p30hz is kept and 2160p60hz is dropped. Names with smpte
        // are tested by text because their key carries no height and would slip under the limit.
        if (!mSysWrite->getPropertyBoolean(PROP_SUPPORT_OVER_4K30, true) &&
            (key > limit4k30 || strstr(line, "smpte") != nullptr)) {
            SYS_LOGE("This platform not support the mode over 2160p30hz, current mode is:[%s]\n", line);
            return true;
        }
        if (key > candidateKey) {
            copyText(candidate, sizeof(candidate), line);
            candidateKey = key;
        }
        return true;
    });

    copyText(mode, MODE_LEN, candidate);
    SYS_LOGI("set HDMI to highest edid mode: %s\n", mode);
}

// Tries the saved mode first, then on a TV the test mode, and last the highest mode the sink
// lists.
void DisplayMode::filterHdmiMode(char* mode, hdmi_data* data) {
    bool matched = false;
    forEachModeLine(data->disp_cap, [&](char* line) {
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] == '*') line[--len] = '\0';
        // An empty line names no mode; it must not match every saved mode.
        if (len > 0 && strncmp(data->saved_hdmi_mode, line, len) == 0) {
            copyText(mode, MODE_LEN, data->saved_hdmi_mode);
            matched = true;
            return false;
        }
        return true;
    });
    if (matched) return;

    if (mDisplayType == DISPLAY_TYPE_TV) {
        char testMode[MODE_LEN] = {0};
        if (getBootEnv(UBOOTENV_TESTMODE, testMode, sizeof(testMode)) && testMode[0] != '\0') {
            copyText(mode, MODE_LEN, testMode);
            return;
        }
    }
    getHighestHdmiMode(mode, data);
}

// Splits a mode name into numbers and a sort key. Only exact entries of DISPLAY_MODE_LIST are
// parsed; for null, empty or unknown names everything stays zero.
void DisplayMode::resolveResolution(const char* mode, resolution* res) {
    memset(res, 0, sizeof(*res));
    int index = -1;
    if (mode != nullptr && mode[0] != '\0') {
        for (int i = 0; i < DISPLAY_MODE_TOTAL; i++) {
            if (strcmp(mode, DISPLAY_MODE_LIST[i]) == 0) {
                index = i;
                break;
            }
        }
    }
    if (index < 0) {
        SYS_LOGI("the resolveResolution mode [%s] is not valid\n", mode != nullptr ? mode : "");
        return;
    }

    res->scanmode = strchr(mode, 'p') != nullptr ? 'p' : 'i';
    // A name starting with smpte has no leading height, and its first 'p' isn't a scan mark, so
    // both numbers stay 0.
    if (strncmp(mode, "smpte", 5) != 0) {
        res->resolution = atoi(mode);
        const char* scan = strpbrk(mode, "pi");
        if (scan != nullptr) res->frequency = atoi(scan + 1);
    }
    const char* hz = strstr(mode, "hz");
    if (hz != nullptr) res->tail_number = atoi(hz + 2);
    // Height ranks first, then progressive over interlaced, then rate, then the number after "hz".
    // For 2160p60hz420 that is 2160 * 2^32 + 2^28 + 60 * 65536 + 420. The casts come before the
    // shifts because the height would not survive a shift in 32 bits.
    res->resolution_num = (static_cast<int64_t>(res->resolution) << 32) +
                          (res->scanmode == 'p' ? (static_cast<int64_t>(1) << 28) : 0) +
                          static_cast<int64_t>(res->frequency) * 65536 + res->tail_number;
}

int64_t DisplayMode::resolveResolutionValue(const char* mode) {
    resolution res;
    resolveResolution(mode, &res);
    return res.resolution_num;
}

// Builds a comma-separated summary in mode, which must hold MAX_STR_LEN bytes: one output mode,
// then the Dolby Vision types found in dv_cap. When it returns false the summary is empty.
bool DisplayMode::isTvSupportDolbyVision(char* mode) {
    mode[0] = '\0';
    if (mDisplayType == DISPLAY_TYPE_TV) {
        SYS_LOGI("Current Device is TV, no dv_cap\n");
        return false;
    }
    char dvCap[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_DV_CAP, dvCap);
    if (strstr(dvCap, DOLBY_VISION_NOT_SUPPORTED) != nullptr) return false;

    // Searches from the end of the list and stops at the first hit, so of several modes named in
    // dv_cap only the one latest in DISPLAY_MODE_LIST is reported.
    for (int i = DISPLAY_MODE_TOTAL - 1; i >= 0; i--) {
        if (strstr(dvCap, DISPLAY_MODE_LIST[i]) != nullptr) {
            appendText(mode, MAX_STR_LEN, DISPLAY_MODE_LIST[i]);
            appendText(mode, MAX_STR_LEN, ",");
            break;
        }
    }
    for (int i = 0; i < DOLBY_VISION_TYPE_TOTAL; i++) {
        if (strstr(dvCap, DV_MODE_TYPE[i]) != nullptr) {
            appendText(mode, MAX_STR_LEN, DV_MODE_TYPE[i]);
            appendText(mode, MAX_STR_LEN, ",");
        }
    }
    SYS_LOGI("Current Tv Support DV type [%s]", mode);
    return true;
}
