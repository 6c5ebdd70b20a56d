/*
 * Tests the two simulated video drivers, VideoEnhancement and VideoPlayer, from the side of the
 * daemon that uses them. Each driver puts its files on a Board when built and takes them off when
 * destroyed, so the board is declared first in every test. The tests write and read those files
 * with the helpers below, listen for the player's kernel messages with a UeventObserver and send
 * requests to the video device, then compare the answers with the driver's own accessors.
 */
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Board.h"
#include "BoardTestUtil.h"
#include "VideoEnhancement.h"
#include "VideoPlayer.h"
#include "os/Kernel.h"
#include "platform/VideoAttributes.h"
#include "platform/VideoEnhancementAttributes.h"

namespace sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// What the daemon reads: one open, one read, one close; "<open failed>" if
// the file is not there.
std::string readFile(const std::string& path) {
    int fd = os::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<open failed>";
    std::string text = readSome(fd);
    os::close(fd);
    return text;
}

// One write as the daemon makes it: the result, and errno when it failed.
struct WriteResult {
    // Bytes written, -1 when the write was refused, or -2 when the file could not even be opened,
    // so a missing file is not taken for a refused value.
    ssize_t result;
    int err;
};
WriteResult writeFile(const std::string& path, const std::string& text) {
    int fd = os::open(path.c_str(), O_WRONLY);
    if (fd < 0) return {-2, errno};
    ssize_t n = writeText(fd, text);
    // errno is saved before the close below, which may overwrite it.
    int err = n < 0 ? errno : 0;
    os::close(fd);
    return {n, err};
}



// Makes a string from a literal with NUL bytes inside it, which a plain const char* conversion
// would cut at the first one. N counts the compiler's closing NUL, so N - 1 drops that one and
// keeps a \0 written out at the end.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// ---- VideoEnhancement ----

TEST(VideoEnhancementTest, FilesShowPowerOnValuesAndKeepExactlyWhatIsWritten) {
    // The rows stand in the order of VideoEnhancement::paths(), since ElementsAreArray compares
    // order as well as content. A file added to the driver needs its row here at the same place.
    const struct {
        std::string path;
        const char* powerOn;
        const char* written;
    } kFiles[] = {
        {VECM_DV_ENABLE, "N\n", "Y"},
        {VECM_DV_POLICY, "0\n", "1"},
        {VECM_DV_HDR10_POLICY, "0\n", "3\n"},
        {VECM_HDR_MODE, "2\n", "1"},
        {VECM_SDR_MODE, "0\n", "2"},
        {VECM_DV_GRAPHICS_PRIORITY, "0\n", "1"},
        {DOLBY_VISION_ENABLE, "N\n", "Y\n"},
        {DOLBY_VISION_POLICY, "0\n", "2"},
        {DOLBY_VISION_HDR10_POLICY, "0\n", "1"},
        {DOLBY_VISION_LL_POLICY, "0\n", "1"},
        {DOLBY_VISION_GRAPHICS_PRIORITY, "0\n", "1"},
        {VECM_DV_MODE, "0x0\n", "0x2"},
        {DOLBY_VISION_DV_MODE, "0x0\n", "0x1\n"},
    };
    Board board;
    VideoEnhancement ve(board);
    std::vector<std::string> paths;
    for (const auto& file : kFiles) paths.push_back(file.path);
    EXPECT_THAT(VideoEnhancement::paths(), ElementsAreArray(paths));

    for (const auto& file : kFiles) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(readFile(file.path), file.powerOn);
        WriteResult w = writeFile(file.path, file.written);
        EXPECT_EQ(w.result, static_cast<ssize_t>(strlen(file.written))) << strerror(w.err);
        // The text comes back exactly as written, with a newline only if the writer sent one,
        // whereas the power-on values all end in one.
        EXPECT_EQ(readFile(file.path), file.written);
    }
    // Each file is its own: the last write to one left every other alone.
    EXPECT_EQ(board.value(VECM_DV_POLICY), "1");
    EXPECT_EQ(board.value(DOLBY_VISION_POLICY), "2");
}

