#define LOG_TAG "Orvane"

#include "mount/VdcLoop.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "mount/LoopMountPath.h"
#include "mount/VdcCommand.h"
#include "mount/VolumeReplyReader.h"
#include "os/Kernel.h"
#include "os/LocalSocket.h"
#include "os/Log.h"

namespace {

// The line and its zero byte; a stream socket may take it in pieces. No
// SIGPIPE: a daemon that went away is an error to log, not our end.
bool sendCommand(int sock, const char* line) {
    size_t size = strlen(line) + 1;
    size_t sent = 0;
    uint64_t deadline = os::nowUs() + kVoldWaitUs;
    while (sent < size) {
        ssize_t n = os::send(sock, line + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A daemon that does not read: wait for room, within the bound.
            uint64_t now = os::nowUs();
            struct pollfd writable = {sock, POLLOUT, 0};
            if (now >= deadline || os::pollUs(&writable, 1, deadline - now) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int vdc_loop(int argc, const char* const* argv) {
    int sock = -1;
    for (int attempt = 1;; attempt++) {
        // Non-blocking: a daemon that stopped accepting (its queue of
        // connections full) is a failed attempt, not a wait for good.
        sock = os::socketLocalClient(kVoldSocketName, SOCK_STREAM | SOCK_NONBLOCK);
        if (sock >= 0) break;
        SYS_LOGE("Error connecting (%s)\n", strerror(errno));
        os::sleepMs(1000);
        if (attempt >= kVoldConnectAttempts) return -1;
    }

    char final_cmd[kVdcCommandSize];
    memset(final_cmd, 0, sizeof(final_cmd));
    bool isMount = argc == 4 && strcmp(argv[2], "mount") == 0;
    if ((isMount && !checkLoopMountPath(argv[3])) || !buildVdcCommand(argc, argv, final_cmd, sizeof(final_cmd))) {
        os::close(sock);
        return 0;
    }
    SYS_LOGI("final_cmd: %s\n", final_cmd);
    if (!sendCommand(sock, final_cmd)) {
        SYS_LOGE(" socket write error cmd:%s\n", final_cmd);
    } else {
        do_monitor(sock, 1);
    }
    os::close(sock);
    return 0;
}

int do_monitor(int sock, int stopAfterCmd) {
    char buffer[kMaxReplyMessage];
    VolumeReplyReader reader;
    // Taken once, before the loop, so progress messages do not extend the 60 s.
    uint64_t deadline = os::nowUs() + kVoldReplyBoundUs;
    for (;;) {
        uint64_t wait = kVoldWaitUs;
        if (stopAfterCmd) {
            uint64_t now = os::nowUs();
            if (now >= deadline) {
                SYS_LOGE("No final reply from Vold in %d s, giving up\n", static_cast<int>(kVoldReplyBoundUs / 1000000));
                return ETIMEDOUT;
            }
            // With 3 s left the 10 s wait shrinks to 3 s, so the loop wakes in time to give up.
            wait = std::min(wait, deadline - now);
        }
        struct pollfd readable = {sock, POLLIN, 0};
        int ready = os::pollUs(&readable, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Saved first, because logging may change errno.
            int err = errno;
            SYS_LOGE("Error in select (%s)\n", strerror(err));
            return err;
        }
        if (ready == 0) continue;

        memset(buffer, 0, sizeof(buffer));
        ssize_t count = os::read(sock, buffer, sizeof(buffer));
        if (count == 0) {
            SYS_LOGE("Lost connection to Vold - did it crash?\n");
            return kVoldLostConnection;
        }
        if (count < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            SYS_LOGE("Error reading data (%s)\n", strerror(err));
            return err;
        }
        // One read may complete several messages or none; those behind a final code in the same
        // read are not logged.
        for (const std::string& message : reader.feed(buffer, static_cast<size_t>(count))) {
            SYS_LOGI("%s\n", message.c_str());
            if (stopAfterCmd && VolumeReplyReader::isFinal(VolumeReplyReader::codeOf(message))) return 0;
        }
    }
}

void vdcLoopMountUnmount(int isMount, const std::string& path) {
    if (isMount == 1) {
        if (path.find('\0') != std::string::npos) {
            SYS_LOGE("The Path name holds a zero byte, not sent\n");
            return;
        }
        // The vector borrows the path's characters, which stay valid because vdc_loop returns only
        // when it is done with them.
        const char* argv[] = {"vdc", "loop", "mount", path.c_str()};
        vdc_loop(4, argv);
    } else {
        const char* argv[] = {"vdc", "loop", "unmount"};
        vdc_loop(3, argv);
    }
}
