// The simulated set-top box or TV that orvane-sim runs the daemon on: a
// board with the HDMI transmitter, display, video, Dolby Vision and picture
// control drivers, a prepared sysroot, the peers the daemon calls (the
// compositor, the volume daemon's socket, the volume service IMountwell and
// the software keymaster), and the commands a developer types to drive it.
// Started again on the same board directory, it is the same box rebooted:
// what /data and /mnt/vendor/param hold stays, the volatile properties go.
//
// Threads: commands come on the caller's thread; the peers report what they
// receive from their own threads. mOutputLock keeps their lines and a
// command's reply whole.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/ipc/Service.h"
#include "sim/Board.h"
#include "sim/DisplayDrivers.h"
#include "sim/HdcpRxTools.h"
#include "sim/HdmiRx.h"
#include "sim/HdmiTx.h"
#include "sim/KeymasterPeer.h"
#include "sim/Mountwell.h"
#include "sim/SinkProfiles.h"
#include "sim/PictureControls.h"
#include "sim/UnifyKeyStore.h"
#include "sim/VideoEnhancement.h"
#include "sim/VideoPlayer.h"
#include "sim/VolumeDaemon.h"

namespace sim {

struct SimOptions {
    Sink sink = profiles::tv4kHdrDolbyVision();  // connected at power-on
    std::string displayType = "MBOX";  // or "TV"
    bool treble = true;
    double clockScale = 1.0;
    // A board directory to start on, kept when the simulator ends; empty: a
    // fresh temporary one.
    std::string boardDir;
    // On a TV: an upstream source on the HDMI input that authenticates with
    // this HDCP version (14 or 22; 0: none connected) once the daemon listens.
    int upstreamVersion = 22;
    int upstreamDelayMs = 500;
};

// The sink of the EDID in the file (named after the file); false with a
// message for a file that is no EDID.
bool sinkFromEdidFile(const std::string& path, Sink* sink, std::string* error);

class SimScenario {
public:
    explicit SimScenario(const SimOptions& options);
    ~SimScenario();

    Board& board() { return mBoard; }
    // Repaints asked of the compositor peer.
    int repaints() const { return mRepaints; }
    HdmiTx& hdmi() { return mHdmi; }
    VideoPlayer& video() { return mVideo; }
    UnifyKeyStore& keys() { return mKeys; }
    // The HDMI input and the firmware tools; null unless the box is a TV.
    HdmiRx* receiver() { return mRx.get(); }
    HdcpRxTools* tools() { return mTools.get(); }

    // Runs one command line; false for "quit". Replies go to out. A command
    // with a wrong word changes nothing and says why.
    bool command(const std::string& line, std::ostream& out);
    // Ends and joins the board's own threads (the upstream source), for a
    // program that leaves with _exit while the daemon still runs. Command
    // thread only.
    void joinPeers();
    // Writes every operation the board keeps to a host file as trace-event
    // JSON; empty, or why it could not. Any thread.
    std::string writeTraceJson(const std::string& path);
    // Where the peers print what they receive (standard output unless set).
    void setPeerOutput(std::ostream* out);
    VolumeDaemon& vold() { return mVold; }
    Mountwell& mountwell() { return mMountwell; }
    // Null when the keymaster could not be set up.
    KeymasterPeer* keymaster() { return mKeymaster.get(); }
    static const char* help();

private:
    void prepareSysroot(const SimOptions& options);
    void publishCompositor();
    void startVolumePeers();
    void startKeymaster();
    void startReceiver(const SimOptions& options);
    void receiverCommand(const std::string& verb, std::istringstream& words, std::ostream& out);
    bool runCommand(const std::string& line, std::ostream& out);
    static std::string writeTraceJson(const std::string& path, const std::vector<TraceEvent>& events);
    void printPeer(const std::string& line);

    Board mBoard;
    HdmiTx mHdmi;
    DisplayDrivers mDisplay;
    VideoEnhancement mVideoEnhancement;
    PictureControls mPictureControls;
    VideoPlayer mVideo;
    UnifyKeyStore mKeys;
    std::unique_ptr<HdmiRx> mRx;
    std::unique_ptr<HdcpRxTools> mTools;
    // Connects the upstream source once the daemon listens; joined at the end.
    std::thread mUpstreamBoot;
    std::atomic<bool> mStopping{false};
    uint64_t mTraceMark = 0;  // the board's trace count at the last "trace" or "trace json"
    // The compositor the daemon asks for repaints, as on a device.
    os::ipc::Service mCompositor;
    std::atomic<int> mRepaints{0};
    // Before the peers, which print through them until they stop.
    std::mutex mOutputLock;
    std::ostream* mPeerOut;  // guarded by mOutputLock
    VolumeDaemon mVold;
    Mountwell mMountwell;
    std::unique_ptr<KeymasterPeer> mKeymaster;
};

}  // namespace sim