TEST(VideoEnhancementTest, StoresRefuseWhatTheirDriversCannotParse) {
    // The enable files take a capital Y or N and at most one newline. The HDR mode takes 0 to 2,
    // while the SDR mode takes 0 and 2 but not the 1 between them.
    const struct {
        std::string path;
        const char* written;
        bool accepted;
    } kWrites[] = {
        {VECM_DV_ENABLE, "Y", true},
        {VECM_DV_ENABLE, "N\n", true},
        {VECM_DV_ENABLE, "y", false},
        {VECM_DV_ENABLE, "1", false},
        {VECM_DV_ENABLE, "Y\n\n", false},
        {VECM_DV_ENABLE, "YES", false},
        {VECM_DV_ENABLE, "", false},
        {DOLBY_VISION_ENABLE, "Y\n", true},
        {DOLBY_VISION_ENABLE, "true", false},
        {VECM_HDR_MODE, "0", true},
        {VECM_HDR_MODE, "1\n", true},
        {VECM_HDR_MODE, "2", true},
        {VECM_HDR_MODE, "3", false},
        {VECM_HDR_MODE, "-1", false},
        {VECM_HDR_MODE, "12", false},
        {VECM_SDR_MODE, "0", true},
        {VECM_SDR_MODE, "2\n", true},
        {VECM_SDR_MODE, "1", false},
        {VECM_SDR_MODE, "3", false},
    };
    for (const auto& entry : kWrites) {
        SCOPED_TRACE(entry.path + " <- \"" + entry.written + "\"");
        // Each row gets a new board, so a refused write has to leave the power-on value, such as
        // "2\n" for the HDR mode, and not something from an earlier row.
        Board board;
        VideoEnhancement ve(board);
        std::string before = board.value(entry.path);
        WriteResult w = writeFile(entry.path, entry.written);
        if (entry.accepted) {
            EXPECT_EQ(w.result, static_cast<ssize_t>(strlen(entry.written))) << strerror(w.err);
            EXPECT_EQ(readFile(entry.path), entry.written);
        } else {
            EXPECT_EQ(w.result, -1);
            // Refusal must be EINVAL, which writeFile kept from the failed write.
            EXPECT_EQ(w.err, EINVAL);
            EXPECT_EQ(readFile(entry.path), before);
        }
    }
}

TEST(VideoEnhancementTest, DolbyVisionIsOnOnlyWithBothModulesEnabledAndInDolbyVisionMode) {
    // The four conditions that must hold together, two with a newline and two without, so that the
    // check has to accept both forms.
    const std::string kOn[][2] = {
        {VECM_DV_ENABLE, "Y\n"},
        {DOLBY_VISION_ENABLE, "Y"},
        {VECM_DV_MODE, "0x2\n"},
        {DOLBY_VISION_DV_MODE, "0x2"},
    };
    Board board;
    VideoEnhancement ve(board);
    EXPECT_FALSE(ve.dolbyVisionOn());
    for (const auto& file : kOn) ASSERT_EQ(writeFile(file[0], file[1]).result, static_cast<ssize_t>(file[1].size()));
    EXPECT_TRUE(ve.dolbyVisionOn());

    // Any one of the four back off turns it off.
    for (const auto& file : kOn) {
        SCOPED_TRACE(file[0]);
        // The off value depends on the kind of file: the mode files go to "0x1", which is a valid
        // mode but not the one needed, and the enable files go to "N".
        std::string off = file[0].find("dv_mode") != std::string::npos ? "0x1" : "N";
        ASSERT_EQ(writeFile(file[0], off).result, static_cast<ssize_t>(off.size()));
        EXPECT_FALSE(ve.dolbyVisionOn());
        // Put back before the next turn, so that exactly one of the four is off whenever the check
        // expects false.
        ASSERT_EQ(writeFile(file[0], file[1]).result, static_cast<ssize_t>(file[1].size()));
        EXPECT_TRUE(ve.dolbyVisionOn());
    }
}

// ---- VideoPlayer ----

