/*
 * Plays the receiver side of an HDMI link on a simulated board, so a daemon can read its files,
 * send its device requests and hear its uevents. The constructor puts nodes, links and services on
 * the board, and the destructor takes back the nodes that are still its own. Requests land in a
 * state block shared with the device node, which the getters read under its lock. Upstream changes
 * go the other way: the state file is written first, then the uevent is raised, at once or from a
 * delayed thread.
 */
#include "sim/HdmiRx.h"
#include "sim/HdmiRxFiles.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "os/ThreadName.h"

namespace sim {
// Held by shared_ptr because the device node's handler keeps a reference too, so a request
// arriving through a still-held node finds it alive after HdmiRx is gone.
struct HdmiRx::State {
    mutable std::mutex lock;
    int keyMode = -1;
    int notOffered = 0;
};

namespace {

// "/dev/hdmirx0": the two HDCP requests; no data.
class ReceiverDevice : public Node {
public:
    using Request = std::function<int(unsigned long request, void* arg)>;
    explicit ReceiverDevice(Request request) : mRequest(std::move(request)) {}
    ssize_t read(uint64_t, void*, size_t) override { return -EINVAL; }
    ssize_t write(uint64_t, const void*, size_t) override { return -EINVAL; }
    int ioctl(unsigned long request, void* arg) override { return mRequest(request, arg); }
    bool isDevice() const override { return true; }

private:
    Request mRequest;
};

}  // namespace

HdmiRx::HdmiRx(Board& board) : mBoard(board), mState(std::make_shared<State>()) {
    adopt(hdmirx::kEdid, std::make_shared<AttributeNode>());
    adopt(hdmirx::kDebug, std::make_shared<AttributeNode>());
    adopt(hdmirx::kFirmwareOkFlag, std::make_shared<AttributeNode>("1\n"));
    adopt(hdmirx::kExtconRx22State, std::make_shared<AttributeNode>("0\n"));
    adopt(hdmirx::kExtconRpAuthState, std::make_shared<AttributeNode>("0\n"));
    std::shared_ptr<State> state = mState;
    adopt(hdmirx::kDevice, std::make_shared<ReceiverDevice>([state](unsigned long request, void* arg) {
              std::lock_guard<std::mutex> lock(state->lock);
              if (request == hdmirx::kHdcp14KeyMode) {
                  if (arg == nullptr) return -EFAULT;
                  int32_t mode = *static_cast<int32_t*>(arg);
                  // A refused mode leaves the last accepted one in place, so keyMode() reports
                  // only 0, 1 or the initial -1.
                  if (mode != 0 && mode != 1) return -EINVAL;
                  state->keyMode = mode;
                  return 0;
              }
              if (request == hdmirx::kHdcp22NotSupported) {
                  state->notOffered++;
                  return 0;
              }
              return -ENOTTY;
          }));
    // The class links point into the device tree, as sysfs shows them.
    std::error_code ec;
    std::filesystem::create_directories(mBoard.realPath("/sys/class/extcon"), ec);
    std::filesystem::create_directories(mBoard.realPath(std::string("/sys") + kRx22DevPath), ec);
    std::filesystem::create_directories(mBoard.realPath(std::string("/sys") + kRpAuthDevPath), ec);
    for (const auto& link :
         {std::make_pair(hdmirx::kExtconRx22, kRx22DevPath), std::make_pair(hdmirx::kExtconRpAuth, kRpAuthDevPath)}) {
        std::string real = mBoard.realPath(link.first);
        // create_symlink fails on an existing path, so an old link goes first.
        std::filesystem::remove(real, ec);
        // The target is relative to /sys/class/extcon: "../../devices/virtual/extcon/rx22"
        // resolves to /sys/devices/virtual/extcon/rx22 inside the board's tree, where an absolute
        // one would lead to the host's /sys.
        std::filesystem::create_symlink(std::string("../..") + link.second, real, ec);
    }
    mBoard.addService(hdmirx::kRx22Service);
    mBoard.addService(hdmirx::kRp22Service);
}

HdmiRx::~HdmiRx() {
    // The upstream thread uses this object and the board, so it must end before anything is torn
    // down.
    waitUpstream();
    for (auto& entry : mNodes) {
        std::shared_ptr<Node> ours = entry.second.lock();
        // A node that someone has since put at the same path is left alone.
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

void HdmiRx::adopt(const std::string& path, std::shared_ptr<Node> node) {
    mBoard.addNode(path, node);
    // Kept as a weak_ptr, so this list doesn't prolong a node's life.
    mNodes.emplace_back(path, node);
}

std::string HdmiRx::keyBlock() const { return mBoard.value(hdmirx::kEdid); }

int HdmiRx::keyMode() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->keyMode;
}

int HdmiRx::hdcp22NotOffered() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->notOffered;
}

void HdmiRx::raise(const char* devpath, const char* name, const std::string& state) {
    Uevent event;
    event.action = "change";
    event.devpath = devpath;
    event.subsystem = "extcon";
    event.lines = {std::string("DEVTYPE=") + name, "STATE=HDMI=" + state};
    mBoard.uevent(event);
}

void HdmiRx::rx22Event(const std::string& state) {
    mBoard.setValue(hdmirx::kExtconRx22State, state + "\n");
    raise(kRx22DevPath, "rx22", state);
}

void HdmiRx::rpAuthEvent(const std::string& state) {
    mBoard.setValue(hdmirx::kExtconRpAuthState, state + "\n");
    raise(kRpAuthDevPath, "rp_auth", state);
}

void HdmiRx::connectUpstream() { rx22Event("1"); }

void HdmiRx::authenticateUpstream(int version, int delayMs) {
    std::lock_guard<std::mutex> guard(mUpstreamLock);
    // Assigning to a thread that is still joinable would terminate the program; the caller
    // therefore blocks until an earlier authentication has been raised.
    joinUpstreamLocked();
    std::string state = version == 22 ? "2" : "1";
    double scale = mBoard.clockScale();
    mUpstream = std::thread([this, state, delayMs, scale] {
        os::nameThread("sim-upstream");
        // With a delay of 500 ms and a clock scale of 0.1 this sleeps 50000 microseconds. The
        // scale is the one read at the call.
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(delayMs * 1000.0 * scale)));
        rpAuthEvent(state);
    });
}

void HdmiRx::disconnectUpstream() {
    // Waiting first keeps a pending "1" or "2" from landing on rp_auth after the "0".
    waitUpstream();
    rx22Event("0");
    rpAuthEvent("0");
}

void HdmiRx::waitUpstream() {
    std::lock_guard<std::mutex> guard(mUpstreamLock);
    joinUpstreamLocked();
}

// The upstream thread takes no lock of this object: joining under
// mUpstreamLock cannot wait on it.
void HdmiRx::joinUpstreamLocked() {
    // False before the first authentication and after a join, so repeated waits return at once.
    if (mUpstream.joinable()) mUpstream.join();
}

void HdmiRx::removeLinks() {
    std::error_code ec;
    std::filesystem::remove(mBoard.realPath(hdmirx::kExtconRx22), ec);
    std::filesystem::remove(mBoard.realPath(hdmirx::kExtconRpAuth), ec);
}

}  // namespace sim
