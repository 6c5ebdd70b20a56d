/*
 * Puts the decoder's nodes on the board in the constructor, takes them off in the destructor, and
 * turns a test's calls into what a listener on the board would see. The 3D format and the
 * conversion live in one Device3d, shared under its mutex by this object and the device node's
 * handler. Frame-rate hints keep no state here and go straight out as uevents through raise();
 * play() first converts its rate with durationFor(), while hint() sends the number it is given.
 */
#include "VideoPlayer.h"

#include <errno.h>
#include <stdint.h>

#include <climits>
#include <cmath>
#include <mutex>

#include "Board.h"
#include "sim/DisplayFiles.h"

namespace sim {

struct VideoPlayer::Device3d {
    std::mutex lock;
    int format = VIDEO_2D;   // guarded by lock
    int conversion = 0;      // guarded by lock
    int conversionsSet = 0;  // guarded by lock

    int onIoctl(unsigned long request, void* arg) {
        std::lock_guard<std::mutex> guard(lock);
        switch (request) {
            case video::kSet3dTo2d:
                // The operation travels as the argument itself.
                conversion = static_cast<int>(reinterpret_cast<intptr_t>(arg));
                // Repeats count too: setting 1 twice leaves conversion at 1 and adds 2 here.
                conversionsSet++;
                return 0;
            case video::kGet3dTo2d:
                if (arg == nullptr) return -EFAULT;
                *static_cast<int*>(arg) = conversion;
                return 0;
            case video::kGetSource3dFormat:
                if (arg == nullptr) return -EFAULT;
                *static_cast<int*>(arg) = format;
                return 0;
            default:
                return -ENOTTY;
        }
    }
};

VideoPlayer::VideoPlayer(Board& board) : mBoard(board), mDevice(std::make_shared<Device3d>()) {
    for (const char* path : {video::kFrameRatePolicy, video::kH265DoubleWriteMode}) {
        auto node = std::make_shared<AttributeNode>("0\n");
        mBoard.addNode(path, node);
        mNodes.emplace_back(path, node);
    }
    // A local copy for the lambda to capture; naming mDevice inside it would capture this, which
    // dangles once the object is destroyed.
    std::shared_ptr<Device3d> device = mDevice;
    auto node = std::make_shared<DeviceNode>(
        [device](unsigned long request, void* arg) { return device->onIoctl(request, arg); });
    mBoard.addNode(video::kDevice, node);
    mNodes.emplace_back(video::kDevice, node);
}

void VideoPlayer::play3d(int format) {
    std::lock_guard<std::mutex> lock(mDevice->lock);
    mDevice->format = format;
}

int VideoPlayer::format3d() const {
    std::lock_guard<std::mutex> lock(mDevice->lock);
    return mDevice->format;
}

int VideoPlayer::conversion() const {
    std::lock_guard<std::mutex> lock(mDevice->lock);
    return mDevice->conversion;
}

int VideoPlayer::conversionsSet() const {
    std::lock_guard<std::mutex> lock(mDevice->lock);
    return mDevice->conversionsSet;
}

int VideoPlayer::format3dByName(const std::string& name) {
    const struct {
        const char* name;
        int format;
    } kNames[] = {
        {"2d", VIDEO_2D},
        {"lr", VIDEO_3D_SIDE_BY_SIDE},
        {"tb", VIDEO_3D_TOP_BOTTOM},
        {"fp", VIDEO_3D_FRAME_PACKING},
        {"la", VIDEO_3D_LINE_ALTERNATIVE},
    };
    // The match is exact, so "LR" gives -1. "2d" gives 0, so a caller has to test for a negative
    // result, not for zero.
    for (const auto& entry : kNames) {
        if (name == entry.name) return entry.format;
    }
    return -1;
}

VideoPlayer::~VideoPlayer() {
    // Only nodes still ours: a test may have put its own at one of the paths.
    for (const auto& entry : mNodes) {
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

void VideoPlayer::setPolicy(int policy) { mBoard.setValue(video::kFrameRatePolicy, std::to_string(policy) + "\n"); }

// A rate without a duration is still announced: play(0) raises FRAME_RATE_HINT=0.
void VideoPlayer::play(double fps) { hint(durationFor(fps)); }

void VideoPlayer::hint(int duration) { raise("FRAME_RATE_HINT=" + std::to_string(duration)); }

void VideoPlayer::stop() {
    // The format goes back first, so a listener that asks for it on the end hint already gets 2D.
    // The conversion keeps its last value.
    play3d(VIDEO_2D);
    raise("FRAME_RATE_END_HINT");
}

void VideoPlayer::raise(const std::string& line) {
    Uevent event;
    event.action = "change";
    event.devpath = video::kTvDevpath;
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
    // NaN fails fps > 0 and infinity fails isfinite, so both give 0, as zero and negative rates
    // do.
    if (!(fps > 0) || !std::isfinite(fps)) return 0;
    for (const auto& known : kKnown) {
        // Wide enough for 59.94 and 60000/1001 alike, far narrower than any gap.
        if (std::fabs(fps - known.fps) < 0.005) return known.duration;
    }
    // 48 fps gives 2000. A rate of 0.00001 gives 9.6e9, too big for an int, so the range is
    // checked before the cast.
    double duration = std::round(96000.0 / fps);
    return duration <= INT_MAX ? static_cast<int>(duration) : 0;
}

}  // namespace sim
