// Authenticates the HDMI output with HDCP 2.2 or 1.4 on a thread of its own, driving the kernel
// through sysfs nodes and the 2.2 service through init properties. start() launches the run, which
// waits for the boot animation, chooses a version from the local key and the remote side, and
// polls the driver's result, falling back from 2.2 to 1.4 on a timeout. stop() shuts both versions
// down and joins the run. pthreadTxMutex guards the run's thread id, and mExitHdcpTxThread is how
// a run is asked to end early. A separate event thread is started by the constructor and joined by
// the destructor.
#define LOG_TAG "Orvane"

#include "hdcp/HDCPTxAuth.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ThreadName.h"
#include "platform/GraphicsAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/VideoAttributes.h"

namespace {

// One attempt polls the authenticated flag this often, about 8 s in all.
constexpr int kAuthPolls = 41;
// 41 polls of 200 ms make 8.2 s per attempt; the interval is also roughly how long a stop request
// can go unnoticed during polling.
constexpr int kAuthPollMs = 200;
// Bounds how late the run notices the end of the animation or a stop request while it waits.
constexpr int kBootAnimPollMs = 50;

// Used for the local key and for the remote version: empty text or exactly "00" means there is
// none, while "00" followed by anything else does not match.
bool hasNoKey(const char* text) { return text[0] == '\0' || !strcmp(text, "00"); }

}  // namespace

HDCPTxAuth::HDCPTxAuth()
    : mRepeaterRxVer(0),
      mUevntCallback(nullptr),
      mFRAutoAdpt(nullptr),
      mMute(false),
      mBootAnimFinished(false),
      mAuthThreadId(0),
      mExitHdcpTxThread(false),
      mEventWakeFd(-1),
      mEventThreadExit(false),
      mEventThread(),
      mEventThreadRunning(false) {
    // Error checking tells a thread that already holds the mutex from one
    // that waits for another.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&pthreadTxMutex, &attr);
    pthread_mutexattr_destroy(&attr);

    // The count starts at 0, so start() blocks in sem_wait until the new thread posts.
    if (sem_init(&pthreadTxSem, 0, 0) < 0) {
        SYS_LOGE("HDCPTxAuth, sem_init failed\n");
        exit(0);
    }

    // The event thread polls this with its uevent socket, so the destructor
    // can end its wait at once and join it. Without one the thread looks at
    // its exit flag between short polls.
    mEventWakeFd = os::eventfd(0, EFD_NONBLOCK);
    if (mEventWakeFd < 0) SYS_LOGE("HDCPTxAuth, eventfd failed: %s\n", strerror(errno));
    // Comes last because the thread receives `this` at once and may use the mutex, the semaphore
    // and the wake descriptor, which must be ready by then.
    if (pthread_create(&mEventThread, nullptr, TxUenventThreadLoop, this) != 0) {
        SYS_LOGE("Create HdmiPlugDetectThread error!\n");
    } else {
        // Set only when the thread exists; stopEventThread would otherwise join an id that was
        // never filled in.
        mEventThreadRunning = true;
    }
}

// The order matters: the event thread goes first because it can start runs, then the last run is
// joined, and only then are the descriptor, semaphore and mutex those threads use released.
HDCPTxAuth::~HDCPTxAuth() {
    stopEventThread();
    // The event thread may have started a run while it ended.
    if (lockTxMutex() == 0) {
        joinAuthThreadLocked();
        pthread_mutex_unlock(&pthreadTxMutex);
    }
    if (mEventWakeFd >= 0) os::close(mEventWakeFd);
    sem_destroy(&pthreadTxSem);
    pthread_mutex_destroy(&pthreadTxMutex);
}

