// Dolby Vision on and off with the output mode it needs, the HDR and SDR
// processing states, and the graphics/video priority.
#define LOG_TAG "Orvane"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display/DisplayKeys.h"
#include "display/DisplayText.h"
#include "display/DisplayMode.h"
#include "display/FormatColorDepth.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"
#include "platform/VideoEnhancementAttributes.h"

namespace {

// The values double as the number kept in PROP_DOLBY_VISION_TYPE, and 2 and 3 also index
// DV_MODE_TYPE.
enum {
    DOLBY_VISION_SET_DISABLE = 0,
    DOLBY_VISION_SET_ENABLE = 1,
    DOLBY_VISION_SET_ENABLE_LL_YUV = 2,
    DOLBY_VISION_SET_ENABLE_LL_RGB = 3,
};

// Types 2 and 3 need the sink to name them; anything unknown is type 1.
int typeOffered(int type, const char* summary) {
    // Checked first so that the lookup below stays inside the table: 5 becomes 1, while 0 passes
    // through unchanged.
    if (type < DOLBY_VISION_SET_DISABLE || type > DOLBY_VISION_SET_ENABLE_LL_RGB) return DOLBY_VISION_SET_ENABLE;
    if ((type == DOLBY_VISION_SET_ENABLE_LL_YUV || type == DOLBY_VISION_SET_ENABLE_LL_RGB) &&
        strstr(summary, DV_MODE_TYPE[type]) == nullptr) {
        return DOLBY_VISION_SET_ENABLE;
    }
    return type;
}

}  // namespace

// dvMode must hold MODE_LEN bytes and ends up empty when the summary names no table mode.
void DisplayMode::pickDolbyVisionMode(const char* summary, char* dvMode) {
    dvMode[0] = '\0';
    // There is no break, so a later match overwrites an earlier one and the lowest index wins:
    // with "2160p30hz" (15) and "1080p60hz" (12) both named, the result is "1080p60hz".
    for (int i = DISPLAY_MODE_TOTAL - 1; i >= 0; i--) {
        if (strstr(summary, DISPLAY_MODE_LIST[i]) != nullptr) copyText(dvMode, MODE_LEN, DISPLAY_MODE_LIST[i]);
    }
}

// A sink that names no Dolby Vision mode gives nothing to switch to.
bool DisplayMode::needsDolbyVisionMode(const char* outputmode, const char* dvMode) {
    if (dvMode[0] == '\0') return false;
    // A mode that ranks at or below dvMode is kept; an smpte mode is replaced whatever its rank.
    return resolveResolutionValue(outputmode) > resolveResolutionValue(dvMode) || strstr(outputmode, "smpte") != nullptr;
}

// Acts at boot only, with Dolby Vision on and a sink that takes it. It may replace outputmode in
// place, so that buffer must hold MODE_LEN bytes, and it saves the colour attribute that fits the
// type without writing to the driver.
void DisplayMode::DetectDolbyVisionOutputMode(int state, char* outputmode) {
    if (!strcmp(outputmode, "480cvbs") || !strcmp(outputmode, "576cvbs") || state != OUTPUT_MODE_STATE_BOOT ||
        !mSysWrite->getPropertyBoolean(PROP_DOLBY_VISION_ENABLE, false)) {
        return;
    }
    char summary[MAX_STR_LEN] = {0};
    if (!isTvSupportDolbyVision(summary)) return;

    char dvMode[MODE_LEN];
    pickDolbyVisionMode(summary, dvMode);
    if (needsDolbyVisionMode(outputmode, dvMode)) copyText(outputmode, MODE_LEN, dvMode);

    char typeText[PROPERTY_VALUE_MAX_LEN] = {0};
    mSysWrite->getPropertyString(PROP_DOLBY_VISION_TYPE, typeText, "1");
    // A stored "3" on a sink that does not name LL_RGB_444_12BIT becomes 1 and saves "444,8bit".
    // Type 0 matches no branch below and leaves the saved attribute alone.
    int type = typeOffered(atoi(typeText), summary);
    if (type == DOLBY_VISION_SET_ENABLE_LL_RGB) {
        setBootEnv(UBOOTENV_COLORATTRIBUTE, "444,12bit");
    } else if (type == DOLBY_VISION_SET_ENABLE_LL_YUV) {
        setBootEnv(UBOOTENV_COLORATTRIBUTE, "422,12bit");
    } else if (type == DOLBY_VISION_SET_ENABLE) {
        setBootEnv(UBOOTENV_COLORATTRIBUTE, "444,8bit");
    }
}

