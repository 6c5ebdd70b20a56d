// The HDMI receiver side of a simulated TV or repeater: the receiver
// driver's files (the HDCP 1.4 key block on "edid", driver commands on
// "debug", the HDCP 2.2 firmware flag), its device node with the key-mode
// and "HDCP 2.2 not offered" requests, the two extcon devices (symbolic
// links in /sys/class/extcon whose targets name the devices, their state
// files and uevents), init's hdcp_rx22 and hdcp_rp22 services, and an
// upstream source that connects and authenticates after a delay.
//
// Threads: a test's or the simulator's command and boot threads call in;
// an upstream authentication waits on a thread of its own, joined by the
// next one, by waitUpstream and by the destructor (mUpstreamLock guards
// it). State is under mState's lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Board.h"

namespace sim {

class HdmiRx {
public:
    // The devices' paths as their uevents carry them.
    static constexpr const char* kRx22DevPath = "/devices/virtual/extcon/rx22";
    static constexpr const char* kRpAuthDevPath = "/devices/virtual/extcon/rp_auth";

    // Adds the files, node, links and services; replaces nodes at the paths.
    explicit HdmiRx(Board& board);
    ~HdmiRx();
    HdmiRx(const HdmiRx&) = delete;
    HdmiRx& operator=(const HdmiRx&) = delete;

    // What the daemon told the driver.
    std::string keyBlock() const;  // the last bytes written to "edid"
    int keyMode() const;           // the last key mode asked for, -1 before any
    int hdcp22NotOffered() const;  // how many times it was told 2.2 cannot be offered

    // The upstream source. Connecting shows "1" on rx22 and raises it;
    // authenticating waits delayMs on the board's clock, then shows "1" (1.4)
    // or "2" (2.2) on rp_auth and raises it; disconnecting shows and raises
    // "0" on both.
    void connectUpstream();
    void authenticateUpstream(int version, int delayMs);
    void disconnectUpstream();
    // Returns once a pending authentication has been raised.
    void waitUpstream();
    // A state change and its uevent on one device, at once.
    void rx22Event(const std::string& state);
    void rpAuthEvent(const std::string& state);
    // The links as the kernel would not show them: the daemon then cannot
    // find the devices.
    void removeLinks();

private:
    struct State;
    void raise(const char* devpath, const char* name, const std::string& state);
    void adopt(const std::string& path, std::shared_ptr<Node> node);

    Board& mBoard;
    std::shared_ptr<State> mState;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
    // The simulator's boot-time upstream runs on a thread of its own and
    // may meet a command's: the pending authentication is theirs to share.
    std::mutex mUpstreamLock;
    std::thread mUpstream;  // guarded by mUpstreamLock
    void joinUpstreamLocked();
};

}  // namespace sim