TEST(VideoPlayerTest, DurationsAreFrameLengthsInUnitsOf1Over96000Seconds) {
    // The length is 96000 / fps, but not always rounded: 59.94 gives 1601.6 and the table wants
    // 1601, the drivers' own number, while 119.88 gives 800.8 and rounds to 801. Plain rounding
    // everywhere would break the 59.94 rows. The exact fractions such as 60000 / 1001 must land on
    // the same numbers as their decimal forms.
    const struct {
        double fps;
        int duration;
    } kRates[] = {
        {60, 1600}, {59.94, 1601}, {60000.0 / 1001, 1601}, {50, 1920}, {30, 3200}, {29.97, 3203},
        {30000.0 / 1001, 3203}, {25, 3840}, {24, 4000}, {23.976, 4004}, {24000.0 / 1001, 4004},
        // Rates the drivers have no number of their own for round.
        {120, 800}, {100, 960}, {48, 2000}, {119.88, 801}, {1, 96000},
        // No duration for no rate.
        {0, 0}, {-24, 0},
    };
    for (const auto& rate : kRates) {
        EXPECT_EQ(VideoPlayer::durationFor(rate.fps), rate.duration) << rate.fps << " fps";
    }
}

TEST(VideoPlayerTest, PlayAndStopRaiseTheDecodersMessages) {
    Board board;
    VideoPlayer player(board);
    // Opened before the first play so that no message is missed. The first one received carries
    // SEQNUM=1, so building the board and player raised none.
    UeventObserver observer;
    ASSERT_TRUE(observer.ok()) << strerror(errno);

    player.play(23.976);
    std::string message = observer.receive();
    // Compares the raw bytes once: a header, then fields that each end in a NUL, the last one
    // included. The later checks work on split lines.
    EXPECT_EQ(message, bytes("change@/devices/virtual/tv/tv\0ACTION=change\0DEVPATH=/devices/virtual/tv/tv\0"
                             "SUBSYSTEM=tv\0FRAME_RATE_HINT=4004\0SEQNUM=1\0"));
    std::vector<std::string> got = ueventLines(message);
    EXPECT_THAT(got, ::testing::Contains("DEVPATH=/devices/virtual/tv/tv"));
    EXPECT_THAT(got, ::testing::Contains("FRAME_RATE_HINT=4004"));

    player.play(59.94);
    EXPECT_THAT(ueventLines(observer.receive()), ElementsAre("change@/devices/virtual/tv/tv", "ACTION=change",
                                                    "DEVPATH=/devices/virtual/tv/tv", "SUBSYSTEM=tv",
                                                    "FRAME_RATE_HINT=1601", "SEQNUM=2"));
    // The number goes out as given: 1602 is sent although durationFor yields 1601 for the nearest
    // usual rate. This message takes sequence number 3, which is why the stop below has 4.
    player.hint(1602);
    EXPECT_THAT(ueventLines(observer.receive()), ::testing::Contains("FRAME_RATE_HINT=1602"));
    player.stop();
    // The end hint is a bare word with no value, unlike the start hint.
    EXPECT_THAT(ueventLines(observer.receive()), ElementsAre("change@/devices/virtual/tv/tv", "ACTION=change",
                                                    "DEVPATH=/devices/virtual/tv/tv", "SUBSYSTEM=tv",
                                                    "FRAME_RATE_END_HINT", "SEQNUM=4"));
    // Nothing is left to receive, so each call raised exactly one message.
    EXPECT_EQ(observer.receive(), "");
}

TEST(VideoPlayerTest, PolicyAndDoubleWriteFilesAreStoresTheDaemonCanSet) {
    Board board;
    VideoPlayer player(board);
    EXPECT_EQ(readFile(VIDEO_FRAME_RATE_POLICY), "0\n");
    EXPECT_EQ(readFile(VIDEO_H265_DOUBLE_WRITE_MODE), "0\n");

    // A policy set from the player's side is stored with a newline; the daemon's write below
    // replaces it and keeps its own form, "1" without one.
    player.setPolicy(2);
    EXPECT_EQ(readFile(VIDEO_FRAME_RATE_POLICY), "2\n");
    EXPECT_EQ(writeFile(VIDEO_FRAME_RATE_POLICY, "1").result, 1);
    EXPECT_EQ(readFile(VIDEO_FRAME_RATE_POLICY), "1");
    EXPECT_EQ(writeFile(VIDEO_H265_DOUBLE_WRITE_MODE, "16\n").result, 3);
    EXPECT_EQ(readFile(VIDEO_H265_DOUBLE_WRITE_MODE), "16\n");
    EXPECT_EQ(readFile(VIDEO_FRAME_RATE_POLICY), "1");
}

