// The boot-time display flows, the boot animation and boot video watches,
// and the handling of the transmitter's hot-plug, power and audio events.
#define LOG_TAG "Orvane"

#include <pthread.h>
#include <string.h>

#include "display/DisplayKeys.h"
#include "display/DisplayText.h"
#include "display/DisplayMode.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ThreadName.h"
#include "platform/DisplayAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/SysWrite.h"
#include "platform/VideoAttributes.h"

namespace {

// The boot animation gets 40 looks 100 ms apart to start; a boot video
// 1200 looks 100 ms apart to stop.
constexpr int kBootanimStartPolls = 40;
constexpr int kBootvideoStopPolls = 1200;
// Together with the counts above this bounds the waits: about 4 seconds for the animation to start
// and about 120 seconds for the video to stop.
constexpr int kWatchPollMs = 100;

}  // namespace

// Picks the mode in steps. With PROP_HDMI_ONLY on, an attached sink gets its mode from
// getHdmiOutputMode and a missing one gets the saved CVBS mode; with it off, the saved output mode
// is used whatever is attached. Fallbacks then fill an empty name, and setSourceOutputMode does
// the switch.
void DisplayMode::setSourceDisplay(int state) {
    hdmi_data data;
    char outputmode[MODE_LEN] = {0};

    mSysWrite->writeSysfs(VIDEO_DISABLE, "1");
    // Cleared so that fields getHdmiData does not fill read as empty text or zero, which here
    // means no sink.
    memset(&data, 0, sizeof(data));
    getHdmiData(&data);
    if (mSysWrite->getPropertyBoolean(PROP_HDMI_ONLY, true)) {
        if (data.sink_type != SINK_TYPE_NONE) {
            // Applies only at boot, when a sink is attached but the mode in force is still a CVBS
            // one: free scale is rewritten on both framebuffers before an HDMI mode is chosen.
            if (isCvbsMode(data.current_mode) && state == OUTPUT_MODE_STATE_BOOT) {
                mSysWrite->writeSysfs(DISPLAY_FB1_FREESCALE, "0");
                mSysWrite->writeSysfs(DISPLAY_FB0_FREESCALE, "0x10001");
            }
            getHdmiOutputMode(outputmode, &data);
        } else {
            getBootEnv(UBOOTENV_CVBSMODE, outputmode, sizeof(outputmode));
        }
    } else {
        getBootEnv(UBOOTENV_OUTPUTMODE, outputmode, sizeof(outputmode));
    }

    if (data.sink_type != SINK_TYPE_NONE) {
        mSysWrite->writeSysfs(VIDEO_H265_DOUBLE_WRITE_MODE, "0");
    } else {
        mSysWrite->writeSysfs(VIDEO_H265_DOUBLE_WRITE_MODE, "3");
        // Because this fills the name whenever there is no sink, DEFAULT_OUTPUT_MODE below is
        // reached only with a sink attached.
        if (outputmode[0] == '\0') copyText(outputmode, sizeof(outputmode), "none");
    }

    SYS_LOGI("display sink type:%d [0:none, 1:sink, 2:repeater], old outputmode:%s, new outputmode:%s\n",
             data.sink_type, data.current_mode, outputmode);
    if (outputmode[0] == '\0') copyText(outputmode, sizeof(outputmode), DEFAULT_OUTPUT_MODE);

    if (state == OUTPUT_MODE_STATE_BOOT) {
        updateDefaultUI();
        // If the mode in force is already the wanted one, the framebuffers are not blanked here
        // and the picture stays up.
        if (strcmp(outputmode, data.current_mode) != 0) {
            mSysWrite->writeSysfs(DISPLAY_FB0_BLANK, "1");
            mSysWrite->writeSysfs(DISPLAY_FB1_BLANK, "1");
            mSysWrite->writeSysfs(DISPLAY_FB1_FREESCALE, "0");
        }
    }

    // Gets the buffer itself, not a copy, so it must run after the fallbacks and before the switch
    // that uses the name.
    DetectDolbyVisionOutputMode(state, outputmode);
    setSourceOutputMode(outputmode, state);
}

