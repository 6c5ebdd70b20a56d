// The video decoder side of a simulated board: the frame-rate policy file,
// the H.265 decoder's double-write parameter (both plain stores), and the
// frame-rate hints the decoder raises when playback starts and ends.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Board;
class Node;

class VideoPlayer {
public:
    // Adds the files, both "0\n", replacing nodes at those paths. Destroy
    // before the board.
    explicit VideoPlayer(Board& board);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // policy_fr_auto becomes the number and a line feed, as a write by the
    // frame-rate policy's owner would leave it.
    void setPolicy(int policy);

    // Raise "change" on VIDEO_TV_UEVENT_DEVPATH, subsystem "tv", with
    // FRAME_RATE_HINT=<n>: play() for a rate, hint() for an exact duration.
    void play(double fps);
    void hint(int duration);
    // FRAME_RATE_END_HINT on the same device.
    void stop();

    // The frame duration in 1/96000 s the decoder reports for a rate: the
    // drivers' values for the common rates, round(96000 / fps) otherwise,
    // 0 for a rate that is not positive or gives no duration.
    static int durationFor(double fps);

private:
    void raise(const std::string& line);

    Board& mBoard;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
};

}  // namespace sim
