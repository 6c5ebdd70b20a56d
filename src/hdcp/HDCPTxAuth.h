// HDCP on the HDMI transmitter: picks 2.2 or 1.4 from the keys the device
// holds and the versions the sink offers, starts and stops the 2.2 service,
// watches the driver's authenticated flag with a time-out and falls back to
// 1.4. Also owns the transmitter event thread that turns driver uevents into
// actions (HDCPTxAuthEvents.cpp).
//
// Threads:
// - the transmitter event thread, started by the constructor and joined by
//   the destructor (which sets mEventThreadExit and wakes it through
//   mEventWakeFd, or lets it see the flag within 100 ms when no eventfd
//   could be made): waits on its own
//   UEventObserver and calls the display manager (onTxEvent), the frame-rate
//   sink and, for the HDR and HDCP switches, resetLink (stop, then start) and
//   mute. An event it is handling finishes before the destructor goes on, so
//   its owner must delete this object while what the callbacks use is alive;
// - one authentication thread per start (authThread: authInit, authLoop),
//   joined by stop, by the next start or by the destructor;
// - the display manager's switch, on whichever thread runs it (the thread
//   that builds the central object, an IPC thread or the event thread):
//   start, stop, mute, stopVerAll; IPC threads: isAuthSuccess; the boot
//   animation watch: setBootAnimFinished.
// pthreadTxMutex (error-checking, so a thread that holds it is told so)
// guards mAuthThreadId: start and stop hold it while they create or join the
// authentication thread, and isAuthSuccess tries it to report a start or
// stop in progress. pthreadTxSem lets start wait until the new thread runs.
// The flags the threads share are atomics; mMute has no lock.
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
    // Asks a running authentication thread to end and joins it; called with
    // pthreadTxMutex held. False when the join failed.
    bool joinAuthThreadLocked();
    void stopEventThread();

    SysWrite mSysWrite;
    std::atomic<int> mRepeaterRxVer;
    std::atomic<TxUevntCallbak*> mUevntCallback;
    std::atomic<TxUeventSink*> mFRAutoAdpt;
    bool mMute;  // written by mute() on the switch's and the event thread
    std::atomic<bool> mBootAnimFinished;
    pthread_mutex_t pthreadTxMutex;
    sem_t pthreadTxSem;
    pthread_t mAuthThreadId;  // guarded by pthreadTxMutex
    std::atomic<bool> mExitHdcpTxThread;
    int mEventWakeFd;  // an eventfd, -1 when none could be made: readable once the event thread is to end
    std::atomic<bool> mEventThreadExit;
    pthread_t mEventThread;
    bool mEventThreadRunning;  // owner's thread only: set by the constructor, cleared by the join
};