// The TV counterpart of setSourceDisplay: it uses the saved output mode without asking what the
// sink accepts. Unlike the source flow, it updates the UI size and blanks on a mode change in both
// states, not just at boot.
void DisplayMode::setSinkDisplay(bool initState) {
    char curDisplayMode[MAX_STR_LEN + 1] = {0};
    char outputmode[MODE_LEN] = {0};

    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, curDisplayMode);
    getBootEnv(UBOOTENV_OUTPUTMODE, outputmode, sizeof(outputmode));
    SYS_LOGD("init tv display old outputmode:%s, outputmode:%s\n", curDisplayMode, outputmode);

    // Here the configured default UI serves as a complete mode name, whereas updateDefaultUI looks
    // only at its prefix.
    if (outputmode[0] == '\0') copyText(outputmode, sizeof(outputmode), mDefaultUI);
    updateDefaultUI();
    if (strcmp(outputmode, curDisplayMode) != 0) {
        mSysWrite->writeSysfs(DISPLAY_FB0_BLANK, "1");
        mSysWrite->writeSysfs(DISPLAY_FB1_BLANK, "1");
        mSysWrite->writeSysfs(DISPLAY_FB1_FREESCALE, "0");
    }
    SYS_LOGI("set sink output mode:%s, init state:%d\n", outputmode, initState ? 1 : 0);
    setSourceOutputMode(outputmode, initState ? OUTPUT_MODE_STATE_BOOT : OUTPUT_MODE_STATE_SWITCH);
}

void DisplayMode::startBootanimDetectThread() {
    pthread_t id;
    // Counted before the thread exists, so the destructor cannot read zero while a new thread is
    // about to use this object. A failed creation takes the count back.
    mWatchThreads++;
    if (pthread_create(&id, nullptr, bootanimDetect, this) != 0) {
        mWatchThreads--;
        SYS_LOGE("Create BootanimDetect error!\n");
        return;
    }
    // Nobody joins this thread; the destructor polls mWatchThreads instead.
    pthread_detach(id);
}

void DisplayMode::startBootvideoDetectThread() {
    pthread_t id;
    // Raised ahead of the creation for the same reason as in startBootanimDetectThread.
    mWatchThreads++;
    if (pthread_create(&id, nullptr, bootvideoDetect, this) != 0) {
        mWatchThreads--;
        SYS_LOGE("Create Bootvideo error!\n");
        return;
    }
    pthread_detach(id);
}

// Outside recovery it waits up to 4 seconds for the animation to start, then the configured delay,
// then one more second: with the default delay of 100 ms that is 1.1 to about 5.1 seconds.
// Recovery skips these waits. Afterwards it publishes the status, prepares the framebuffers where
// needed and informs the transmitter.
void* DisplayMode::bootanimDetect(void* data) {
    DisplayMode* pThiz = static_cast<DisplayMode*>(data);
    os::nameThread("bootanim-watch");
    SysWrite* sysWrite = pThiz->mSysWrite;
    char fsMode[PROPERTY_VALUE_MAX_LEN] = {0};
    char recoveryState[PROPERTY_VALUE_MAX_LEN] = {0};
    char bootvideo[PROPERTY_VALUE_MAX_LEN] = {0};

    sysWrite->getPropertyString("const.filesystem.mode", fsMode, "android");
    if (strcmp(fsMode, "recovery") != 0) {
        char bootanimState[PROPERTY_VALUE_MAX_LEN] = {0};
        for (int look = 0; look < kBootanimStartPolls; look++) {
            sysWrite->getPropertyString(PROP_BOOTANIM_STATE, bootanimState, "stopped");
            if (!strcmp(bootanimState, "running")) break;
            os::sleepMs(kWatchPollMs);
        }
        int delayMs = sysWrite->getPropertyInt("const.bootanim.delay", 100);
        // A negative property value counts as no delay.
        os::sleepMs(delayMs > 0 ? delayMs : 0);
        os::sleepMs(1000);
    }

    sysWrite->getPropertyString(PROP_BOOTVIDEO, bootvideo, "0");
    SYS_LOGI("boot animation detect boot video:%s\n", bootvideo);
    bool bootvideoPlays = !strcmp(bootvideo, "1");
    // With a boot video playing the status is left for bootvideoDetect to set.
    if (!bootvideoPlays) pThiz->mBootanimStatus = 1;

    sysWrite->getPropertyString(PROP_RECOVERY_STATE, recoveryState, "stopped");
    SYS_LOGE("recovery running state is:%s!\n", recoveryState);
    if (!strcmp(recoveryState, "running") || !strcmp(fsMode, "recovery") || bootvideoPlays) {
        SYS_LOGE("recovery  or bootvideo mode");
        os::sleepMs(1000);
        sysWrite->writeSysfs(DISPLAY_FB0_BLANK, "1");
        sysWrite->writeSysfs(DISPLAY_FB1_BLANK, "1");
        sysWrite->writeSysfs(DISPLAY_FB1_FREESCALE, "0");
        sysWrite->writeSysfs(DISPLAY_FB0_FREESCALE, "0x10001");
        // While a boot video plays, fb0 stays blanked.
        if (!bootvideoPlays) sysWrite->writeSysfs(DISPLAY_FB0_BLANK, "0");
    }

    if (pThiz->pTxAuth != nullptr) {
        pThiz->pTxAuth->setBootAnimFinished(true);
    } else {
        SYS_LOGE("pThiz->pTxAuth=NULL");
    }
    SYS_LOGE("recovery  or bootvideo end");
    os::sleepMs(1000);
    // Has to be the last use of the object: once the count reaches zero the destructor may go on
    // and delete the members.
    pThiz->mWatchThreads--;
    return nullptr;
}

