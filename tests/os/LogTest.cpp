#include "os/Log.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// One line of logcat's threadtime layout, taken apart:
// "MM-DD HH:MM:SS.mmm  PID  TID P Tag: text".
struct ThreadtimeRow {
    std::string priority, tag, text;
    long pid = 0, tid = 0;
};

bool skipDigits(const std::string& row, size_t* at) {
    size_t start = *at;
    while (*at < row.size() && isdigit(static_cast<unsigned char>(row[*at]))) ++*at;
    return *at > start;
}

bool skipSpaces(const std::string& row, size_t* at) {
    size_t start = *at;
    while (*at < row.size() && row[*at] == ' ') ++*at;
    return *at > start;
}

bool parseThreadtime(const std::string& row, ThreadtimeRow* out) {
    const std::string stamp = "00-00 00:00:00.000";  // 0 stands for a digit
    if (row.size() < stamp.size()) return false;
    for (size_t i = 0; i < stamp.size(); i++) {
        bool digit = isdigit(static_cast<unsigned char>(row[i])) != 0;
        if (stamp[i] == '0' ? !digit : row[i] != stamp[i]) return false;
    }
    size_t at = stamp.size();
    if (!skipSpaces(row, &at)) return false;
    size_t pidAt = at;
    if (!skipDigits(row, &at)) return false;
    out->pid = atol(row.c_str() + pidAt);
    if (!skipSpaces(row, &at)) return false;
    size_t tidAt = at;
    if (!skipDigits(row, &at)) return false;
    out->tid = atol(row.c_str() + tidAt);
    if (at + 3 > row.size() || row[at] != ' ' || std::string("DIWE").find(row[at + 1]) == std::string::npos ||
        row[at + 2] != ' ') {
        return false;
    }
    out->priority = row.substr(at + 1, 1);
    at += 3;
    size_t colon = row.find(": ", at);
    if (colon == std::string::npos || colon == at) return false;
    out->tag = row.substr(at, colon - at);
    for (char c : out->tag) {
        if (!isalpha(static_cast<unsigned char>(c))) return false;
    }
    out->text = row.substr(colon + 2);
    return true;
}

TEST(LogTest, CaptureKeepsPriorityTagAndExactText) {
    os::LogCapture capture;
    os::logPrint(os::LOG_PRIO_ERROR, "Orvane", "read error: %s, %s\n", "/sys/x", "Input/output error");
    os::logPrint(os::LOG_PRIO_INFO, "OrvaneService", "done");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, 6);
    EXPECT_EQ(lines[0].tag, "Orvane");
    EXPECT_EQ(lines[0].text, "read error: /sys/x, Input/output error\n");
    EXPECT_EQ(lines[1].priority, 4);
    EXPECT_EQ(capture.count("done"), 1);
    EXPECT_EQ(capture.countContaining("error"), 1);
}

TEST(LogTest, StandardErrorUsesThreadtimeWithOneLineFeedFolded) {
    testing::internal::CaptureStderr();
    os::logPrint(os::LOG_PRIO_WARN, "Orvane", "first line\n");
    os::logPrint(os::LOG_PRIO_DEBUG, "Tag", "second");
    std::string out = testing::internal::GetCapturedStderr();
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        rows.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(rows.size(), 2u);
    ThreadtimeRow row;
    ASSERT_TRUE(parseThreadtime(rows[0], &row)) << rows[0];
    EXPECT_EQ(row.priority, "W");
    EXPECT_EQ(row.tag, "Orvane");
    EXPECT_EQ(row.text, "first line");
    ASSERT_TRUE(parseThreadtime(rows[1], &row)) << rows[1];
    EXPECT_EQ(row.priority, "D");
    EXPECT_EQ(row.text, "second");
}

