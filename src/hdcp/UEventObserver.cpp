// Receives uevents from a netlink socket and hands the caller those that carry a registered
// pattern. A wait fetches a message, terminates it and passes it to isMatch, which walks its
// fields and fills the caller's uevent_data. The pattern list is guarded by mLock. The constructor
// opens the socket once; a failure leaves mFd at -1, which both waits handle. The untimed wait
// ends without an event through the wake descriptor or the stop flag, while the timed one takes at
// most one message.
#define LOG_TAG "Orvane"

#include "hdcp/UEventObserver.h"

#include <errno.h>
#include <linux/netlink.h>
#include <string.h>
#include <unistd.h>

#include "os/Kernel.h"
#include "os/Log.h"
#include "os/Process.h"
#include "os/ThreadName.h"

namespace {

constexpr int kReceiveBufferSize = 64 * 1024;
constexpr int kPollRetryMs = 10;
// How often a wait with a stop flag and no wake descriptor looks at the flag.
constexpr int kStopPollMs = 100;

// The field must hold UEVENT_FIELD_LEN bytes; a longer value is cut so that the terminator fits.
void copyValue(char* field, const char* value) {
    size_t len = strnlen(value, UEVENT_FIELD_LEN - 1);
    memcpy(field, value, len);
    field[len] = '\0';
}

}  // namespace

UEventObserver::UEventObserver(int wakeFd, const std::atomic<bool>* stop)
    : mFd(-1), mWakeFd(wakeFd), mStop(stop), mLogLevel(1) {
    pthread_mutex_init(&mLock, nullptr);
    mFd = ueventInit();
}

UEventObserver::~UEventObserver() {
    // Only the socket is closed: the wake descriptor belongs to the caller.
    if (mFd >= 0) os::close(mFd);
    pthread_mutex_destroy(&mLock);
}

int UEventObserver::ueventInit() {
    int fd = os::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    int size = kReceiveBufferSize;
    // The result is ignored because the socket still works with its default buffer; the larger one
    // only gives bursts more room.
    os::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));

    struct sockaddr_nl addr;
    memset(&addr, 0, sizeof(addr));
    addr.nl_family = AF_NETLINK;
    // The port id is the thread's, so each event thread binds its own socket.
    addr.nl_pid = static_cast<__u32>(os::threadId());
    addr.nl_groups = 0xffffffff;
    if (os::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) < 0) {
        os::close(fd);
        return -1;
    }
    return fd;
}

void UEventObserver::addMatch(const char* matchStr) {
    pthread_mutex_lock(&mLock);
    mMatchStr.push_back(std::string(matchStr, strnlen(matchStr, UEVENT_MATCH_LEN - 1)));
    pthread_mutex_unlock(&mLock);
}