void HDCPTxAuth::stopEventThread() {
    if (!mEventThreadRunning) return;
    // Raised before the wake-up, so the thread finds the flag set when its poll returns.
    mEventThreadExit = true;
    // An eventfd accepts only 8-byte writes, hence the uint64_t.
    uint64_t one = 1;
    if (mEventWakeFd >= 0 && os::write(mEventWakeFd, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
        SYS_LOGE("HDCPTxAuth, cannot wake the event thread: %s\n", strerror(errno));
    }
    pthread_join(mEventThread, nullptr);
    mEventThreadRunning = false;
}

void HDCPTxAuth::setUevntCallback(TxUevntCallbak* ptrCallback) { mUevntCallback = ptrCallback; }

void HDCPTxAuth::setFRAutoAdpt(TxUeventSink* autoAdpt) { mFRAutoAdpt = autoAdpt; }

// Releases a run that is waiting in authThread; until this is set to true no authentication
// begins.
void HDCPTxAuth::setBootAnimFinished(bool finished) { mBootAnimFinished = finished; }

// authInit reads this once per run, so a change takes effect at the next start(). There, 2 selects
// HDCP 2.2 without comparing key and remote version, and 1 selects 1.4.
void HDCPTxAuth::setRepeaterRxVersion(int ver) { mRepeaterRxVer = ver; }

// Returns 0 with the mutex held, otherwise an error without it. The trylock says EBUSY even when
// the caller itself is the holder, so it takes the second call to report EDEADLK.
int HDCPTxAuth::lockTxMutex() {
    int err = pthread_mutex_trylock(&pthreadTxMutex);
    // Busy: another thread is starting, stopping or querying; wait for it.
    // An error-checking lock reports EDEADLK when the holder is this thread.
    if (err == EBUSY) err = pthread_mutex_lock(&pthreadTxMutex);
    return err;
}

// The caller must hold pthreadTxMutex. With no run (id 0) there is nothing to do and the answer is
// true. The exit flag stays set afterwards, so start() has to clear it; after a failed join the id
// is kept.
bool HDCPTxAuth::joinAuthThreadLocked() {
    if (mAuthThreadId == 0) return true;
    mExitHdcpTxThread = true;
    if (pthread_join(mAuthThreadId, nullptr) != 0) return false;
    mAuthThreadId = 0;
    return true;
}

int HDCPTxAuth::start() {
    if (lockTxMutex() == EDEADLK) {
        SYS_LOGE("hdcp_tx create thread, Mutex is deadlock\n");
        return -1;
    }
    // A start without a stop would leave two threads polling the driver:
    // end the earlier run first.
    joinAuthThreadLocked();
    // Must follow the join: cleared earlier, the old run could miss the request to end and the
    // join would wait for its polling to finish.
    mExitHdcpTxThread = false;

    pthread_t id;
    if (pthread_create(&id, nullptr, authThread, this) != 0) {
        SYS_LOGE("hdcp_tx, thread create failed\n");
        pthread_mutex_unlock(&pthreadTxMutex);
        return -1;
    }
    // Holds start() back until the thread is running. The mutex is held meanwhile, which works
    // because authThread posts without taking it.
    if (sem_wait(&pthreadTxSem) < 0) SYS_LOGE("hdcp_tx, sem_wait failed\n");
    mAuthThreadId = id;
    pthread_mutex_unlock(&pthreadTxMutex);
    SYS_LOGI("hdcp_tx, create hdcp thread id = %lu done\n", static_cast<unsigned long>(id));
    return 0;
}

int HDCPTxAuth::stop() {
    // Runs before the check for a thread, so the driver and the service are stopped even when
    // there is no run and the result is -1.
    stopVerAll();
    if (lockTxMutex() == EDEADLK) {
        SYS_LOGE("hdcp_tx exit thread, Mutex is deadlock\n");
        return -1;
    }
    if (mAuthThreadId == 0) {
        pthread_mutex_unlock(&pthreadTxMutex);
        return -1;
    }
    // Copied for the log line below, since joinAuthThreadLocked resets the member to 0.
    pthread_t id = mAuthThreadId;
    if (!joinAuthThreadLocked()) {
        SYS_LOGE("hdcp_tx exit thread failed\n");
        pthread_mutex_unlock(&pthreadTxMutex);
        return -1;
    }
    pthread_mutex_unlock(&pthreadTxMutex);
    SYS_LOGI("hdcp_tx pthread exit id = %lu, %s  done\n", static_cast<unsigned long>(id), "");
    return 0;
}

void* HDCPTxAuth::authThread(void* data) {
    HDCPTxAuth* self = static_cast<HDCPTxAuth*>(data);
    os::nameThread("hdcptx-auth");
    SYS_LOGI("hdcp_tx thread loop entry\n");
    sem_post(&self->pthreadTxSem);

    // A boot animation that never ends (a quiescent boot starts no watch)
    // must not make stop wait for good: give up when asked to.
    while (!self->mBootAnimFinished) {
        if (self->mExitHdcpTxThread) return nullptr;
        os::sleepMs(kBootAnimPollMs);
    }

    bool hdcp22 = false;
    bool hdcp14 = false;
    if (!self->authInit(&hdcp22, &hdcp14)) {
        // Clears the video disable node here too, so a device without a usable key still shows a
        // picture; the path after authLoop does the same whether or not authentication worked.
        self->mSysWrite.writeSysfs(VIDEO_DISABLE, "0");
        return nullptr;
    }
    if (!self->authLoop(hdcp22, hdcp14)) SYS_LOGE("HDCP authenticate fail\n");
    self->mSysWrite.writeSysfs(VIDEO_DISABLE, "0");
    self->mSysWrite.writeSysfs(DISPLAY_FB0_FREESCALE, "0x10001");
    return nullptr;
}

// Chooses the version and starts it. Returns false when key or remote version is missing or no
// version suits both sides; the two outputs are written only on success.
bool HDCPTxAuth::authInit(bool* pHdcp22, bool* pHdcp14) {
    char hdcpKey[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(DISPLAY_HDMI_HDCP_KEY, hdcpKey);
    SYS_LOGI("hdcp_tx key:%s\n", hdcpKey);
    if (hasNoKey(hdcpKey)) return false;

    char hdcpRxVer[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(DISPLAY_HDMI_HDCP_VER, hdcpRxVer);
    SYS_LOGI("hdcp_tx remote version:%s\n", hdcpRxVer);
    if (hasNoKey(hdcpRxVer)) return false;

    // Ends whatever an earlier run left active before a new mode is set.
    stopVerAll();

    bool useHdcp22 = false;
    bool useHdcp14 = false;
    if (mRepeaterRxVer == 2) {
        // Both sides must list 2.2 and a firmware file must exist in one of two places. If the
        // firmware is missing, the choice can still fall to 1.4 below, provided both texts contain
        // "14".
        useHdcp22 = true;
        SYS_LOGI("hdcp_tx 2.2 supported for RxSupportHdcp2.2Auth\n");
    } else if (strstr(hdcpRxVer, "22") != nullptr && strstr(hdcpKey, "22") != nullptr) {
        if (os::access(HDCP_TX22_FIRMWARE_SYSTEM, F_OK) == 0 || os::access(HDCP_TX22_FIRMWARE_VENDOR, F_OK) == 0) {
            useHdcp22 = true;
            SYS_LOGI("hdcp_tx 2.2 supported\n");
        } else {
            SYS_LOGE("!!!hdcp_tx 2.2 key is burned in This device, But /etc/firmware/fireware.le is not exist\n");
        }
    }

    if (mRepeaterRxVer == 1) {
        SYS_LOGI("hdcp_tx 1.4 supported for RxSupportHdcp1.4Auth\n");
        useHdcp14 = true;
        // With repeater version 1, 2.2 is still tried first when it was found usable; 1.4 is then
        // what authLoop falls back to.
        if (useHdcp22) {
            startVer22();
        } else {
            mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_MODE, "1");
        }
    } else if (useHdcp22) {
        useHdcp14 = false;
        startVer22();
    } else if (strstr(hdcpRxVer, "14") != nullptr && strstr(hdcpKey, "14") != nullptr) {
        SYS_LOGI("hdcp_tx 1.4 supported\n");
        mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_MODE, "1");
        useHdcp14 = true;
    } else {
        SYS_LOGE("device do not support hdcp1.4 or hdcp2.2\n");
        return false;
    }
    *pHdcp22 = useHdcp22;
    *pHdcp14 = useHdcp14;
    return true;
}

void HDCPTxAuth::startVer22() {
    SYS_LOGI("start hdcp_tx 2.2\n");
    // The mode is set before the service starts, with a pause between. Writing the service name to
    // ctl.start asks Android's init to launch it.
    mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_MODE, "2");
    os::sleepMs(50);
    mSysWrite.setProperty("ctl.start", HDCP_TX22_SERVICE);
}

