#include "os/Log.h"

#include <gtest/gtest.h>

#include <ctype.h>

#include <string>
#include <vector>

namespace {

// One line of logcat's threadtime layout, taken apart:
// "MM-DD HH:MM:SS.mmm  PID  TID P Tag: text".
struct ThreadtimeRow {
    std::string priority, tag, text;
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
    if (!skipSpaces(row, &at) || !skipDigits(row, &at) || !skipSpaces(row, &at) || !skipDigits(row, &at)) return false;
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

TEST(LogTest, OverlongLinesAreCutNotOverrun) {
    os::LogCapture capture;
    std::string big(10000, 'x');
    os::logPrint(os::LOG_PRIO_INFO, "Orvane", "%s", big.c_str());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].text.size(), big.size());
    EXPECT_GT(lines[0].text.size(), 4000u);
}

}  // namespace
