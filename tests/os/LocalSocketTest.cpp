#include "os/LocalSocket.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

// A name is one file of the reserved socket directory: anything that could
// reach another is refused before a socket is made.
TEST(LocalSocketTest, NamesThatAreNoFileOfTheDirectoryAreRefused) {
    for (const char* name : {"", ".", "..", "a/b", "../vold", "/vold"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(os::socketLocalClient(name, SOCK_STREAM), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(os::socketLocalClient(nullptr, SOCK_STREAM), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
