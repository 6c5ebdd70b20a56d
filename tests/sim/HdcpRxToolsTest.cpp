// The programs the board models and the firmware tool models the receiver
// tests rely on: which path runs which model, what a missing program
// answers, and what each tool makes of its inputs in each mode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "os/Kernel.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "sim/Board.h"
#include "sim/HdcpRxTools.h"

namespace {

using sim::HdcpRxTools;
using Words = std::vector<std::string>;

// WEXITSTATUS means something only after a normal exit. A child ended by a signal gives -1, which
// no exit code from 0 to 255 can match.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(BoardProgramsTest, AModelRunsInPlaceOfItsFileWhileTheFileIsThere) {
    sim::Board board;
    Words seen;
    board.addProgram("/vendor/bin/probe", [&](const Words& argv) {
        seen = argv;
        return 3;
    });
    board.writeFile("/vendor/bin/probe", "", 0644);  // not even executable: the model runs
    const Words argv = {board.realPath("/vendor/bin/probe"), "-a", "b c"};
    EXPECT_EQ(exitCode(os::runProgram("/vendor/bin/probe", argv, {})), 3);
    EXPECT_EQ(seen, argv);
    EXPECT_EQ(board.trace().back().data, argv[0] + " -a b c");
    board.removeFile("/vendor/bin/probe");
    errno = 0;
    EXPECT_EQ(os::runProgram("/vendor/bin/probe", argv, {}), -1);  // its file taken away: as exec, not found
    EXPECT_EQ(errno, ENOENT);
}

class HdcpRxToolsTest : public ::testing::Test {
protected:
    HdcpRxToolsTest() : tools(board) {
        board.writeFile(HDCP_RX22_KEY_FILE, "the-key");
        board.writeFile(HDCP_RX22_AIC_SEEDED, std::string(3000, 'a'));
    }
    // Runs a tool as the daemon does: by its path, which is mapped as its
    // first word, and its files' platform paths mapped (or left as the
    // host's).
    int run(Words words, bool mapFiles = true) {
        const std::string program = words[0];
        words[0] = board.realPath(program);
        for (size_t i = 1; i < words.size(); i++) {
            if (mapFiles && words[i][0] == '/') words[i] = board.realPath(words[i]);
        }
        return exitCode(os::runProgram(program.c_str(), words, {}));
    }

    const Words keys = {HDCP_TOOL_DIR HDCP_TOOL_KEYS, "-t", "0", "-b", HDCP_RX22_KEY_FILE,
                        "-s", "0", "-e", "1", "-o", HDCP_RX22_KEYTOOL_OUT};
    const Words swap = {HDCP_TOOL_DIR HDCP_TOOL_ESM_SWAP, "-i", HDCP_RX22_KEYTOOL_OUT, "-o", HDCP_RX22_SWAPPED_KEYS,
                        "-s", "1616", "-e", HDCP_RX22_AIC_SEEDED, "-t", "0"};
    const Words aic = {HDCP_TOOL_DIR HDCP_TOOL_AIC, "--format=binary-le", "--dwb-only", "-o", HDCP_RX22_FW_INSERT,
                       "-f", HDCP_RX22_AIC_SEEDED};
    // Declared before the tools, which are built on the board and so must be destroyed first.
    sim::Board board;
    HdcpRxTools tools;
};

TEST_F(HdcpRxToolsTest, TheChainCarriesItsInputsIntoTheInsert) {
    ASSERT_EQ(run(keys), 0);
    EXPECT_EQ(board.readFile(HDCP_RX22_KEYTOOL_OUT), "DCP1the-key");
    ASSERT_EQ(run(swap), 0);
    std::string swapped = board.readFile(HDCP_RX22_SWAPPED_KEYS);
    ASSERT_EQ(swapped.size(), 1616u);
    EXPECT_EQ(swapped.substr(0, 12), std::string("1PCD-eht\0yek", 12));  // each word's bytes reversed
    EXPECT_EQ(board.readFile(HDCP_RX22_AIC_SEEDED), std::string(3000, 'a') + swapped);
    ASSERT_EQ(run(aic), 0);
    EXPECT_EQ(board.readFile(HDCP_RX22_FW_INSERT), std::string(464, 'a') + swapped);
    EXPECT_EQ(run({HDCP_TOOL_DEC}), 0);
    EXPECT_EQ(tools.runs("dec"), 1);
}

TEST_F(HdcpRxToolsTest, ModesAndMisuse) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        Words line;
        int code;
        const char* output;  // the file and what it must hold ("" absent)
        size_t size;
    };
    Words withV = keys;
    withV.push_back("-v");
    const Case cases[] = {
        {"missing", [&] { tools.setMode(HDCP_TOOL_KEYS, HdcpRxTools::MISSING); }, keys, -1, HDCP_RX22_KEYTOOL_OUT, 0},
        {"fails", [&] { tools.setMode(HDCP_TOOL_KEYS, HdcpRxTools::FAILS); }, keys, 1, HDCP_RX22_KEYTOOL_OUT, 0},
        {"broken", [&] { tools.setMode(HDCP_TOOL_AIC, HdcpRxTools::BROKEN); }, aic, 0, HDCP_RX22_FW_INSERT, 80},
        {"another command line", [&] { tools.setMode(HDCP_TOOL_KEYS, HdcpRxTools::WORKS); }, withV, 2,
         HDCP_RX22_KEYTOOL_OUT, 0},
        {"input missing", [&] { board.removeFile(HDCP_RX22_KEY_FILE); }, keys, 1, HDCP_RX22_KEYTOOL_OUT, 0},
        {"works again",
         [&] {
             tools.setMode(HDCP_TOOL_KEYS, HdcpRxTools::WORKS);
             board.writeFile(HDCP_RX22_KEY_FILE, "the-key");
         },
         keys, 0, HDCP_RX22_KEYTOOL_OUT, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.removeFile(c.output);
        c.setup();
        EXPECT_EQ(run(c.line), c.code);
        if (c.code == 0) {
            // The same line with host paths reaches no file of the board.
            board.removeFile(c.output);
            EXPECT_EQ(run(c.line, false), 2);
            EXPECT_FALSE(board.fileExists(c.output));
            EXPECT_EQ(run(c.line), 0);
        }
        EXPECT_EQ(board.fileExists(c.output), c.size > 0);
        if (c.size > 0) {
            EXPECT_EQ(board.readFile(c.output).size(), c.size);
        }
    }
}

}  // namespace