void* DisplayMode::bootvideoDetect(void* data) {
    DisplayMode* pThiz = static_cast<DisplayMode*>(data);
    os::nameThread("bootvideo-watch");
    SYS_LOGI("Need to setBootanimStatus 1 after bootvideo complete");
    char state[PROPERTY_VALUE_MAX_LEN] = {0};
    // An unset property reads as empty and keeps the loop waiting. When the looks run out the
    // status is set anyway, so a video that never reports "stopped" cannot hold it back for good.
    for (int look = 0; look < kBootvideoStopPolls; look++) {
        pThiz->mSysWrite->getPropertyString(PROP_BOOTVIDEO_STATE, state, "");
        if (strstr(state, "stopped") != nullptr) break;
        os::sleepMs(kWatchPollMs);
    }
    pThiz->mBootanimStatus = 1;
    pThiz->mWatchThreads--;
    return nullptr;
}

// An audio event only informs the listener. Any other switch name also runs the source display
// flow, even with a null hpdstate, which counts as off and sends the listener nothing. switchName
// itself must not be null.
void DisplayMode::onTxEvent(char* switchName, char* hpdstate, int outputState) {
    SYS_LOGI("onTxEvent switchName:%s hpdstate:%s state: %d\n", switchName, hpdstate != nullptr ? hpdstate : "(null)",
             outputState);
    // The local reference keeps the listener alive through the calls below, even if setListener
    // replaces it meanwhile.
    std::shared_ptr<android::OrvaneNotify> listener = std::atomic_load(&mListener);
    bool on = hpdstate != nullptr && hpdstate[0] == '1';
    if (!strcmp(switchName, "hdmi_audio")) {
        if (listener) listener->onEvent(on ? 5 : 4);
        return;
    }
    if (hpdstate != nullptr && listener) listener->onEvent(on ? 3 : 2);
    if (on) dumpCaps(nullptr);

    // The first event other than audio ends a quiescent boot. Both the member and the saved
    // variable become "normal", so later events skip this block and the next start reads "normal".
    if (strstr(mRebootMode, "quiescent") != nullptr) {
        SYS_LOGI("reset mRebootMode normal\n");
        copyText(mRebootMode, sizeof(mRebootMode), "normal");
        setBootEnv(UBOOTENV_REBOOT_MODE, "normal");
    }
    setSourceDisplay(outputState);
}

// Switches straight to the given mode, without the sink query, fallbacks and blanking of
// setSourceDisplay.
void DisplayMode::onDispModeSyncEvent(const char* outputmode, int state) {
    SYS_LOGI("onDispModeSyncEvent outputmode:%s state: %d\n", outputmode, state);
    setSourceOutputMode(outputmode, state);
}
