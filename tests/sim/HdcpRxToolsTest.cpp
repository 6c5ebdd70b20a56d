// The board's shell programs and the firmware tool models the receiver
// tests rely on: which line runs which program, what a missing program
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

// WEXITSTATUS means something only after a normal exit. A child ended by a signal gives -1, which
// no exit code from 0 to 255 can match.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(BoardProgramsTest, ALineRunsTheProgramItNamesOrTheHostShell) {
    sim::Board board;
    std::vector<std::string> seen;
    board.addProgram("/vendor/bin/probe", [&](const std::vector<std::string>& argv) {
        seen = argv;
        return 3;
    });
    // The handler alone is not enough: with this file removed further down, the same line answers
    // 127.
    board.writeFile("/vendor/bin/probe", "", 0755);
    EXPECT_EQ(exitCode(os::system("probe  -a   b")), 3);  // a bare name is looked up under /vendor/bin/
    // Runs of spaces separate words without making empty ones, and the first word stays as typed,
    // not the path it was found under.
    EXPECT_EQ(seen, (std::vector<std::string>{"probe", "-a", "b"}));
    EXPECT_EQ(exitCode(os::system("/vendor/bin/probe")), 3);
    board.removeFile("/vendor/bin/probe");
    EXPECT_EQ(exitCode(os::system("probe")), 127);  // its file taken away: not found
    EXPECT_EQ(exitCode(os::system("exit 5")), 5);   // not a program of the board: the host's shell
}

class HdcpRxToolsTest : public ::testing::Test {
protected:
    HdcpRxToolsTest() : tools(board) {
        board.writeFile(HDCP_RX22_KEY_FILE, "the-key");
        board.writeFile(HDCP_RX22_AIC_SEEDED, std::string(3000, 'a'));
    }
    int run(const std::string& line) { return exitCode(os::system(line.c_str())); }

    // These lines are matched closely: the same line with one more word, " -v", exits with 2.
    const std::string keys = "hdcprxkeys -t 0 -b " HDCP_RX22_KEY_FILE " -s 0 -e 1 -o " HDCP_RX22_KEYTOOL_OUT;
    const std::string swap =
        "esm_swap -i " HDCP_RX22_KEYTOOL_OUT " -o " HDCP_RX22_SWAPPED_KEYS " -s 1616 -e " HDCP_RX22_AIC_SEEDED " -t 0";
    const std::string aic = "aictool --format=binary-le --dwb-only -o " HDCP_RX22_FW_INSERT " -f " HDCP_RX22_AIC_SEEDED;
    // Declared before the tools, which are built on the board and so must be destroyed first.
    sim::Board board;
    HdcpRxTools tools;
};

// Each step reads what the one before it wrote, so the order is fixed and a failing step ends the
// test.
TEST_F(HdcpRxToolsTest, TheChainCarriesItsInputsIntoTheInsert) {
    ASSERT_EQ(run(keys), 0);
    EXPECT_EQ(board.readFile(HDCP_RX22_KEYTOOL_OUT), "DCP1the-key");
    ASSERT_EQ(run(swap), 0);
    std::string swapped = board.readFile(HDCP_RX22_SWAPPED_KEYS);
    ASSERT_EQ(swapped.size(), 1616u);
    // "DCP1the-key" is 11 bytes, so its last word is filled up with a zero: DCP1, the-, key\0
    // become 1PCD, -eht, \0yek. The length 12 is given because a plain literal would end at that
    // zero.
    EXPECT_EQ(swapped.substr(0, 12), std::string("1PCD-eht\0yek", 12));  // each word's bytes reversed
    // The swapped keys are appended to the seeded file, making 3000 + 1616 = 4616 bytes.
    EXPECT_EQ(board.readFile(HDCP_RX22_AIC_SEEDED), std::string(3000, 'a') + swapped);
    ASSERT_EQ(run(aic), 0);
    // Equal to the last 2080 bytes of that file: 464 of the filler and all 1616 of the keys.
    EXPECT_EQ(board.readFile(HDCP_RX22_FW_INSERT), std::string(464, 'a') + swapped);
    EXPECT_EQ(run(HDCP_TOOL_DEC), 0);
    EXPECT_EQ(tools.runs("dec"), 1);
}

TEST_F(HdcpRxToolsTest, ModesAndMisuse) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string line;
        int code;
        const char* output;  // the file and what it must hold ("" absent)
        // Exact size in bytes; 0 means that the file must not exist.
        size_t size;
    };
    // The cases share one board, and modes carry over from one to the next, so the last one has to
    // reset the mode and put the key file back. The broken tool still exits with 0, and only its
    // 80-byte output gives it away.
    const Case cases[] = {
        {"missing", [&] { tools.setMode(HDCP_TOOL_KEYS, HdcpRxTools::MISSING); }, keys, 127, HDCP_RX22_KEYTOOL_OUT, 0},
        {"fails", [&] { tools.setMode(HDCP_TOOL_KEYS, HdcpRxTools::FAILS); }, keys, 1, HDCP_RX22_KEYTOOL_OUT, 0},
        {"broken", [&] { tools.setMode(HDCP_TOOL_AIC, HdcpRxTools::BROKEN); }, aic, 0, HDCP_RX22_FW_INSERT, 80},
        {"another command line", [] {}, keys + " -v", 2, HDCP_RX22_KEYTOOL_OUT, 0},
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
        // Otherwise a file left by an earlier case could pass for this one's output.
        board.removeFile(c.output);
        c.setup();
        EXPECT_EQ(run(c.line), c.code);
        EXPECT_EQ(board.fileExists(c.output), c.size > 0);
        if (c.size > 0) {
            EXPECT_EQ(board.readFile(c.output).size(), c.size);
        }
    }
}

}  // namespace