// The video device's 3D requests, as the daemon sends them: the conversion
// travels as the argument itself and reads back as set; the detected format
// is the playing video's; other requests and missing results are refused.
TEST(VideoPlayerTest, TheVideoDeviceAnswersThe3dRequests) {
    Board board;
    VideoPlayer player(board);
    int fd = os::open(VIDEO_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    // Starts at -1 so that the 0 expected next must have been written by the request.
    int value = -1;
    EXPECT_EQ(os::ioctl(fd, VIDEO_IOC_GET_3D_TO_2D, &value), 0);
    EXPECT_EQ(value, 0);
    // The argument is the conversion value itself dressed as a pointer, not the address of an int;
    // the driver must not dereference it.
    EXPECT_EQ(os::ioctl(fd, VIDEO_IOC_SET_3D_TO_2D, reinterpret_cast<void*>(0x100001)), 0);
    EXPECT_EQ(os::ioctl(fd, VIDEO_IOC_GET_3D_TO_2D, &value), 0);
    EXPECT_EQ(value, 0x100001);
    EXPECT_EQ(player.conversion(), 0x100001);
    // Only the set request counts; the two reads around it leave the count at 1.
    EXPECT_EQ(player.conversionsSet(), 1);

    EXPECT_EQ(os::ioctl(fd, VIDEO_IOC_GET_SOURCE_3D_FORMAT, &value), 0);
    EXPECT_EQ(value, VideoPlayer::VIDEO_2D);
    player.play3d(VideoPlayer::VIDEO_3D_FRAME_PACKING);
    EXPECT_EQ(os::ioctl(fd, VIDEO_IOC_GET_SOURCE_3D_FORMAT, &value), 0);
    EXPECT_EQ(value, VideoPlayer::VIDEO_3D_FRAME_PACKING);
    // Stopping puts the detected format back to 2D, so a later reader does not see the format of a
    // video that has ended.
    player.stop();
    EXPECT_EQ(os::ioctl(fd, VIDEO_IOC_GET_SOURCE_3D_FORMAT, &value), 0);
    EXPECT_EQ(value, VideoPlayer::VIDEO_2D);

    // The two get requests need somewhere to put their result and fail with EFAULT on null; a
    // request the device does not know fails with ENOTTY.
    const std::pair<unsigned long, int> refused[] = {
        {VIDEO_IOC_GET_3D_TO_2D, EFAULT}, {VIDEO_IOC_GET_SOURCE_3D_FORMAT, EFAULT}, {0x4004533F, ENOTTY}};
    for (const auto& c : refused) {
        // Cleared first so that an errno left by the previous row cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(os::ioctl(fd, c.first, nullptr), -1) << c.first;
        EXPECT_EQ(errno, c.second) << c.first;
    }
    os::close(fd);

    // The numbers are the decoder formats that the words stand for; a word outside the set, here
    // "3d", gives -1.
    const std::pair<const char*, int> words[] = {{"2d", 0}, {"lr", 1}, {"tb", 2}, {"fp", 3}, {"la", 4}, {"3d", -1}};
    for (const auto& w : words) EXPECT_EQ(VideoPlayer::format3dByName(w.first), w.second) << w.first;
}

// ---- Both ----

TEST(VideoDriversTest, DestructorsRemoveTheirFilesButNotOnesPutInTheirPlace) {
    std::vector<std::string> all = VideoEnhancement::paths();
    all.push_back(VIDEO_FRAME_RATE_POLICY);
    all.push_back(VIDEO_H265_DOUBLE_WRITE_MODE);
    all.push_back(VIDEO_DEVICE);
    // This one path gets a new node while the drivers still exist, so that removal by path alone
    // would be caught.
    const std::string kReplaced = VECM_HDR_MODE;

    Board board;
    {
        VideoEnhancement ve(board);
        VideoPlayer player(board);
        for (const std::string& path : all) EXPECT_NE(board.node(path), nullptr) << path;
        // Takes the place of the driver's node. When the block ends, the driver has to notice that
        // the node is no longer its own and leave it.
        board.addAttribute(kReplaced, "test's own\n");
    }
    for (const std::string& path : all) {
        if (path == kReplaced) continue;
        EXPECT_EQ(board.node(path), nullptr) << path;
        // Checked twice: the board has forgotten the node, and a daemon's open fails too.
        EXPECT_EQ(readFile(path), "<open failed>") << path;
    }
    EXPECT_EQ(readFile(kReplaced), "test's own\n");
}

}  // namespace
}  // namespace sim
