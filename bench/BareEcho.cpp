/*
 * Serves and calls a one-method sd-bus echo over a Unix stream socket, with no bus broker between
 * the peers. A forked child accepts connections and hands each descriptor to its own detached
 * thread, which runs a private server bus until processing or waiting fails. The client half opens
 * a connection, then makes blocking calls on it and reports only whether a reply came back.
 */
#include "BareEcho.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "interfaces/OrvaneHalBinding.h"

namespace bench {
namespace {

int onEcho(sd_bus_message* m, void*, sd_bus_error*) {
    const char* text = nullptr;
    int r = sd_bus_message_read(m, "s", &text);
    // The string points into the request message, so it is used only while that message is alive.
    if (r < 0) return r;
    return sd_bus_reply_method_return(m, "s", text);
}

const sd_bus_vtable kEchoVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Echo", "s", "s", onEcho, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

void* serveConnection(void* arg) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    sd_bus* bus = nullptr;
    sd_id128_t id = SD_ID128_MAKE(62, 61, 72, 65, 2d, 65, 63, 68, 6f, 2d, 62, 65, 6e, 63, 68, 31);
    // The object is registered before the bus starts, so the first request already finds its
    // handler.
    if (sd_bus_new(&bus) < 0 || sd_bus_set_fd(bus, fd, fd) < 0 || sd_bus_set_server(bus, 1, id) < 0 ||
        sd_bus_set_anonymous(bus, 1) < 0 || sd_bus_add_object_vtable(bus, nullptr, "/", kEchoInterface, kEchoVtable,
                                                                      nullptr) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        return nullptr;
    }
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        // A positive result means progress was made and more may be queued, so waiting is left
        // until processing returns 0.
        if (r > 0) continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
    }
    sd_bus_close_unref(bus);
    return nullptr;
}

int bindTo(int fd, const std::string& path) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused.
    if (path.size() >= sizeof(addr.sun_path)) return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left at this path would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    return bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr));
}

}  // namespace

pid_t startBareEcho(const std::string& path) {
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bindTo(listener, path) < 0 || listen(listener, SOMAXCONN) < 0) return -1;
    // Listening starts before the fork, so a client may connect as soon as the parent returns; the
    // backlog holds it until the child accepts.
    pid_t pid = fork();
    // Also taken when fork fails, which returns -1 to the caller.
    if (pid != 0) {
        close(listener);
        return pid;
    }
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        // The descriptor travels by value inside the pointer, so later loop passes cannot change
        // what a thread received.
        if (pthread_create(&thread, &attr, serveConnection, reinterpret_cast<void*>(static_cast<intptr_t>(fd))) != 0) {
            close(fd);
        }
        pthread_attr_destroy(&attr);
    }
}

sd_bus* connectBus(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof(addr.sun_path)) return nullptr;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) < 0) {
        close(fd);
        return nullptr;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_fd(bus, fd, fd) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        return nullptr;
    }
    return bus;
}

bool callEcho(sd_bus* bus, const char* text) {
    sd_bus_message* reply = nullptr;
    // The destination is null because a direct peer connection has no bus names to route by.
    int r = sd_bus_call_method(bus, nullptr, "/", kEchoInterface, "Echo", nullptr, &reply, "s", text);
    sd_bus_message_unref(reply);
    return r >= 0;
}

bool callGetProperty(sd_bus* bus, const char* key) {
    namespace hal = vendor::brisma::hardware::orvane::V1_1;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, nullptr, hal::kOrvaneObjectPath, hal::kOrvaneInterface, "getProperty", nullptr,
                               &reply, "s", key);
    sd_bus_message_unref(reply);
    return r >= 0;
}

}  // namespace bench
