// The simulated set-top box or TV that orvane-sim runs the daemon on: a
// board with the HDMI transmitter, display, video and Dolby Vision drivers,
// a prepared sysroot, the peers the daemon calls (the compositor, the
// volume daemon's socket and the volume service IMountwell), and the
// commands a developer types to drive it.
//
// Threads: commands come on the caller's thread; the peers report what they
// receive from their own threads. mOutputLock keeps their lines and a
// command's reply whole.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "os/ipc/Service.h"
#include "sim/Board.h"
#include "sim/DisplayDrivers.h"
#include "sim/HdmiTx.h"
#include "sim/Mountwell.h"
#include "sim/SinkProfiles.h"
#include "sim/VideoEnhancement.h"
#include "sim/VideoPlayer.h"
#include "sim/VolumeDaemon.h"

namespace sim {

struct SimOptions {
    Sink sink = profiles::tv4kHdrDolbyVision();  // connected at power-on
    std::string displayType = "MBOX";  // or "TV"
    bool treble = true;
    double clockScale = 1.0;
};

// The sink of the EDID in the file (named after the file); false with a
// message for a file that is no EDID.
bool sinkFromEdidFile(const std::string& path, Sink* sink, std::string* error);

class SimScenario {
public:
    explicit SimScenario(const SimOptions& options);

    Board& board() { return mBoard; }
    // Repaints asked of the compositor peer.
    int repaints() const { return mRepaints; }
    HdmiTx& hdmi() { return mHdmi; }

    // Runs one command line; false for "quit". Replies go to out. A command
    // with a wrong word changes nothing and says why.
    bool command(const std::string& line, std::ostream& out);
    // Where the peers print what they receive (standard output unless set).
    void setPeerOutput(std::ostream* out);
    VolumeDaemon& vold() { return mVold; }
    Mountwell& mountwell() { return mMountwell; }
    static const char* help();

private:
    void prepareSysroot(const SimOptions& options);
    void publishCompositor();
    void startVolumePeers();
    bool runCommand(const std::string& line, std::ostream& out);
    void printPeer(const std::string& line);

    Board mBoard;
    HdmiTx mHdmi;
    DisplayDrivers mDisplay;
    VideoEnhancement mVideoEnhancement;
    VideoPlayer mVideo;
    size_t mTraceMark = 0;
    // The compositor the daemon asks for repaints, as on a device.
    os::ipc::Service mCompositor;
    std::atomic<int> mRepaints{0};
    // Before the peers, which print through them until they stop.
    std::mutex mOutputLock;
    std::ostream* mPeerOut;  // guarded by mOutputLock
    VolumeDaemon mVold;
    Mountwell mMountwell;
};

}  // namespace sim
