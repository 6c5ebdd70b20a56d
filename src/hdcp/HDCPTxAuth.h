// HDCP on the HDMI transmitter: picks 2.2 or 1.4 from the keys the device
// holds and the versions the sink offers, starts and stops the 2.2 service,
// watches the driver's authenticated flag with a time-out and falls back to
// 1.4. Also owns the transmitter event thread that turns driver uevents into
// actions.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>

#include "hdcp/TxUeventSink.h"
#include "hdcp/UEventObserver.h"
#include "platform/SysWrite.h"

class HDCPTxAuth {
public:
    class TxUevntCallbak {
    public:
        TxUevntCallbak() {}
        virtual ~TxUevntCallbak() {}
        virtual void onTxEvent(char* switchName, char* hpdstate, int outputState) = 0;
    };

    HDCPTxAuth();
    ~HDCPTxAuth();
    HDCPTxAuth(const HDCPTxAuth&) = delete;
    HDCPTxAuth& operator=(const HDCPTxAuth&) = delete;

    void setUevntCallback(TxUevntCallbak* ptrCallback);
    void setFRAutoAdpt(TxUeventSink* autoAdpt);
    void setBootAnimFinished(bool finished);
    void setRepeaterRxVersion(int ver);
    int start();
    int stop();
    void stopVerAll();
    void mute(bool mute);
    bool authInit(bool* pHdcp22, bool* pHdcp14);
    bool authLoop(bool useHdcp22, bool useHdcp14);
    void startVer22();
    void isAuthSuccess(int* status);
    void sfRepaintEverything();

private:
    static void* TxUenventThreadLoop(void* data);
    static void* authThread(void* data);
    void onUevent(uevent_data* ueventData);
    void resetLink();
    // Takes pthreadTxMutex: 0, or EDEADLK when this thread holds it already.
    int lockTxMutex();

    SysWrite mSysWrite;
    std::atomic<int> mRepeaterRxVer;
    std::atomic<TxUevntCallbak*> mUevntCallback;
    std::atomic<TxUeventSink*> mFRAutoAdpt;
    bool mMute;
    std::atomic<bool> mBootAnimFinished;
    pthread_mutex_t pthreadTxMutex;
    sem_t pthreadTxSem;
    pthread_t mAuthThreadId;
    std::atomic<bool> mExitHdcpTxThread;
};
