// The transmitter event thread: it waits on its own uevent observer for the
// transmitter's switches, the video layer's switch and the video path's
// frame-rate hints, and turns each into its action.
#define LOG_TAG "Orvane"

#include "hdcp/HDCPTxAuth.h"

#include <string.h>

#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ServiceManager.h"
#include "os/ThreadName.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"

namespace {

// The thread registers these patterns with its observer, and onUevent compares the matched text
// with them in full. The observer keeps at most UEVENT_MATCH_LEN - 1 characters, so a pattern must
// fit in that to be recognised here.
const char* const kHdmiPowerPattern = "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI_POWER;
const char* const kHdmiPattern = "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI;
const char* const kVideoLayer1Pattern = "DEVPATH=" VIDEO_LAYER1_UEVENT_DEVPATH;
const char* const kHdmiHdrPattern = "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI_HDR;
const char* const kHdcpPattern = "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDCP;
const char* const kHdcpLogPattern = "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDCP_LOG;
const char* const kHdmiAudioPattern = "DEVPATH=" HDMI_TX_UEVENT_DEVPATH HDMI_UEVENT_HDMI_AUDIO;
const char* const kVideoTvPattern = "DEVPATH=" VIDEO_TV_UEVENT_DEVPATH;

constexpr uint32_t kRepaintTransaction = 1004;

}  // namespace

// The call is one-way, so the event thread does not wait for the repaint; with no service found
// the request is dropped.
void HDCPTxAuth::sfRepaintEverything() {
    std::shared_ptr<os::IBinder> composer = os::getService("SurfaceFlinger");
    if (composer) composer->transactOneway(kRepaintTransaction, "android.ui.ISurfaceComposer");
}

// Called from onUevent, it holds the event thread for at least 300 ms, and later uevents wait in
// the socket meanwhile. The output is muted 100 ms before HDCP stops and the PHY goes down. start
// comes last, so authentication begins only once the PHY has been switched back on.
void HDCPTxAuth::resetLink() {
    mSysWrite.writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "1");
    os::sleepMs(100);
    stopVerAll();
    stop();
    mSysWrite.writeSysfs(DISPLAY_HDMI_PHY, "0");
    os::sleepMs(200);
    mSysWrite.writeSysfs(DISPLAY_HDMI_PHY, "1");
    start();
}

void HDCPTxAuth::onUevent(uevent_data* ueventData) {
    const char* match = ueventData->matchName;
    char* name = ueventData->switchName;
    char* state = ueventData->switchState;
    // Read once, so the null checks and the calls below use the same pointer even if another
    // thread replaces it meanwhile.
    TxUevntCallbak* callback = mUevntCallback;
    if (!strcmp(match, kHdmiPattern)) {
        if (!strcmp(name, "hdmi") && callback != nullptr) callback->onTxEvent(name, state, 1);
    } else if (!strcmp(match, kHdmiPowerPattern)) {
        if (!strcmp(name, "hdmi_power")) {
            if (!strcmp(state, "1") && callback != nullptr) {
                callback->onTxEvent(name, state, 1);
            } else if (!strcmp(state, "0")) {
                mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_POWER, "1");
            }
        }
    } else if (!strcmp(match, kHdmiHdrPattern)) {
        char hdrState[MAX_STR_LEN + 1] = {0};
        if (!strcmp(name, "hdmi_hdr")) {
            // The decision rests on the state read from sysfs here, not on the text the event
            // carried.
            mSysWrite.readSysfs(HDMI_HDR_EXTCON_STATE, hdrState);
            if (!strcmp(hdrState, "0")) resetLink();
        }
    } else if (!strcmp(match, kHdcpPattern)) {
        // State "0" gives mute(true); any other text, an empty one included, gives mute(false).
        if (!strcmp(name, "hdcp")) mute(!strcmp(state, "0"));
    } else if (!strcmp(match, kHdcpLogPattern)) {
        // Logged above; nothing more to do.
    } else if (!strcmp(match, kVideoTvPattern)) {
        TxUeventSink* autoAdpt = mFRAutoAdpt;
        // The hint is in switchName, where the observer puts the FRAME_RATE_HINT value or
        // "end_hint".
        if (autoAdpt != nullptr) autoAdpt->onTxUeventReceived(ueventData);
    } else if (!strcmp(match, kHdmiAudioPattern)) {
        if (!strcmp(name, "hdmi_audio") && callback != nullptr) callback->onTxEvent(name, state, 1);
    } else if (!strcmp(match, kVideoLayer1Pattern)) {
        if (!strcmp(name, "video_layer1") && !strcmp(state, "1")) {
            SYS_LOGI("Video Layer1 switch_state: %s switch_name: %s\n", state, name);
            sfRepaintEverything();
        }
    }
}

void* HDCPTxAuth::TxUenventThreadLoop(void* data) {
    HDCPTxAuth* self = static_cast<HDCPTxAuth*>(data);
    os::nameThread("hdcptx-events");
    uevent_data ueventData;
    memset(&ueventData, 0, sizeof(ueventData));
    // Built on this thread because the observer binds its socket to the id of the constructing
    // thread. With mEventWakeFd at -1 it looks at the exit flag every 100 ms instead.
    UEventObserver observer(self->mEventWakeFd, &self->mEventThreadExit);
    observer.addMatch(kHdmiPowerPattern);
    observer.addMatch(kHdmiPattern);
    observer.addMatch(kVideoLayer1Pattern);
    observer.addMatch(kHdmiHdrPattern);
    observer.addMatch(kHdcpPattern);
    observer.addMatch(kHdcpLogPattern);
    observer.addMatch(kHdmiAudioPattern);
    observer.addMatch(kVideoTvPattern);
    // Until the owner wakes the wait to end the thread.
    while (observer.waitForNextEvent(&ueventData)) {
        SYS_LOGI("HDCP TX switch_name: %s ,switch_state: %s\n", ueventData.switchName, ueventData.switchState);
        self->onUevent(&ueventData);
    }
    return nullptr;
}