void DisplayMode::storeDolbyVisionType(int type) {
    char typeText[8];
    snprintf(typeText, sizeof(typeText), "%d", type);
    mSysWrite->setProperty(PROP_DOLBY_VISION_TYPE, typeText);
}

// A state of 0 switches Dolby Vision off; any other value switches it on and, for source types, is
// the type asked for. The work runs under an HDMI mute and blocks the caller: the sleeps here add
// up to 500 ms when switching on and 400 ms when switching off, besides any nested mode switch.
void DisplayMode::setDolbyVisionEnable(int state) {
    char curMode[MAX_STR_LEN + 1] = {0};
    // Read before anything else, because the mode node may be set to "null" further down and this
    // copy is what the nested switch restores.
    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, curMode);
    curMode[MODE_LEN - 1] = '\0';
    mSysWrite->writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "1");

    if (state != DOLBY_VISION_SET_DISABLE) {
        // Set before the nested switch, where updateDeepColor reads it to choose the Dolby Vision
        // colours.
        mSysWrite->setProperty(PROP_DOLBY_VISION_ENABLE, "true");
        if (mDisplayType == DISPLAY_TYPE_TV) {
            // On a TV the HDR mode is held at "0" while Dolby Vision comes up and goes to "2" once
            // the enable writes are done.
            setHdrMode("0");
            mSysWrite->writeSysfs(VECM_DV_POLICY, "1");
            mSysWrite->writeSysfs(DOLBY_VISION_POLICY, "1");
        } else {
            FormatColorDepth deepColor;
            char summary[MAX_STR_LEN] = {0};
            if (isTvSupportDolbyVision(summary)) {
                setBootEnv(UBOOTENV_IS_BESTMODE, "false");
                SYS_LOGI("Tv is Support DolbyVision, highest mode is [%s]", summary);
                int type = typeOffered(state, summary);
                // Cleared first so that type 1 does not inherit the "1" or "2" left by an earlier
                // type 2 or 3.
                mSysWrite->writeSysfs(DOLBY_VISION_LL_POLICY, "0");
                if (type == DOLBY_VISION_SET_ENABLE) {
                    setBootEnv(UBOOTENV_COLORATTRIBUTE, "444,8bit");
                } else if (type == DOLBY_VISION_SET_ENABLE_LL_YUV) {
                    setBootEnv(UBOOTENV_COLORATTRIBUTE, "422,12bit");
                    mSysWrite->writeSysfs(DOLBY_VISION_LL_POLICY, "1");
                } else if (type == DOLBY_VISION_SET_ENABLE_LL_RGB) {
                    if (deepColor.isModeSupportDeepColorAttr(curMode, "444,12bit")) {
                        setBootEnv(UBOOTENV_COLORATTRIBUTE, "444,12bit");
                    } else if (deepColor.isModeSupportDeepColorAttr(curMode, "444,10bit")) {
                        setBootEnv(UBOOTENV_COLORATTRIBUTE, "444,10bit");
                    }
                    mSysWrite->writeSysfs(DOLBY_VISION_LL_POLICY, "2");
                }
                // Must come before the nested switch: updateDeepColor works out the attribute
                // again from this property, for the mode actually being set.
                storeDolbyVisionType(type);

                char dvMode[MODE_LEN];
                pickDolbyVisionMode(summary, dvMode);
                // The nested switch must not come back here.
                mDolbyVisionSwitchAllowed = false;
                if (needsDolbyVisionMode(curMode, dvMode)) {
                    SYS_LOGI("CurMode[%s] is not support dolbyvision, need setmode to [%s]", curMode, dvMode);
                    setSourceOutputMode(dvMode, OUTPUT_MODE_STATE_SWITCH);
                } else {
                    // Without this, setSourceOutputMode could find curMode already shown and
                    // return early, skipping the rest of the switch.
                    mSysWrite->writeSysfs(DISPLAY_HDMI_MODE, "null");
                    setSourceOutputMode(curMode, OUTPUT_MODE_STATE_SWITCH);
                }
                // From here on, an ordinary mode switch may re-apply Dolby Vision again.
                mDolbyVisionSwitchAllowed = true;
            } else {
                // Kept for the sink that comes: the next plug of a Dolby
                // Vision TV re-applies this type. Left unset, the type would
                // read as 0 there and switch Dolby Vision off.
                storeDolbyVisionType(state >= DOLBY_VISION_SET_ENABLE && state <= DOLBY_VISION_SET_ENABLE_LL_RGB
                                         ? state
                                         : DOLBY_VISION_SET_ENABLE);
            }
            // Source types get these policies whether or not the attached sink takes Dolby Vision.
            mSysWrite->writeSysfs(VECM_DV_POLICY, "0");
            mSysWrite->writeSysfs(VECM_DV_HDR10_POLICY, "3");
            mSysWrite->writeSysfs(DOLBY_VISION_POLICY, "0");
            mSysWrite->writeSysfs(DOLBY_VISION_HDR10_POLICY, "3");
        }
        // Comes after the nested switch, since initHdrSdrMode restores the saved SDR state there.
        // The setter also saves "0", so later switches keep it.
        setSdrMode("0");
        os::sleepMs(100);
        mSysWrite->writeSysfs(VECM_DV_ENABLE, "Y");
        mSysWrite->writeSysfs(VECM_DV_MODE, "0x2");
        mSysWrite->writeSysfs(DOLBY_VISION_ENABLE, "Y");
        mSysWrite->writeSysfs(DOLBY_VISION_DV_MODE, "0x2");
        os::sleepMs(100);
        if (mDisplayType == DISPLAY_TYPE_TV) setHdrMode("2");
        initGraphicsPriority();
    } else {
        // This path leaves mDolbyVisionSwitchAllowed alone; the false property is what stops the
        // nested switch below from calling back into this method.
        mSysWrite->setProperty(PROP_DOLBY_VISION_ENABLE, "false");
        mSysWrite->writeSysfs(VECM_DV_POLICY, "2");
        mSysWrite->writeSysfs(VECM_DV_MODE, "0x0");
        mSysWrite->writeSysfs(DOLBY_VISION_POLICY, "2");
        mSysWrite->writeSysfs(DOLBY_VISION_DV_MODE, "0x0");
        // Policy and mode are taken down first and given time before the enable nodes go to "N".
        os::sleepMs(100);
        mSysWrite->writeSysfs(VECM_DV_ENABLE, "N");
        mSysWrite->writeSysfs(DOLBY_VISION_ENABLE, "N");
        if (mDisplayType == DISPLAY_TYPE_TV) setHdrMode("2");
        char summary[MAX_STR_LEN] = {0};
        // Only a sink that takes Dolby Vision needs its link set up again, in the same mode as
        // before.
        if (isTvSupportDolbyVision(summary)) {
            mSysWrite->writeSysfs(DISPLAY_HDMI_MODE, "null");
            setSourceOutputMode(curMode, OUTPUT_MODE_STATE_SWITCH);
        }
    }

    SYS_LOGI("setDolbyVisionEnable Enable [%d]",
             mSysWrite->getPropertyBoolean(PROP_DOLBY_VISION_ENABLE, false) ? 1 : 0);
    os::sleepMs(300);
    mSysWrite->writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "-1");
}