// Makes at most two rounds of polling: a 2.2 round that times out is followed by one for 1.4,
// about 16.4 s together. Success or a stop request ends it sooner, and a stop requested before the
// first round means no polling at all.
bool HDCPTxAuth::authLoop(bool useHdcp22, bool useHdcp14) {
    SYS_LOGI("hdcp_tx begin to authenticate hdcp22:%d, hdcp14:%d\n", useHdcp22 ? 1 : 0, useHdcp14 ? 1 : 0);
    bool success = false;
    bool done = mExitHdcpTxThread;
    while (!done) {
        bool timedOut = false;
        for (int poll = 1; poll <= kAuthPolls; poll++) {
            os::sleepMs(kAuthPollMs);
            char auth[MAX_STR_LEN + 1] = {0};
            mSysWrite.readSysfs(DISPLAY_HDMI_HDCP_AUTH, auth);
            if (strchr(auth, '1') != nullptr) {
                mSysWrite.writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "-1");
                success = true;
                break;
            }
            // The last poll counts as a timeout even if a stop has been requested; the fallback
            // below looks at the exit flag again before starting another round.
            if (poll == kAuthPolls) {
                timedOut = true;
            } else if (mExitHdcpTxThread) {
                break;
            }
        }
        // One round is the rule; only the change from 2.2 to 1.4 reopens the loop, and clearing
        // useHdcp22 there keeps that from happening twice.
        done = true;
        if (!timedOut) break;
        if (useHdcp22) {
            SYS_LOGE("hdcp_tx 2.2 authenticate fail for 8s timeout, change to hdcp_tx 1.4 authenticate\n");
            stopVerAll();
            mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_MODE, "1");
            useHdcp22 = false;
            useHdcp14 = true;
            done = mExitHdcpTxThread;
        } else {
            if (useHdcp14) {
                SYS_LOGE("hdcp_tx 1.4 authenticate fail, 8s timeout\n");
                mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_MODE, "1");
            }
            mSysWrite.writeSysfs(DISPLAY_HDMI_AVMUTE_SYSFS, "-1");
        }
    }
    SYS_LOGI("hdcp_tx authenticate success: %d\n", success ? 1 : 0);
    return success;
}

