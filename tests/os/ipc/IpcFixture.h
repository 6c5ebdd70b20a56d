// A temporary sysroot for each test, and a raw sd-bus connection for poking
// at a service the way a foreign client would.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <string>

#include "os/Sysroot.h"
#include "os/ipc/Socket.h"

namespace ipctest {

class SysrootTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = os::sysroot();
        char tmpl[] = "/tmp/orvane-ipc.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        os::setSysroot(dir);
    }
    void TearDown() override {
        os::setSysroot(saved);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(::system(cmd.c_str()), 0);
    }
    std::string saved;
    std::string dir;
};

// A started sd-bus client on the service's socket (EXTERNAL authentication,
// as busctl would), or null.
inline sd_bus* rawBus(const std::string& service) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (os::ipc::connectUnixSocket(fd, os::ipc::socketPathFor(service)) < 0) {
        ::close(fd);
        return nullptr;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
        ::close(fd);
        return nullptr;
    }
    if (sd_bus_set_fd(bus, fd, fd) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace ipctest
