/*
 * Injects faults into files of the simulated board and checks what the os calls then return: the
 * result, errno after a failure, and the text after a success. Every case in kCases runs against
 * every target in kTargets on a new board, so regular files and attribute nodes have to behave
 * alike. A separate test checks that a fault stays on its own path and ends with clearFaults.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Board.h"
#include "BoardTestUtil.h"

namespace sim {
namespace {

// A times of -1 means the fault never wears out. The err value matters to the failing kinds and
// bytes to the short ones, whose cases pass 0 as err.
Fault fault(Fault::Kind kind, int times, int err = EIO, size_t bytes = 0) {
    Fault f;
    f.kind = kind;
    f.times = times;
    f.err = err;
    f.bytes = bytes;
    return f;
}

enum Call { OPEN, READ, WRITE };

// One call and what it gives: the result (0 for a successful open) and, when
// it succeeded, the bytes read or the file's value after the write.
struct Attempt {
    long result;
    std::string text;
};

struct FaultCase {
    const char* name;
    std::vector<Fault> faults;
    Call call;
    int err;  // errno of the failed attempts
    // Made in turn on one board, so each attempt meets what the earlier ones left of the faults.
    std::vector<Attempt> attempts;
};

// Targets start out holding abcdefgh, and write attempts send the five bytes new!!. A short write
// of 2 therefore leaves ne, and the next attempt opens the file again and writes all five.
const std::vector<FaultCase> kCases = {
    {"open fails once", {fault(Fault::OPEN_FAILS, 1, EACCES)}, OPEN, EACCES, {{-1, ""}, {0, ""}}},
    {"open fails three times, then works",
     {fault(Fault::OPEN_FAILS, 3, ENXIO)},
     OPEN,
     ENXIO,
     {{-1, ""}, {-1, ""}, {-1, ""}, {0, ""}}},
    {"read fails for ever", {fault(Fault::READ_FAILS, -1, EIO)}, READ, EIO, {{-1, ""}, {-1, ""}, {-1, ""}}},
    {"short read", {fault(Fault::SHORT_READ, 1, 0, 3)}, READ, 0, {{3, "abc"}, {8, "abcdefgh"}}},
    {"short write", {fault(Fault::SHORT_WRITE, 1, 0, 2)}, WRITE, 0, {{2, "ne"}, {5, "new!!"}}},
    {"write fails twice, then works",
     {fault(Fault::WRITE_FAILS, 2, ENOSPC)},
     WRITE,
     ENOSPC,
     {{-1, ""}, {-1, ""}, {5, "new!!"}}},
    {"faults are used in the order added",
     {fault(Fault::SHORT_READ, 1, 0, 2), fault(Fault::READ_FAILS, 1, EIO)},
     READ,
     EIO,
     {{2, "ab"}, {-1, ""}, {8, "abcdefgh"}}},
    {"a fault of another operation is left alone",
     {fault(Fault::WRITE_FAILS, -1, EIO), fault(Fault::IOCTL_FAILS, -1, EIO)},
     READ,
     0,
     {{8, "abcdefgh"}}},
};

struct Target {
    const char* name;
    const char* path;
    // Must give the target the same eight bytes whatever its kind, since the expected texts are
    // shared.
    std::function<void(Board&, const char* path)> add;
};

const std::vector<Target> kTargets = {
    {"regular file", "/data/vendor/file", [](Board& b, const char* p) { b.writeFile(p, "abcdefgh"); }},
    {"attribute", "/sys/class/test/attr", [](Board& b, const char* p) { b.addAttribute(p, "abcdefgh"); }},
};

// Returns the result and fills text for a successful call.
long attempt(Board& board, const char* path, Call call, std::string* text) {
    text->clear();
    if (call == OPEN) {
        int fd = os::open(path, O_RDONLY);
        if (fd < 0) return -1;
        os::close(fd);
        return 0;
    }
    // Without O_TRUNC a short write of ne to the regular file would leave necdefgh, not ne.
    int fd = os::open(path, call == READ ? O_RDONLY : (O_WRONLY | O_TRUNC));
    if (fd < 0) return -100;  // no fault here targets the open
    long n;
    if (call == READ) {
        char buf[64];
        n = os::read(fd, buf, sizeof(buf));
        if (n > 0) text->assign(buf, static_cast<size_t>(n));
    } else {
        n = writeText(fd, "new!!");
        // Reads the value back from the board, so a short write is judged by what arrived and not
        // by what was sent.
        if (n >= 0) *text = board.value(path);
    }
    // Closing may change errno, and the caller compares it with the case's err, so it is saved and
    // put back.
    int err = errno;
    os::close(fd);
    errno = err;
    return n;
}

TEST(BoardFaultTest, FaultsHitRegularFilesAndNodesAlike) {
    for (const Target& target : kTargets) {
        for (const FaultCase& c : kCases) {
            SCOPED_TRACE(std::string(target.name) + ": " + c.name);
            // A new board for each pair keeps faults that never wear out from reaching the next
            // case.
            Board board;
            target.add(board, target.path);
            for (const Fault& f : c.faults) board.injectFault(target.path, f);
            for (size_t i = 0; i < c.attempts.size(); i++) {
                SCOPED_TRACE("attempt " + std::to_string(i + 1));
                std::string text;
                long result = attempt(board, target.path, c.call, &text);
                EXPECT_EQ(result, c.attempts[i].result);
                if (result < 0) {
                    EXPECT_EQ(errno, c.err);
                } else {
                    EXPECT_EQ(text, c.attempts[i].text);
                }
            }
        }
    }
}

TEST(BoardFaultTest, FaultsStayOnTheirPathAndClearFaultsEndsThem) {
    Board board;
    board.writeFile("/data/vendor/a", "a");
    board.writeFile("/data/vendor/b", "b");
    board.injectFault("/data/vendor/a", fault(Fault::OPEN_FAILS, -1, EPERM));

    int fd = os::open("/data/vendor/b", O_RDONLY);
    EXPECT_GE(fd, 0);
    os::close(fd);
    EXPECT_EQ(os::open("/data/vendor/a", O_RDONLY), -1);
    EXPECT_EQ(errno, EPERM);
    // An open that fails through a fault still appears in the trace.
    EXPECT_EQ(board.countOps(TraceEvent::OPEN, "/data/vendor/a"), 1);

    // The fault was added with times -1, so nothing but this call could make the next open
    // succeed.
    board.clearFaults();
    fd = os::open("/data/vendor/a", O_RDONLY);
    EXPECT_GE(fd, 0);
    os::close(fd);
}

}  // namespace
}  // namespace sim
