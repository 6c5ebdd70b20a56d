#include "VideoPlayer.h"

#include <climits>
#include <cmath>

#include "Board.h"
#include "platform/VideoAttributes.h"

namespace sim {

VideoPlayer::VideoPlayer(Board& board) : mBoard(board) {
    for (const char* path : {VIDEO_FRAME_RATE_POLICY, VIDEO_H265_DOUBLE_WRITE_MODE}) {
        auto node = std::make_shared<AttributeNode>("0\n");
        mBoard.addNode(path, node);
        mNodes.emplace_back(path, node);
    }
}

VideoPlayer::~VideoPlayer() {
    // Only nodes still ours: a test may have put its own at one of the paths.
    for (const auto& entry : mNodes) {
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

void VideoPlayer::setPolicy(int policy) { mBoard.setValue(VIDEO_FRAME_RATE_POLICY, std::to_string(policy) + "\n"); }

void VideoPlayer::play(double fps) { hint(durationFor(fps)); }

void VideoPlayer::hint(int duration) { raise("FRAME_RATE_HINT=" + std::to_string(duration)); }

void VideoPlayer::stop() { raise("FRAME_RATE_END_HINT"); }

void VideoPlayer::raise(const std::string& line) {
    Uevent event;
    event.action = "change";
    event.devpath = VIDEO_TV_UEVENT_DEVPATH;
    event.subsystem = "tv";
    event.lines = {line};
    mBoard.uevent(event);
}

int VideoPlayer::durationFor(double fps) {
    // The drivers' own numbers: 59.94 Hz is 1601.6 units and they say 1601,
    // where rounding would say 1602.
    const struct {
        double fps;
        int duration;
    } kKnown[] = {
        {60, 1600}, {60000.0 / 1001, 1601}, {50, 1920}, {30, 3200}, {30000.0 / 1001, 3203},
        {25, 3840}, {24, 4000}, {24000.0 / 1001, 4004},
    };
    if (!(fps > 0) || !std::isfinite(fps)) return 0;
    for (const auto& known : kKnown) {
        // Wide enough for 59.94 and 60000/1001 alike, far narrower than any gap.
        if (std::fabs(fps - known.fps) < 0.005) return known.duration;
    }
    double duration = std::round(96000.0 / fps);
    return duration <= INT_MAX ? static_cast<int>(duration) : 0;
}

}  // namespace sim
