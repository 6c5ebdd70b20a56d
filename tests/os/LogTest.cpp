/*
 * Checks both places a logPrint call can end up: the records an os::LogCapture collects while it
 * is in scope, and the row written to standard error in the test that holds no capture. The
 * capture tests compare the fields of each record, while the standard error test splits the output
 * at line feeds and matches every row against one pattern.
 */
#include "os/Log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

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
    // regex_match has to consume the whole row, so stray text before the date or after the message
    // fails too.
    std::regex line(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ ([DIWE]) ([A-Za-z]+): (.*))");
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        rows.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    // One message ends in a line feed and the other does not, yet both give one row; a doubled
    // feed would add an empty third.
    ASSERT_EQ(rows.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(rows[0], m, line)) << rows[0];
    EXPECT_EQ(m[1], "W");
    EXPECT_EQ(m[2], "Orvane");
    EXPECT_EQ(m[3], "first line");
    ASSERT_TRUE(std::regex_match(rows[1], m, line)) << rows[1];
    EXPECT_EQ(m[1], "D");
    EXPECT_EQ(m[3], "second");
}

TEST(LogTest, OverlongLinesAreCutNotOverrun) {
    os::LogCapture capture;
    std::string big(10000, 'x');
    os::logPrint(os::LOG_PRIO_INFO, "Orvane", "%s", big.c_str());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The exact cut is left open: anything from 4001 to 9999 characters passes.
    EXPECT_LT(lines[0].text.size(), big.size());
    EXPECT_GT(lines[0].text.size(), 4000u);
}

}  // namespace