// Stops both versions whichever was active, so callers need not know. The pauses add up to at
// least 42 ms, which the calling thread spends blocked.
void HDCPTxAuth::stopVerAll() {
    char hdcpPower[MAX_STR_LEN + 1] = {0};
    SYS_LOGI("hdcp_tx 2.2 & 1.4 stop hdcp pwr\n");
    mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_POWER, "1");
    os::sleepMs(20);
    mSysWrite.setProperty("ctl.stop", HDCP_TX22_SERVICE);
    os::sleepMs(20);
    mSysWrite.readSysfs(DISPLAY_HDMI_HDCP_POWER, hdcpPower);
    mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_CONF, "stop14");
    mSysWrite.writeSysfs(DISPLAY_HDMI_HDCP_CONF, "stop22");
    os::sleepUs(2000);
}

// Does nothing without a local key or when the state is unchanged. mMute starts as false, so a
// first mute(false) writes nothing.
void HDCPTxAuth::mute(bool mute) {
    char hdcpKey[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(DISPLAY_HDMI_HDCP_KEY, hdcpKey);
    if (hasNoKey(hdcpKey)) return;
    if (mute == mMute) return;
    mSysWrite.writeSysfs(DISPLAY_HDMI_VIDEO_MUTE, mute ? "1" : "0");
    mMute = mute;
    SYS_LOGI("hdcp_tx mute %s\n", mute ? "on" : "off");
}

// Reports 1 when the driver's flag contains a '1', 0 when it does not, and -1 when it does not and
// the mutex was also taken. It only tries the lock, so a query never waits behind a start or stop,
// and an authenticated flag overrides the -1.
void HDCPTxAuth::isAuthSuccess(int* status) {
    *status = 0;
    int err = pthread_mutex_trylock(&pthreadTxMutex);
    if (err != 0) {
        SYS_LOGE("try lock pthreadTxMutex return status: %d\n", err);
        *status = -1;
    }
    char auth[MAX_STR_LEN + 1] = {0};
    mSysWrite.readSysfs(DISPLAY_HDMI_HDCP_AUTH, auth);
    if (strchr(auth, '1') != nullptr) *status = 1;
    // Unlocks only what this call locked; after a failed trylock the mutex belongs to someone
    // else.
    if (err == 0) pthread_mutex_unlock(&pthreadTxMutex);
    SYS_LOGI("HDCPTx Auth status is: %d", *status);
}
