#include "sim/HdmiRx.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "os/ThreadName.h"
#include "platform/HdmiRxAttributes.h"

namespace sim {
namespace {

constexpr const char* kRx22State = HDMIRX_EXTCON_RX22 "/state";
constexpr const char* kRpAuthState = HDMIRX_EXTCON_RP_AUTH "/state";

}  // namespace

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
    adopt(HDMIRX_EDID, std::make_shared<AttributeNode>());
    adopt(HDMIRX_DEBUG, std::make_shared<AttributeNode>());
    adopt(HDMIRX_HDCP22_FIRMWARE_OK_FLAG, std::make_shared<AttributeNode>("1\n"));
    adopt(kRx22State, std::make_shared<AttributeNode>("0\n"));
    adopt(kRpAuthState, std::make_shared<AttributeNode>("0\n"));
    std::shared_ptr<State> state = mState;
    adopt(HDMIRX_DEVICE, std::make_shared<ReceiverDevice>([state](unsigned long request, void* arg) {
              std::lock_guard<std::mutex> lock(state->lock);
              if (request == HDMIRX_IOC_HDCP14_KEY_MODE) {
                  if (arg == nullptr) return -EFAULT;
                  int32_t mode = *static_cast<int32_t*>(arg);
                  if (mode != 0 && mode != 1) return -EINVAL;
                  state->keyMode = mode;
                  return 0;
              }
              if (request == HDMIRX_IOC_HDCP22_NOT_SUPPORT) {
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
         {std::make_pair(HDMIRX_EXTCON_RX22, kRx22DevPath), std::make_pair(HDMIRX_EXTCON_RP_AUTH, kRpAuthDevPath)}) {
        std::string real = mBoard.realPath(link.first);
        std::filesystem::remove(real, ec);
        std::filesystem::create_symlink(std::string("../..") + link.second, real, ec);
    }
    mBoard.addService(HDCP_RX22_SERVICE);
    mBoard.addService(HDCP_RP22_SERVICE);
}

HdmiRx::~HdmiRx() {
    waitUpstream();
    for (auto& entry : mNodes) {
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

void HdmiRx::adopt(const std::string& path, std::shared_ptr<Node> node) {
    mBoard.addNode(path, node);
    mNodes.emplace_back(path, node);
}

std::string HdmiRx::keyBlock() const { return mBoard.value(HDMIRX_EDID); }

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
    mBoard.setValue(kRx22State, state + "\n");
    raise(kRx22DevPath, "rx22", state);
}

void HdmiRx::rpAuthEvent(const std::string& state) {
    mBoard.setValue(kRpAuthState, state + "\n");
    raise(kRpAuthDevPath, "rp_auth", state);
}

void HdmiRx::connectUpstream() { rx22Event("1"); }

void HdmiRx::authenticateUpstream(int version, int delayMs) {
    waitUpstream();
    std::string state = version == 22 ? "2" : "1";
    double scale = mBoard.clockScale();
    mUpstream = std::thread([this, state, delayMs, scale] {
        os::nameThread("sim-upstream");
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(delayMs * 1000.0 * scale)));
        rpAuthEvent(state);
    });
}

void HdmiRx::disconnectUpstream() {
    waitUpstream();
    rx22Event("0");
    rpAuthEvent("0");
}

void HdmiRx::waitUpstream() {
    if (mUpstream.joinable()) mUpstream.join();
}

void HdmiRx::removeLinks() {
    std::error_code ec;
    std::filesystem::remove(mBoard.realPath(HDMIRX_EXTCON_RX22), ec);
    std::filesystem::remove(mBoard.realPath(HDMIRX_EXTCON_RP_AUTH), ec);
}

}  // namespace sim
