/*
 * Checks the files of a simulated board's picture controls, then how long a board's own directory
 * lasts. A PictureControls puts its files on the Board it is given; the tests write them with
 * writeAttr and compare the outcome with what board.value holds. The Board has to outlive the
 * model, whose end takes the files away again.
 */
#include "PictureControls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Board.h"
#include "BoardTestUtil.h"
#include "os/Kernel.h"
#include "platform/PanelAttributes.h"
#include "platform/VideoEnhancementAttributes.h"

namespace sim {
namespace {

TEST(PictureControlsTest, FilesKeepNumbersAndRefuseAnythingElse) {
    Board board;
    PictureControls controls(board);
    EXPECT_EQ(readWhole(PICTURE_CONTROL_BRIGHTNESS), "50\n");
    EXPECT_EQ(readWhole(PICTURE_CONTROL_WHITE_BALANCE), "1024 1024 1024 0 0 0\n");
    // The single controls take one number, white balance exactly six with one space between them.
    // A minus sign or a closing newline is fine; a plus sign, a leading space, empty text or a
    // number past 64 bits is refused.
    const struct {
        const char* path;
        const char* written;
        bool accepted;
    } kWrites[] = {
        {PICTURE_CONTROL_BRIGHTNESS, "70", true},
        {PICTURE_CONTROL_HUE, "-3\n", true},
        {PICTURE_CONTROL_WHITE_BALANCE, "2047 0 1 -1024 1023 5", true},
        {PICTURE_CONTROL_CONTRAST, "", false},
        {PICTURE_CONTROL_CONTRAST, "abc", false},
        {PICTURE_CONTROL_CONTRAST, " 5", false},
        {PICTURE_CONTROL_CONTRAST, "+5", false},
        {PICTURE_CONTROL_CONTRAST, "5 6", false},
        {PICTURE_CONTROL_CONTRAST, "99999999999999999999", false},
        {PICTURE_CONTROL_WHITE_BALANCE, "1 2 3 4 5", false},
        {PICTURE_CONTROL_WHITE_BALANCE, "1 2 3 4 5 6 7", false},
        {PICTURE_CONTROL_WHITE_BALANCE, "1  2 3 4 5 6", false},
    };
    for (const auto& w : kWrites) {
        SCOPED_TRACE(std::string(w.path) + " <- \"" + w.written + "\"");
        // All rows share one board, so the text a refused write must leave in place is read just
        // before each write.
        std::string before = board.value(w.path);
        EXPECT_EQ(writeAttr(w.path, w.written), w.accepted);
        EXPECT_EQ(board.value(w.path), w.accepted ? std::string(w.written) : before);
    }
    // The file holds "-3\n" by now; shown gives the number without its newline.
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_HUE), "-3");
    EXPECT_NE(os::access(PICTURE_CONTROL_PQ_MODE, F_OK), -1);
    EXPECT_EQ(os::access(LOCAL_DIMMING_DEVICE, F_OK), -1) << "only a panel with local dimming has it";
}

TEST(PictureControlsTest, LocalDimmingDeviceOnRequestAndEverythingGoesWithTheModel) {
    Board board;
    {
        PictureControls controls(board, true);
        EXPECT_EQ(os::access(LOCAL_DIMMING_DEVICE, F_OK), 0);
    }
    // The model has gone at the brace above while the board lives on, so its destructor must have
    // removed the device.
    EXPECT_EQ(os::access(LOCAL_DIMMING_DEVICE, F_OK), -1);
    for (const std::string& path : PictureControls::paths()) EXPECT_EQ(board.node(path), nullptr) << path;
}

TEST(BoardDirectoryTest, AGivenDirectoryOutlivesTheBoard) {
    std::string dir;
    {
        Board scratch;
        // Scratch serves only to supply a name; the suffix makes it a different directory from the
        // one scratch uses.
        dir = scratch.root() + "-kept";
    }
    {
        // The trailing slash is dropped, which is why root() equals dir.
        Board board(dir + "/");
        EXPECT_EQ(board.root(), dir);
        EXPECT_TRUE(board.keepsRoot());
        board.writeFile("/data/setting", "4");
    }
    {
        Board again(dir);
        EXPECT_EQ(again.readFile("/data/setting"), "4");
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/data/setting"));
    // Neither board removes a directory it was given, so the test has to.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sim
