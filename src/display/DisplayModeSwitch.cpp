// The output mode switch: every change of the output mode ends here.
#define LOG_TAG "Orvane"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "display/DisplayKeys.h"
#include "display/DisplayText.h"
#include "display/DisplayMode.h"
#include "display/FormatColorDepth.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"
#include "platform/Ubootenv.h"
#include "platform/VideoAttributes.h"

namespace {

// Pauses that let the sink settle around a full mute and the unmute.
constexpr int kMuteSettleMs = 50;
constexpr int kUnmuteSettleMs = 20;

bool parseSize(const char* text, int* width, int* height) { return sscanf(text, "%dx%d", width, height) == 2; }

}  // namespace

// A client names a mode of the table, "auto", or a mode the attached sink
// lists (sinks offer rates the table lacks, such as 1080p30hz); anything
// else would reach the driver and be saved as the mode of the next boot.
bool DisplayMode::isRequestableMode(const char* outputmode) {
    if (outputmode != nullptr &&
        (isTableMode(outputmode) || !strcmp(outputmode, "auto") || sinkListsMode(outputmode))) {
        return true;
    }
    SYS_LOGE("output mode [%.63s] is not a mode name, refused\n", outputmode != nullptr ? outputmode : "");
    return false;
}

void DisplayMode::setSourceOutputMode(const char* outputmode) {
    if (!isRequestableMode(outputmode)) return;
    setSourceOutputMode(outputmode, OUTPUT_MODE_STATE_SWITCH);
}

void DisplayMode::setSinkOutputMode(const char* outputmode) {
    if (!isRequestableMode(outputmode)) return;
    SYS_LOGI("set sink output mode:%s, init state:%d\n", outputmode, 0);
    setSourceOutputMode(outputmode, OUTPUT_MODE_STATE_SWITCH);
}

// "auto" becomes a mode before anything is written. Without HDMI-only output
// the sink's list decides nothing, so the mode saved last is shown again, or
// the default when none was saved.
void DisplayMode::resolveAutoMode(char* mode) {
    SYS_LOGI("outputmode is [auto] mode, need find the best mode\n");
    hdmi_data data;
    memset(&data, 0, sizeof(data));
    getHdmiData(&data);
    getHdmiOutputMode(mode, &data);
    if (strcmp(mode, "auto") != 0) return;
    char saved[MODE_LEN] = {0};
    getBootEnv(UBOOTENV_OUTPUTMODE, saved, sizeof(saved));
    copyText(mode, MODE_LEN, isTableMode(saved) ? saved : DEFAULT_OUTPUT_MODE);
}

void DisplayMode::startBootWatches() {
    startBootanimDetectThread();
    char bootVideo[PROPERTY_VALUE_MAX_LEN] = {0};
    mSysWrite->getPropertyString(PROP_BOOTVIDEO, bootVideo, "0");
    if (!strcmp(bootVideo, "1")) startBootvideoDetectThread();
}

// A switch to the mode already shown changes nothing unless its colour
// attribute is to change.
bool DisplayMode::switchEndsEarly(const char* outputmode, bool deepColorEnabled) {
    if (!deepColorEnabled) {
        SYS_LOGI("deep color is Disabled, and curDisplayMode is same to outputmode, return\n");
        return true;
    }
    char curColorAttribute[MAX_STR_LEN + 1] = {0};
    char saveColorAttribute[MODE_LEN] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_COLOR_ATTR, curColorAttribute);
    getBootEnv(UBOOTENV_COLORATTRIBUTE, saveColorAttribute, sizeof(saveColorAttribute));
    if (isBestOutputmode()) {
        FormatColorDepth deepColor;
        deepColor.getBestHdmiDeepColorAttr(outputmode, saveColorAttribute);
    }
    SYS_LOGI("curColorAttribute:[%s] ,saveColorAttribute: [%s]\n", curColorAttribute, saveColorAttribute);
    return strstr(curColorAttribute, saveColorAttribute) != nullptr;
}

void DisplayMode::updateDisplaySize() {
    if (mSysWrite->getPropertyBoolean(PROP_DISPLAY_SIZE_CHECK, true)) {
        char resolution[MAX_STR_LEN + 1] = {0};
        char current[PROPERTY_VALUE_MAX_LEN] = {0};
        mSysWrite->readSysfs(VIDEO_DEVICE_RESOLUTION, resolution);
        mSysWrite->getPropertyString(PROP_DISPLAY_SIZE, current, "0x0");
        int width = 0, height = 0, curWidth = 0, curHeight = 0;
        parseSize(resolution, &width, &height);
        parseSize(current, &curWidth, &curHeight);
        if (width != curWidth || height != curHeight) {
            char size[MODE_LEN];
            snprintf(size, sizeof(size), "%dx%d", width, height);
            mSysWrite->setProperty(PROP_DISPLAY_SIZE, size);
        }
    }
    char displaySize[PROPERTY_VALUE_MAX_LEN] = {0};
    mSysWrite->getPropertyString(PROP_DISPLAY_SIZE, displaySize, "0x0");
    SYS_LOGI("set display-size:%s\n", displaySize);
}