// The stored type wins if the sink names it, then a stored 0, then the first type the sink does
// name, in the order 1, 2, 3. With "3" stored and only LL_YCbCr_422_12BIT named, the result is 2.
int DisplayMode::getDolbyVisionType() {
    char type[PROPERTY_VALUE_MAX_LEN] = {0};
    mSysWrite->getPropertyString(PROP_DOLBY_VISION_TYPE, type, "0");
    char summary[MAX_STR_LEN] = {0};
    if (isTvSupportDolbyVision(summary)) {
        // Type 1 is matched by table entry 0, whereas 2 and 3 use their own index.
        if (strchr(type, '1') != nullptr && strstr(summary, DV_MODE_TYPE[0]) != nullptr) return 1;
        if (strchr(type, '2') != nullptr && strstr(summary, DV_MODE_TYPE[2]) != nullptr) return 2;
        if (strchr(type, '3') != nullptr && strstr(summary, DV_MODE_TYPE[3]) != nullptr) return 3;
        if (strchr(type, '0') != nullptr) return 0;
        if (strstr(summary, DV_MODE_TYPE[0]) != nullptr) return 1;
        if (strstr(summary, DV_MODE_TYPE[2]) != nullptr) return 2;
        if (strstr(summary, DV_MODE_TYPE[3]) != nullptr) return 3;
    }
    // Without a matching sink or entry, only on or off can be told, as 1 or 0.
    return mSysWrite->getPropertyBoolean(PROP_DOLBY_VISION_ENABLE, false) ? 1 : 0;
}