int UEventObserver::ueventNextEvent(char* buffer, int bufferSize) {
    // The flag is polled only when there is no wake descriptor. With one, poll has no time limit,
    // so setting the flag alone does not interrupt it: the descriptor must be made readable too.
    const int timeoutMs = mWakeFd < 0 && mStop != nullptr ? kStopPollMs : -1;
    while (true) {
        if (mStop != nullptr && mStop->load()) return 0;
        struct pollfd fds[2];
        nfds_t count = 0;
        // The socket goes in first and the wake descriptor last; the checks below rely on this
        // when they use fds[0] and fds[count - 1].
        if (mFd >= 0) fds[count++] = {mFd, POLLIN, 0};
        if (mWakeFd >= 0) fds[count++] = {mWakeFd, POLLIN, 0};
        int nr = os::poll(fds, count, timeoutMs);
        if (nr < 0 && errno != EINTR) {
            // A poll that keeps failing must not turn into a busy loop.
            os::sleepMs(kPollRetryMs);
            continue;
        }
        if (nr <= 0) continue;
        // Looked at before the socket, so queued events cannot delay the end. The descriptor is
        // not read here and stays readable, so a later wait ends at once too.
        if (mWakeFd >= 0 && (fds[count - 1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) return 0;
        if (mFd >= 0 && (fds[0].revents & POLLIN)) {
            int received = static_cast<int>(os::recv(mFd, buffer, bufferSize, 0));
            if (received > 0) return received;
        } else if (mFd >= 0 && fds[0].revents != 0) {
            // An error or hang-up without data: nothing to read, and poll
            // would report it again at once.
            os::sleepMs(kPollRetryMs);
        }
    }
}

bool UEventObserver::waitForNextEvent(uevent_data* ueventData) {
    // Without a socket no event can come: wait for the wake or the stop, or
    // for good, rather than spin.
    if (mFd < 0 && mWakeFd < 0 && mStop == nullptr) os::waitForever();
    char buffer[UEVENT_MSG_LEN];
    while (true) {
        int length = ueventNextEvent(buffer, UEVENT_MSG_LEN - 1);
        if (length == 0) return false;
        buffer[length] = '\0';
        ueventPrint(buffer, length);
        if (isMatch(buffer, static_cast<unsigned>(length), ueventData)) return true;
    }
}

// Makes one attempt: a time-out, an error and a message that matches no pattern all return false,
// the last possibly well before the time is up. Neither the stop flag nor the wake descriptor is
// looked at.
bool UEventObserver::waitForNextEvent(uevent_data* ueventData, int timeoutMs) {
    if (mFd < 0) {
        os::sleepMs(static_cast<uint64_t>(timeoutMs));
        return false;
    }
    struct pollfd fds;
    fds.fd = mFd;
    fds.events = POLLIN;
    fds.revents = 0;
    if (os::poll(&fds, 1, timeoutMs) <= 0 || (fds.revents & POLLIN) == 0) return false;
    char buffer[UEVENT_MSG_LEN];
    int length = static_cast<int>(os::recv(mFd, buffer, UEVENT_MSG_LEN - 1, 0));
    if (length <= 0) return false;
    buffer[length] = '\0';
    ueventPrint(buffer, length);
    return isMatch(buffer, static_cast<unsigned>(length), ueventData);
}

bool UEventObserver::isMatch(const char* buffer, unsigned length, uevent_data* ueventData) {
    bool matched = false;
    pthread_mutex_lock(&mLock);
    // The first registered pattern found wins, and the lock keeps addMatch from changing the list
    // during the scan.
    for (const std::string& matchStr : mMatchStr) {
        if (isMatch(buffer, length, ueventData, matchStr.c_str())) {
            matched = true;
            break;
        }
    }
    pthread_mutex_unlock(&mLock);
    return matched;
}

bool UEventObserver::isMatch(const char* buffer, unsigned length, uevent_data* ueventData, const char* matchStr) {
    bool matched = false;
    const char* field = buffer;
    // Counts in the terminator the caller put at buffer[length]. For the 3 bytes "a", NUL, "b",
    // fields start at 0 and 2, and the next start, 4, equals end and stops the loop. A match does
    // not stop it, since the name and state may stand in later fields.
    const char* end = buffer + length + 1;
    do {
        if (!strcmp(field, matchStr)) {
            SYS_LOGI("Matched uevent message with pattern: %s", matchStr);
            size_t len = strnlen(matchStr, UEVENT_MATCH_LEN - 1);
            memcpy(ueventData->matchName, matchStr, len);
            ueventData->matchName[len] = '\0';
            matched = true;
        } else if (strstr(field, "STATE=HDMI=") != nullptr) {
            copyValue(ueventData->switchState, field + strlen("STATE=HDMI="));
        } else if (strstr(field, "DEVTYPE=") != nullptr) {
            copyValue(ueventData->switchName, field + strlen("DEVTYPE="));
        } else if (strstr(field, "FRAME_RATE_HINT=") != nullptr) {
            copyValue(ueventData->switchName, field + strlen("FRAME_RATE_HINT="));
        } else if (strstr(field, "FRAME_RATE_END_HINT") != nullptr) {
            copyValue(ueventData->switchName, "end_hint");
        }
        field += strlen(field) + 1;
    } while (field < end);

    if (matched) {
        unsigned copied = length < UEVENT_MSG_LEN ? length : UEVENT_MSG_LEN;
        ueventData->len = static_cast<int32_t>(copied);
        // The copy keeps the NULs between fields, so readers of buf must go by len, not by string
        // length.
        memcpy(ueventData->buf, buffer, copied);
    }
    return matched;
}

void UEventObserver::ueventPrint(char* ueventBuf, int len) {
    if (mLogLevel < 2) return;
    char printBuf[UEVENT_MSG_LEN];
    memset(printBuf, 0, sizeof(printBuf));
    memcpy(printBuf, ueventBuf, len);
    for (int i = 0; i < len; i++) {
        // NULs separate the fields; without this the log line would end after the first one.
        if (printBuf[i] == 0x0) printBuf[i] = ' ';
    }
    SYS_LOGI("Received uevent message: %s", printBuf);
}
