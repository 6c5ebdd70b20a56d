#define LOG_TAG "Orvane"

#include "hdcp/HDCPRxAuth.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "hdcp/HDCPRxKey.h"
#include "hdcp/HDCPTxAuth.h"
#include "hdcp/UEventObserver.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ThreadName.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "platform/HdmiRxAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"

namespace {

// How long the event thread waits for a message before it looks at its
// stop flag again.
constexpr int kEventWakeMs = 200;
// A link's target starts with "../..", which the uevent's DEVPATH lacks.
constexpr size_t kLinkPrefixLen = 5;
constexpr size_t kDevicePathMax = 123;

}  // namespace

HDCPRxAuth::HDCPRxAuth(HDCPTxAuth* txAuth)
    : mTxAuth(txAuth), mVideoLayerState(0), mExitRxThread(false), mThreadStarted(false), mThread() {
    initKey();
    buildPattern(HDMIRX_EXTCON_RX22, mHdmiRxPlugEvent);
    buildPattern(HDMIRX_EXTCON_RP_AUTH, mHdmiRxAuthEvent);
    SYS_LOGD("mHdmiRxPlugEvent = %s\n", mHdmiRxPlugEvent);
    SYS_LOGD("mHdmiRxAuthEvent = %s\n", mHdmiRxAuthEvent);
    // If creation fails the object remains usable, but no event is handled; mThreadStarted then
    // keeps the destructor from joining a thread that does not exist.
    if (pthread_create(&mThread, nullptr, RxUenventThreadLoop, this) != 0) {
        SYS_LOGE("HDCP RX, Create RxUenventThreadLoop error!\n");
    } else {
        mThreadStarted = true;
    }
}

HDCPRxAuth::~HDCPRxAuth() {
    // The flag must be set before the join, or the loop would not end. The join also waits for a
    // handler in progress, including its sleeps.
    mExitRxThread = true;
    if (mThreadStarted) pthread_join(mThread, nullptr);
}

// "DEVPATH=" and the link's target without its leading "../.."; a link that
// cannot be read leaves "DEVPATH=" alone, which no event carries.
void HDCPRxAuth::buildPattern(const char* link, char* pattern) {
    char target[kPatternLen] = {0};
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t n = os::readlink(link, target, sizeof(target) - 1);
    if (n < 0) n = 0;
    target[n] = '\0';
    char devicePath[kDevicePathMax + 1] = {0};
    // A target of "../../devices/x" loses five characters and becomes "/devices/x"; a target of
    // five characters or fewer gives an empty path.
    if (static_cast<size_t>(n) > kLinkPrefixLen) {
        size_t len = strnlen(target + kLinkPrefixLen, kDevicePathMax);
        memcpy(devicePath, target + kLinkPrefixLen, len);
        devicePath[len] = '\0';
    }
    snprintf(pattern, kPatternLen, "DEVPATH=%s", devicePath);
}

// role must hold MAX_STR_LEN + 1 bytes. It is handed back so that callers can log the text;
// anything other than exactly "1" means a plain receiver.
bool HDCPRxAuth::isRepeater(char* role) {
    mSysWrite.readSysfs(DISPLAY_HDMI_REPEATER_TX, role);
    return strcmp(role, "1") == 0;
}

void HDCPRxAuth::initKey() {
    char role[MAX_STR_LEN + 1] = {0};
    bool repeater = isRepeater(role);
    // Both keys are refreshed before either service is started, so the service finds them in
    // place. A result of 1 means the key is available.
    int hdcpRx14 = HDCPRxKey(0).refresh();
    int hdcpRx22 = HDCPRxKey(1).refresh();
    if (repeater && os::access(HDCP_RP22_RPTX_FW_DEST, F_OK) != 0) {
        SYS_LOGI("firmware_rptx.le don't exist, and copy it from vendor/etc/firmware/hdcp_rp22/");
        if (HDCPRxKey(1).copyHdcpFwToParam(HDCP_RP22_RPTX_FW_TEMPLATE, HDCP_RP22_RPTX_FW_DEST) != 0) {
            SYS_LOGE("copy RPTX firwmare fail\n");
            // Removes whatever a failed copy left behind; otherwise the existence test above would
            // accept it at the next start and skip the copy.
            os::unlink(HDCP_RP22_RPTX_FW_DEST);
        }
    }
    SYS_LOGI("hdcp  value =%s, bhdcpRx14 = %d, bhdcpRx22 = %d\n", role, hdcpRx14, hdcpRx22);
    if (!repeater) {
        // A plain receiver starts its service only for the 2.2 key, whereas a repeater starts with
        // either key.
        if (hdcpRx22 == 1) {
            mSysWrite.setProperty("ctl.start", HDCP_RX22_SERVICE);
            SYS_LOGI("start hdcp rx22");
        }
    } else if (hdcpRx14 == 1 || hdcpRx22 == 1) {
        mSysWrite.setProperty("ctl.start", HDCP_RP22_SERVICE);
        SYS_LOGI("start hdcp rp22");
    }
}