// Anything but "0", "1" or "2" is ignored with nothing written. The saved property is what
// initHdrSdrMode re-applies at the next mode switch.
void DisplayMode::setHdrMode(const char* mode) {
    if (mode == nullptr || (strcmp(mode, "0") != 0 && strcmp(mode, "1") != 0 && strcmp(mode, "2") != 0)) return;
    SYS_LOGI("setHdrMode state: %s\n", mode);
    mSysWrite->writeSysfs(VECM_HDR_MODE, mode);
    mSysWrite->setProperty(PROP_HDR_MODE_STATE, mode);
}

// Works like setHdrMode, except that "1" is refused too.
void DisplayMode::setSdrMode(const char* mode) {
    if (mode == nullptr || (strcmp(mode, "0") != 0 && strcmp(mode, "2") != 0)) return;
    SYS_LOGI("setSdrMode state: %s\n", mode);
    mSysWrite->writeSysfs(VECM_SDR_MODE, mode);
    mSysWrite->setProperty(PROP_SDR_MODE_STATE, mode);
}

void DisplayMode::initHdrSdrMode() {
    char hdrState[PROPERTY_VALUE_MAX_LEN] = {0};
    char sdrState[PROPERTY_VALUE_MAX_LEN] = {0};
    mSysWrite->getPropertyString(PROP_HDR_MODE_STATE, hdrState, "2");
    setHdrMode(hdrState);
    bool sdr2hdr = mSysWrite->getPropertyBoolean(PROP_SDR_TO_HDR, false);
    // PROP_SDR_TO_HDR only supplies the default; an SDR state already saved takes precedence over
    // it.
    mSysWrite->getPropertyString(PROP_SDR_MODE_STATE, sdrState, sdr2hdr ? "2" : "0");
    setSdrMode(sdrState);
}

void DisplayMode::initGraphicsPriority() {
    char mode[PROPERTY_VALUE_MAX_LEN] = {0};
    mSysWrite->getPropertyString(PROP_GRAPHICS_PRIORITY, mode, "0");
    mSysWrite->writeSysfs(DOLBY_VISION_GRAPHICS_PRIORITY, mode);
    // Saves the default as well, so the property holds a value after the first call.
    mSysWrite->setProperty(PROP_GRAPHICS_PRIORITY, mode);
}

// Unlike the HDR and SDR setters, a null or unknown mode is not ignored but resets the priority to
// "0".
void DisplayMode::setGraphicsPriority(const char* mode) {
    if (mode != nullptr) SYS_LOGI("setGraphicsPriority [%s]", mode);
    if (mode != nullptr && (!strcmp(mode, "0") || !strcmp(mode, "1"))) {
        mSysWrite->writeSysfs(VECM_DV_GRAPHICS_PRIORITY, mode);
        mSysWrite->writeSysfs(DOLBY_VISION_GRAPHICS_PRIORITY, mode);
        mSysWrite->setProperty(PROP_GRAPHICS_PRIORITY, mode);
        SYS_LOGI("setGraphicsPriority [%s]", !strcmp(mode, "1") ? "Graphics Priority" : "Video Priority");
    } else {
        mSysWrite->writeSysfs(VECM_DV_GRAPHICS_PRIORITY, "0");
        mSysWrite->writeSysfs(DOLBY_VISION_GRAPHICS_PRIORITY, "0");
        mSysWrite->setProperty(PROP_GRAPHICS_PRIORITY, "0");
        SYS_LOGI("setGraphicsPriority default [Video Priority]");
    }
}

// No size is passed along, so the buffer must have room for a whole property value.
void DisplayMode::getGraphicsPriority(char* mode) {
    mSysWrite->getPropertyString(PROP_GRAPHICS_PRIORITY, mode, "0");
    SYS_LOGI("getGraphicsPriority [%s]", atoi(mode) != 0 ? "Graphics Priority" : "Video Priority");
}
