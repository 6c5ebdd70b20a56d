// The simulated set-top box or TV that orvane-sim runs the daemon on: a
// board with the HDMI transmitter, display, video and Dolby Vision drivers,
// a prepared sysroot, and the commands a developer types to drive it.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

#include "os/ipc/Service.h"
#include "sim/Board.h"
#include "sim/DisplayDrivers.h"
#include "sim/HdmiTx.h"
#include "sim/VideoEnhancement.h"
#include "sim/VideoPlayer.h"

namespace sim {

struct SimOptions {
    std::string profile = "tv4kHdrDolbyVision";
    std::string displayType = "MBOX";  // or "TV"
    bool treble = true;
    double clockScale = 1.0;
};

class SimScenario {
public:
    explicit SimScenario(const SimOptions& options);

    Board& board() { return mBoard; }
    // Repaints asked of the compositor peer.
    int repaints() const { return mRepaints; }
    HdmiTx& hdmi() { return mHdmi; }

    // Runs one command line; false for "quit". Replies go to out.
    bool command(const std::string& line, std::ostream& out);
    static const char* help();

private:
    void prepareSysroot(const SimOptions& options);
    void publishCompositor();

    Board mBoard;
    HdmiTx mHdmi;
    DisplayDrivers mDisplay;
    VideoEnhancement mVideoEnhancement;
    VideoPlayer mVideo;
    size_t mTraceMark = 0;
    // The compositor the daemon asks for repaints, as on a device.
    os::ipc::Service mCompositor;
    std::atomic<int> mRepaints{0};
};

}  // namespace sim
