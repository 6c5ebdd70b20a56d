// Writes to descriptors a client handed over: bounded in time, and a reader
// that went away is an error, whatever the process does with SIGPIPE.
#include "os/ipc/PeerWrite.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// READS takes the data, FULL stays open behind a filled buffer, and GONE has closed its end before
// the write.
enum class Reader { READS, FULL, GONE };

struct PeerCase {
    const char* what;
    bool socket;
    Reader reader;
    int expected;
};

// Fills the descriptor until it takes no more.
void fill(int fd) {
    // Non-blocking mode makes the last write fail instead of hanging once the buffer is full. The
    // old flags are put back because the test later checks that O_NONBLOCK is off.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::vector<char> chunk(65536, 'f');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}

TEST(PeerWriteTest, WritesAreBoundedAndGoneReadersAreErrors) {
    const PeerCase cases[] = {
        {"pipe, read", false, Reader::READS, 0},
        {"pipe, full", false, Reader::FULL, -ETIMEDOUT},
        {"pipe, reader gone", false, Reader::GONE, -EPIPE},
        {"socket, read", true, Reader::READS, 0},
        {"socket, full", true, Reader::FULL, -ETIMEDOUT},
        {"socket, reader gone", true, Reader::GONE, -EPIPE},
    };
    const std::string text = "dump output\n";
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        if (c.socket) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        } else {
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        }
        // A pipe reads from the first descriptor and writes to the second; a socket pair works
        // either way round, so both kinds share this order.
        int reader = fds[0], writer = fds[1];
        // The reader stays open and never reads, so the write has to run out of time and not fail
        // with EPIPE.
        if (c.reader == Reader::FULL) fill(writer);
        if (c.reader == Reader::GONE) {
            close(reader);
            reader = -1;
        }
        EXPECT_EQ(os::ipc::writeToPeer(writer, text.data(), text.size(), 50), c.expected);
        EXPECT_EQ(fcntl(writer, F_GETFL) & O_NONBLOCK, 0);  // as it came
        if (c.reader == Reader::READS) {
            // Zeroed and longer than the 12 bytes of text, so the buffer is a terminated string
            // for the comparison below.
            char buffer[64] = {0};
            EXPECT_EQ(read(reader, buffer, sizeof(buffer)), static_cast<ssize_t>(text.size()));
            EXPECT_EQ(std::string(buffer), text);
        }
        close(writer);
        // The GONE case set reader to -1 after closing it, which avoids a second close.
        if (reader >= 0) close(reader);
    }
}

}  // namespace
