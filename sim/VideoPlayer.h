// The video decoder side of a simulated board: the frame-rate policy file,
// the H.265 decoder's double-write parameter (both plain stores), the
// frame-rate hints the decoder raises when playback starts and ends, and the
// video device node video::kDevice with its 3D requests: the 3D-to-2D
// conversion the daemon sets (kept and read back as set) and the 3D format
// the decoder detected in the playing video.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/DisplayFiles.h"

namespace sim {

class Board;
class Node;

class VideoPlayer {
public:
    // What the decoder reports for video::kGetSource3dFormat.
    enum Format3d {
        VIDEO_2D = 0,
        VIDEO_3D_SIDE_BY_SIDE = 1,
        VIDEO_3D_TOP_BOTTOM = 2,
        VIDEO_3D_FRAME_PACKING = 3,
        VIDEO_3D_LINE_ALTERNATIVE = 4,
    };

    // Adds the files, both "0\n", and the device node, replacing nodes at
    // those paths. Destroy before the board.
    explicit VideoPlayer(Board& board);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // policy_fr_auto becomes the number and a line feed, as a write by the
    // frame-rate policy's owner would leave it.
    void setPolicy(int policy);

    // Raise "change" on video::kTvDevpath, subsystem "tv", with
    // FRAME_RATE_HINT=<n>: play() for a rate, hint() for an exact duration.
    void play(double fps);
    void hint(int duration);
    // FRAME_RATE_END_HINT on the same device; the video is 2D again.
    void stop();

    // The playing video's 3D format as the decoder will report it; any
    // number, so a test can show the daemon one it does not know.
    void play3d(int format);
    int format3d() const;
    // The operation last set with video::kSet3dTo2d (0 at power-on)
    // and how many times one was set.
    int conversion() const;
    int conversionsSet() const;
    // The format word of the play3d command ("2d", "lr", "tb", "fp", "la"),
    // or -1 for another word.
    static int format3dByName(const std::string& name);

    // The frame duration in 1/96000 s the decoder reports for a rate: the
    // drivers' values for the common rates, round(96000 / fps) otherwise,
    // 0 for a rate that is not positive or gives no duration.
    static int durationFor(double fps);

private:
    struct Device3d;

    void raise(const std::string& line);

    Board& mBoard;
    // Shared with the device node, so a request on a file still open after
    // this object is gone finds live state.
    std::shared_ptr<Device3d> mDevice;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
};

}  // namespace sim
