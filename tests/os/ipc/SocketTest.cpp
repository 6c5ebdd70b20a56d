/*
 * Checks how a service name becomes a socket file name and then a path, and that bind and connect
 * work whether or not the path fits in a socket address. The name tests need no set-up, while the
 * path tests use the fixture's `dir` as the sysroot. Connections are made in the order bind,
 * listen, connect, because a stream socket that is bound but not yet listening refuses clients.
 * Failed calls are expected to return a negative errno value.
 */
#include "os/ipc/Socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "IpcFixture.h"

namespace {

using ipctest::SysrootTest;

TEST(SocketNameTest, HidlNamesBecomeOneFlatFileName) {
    EXPECT_EQ(os::ipc::socketNameFor("vendor.brisma.hardware.orvane@1.1::IOrvane/default"),
              "vendor.brisma.hardware.orvane@1.1__IOrvane_default");
    EXPECT_EQ(os::ipc::socketNameFor("android.hardware.keymaster@3.0::IKeymasterDevice/default"),
              "android.hardware.keymaster@3.0__IKeymasterDevice_default");
    EXPECT_EQ(os::ipc::socketNameFor("SurfaceFlinger"), "SurfaceFlinger");
    EXPECT_EQ(os::ipc::socketNameFor("orvane"), "orvane");
    // Replacement is one for one and runs are not merged: the space, the newline, the slash and
    // the star each give one underscore.
    EXPECT_EQ(os::ipc::socketNameFor("a b\n/c*"), "a_b__c_");
    // Never a directory or a hidden file.
    EXPECT_EQ(os::ipc::socketNameFor(".."), "_.");
    EXPECT_EQ(os::ipc::socketNameFor("."), "_");
    EXPECT_EQ(os::ipc::socketNameFor(""), "");
    EXPECT_EQ(os::ipc::socketPathFor(""), "");
}

TEST(SocketNameTest, LongNamesAreCutAndKeptApartByTheirHash) {
    // Both names are 145 characters long and differ only in the last one, which the cut removes,
    // so only a hash taken over the whole name can tell them apart.
    std::string stem = "vendor.brisma.hardware.orvane@1.1::IOrvane/" + std::string(100, 'x');
    std::string a = os::ipc::socketNameFor(stem + "/a");
    std::string b = os::ipc::socketNameFor(stem + "/b");
    EXPECT_EQ(a.size(), os::ipc::kMaxSocketNameLength);
    EXPECT_EQ(b.size(), os::ipc::kMaxSocketNameLength);
    EXPECT_NE(a, b);
    // The hash must not vary between calls, or a bind and a connect for the same service would use
    // different files.
    EXPECT_EQ(a, os::ipc::socketNameFor(stem + "/a"));
    EXPECT_EQ(a.compare(0, 20, "vendor.brisma.hardwa"), 0);
    EXPECT_EQ(a.find('/'), std::string::npos);
    // A name that just fits is left alone.
    std::string fits(os::ipc::kMaxSocketNameLength, 'n');
    EXPECT_EQ(os::ipc::socketNameFor(fits), fits);
    // One character more is cut.
    std::string over(os::ipc::kMaxSocketNameLength + 1, 'n');
    EXPECT_EQ(os::ipc::socketNameFor(over).size(), os::ipc::kMaxSocketNameLength);
    EXPECT_NE(os::ipc::socketNameFor(over), fits);
}

TEST_F(SysrootTest, SocketPathLivesUnderTheSysroot) {
    EXPECT_EQ(os::ipc::socketPathFor("a::B/c"), dir + "/dev/socket/a__B_c");
    os::setSysroot("");
    EXPECT_EQ(os::ipc::socketPathFor("orvane"), "/dev/socket/orvane");
}

// sun_path holds 108 bytes with its terminator: paths of 107 and 108
// bytes both work, the longer through its directory; no path is no address.
TEST_F(SysrootTest, PathsAtTheEdgeOfSunPath) {
    std::string base = dir + "/";
    for (size_t length : {107u, 108u}) {
        SCOPED_TRACE(length);
        // This needs a short `dir`: a base longer than `length` would wrap the unsigned
        // subtraction. A path of 107 bytes plus its terminator fills sun_path exactly, while 108
        // would need 109.
        std::string path = base + std::string(length - base.size(), 'e');
        ASSERT_EQ(path.size(), length);
        int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(os::ipc::bindUnixSocket(server, path), 0);
        ASSERT_EQ(::listen(server, 1), 0);
        int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(os::ipc::connectUnixSocket(client, path), 0);
        ::close(client);
        ::close(server);
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(os::ipc::bindUnixSocket(fd, ""), -EINVAL);
    EXPECT_EQ(os::ipc::connectUnixSocket(fd, ""), -EINVAL);
    ::close(fd);
}

TEST_F(SysrootTest, BindAndConnectWorkBeyondSunPath) {
    // A directory deeper than sun_path holds, built one component at a time.
    std::string deep = dir;
    // Each pass adds 41 bytes, a slash and 40 letters, until the path reaches 200. mkdir creates a
    // single level, so every parent must exist before the next pass.
    while (deep.size() < 200) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    std::string path = deep + "/" + std::string(os::ipc::kMaxSocketNameLength, 's');
    ASSERT_GT(path.size(), 108u);

    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    ASSERT_EQ(os::ipc::bindUnixSocket(server, path), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    struct stat st;
    // stat is not bound by sun_path, so finding the socket here shows it was created at the full
    // path and not at a shortened one.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    EXPECT_EQ(os::ipc::connectUnixSocket(client, path), 0);
    // The connection is already waiting in the listen backlog, so one thread can connect first and
    // accept afterwards.
    int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0);
    ASSERT_EQ(::write(client, "x", 1), 1);
    char c = 0;
    EXPECT_EQ(::read(accepted, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    ::close(accepted);
    ::close(client);
    ::close(server);

    // The directory exists and just the last component is missing, so the errno of the connect
    // itself must survive the handling of long paths.
    int other = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(os::ipc::connectUnixSocket(other, deep + "/missing"), -ENOENT);
    ::close(other);
}

}  // namespace
