// HDCP on a device with an HDMI input, a TV or an HDCP repeater. At
// construction it provisions the receiver keys (HDCPRxKey) and starts the
// HDCP 2.2 service of the device's role (hdcp_rx22 on a receiver, hdcp_rp22
// on a repeater); then its event thread follows the receiver's two extcon
// devices, the HDCP 2.2 receiver state and the upstream source's
// authentication, and keeps the transmitter in step: once the upstream
// version is known, the transmitter asks the same of the downstream sink.
//
// Threads:
// - the constructor's thread (the display manager's start-up): initKey and
//   the patterns, before the event thread exists;
// - the receiver event thread, started by the constructor and owned: it
//   alone runs the handlers and touches mVideoLayerState. It looks at
//   mExitRxThread between messages (at least every kEventWakeMs), so the
//   destructor ends and joins it; the daemon never destroys this object.
// The patterns are written before the thread starts and only read after.
// The transmitter's start and stop are serialised by the transmitter.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "platform/SysWrite.h"

class HDCPTxAuth;

class HDCPRxAuth {
public:
    static constexpr int kPatternLen = 128;

    // Not owned; must outlive this object. Null: the keys are provisioned
    // and the service started, and events are only logged.
    explicit HDCPRxAuth(HDCPTxAuth* txAuth);
    ~HDCPRxAuth();
    HDCPRxAuth(const HDCPRxAuth&) = delete;
    HDCPRxAuth& operator=(const HDCPRxAuth&) = delete;

    void initKey();
    void startVer22();
    void stopVer22();
    void forceFlushVideoLayer();

    const char* plugEventPattern() const { return mHdmiRxPlugEvent; }
    const char* authEventPattern() const { return mHdmiRxAuthEvent; }
    // False when the thread could not be created.
    bool eventThreadRunning() const { return mThreadStarted; }

private:
    static void* RxUenventThreadLoop(void* data);
    void onUevent(const char* match, const char* name, const char* state);
    void downstream();
    bool isRepeater(char* role);
    static void buildPattern(const char* link, char* pattern);

    HDCPTxAuth* mTxAuth;
    int32_t mVideoLayerState;  // receiver event thread only
    SysWrite mSysWrite;
    char mHdmiRxPlugEvent[kPatternLen];
    char mHdmiRxAuthEvent[kPatternLen];
    std::atomic<bool> mExitRxThread;
    bool mThreadStarted;  // written before the thread runs
    pthread_t mThread;
};