// The ids a line carries are asked once per process and thread: a thread
// of its own and a forked child (whose ids are new) still write theirs.
TEST(LogTest, LinesNameTheProcessAndThreadThatWroteThem) {
    auto rowsOf = [](const std::string& out) {
        std::vector<ThreadtimeRow> rows;
        size_t start = 0;
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            ThreadtimeRow row;
            if (parseThreadtime(out.substr(start, end - start), &row)) rows.push_back(row);
        }
        return rows;
    };
    testing::internal::CaptureStderr();
    os::logPrint(os::LOG_PRIO_INFO, "Orvane", "main");
    long otherTid = 0;
    std::thread other([&] {
        otherTid = static_cast<long>(syscall(SYS_gettid));
        os::logPrint(os::LOG_PRIO_INFO, "Orvane", "other");
    });
    other.join();
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        os::logPrint(os::LOG_PRIO_INFO, "Orvane", "child");
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    os::logPrint(os::LOG_PRIO_INFO, "Orvane", "main again");
    std::vector<ThreadtimeRow> rows = rowsOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(rows.size(), 4u);
    const long self = static_cast<long>(getpid()), selfTid = static_cast<long>(syscall(SYS_gettid));
    const struct {
        const char* text;
        long pid, tid;
    } expected[] = {{"main", self, selfTid}, {"other", self, otherTid}, {"child", child, child},
                    {"main again", self, selfTid}};
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(rows[i].text, expected[i].text);
        EXPECT_EQ(rows[i].pid, expected[i].pid);
        EXPECT_EQ(rows[i].tid, expected[i].tid);
    }
}

// What a caller formats may hold a line feed or a terminal's control bytes:
// every sink gets them escaped, so no text ends a line or forges another.
// The capture keeps the one trailing line feed the sinks fold.
TEST(LogTest, ControlCharactersAreEscapedForEverySink) {
    const struct {
        const char* what;
        std::string text;
        std::string captured;
        std::string written;
    } cases[] = {
        {"plain", "loopMountUnmount isMount :1, path:/data/a.img", "loopMountUnmount isMount :1, path:/data/a.img",
         "loopMountUnmount isMount :1, path:/data/a.img"},
        {"forged line", "path:/data/a.img\n01-01 00:00:00.000  1  1 E Orvane: forged line",
         "path:/data/a.img\\n01-01 00:00:00.000  1  1 E Orvane: forged line",
         "path:/data/a.img\\n01-01 00:00:00.000  1  1 E Orvane: forged line"},
        {"tab", "a\tb", "a\\tb", "a\\tb"},
        {"others as hex", "a\rb\x1b[2Jc\x7f\x01", "a\\x0db\\x1b[2Jc\\x7f\\x01", "a\\x0db\\x1b[2Jc\\x7f\\x01"},
        {"one trailing line feed folded", "done\n", "done\n", "done"},
        {"a second one is text", "done\n\n", "done\\n\n", "done\\n"},
        {"lone line feed", "\n", "\n", ""},
        {"backslash and UTF-8 as they are", "caf\xc3\xa9 \\n", "caf\xc3\xa9 \\n", "caf\xc3\xa9 \\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os::LogCapture capture;
        testing::internal::CaptureStderr();
        os::logPrint(os::LOG_PRIO_INFO, "Orvane", "%s", c.text.c_str());
        std::string out = testing::internal::GetCapturedStderr();
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.captured);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        std::string prefix = " I Orvane: ";
        size_t at = out.find(prefix);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(at + prefix.size(), out.size() - 1 - at - prefix.size()), c.written);
    }
}

TEST(LogTest, OverlongLinesAreCutNotOverrun) {
    os::LogCapture capture;
    std::string big(10000, 'x');
    os::logPrint(os::LOG_PRIO_INFO, "Orvane", "%s", big.c_str());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].text.size(), big.size());
    EXPECT_GT(lines[0].text.size(), 4000u);

    // Escapes take four bytes for one: the line is cut at a whole escape.
    // One plain byte first, so the bound falls inside an escape.
    capture.clear();
    std::string controls = "a" + std::string(3000, '\x01');
    os::logPrint(os::LOG_PRIO_INFO, "Orvane", "%s", controls.c_str());
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& text = lines[0].text;
    EXPECT_LE(text.size(), 4068u);
    EXPECT_GT(text.size(), 4000u);
    ASSERT_EQ(text[0], 'a');
    EXPECT_EQ((text.size() - 1) % 4, 0u);
    for (size_t i = 1; i < text.size(); i += 4) ASSERT_EQ(text.substr(i, 4), "\\x01") << i;

    // Escapes first, then plain text past the bound: the plain run is cut.
    capture.clear();
    std::string mixed = std::string(100, '\x01') + std::string(4000, 'y');
    os::logPrint(os::LOG_PRIO_INFO, "Orvane", "%s", mixed.c_str());
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), 4068u);
    EXPECT_EQ(lines[0].text.substr(0, 4), "\\x01");
    EXPECT_EQ(lines[0].text.back(), 'y');
}

}  // namespace