void DisplayMode::setSourceOutputMode(const char* outputmode, int state) {
    char mode[MODE_LEN] = {0};
    copyText(mode, sizeof(mode), outputmode != nullptr ? outputmode : "");

    if (!strcmp(mode, "auto")) resolveAutoMode(mode);

    bool deepColorEnabled = mSysWrite->getPropertyBoolean(PROP_DEEP_COLOR, true);
    char fracRatePolicy[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(HDMI_TX_FRAMRATE_POLICY, fracRatePolicy);

    char curMode[MAX_STR_LEN + 1] = {0};
    if (state == OUTPUT_MODE_STATE_SWITCH && !strcmp(fracRatePolicy, "0")) {
        mSysWrite->readSysfs(DISPLAY_HDMI_MODE, curMode);
        if (!strcmp(curMode, mode) && switchEndsEarly(mode, deepColorEnabled)) return;
    }

    bool cvbsMode = isCvbsMode(mode);
    // "none": no sink and no composite mode saved. Nothing is attached, so
    // the link stays muted, HDCP stays off, and the modes saved for the next
    // plug are kept.
    bool noOutput = !strcmp(mode, "none");
    bool hdmiLink = !cvbsMode && !noOutput;
    bool muted = state != OUTPUT_MODE_STATE_BOOT;
    if (state == OUTPUT_MODE_STATE_HOTPLUG) {
        mSysWrite->writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "1");
    } else if (state >= OUTPUT_MODE_STATE_SWITCH) {
        mSysWrite->writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "1");
        os::sleepMs(kMuteSettleMs);
        mSysWrite->writeSysfs(DISPLAY_HDMI_HDCP_MODE, "-1");
        mSysWrite->writeSysfs(DISPLAY_HDMI_PHY, "0");
        os::sleepMs(kMuteSettleMs);
    }

    if (pTxAuth != nullptr) pTxAuth->stop();

    // What the switch saves is written at its end, as one image.
    std::vector<EnvChange> saves;
    if (!noOutput) applyDeepColor(cvbsMode, state, mode, &saves);

    memset(curMode, 0, sizeof(curMode));
    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, curMode);

    if (strstr(mRebootMode, "quiescent") != nullptr) {
        SYS_LOGI("reboot_mode is quiescent\n");
        mSysWrite->writeSysfs(DISPLAY_HDMI_MODE, "null");
        // The boot picture still ends, dark or not: without its watch HDCP
        // would wait for it for good once the first hot-plug lights the
        // display.
        if (state == OUTPUT_MODE_STATE_BOOT) startBootWatches();
        setBootEnvs(saves);
        return;
    }

    if (strstr(curMode, mode) != nullptr) {
        SYS_LOGI("cur display mode is equals to outputmode, Do not need set it\n");
    } else {
        if (cvbsMode) mSysWrite->writeSysfs(DISPLAY_HDMI_MODE, "null");
        mSysWrite->writeSysfs(DISPLAY_HDMI_MODE, mode);
    }

    updateDisplaySize();

    updateFreeScaleAxis();
    updateWindowAxis(mode);
    initHdrSdrMode();
    if (mSysWrite->getPropertyInt(PROP_BOOTANIM_EXIT, 0) == 0) setVideoPlayingAxis();

    SYS_LOGI("setMboxOutputMode cvbsMode = %d\n", cvbsMode ? 1 : 0);

    if (muted && hdmiLink) {
        mSysWrite->writeSysfs(DISPLAY_HDMI_PHY, "1");
        os::sleepMs(kUnmuteSettleMs);
        mSysWrite->writeSysfs(DISPLAY_HDMI_AUDIO_MUTE, "1");
        mSysWrite->writeSysfs(DISPLAY_HDMI_AUDIO_MUTE, "0");
        if (state == OUTPUT_MODE_STATE_SWITCH && mSysWrite->getPropertyBoolean(PROP_DOLBY_VISION_ENABLE, false)) {
            os::sleepMs(kUnmuteSettleMs);
        }
        mSysWrite->writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "-1");
    }

    bool authenticates = pTxAuth != nullptr && hdmiLink;
    if (authenticates) pTxAuth->start();

    if (state == OUTPUT_MODE_STATE_BOOT) {
        // At boot the authentication run shows the video layer when it ends;
        // with none to come, it is shown now.
        if (!authenticates) mSysWrite->writeSysfs(VIDEO_DISABLE, "0");
        // The watch threads decide when the boot picture is over.
        startBootWatches();
    } else {
        mSysWrite->writeSysfs(VIDEO_DISABLE, "0");
    }

    std::shared_ptr<android::OrvaneNotify> listener = std::atomic_load(&mListener);
    if (listener) listener->onEvent(0);

    // Dolby Vision follows the new mode; its own nested switch skips this.
    if (muted && hdmiLink && mSysWrite->getPropertyBoolean(PROP_DOLBY_VISION_ENABLE, false) &&
        mDolbyVisionSwitchAllowed) {
        // Its colour decisions read the environment as saved.
        setBootEnvs(saves);
        saves.clear();
        setDolbyVisionEnable(getDolbyVisionType());
    }

    char digitalMode[MODE_LEN] = {0};
    getBootEnv(UBOOTENV_DIGITAUDIOOUTPUT, digitalMode, sizeof(digitalMode));
    setDigitalMode(digitalMode);

    if (!noOutput) {
        saves.push_back(EnvChange{UBOOTENV_OUTPUTMODE, mode});
        saves.push_back(EnvChange{strstr(mode, "cvbs") != nullptr ? UBOOTENV_CVBSMODE : UBOOTENV_HDMIMODE, mode});
    }
    setBootEnvs(saves);

    SYS_LOGI("set output mode:%s done\n", mode);
}
