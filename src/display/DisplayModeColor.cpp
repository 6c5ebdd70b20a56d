// Applying and pinning the colour attribute of the output mode.
#define LOG_TAG "Orvane"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display/DisplayKeys.h"
#include "display/DisplayText.h"
#include "display/DisplayMode.h"
#include "display/FormatColorDepth.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"
#include "platform/Ubootenv.h"

namespace {

// The per-mode colour key, "ubootenv.var.<mode>_deepcolor".
void deepColorKey(char* key, size_t size, const char* mode) { snprintf(key, size, UBOOTENV_DEEPCOLOR_FORMAT, mode); }

}  // namespace

// Collects the changes first so that the per-mode and the general variable reach the environment
// in one write.
void DisplayMode::updateDeepColor(bool cvbsMode, int state, const char* outputmode) {
    std::vector<EnvChange> saves;
    applyDeepColor(cvbsMode, state, outputmode, &saves);
    setBootEnvs(saves);
}

// The attribute comes from the first case that holds: "default" when deep colour is switched off,
// one tied to the Dolby Vision type when that is enabled and the sink supports it, otherwise the
// choice of getHdmiColorAttribute. CVBS modes and plain TVs change nothing and save nothing.
void DisplayMode::applyDeepColor(bool cvbsMode, int state, const char* outputmode, std::vector<EnvChange>* saves) {
    if (cvbsMode || mDisplayType == DISPLAY_TYPE_TV) return;

    char colorAttribute[MODE_LEN] = {0};
    FormatColorDepth deepColor;
    char dvSummary[MAX_STR_LEN] = {0};
    if (!mSysWrite->getPropertyBoolean(PROP_DEEP_COLOR, true)) {
        copyText(colorAttribute, sizeof(colorAttribute), "default");
    } else if (mSysWrite->getPropertyBoolean(PROP_DOLBY_VISION_ENABLE, false) && isTvSupportDolbyVision(dvSummary)) {
        char typeText[PROPERTY_VALUE_MAX_LEN] = {0};
        mSysWrite->getPropertyString(PROP_DOLBY_VISION_TYPE, typeText, "1");
        int type = atoi(typeText);
        // The range check has to precede the DV_MODE_TYPE lookup. A type out of range, or one the
        // sink's summary does not list, falls back to 1: a property of "-1" ends as "444,8bit".
        bool named = type >= 0 && type < DOLBY_VISION_TYPE_TOTAL;
        if (type != 1 && (!named || strstr(dvSummary, DV_MODE_TYPE[type]) == nullptr)) type = 1;
        if (type == 3) {
            // The deeper format is tried first, and 10 bit is used only if the mode does not
            // support 12 bit.
            if (deepColor.isModeSupportDeepColorAttr(outputmode, "444,12bit")) {
                copyText(colorAttribute, sizeof(colorAttribute), "444,12bit");
            } else if (deepColor.isModeSupportDeepColorAttr(outputmode, "444,10bit")) {
                copyText(colorAttribute, sizeof(colorAttribute), "444,10bit");
            }
        } else if (type == 2) {
            copyText(colorAttribute, sizeof(colorAttribute), "422,12bit");
        } else if (type == 1) {
            copyText(colorAttribute, sizeof(colorAttribute), "444,8bit");
        }
    } else {
        deepColor.getHdmiColorAttribute(outputmode, colorAttribute, state);
    }

    char curColorAttribute[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_COLOR_ATTR, curColorAttribute);
    // A partial match is enough, so a driver value with other text around "422,12bit" still counts
    // as already set.
    if (strstr(curColorAttribute, colorAttribute) != nullptr) {
        SYS_LOGI("cur deepcolor attr value is equals to colorAttribute, Do not need set it\n");
    } else {
        SYS_LOGI("set DeepcolorAttr value is different from attr sysfs value\n");
        // This replaces the mode in the node before the attribute changes, so after this path a
        // mode has to be written again.
        mSysWrite->writeSysfs(DISPLAY_HDMI_MODE, "null");
        mSysWrite->writeSysfs(DISPLAY_HDMI_COLOR_ATTR, colorAttribute);
    }
    SYS_LOGI("setMboxOutputMode colorAttribute = %s\n", colorAttribute);

    char key[100];
    deepColorKey(key, sizeof(key), outputmode);
    // Saved even when the driver already had the value. For "1080p60hz" the key is
    // "ubootenv.var.1080p60hz_deepcolor".
    saves->push_back(EnvChange{key, colorAttribute});
    saves->push_back(EnvChange{UBOOTENV_COLORATTRIBUTE, colorAttribute});
}

void DisplayMode::saveDeepColorAttr(const char* mode, const char* value) {
    char key[100];
    deepColorKey(key, sizeof(key), mode);
    setBootEnv(key, value);
}

// value must have room for PROPERTY_VALUE_MAX_LEN bytes and hold a terminated string on entry,
// since it is logged even when the mode has no saved attribute and nothing was copied.
void DisplayMode::getDeepColorAttr(const char* mode, char* value) {
    char key[100];
    deepColorKey(key, sizeof(key), mode);
    getBootEnv(key, value, PROPERTY_VALUE_MAX_LEN);
    SYS_LOGI(": getDeepColorAttr [%s]", value);
}
