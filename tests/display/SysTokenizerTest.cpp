/*
 * Checks how a tokenizer walks a display config file as a cursor over text: tokens and skips move
 * it within a line, nextLine takes it past the line feed, and the peek leaves it where it is. The
 * fixture's helper writes the text to a simulated board, opens it and hands the tokenizer to the
 * test. The two error tests call the static open themselves, because they need its result code and
 * its output pointer. Calls build on each other's cursor position, so reordering them changes what
 * later checks see.
 */
#include "display/DisplayKeys.h"
#include "display/SysTokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/Log.h"
#include "sim/Board.h"

namespace {

class SysTokenizerTest : public ::testing::Test {
protected:
    // The static open returns its object through a raw pointer; the unique_ptr takes ownership
    // here, so the tokenizer is deleted when the test's local goes, before the fixture's board and
    // log.
    std::unique_ptr<SysTokenizer> open(const std::string& contents) {
        board.writeFile(path, contents);
        SysTokenizer* tokenizer = nullptr;
        EXPECT_EQ(SysTokenizer::open(path, &tokenizer), 0);
        return std::unique_ptr<SysTokenizer>(tokenizer);
    }

    const char* path = DISPLAY_CFG_FILE;
    sim::Board board;
    os::LogCapture log;
};

TEST_F(SysTokenizerTest, MissingFileReturnsTheErrorAndNoTokenizer) {
    // Starts at a non-null value so that the null check below proves open itself cleared the
    // pointer on failure.
    SysTokenizer* tokenizer = reinterpret_cast<SysTokenizer*>(0x1);
    EXPECT_EQ(SysTokenizer::open("/vendor/etc/missing.cfg", &tokenizer), -ENOENT);
    EXPECT_EQ(tokenizer, nullptr);
    EXPECT_EQ(log.count("Error opening file '/vendor/etc/missing.cfg', No such file or directory."), 1);
}

TEST_F(SysTokenizerTest, ReadErrorIsReportedAndNothingStaysOpen) {
    board.writeFile(path, "MBOX\n");
    board.injectFault(path, sim::Fault{sim::Fault::READ_FAILS, 1, EIO, 0});
    SysTokenizer* tokenizer = nullptr;
    EXPECT_EQ(SysTokenizer::open(path, &tokenizer), -EIO);
    EXPECT_EQ(tokenizer, nullptr);
    EXPECT_EQ(log.count("Error reading file '/vendor/etc/tarseldisplay.cfg', Input/output error."), 1);
    // Comparing opens with closes catches a descriptor leaked on the error path, whatever the
    // number of opens.
    EXPECT_EQ(board.countOps(sim::TraceEvent::OPEN, path), board.countOps(sim::TraceEvent::CLOSE, path));
}

TEST_F(SysTokenizerTest, EmptyFileIsAtItsEndAtOnce) {
    auto tokenizer = open("");
    EXPECT_TRUE(tokenizer->atEnd());
    EXPECT_STREQ(tokenizer->nextToken(" "), "");
    EXPECT_STREQ(tokenizer->peekRemainderOfLine(), "");
    tokenizer->nextLine();
    // With no line feed to pass, nextLine leaves the number at 1.
    EXPECT_EQ(tokenizer->getLineNumber(), 1);
}

TEST_F(SysTokenizerTest, TokensStopOnDelimitersAndLineFeeds) {
    auto tokenizer = open("MBOX\tsoc 1080p60hz\r\nTV");
    const char* delimiters = " \t\r";
    EXPECT_STREQ(tokenizer->nextToken(delimiters), "MBOX");
    EXPECT_STREQ(tokenizer->peekRemainderOfLine(), "\tsoc 1080p60hz\r");
    EXPECT_STREQ(tokenizer->nextToken(delimiters), "");  // on the tab: empty token, no move
    tokenizer->skipDelimiters(delimiters);
    EXPECT_STREQ(tokenizer->peekRemainderOfLine(), "soc 1080p60hz\r");
    EXPECT_STREQ(tokenizer->nextToken(delimiters), "soc");
    tokenizer->skipDelimiters(delimiters);
    EXPECT_STREQ(tokenizer->nextToken(delimiters), "1080p60hz");
    tokenizer->skipDelimiters(delimiters);  // the carriage return, not the line feed
    EXPECT_STREQ(tokenizer->nextToken(delimiters), "");
    tokenizer->nextLine();
    EXPECT_EQ(tokenizer->getLineNumber(), 2);
    // The last line has no line feed and is still read.
    EXPECT_STREQ(tokenizer->nextToken(delimiters), "TV");
    EXPECT_TRUE(tokenizer->atEnd());
    tokenizer->nextLine();
    EXPECT_EQ(tokenizer->getLineNumber(), 2);
}

TEST_F(SysTokenizerTest, ZeroByteInTheFileDelimits) {
    // The explicit length 6 keeps the zero byte and what follows; built from the bare literal, the
    // string would end after "ab".
    auto tokenizer = open(std::string("ab\0cd\n", 6));
    EXPECT_STREQ(tokenizer->nextToken(" "), "ab");
    tokenizer->skipDelimiters(" ");
    EXPECT_STREQ(tokenizer->nextToken(" "), "cd");
}

TEST_F(SysTokenizerTest, LocationNamesTheFileAndLine) {
    auto tokenizer = open("# one\n# two\nMBOX\n");
    tokenizer->nextLine();
    tokenizer->nextLine();
    EXPECT_STREQ(tokenizer->getLocation(), "/vendor/etc/tarseldisplay.cfg:3");
}

TEST_F(SysTokenizerTest, OverlongTokensAndLinesAreCutAndTerminated) {
    std::string word(5000, 'w');
    auto tokenizer = open(word + "\n");
    // 4095 characters and the terminating zero make 4096 bytes; the other 905 characters of the
    // word are cut.
    EXPECT_EQ(strlen(tokenizer->peekRemainderOfLine()), 4095u);
    const char* token = tokenizer->nextToken(" ");
    EXPECT_EQ(strlen(token), 4095u);
    EXPECT_EQ(std::string(token), word.substr(0, 4095));
    EXPECT_STREQ(tokenizer->nextToken(" "), "");  // the cursor passed the whole word
    tokenizer->nextLine();
    EXPECT_TRUE(tokenizer->atEnd());
}

}  // namespace