void HDCPRxAuth::startVer22() {
    char role[MAX_STR_LEN + 1] = {0};
    const char* service = isRepeater(role) ? HDCP_RP22_SERVICE : HDCP_RX22_SERVICE;
    SYS_LOGI("hdcp startVer22 value =%s\n", role);
    SYS_LOGI("%s", service);
    // Setting ctl.start asks Android's init to start the named service; the call does not wait for
    // it to be ready.
    mSysWrite.setProperty("ctl.start", service);
}

void HDCPRxAuth::stopVer22() {
    char role[MAX_STR_LEN + 1] = {0};
    mSysWrite.setProperty("ctl.stop", isRepeater(role) ? HDCP_RP22_SERVICE : HDCP_RX22_SERVICE);
}

// Asks for a repaint when the video layer's state differs from the last one seen. The stored state
// begins at 0, so a first reading of 0 causes none.
void HDCPRxAuth::forceFlushVideoLayer() {
    char text[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(VIDEO_LAYER1_STATE, text);
    int32_t state = static_cast<int32_t>(strtol(text, nullptr, 10));
    if (state != mVideoLayerState) {
        SYS_LOGI("hdcp_rx Video Layer1 switch_state: %d\n", state);
        if (mTxAuth != nullptr) mTxAuth->sfRepaintEverything();
        mVideoLayerState = state;
    }
    // The pause applies on every call, changed or not, and so delays each downstream run by 200
    // ms.
    os::sleepMs(200);
}

// Expects a non-null mTxAuth, which onUevent has checked before calling.
void HDCPRxAuth::downstream() {
    forceFlushVideoLayer();
    char connected[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(HDMI_EXTCON_STATE, connected);
    // With no sink on the output there is nothing to authenticate, so the transmitter is left as
    // it is.
    if (strcmp(connected, "1") != 0) {
        SYS_LOGI("HDCP RX, repeater TX hdmi is plug out\n");
        return;
    }
    // The mute is requested before authentication is torn down, so it precedes the gap between
    // stop and start.
    mSysWrite.writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "1");
    SYS_LOGI("HDCP RX, repeater TX hdmi is plug in\n");
    mTxAuth->stop();
    mTxAuth->start();
}

void HDCPRxAuth::onUevent(const char* match, const char* name, const char* state) {
    (void)name;
    // Without a transmitter there is nothing to keep in step.
    if (mTxAuth == nullptr) return;
    if (!strcmp(match, mHdmiRxPlugEvent)) {
        if (!strcmp(state, "1")) {
            // On plug-in the transmitter is stopped but not started again here; that happens in
            // downstream once the upstream side reports its authentication. The service gets 50 ms
            // between stop and start.
            mTxAuth->stop();
            stopVer22();
            os::sleepMs(50);
            startVer22();
        } else if (!strcmp(state, "0")) {
            // With the source gone the 2.2 service stays down, and the transmitter restarts on its
            // own account.
            mTxAuth->stop();
            stopVer22();
            mTxAuth->start();
        }
    } else if (!strcmp(match, mHdmiRxAuthEvent)) {
        if (!strcmp(state, "0")) {
            SYS_LOGI("HDCP RX, switch_state: %s error\n", state);
            return;
        }
        if (!strcmp(state, "1")) {
            SYS_LOGI("HDCP RX, 1.4 hdmi is plug in\n");
            // The version must be set before downstream restarts the transmitter, so that the new
            // run starts with it.
            mTxAuth->setRepeaterRxVersion(1);
        } else if (!strcmp(state, "2")) {
            SYS_LOGI("HDCP RX, 2.2 hdmi is plug in\n");
            mTxAuth->setRepeaterRxVersion(2);
        }
        // Reached for states other than "0"; one that is neither "1" nor "2" restarts the
        // transmitter with the version unchanged.
        downstream();
    }
}

void* HDCPRxAuth::RxUenventThreadLoop(void* data) {
    HDCPRxAuth* self = static_cast<HDCPRxAuth*>(data);
    os::nameThread("hdcprx-events");
    uevent_data ueventData;
    memset(&ueventData, 0, sizeof(ueventData));
    UEventObserver observer;
    observer.addMatch(self->mHdmiRxPlugEvent);
    observer.addMatch(self->mHdmiRxAuthEvent);
    while (!self->mExitRxThread) {
        if (!observer.waitForNextEvent(&ueventData, kEventWakeMs)) continue;
        SYS_LOGI("HDCP RX switch_name: %s ,switch_state: %s\n", ueventData.switchName, ueventData.switchState);
        self->onUevent(ueventData.matchName, ueventData.switchName, ueventData.switchState);
    }
    return nullptr;
}
