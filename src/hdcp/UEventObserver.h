// Listens on the kernel's uevent channel and hands back only the messages
// that carry one of the registered lines, lifting the hot-plug state, the
// device type and the frame-rate hints into the caller's record.
//
// Threads: the thread that built it waits on it and matches (the
// transmitter's event thread); patterns may be added from another thread,
// so the pattern list is under mLock. The owner of the waiting thread ends
// the wait by setting its stop flag and making the wake descriptor readable
// (an eventfd it writes to), so the thread can be joined. Without a wake
// descriptor the wait looks at the flag every 100 ms.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#define UEVENT_MSG_LEN 1024
#define UEVENT_MATCH_LEN 256
#define UEVENT_FIELD_LEN 64

struct uevent_data {
    int32_t len;
    char buf[UEVENT_MSG_LEN];
    char matchName[UEVENT_MATCH_LEN];
    char switchName[UEVENT_FIELD_LEN];
    char switchState[UEVENT_FIELD_LEN];
};

class UEventObserver {
public:
    // Construct on the thread that will wait: the socket is bound to its id.
    // wakeFd, when not -1, is polled with the socket; it stays the caller's.
    // stop, when given, ends the wait once it reads true; it must outlive
    // this object.
    explicit UEventObserver(int wakeFd = -1, const std::atomic<bool>* stop = nullptr);
    ~UEventObserver();
    UEventObserver(const UEventObserver&) = delete;
    UEventObserver& operator=(const UEventObserver&) = delete;

    void addMatch(const char* matchStr);
    // True once a message matched (the record describes it); false when the
    // wake descriptor became readable or the stop flag was set, with the
    // record as it was. Either, left so, ends every later wait at once.
    bool waitForNextEvent(uevent_data* ueventData);
    // Waits at most timeoutMs for one message: true when it matched, false
    // after the time-out or for a message that did not, so an owner can look
    // at its stop flag between messages.
    bool waitForNextEvent(uevent_data* ueventData, int timeoutMs);
    void setLogLevel(int level) { mLogLevel = level; }
    // A message is its lines, each ended by a zero byte, with one more zero
    // byte stored at buffer[length].
    bool isMatch(const char* buffer, unsigned length, uevent_data* ueventData);
    bool isMatch(const char* buffer, unsigned length, uevent_data* ueventData, const char* matchStr);

private:
    int ueventInit();
    // The length of one datagram, or 0 when woken or stopped.
    int ueventNextEvent(char* buffer, int bufferSize);
    void ueventPrint(char* ueventBuf, int len);

    int mFd;
    int mWakeFd;
    const std::atomic<bool>* mStop;
    int mLogLevel;
    pthread_mutex_t mLock;
    std::vector<std::string> mMatchStr;  // guarded by mLock
};
