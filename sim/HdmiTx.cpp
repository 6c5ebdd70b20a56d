#include "HdmiTx.h"

#include <errno.h>
#include <fcntl.h>

#include <mutex>

#include "SinkProfiles.h"
#include "platform/HdmiTxAttributes.h"

namespace sim {

namespace {

// A file the driver gives no store: like kernfs, opening it for writing is
// refused, so a write the daemon should not make shows up as a failed open.
class ReadOnlyAttribute : public AttributeNode {
public:
    int onOpen(int flags) override { return (flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES; }
};

// A show prints its value followed by a line feed.
std::string line(const std::string& text) {
    if (text.empty() || text.back() == '\n') return text;
    return text + "\n";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// A listed mode, followed by nothing or by one of the sink's colour formats.
bool sinkAccepts(const Sink& sink, const std::string& written) {
    if (!sink.connected()) return false;
    for (const std::string& mode : sink.modes) {
        if (written.compare(0, mode.size(), mode) != 0) continue;
        std::string colour = written.substr(mode.size());
        if (colour.empty() || sink.hasColorFormat(colour)) return true;
    }
    return false;
}

}  // namespace

struct HdmiTx::State {
    std::mutex lock;
    Sink sink;
    int slowReadsLeft = 0;
    int slowColorReadsLeft = 0;
    std::string ownKeys = "14";
    ValidModeDecider validMode;
};

HdmiTx::HdmiTx(Board& board, const Sink& sink) : mBoard(board), mState(std::make_shared<State>()) {
    mState->sink = sink;
    mState->slowReadsLeft = sink.slowReads;
    mState->slowColorReadsLeft = sink.slowColorReads;

    addReadOnly(DISPLAY_HDMI_EDID, [](State& s) {
        // A slow EDID: the driver has not finished reading it yet.
        if (s.slowReadsLeft > 0) {
            s.slowReadsLeft--;
            return std::string();
        }
        return s.sink.dispCapText();
    });
    addReadOnly(DISPLAY_HDMI_DEEP_COLOR, [](State& s) {
        // The colour list comes from the same EDID blocks and may lag too.
        if (s.slowColorReadsLeft > 0) {
            s.slowColorReadsLeft--;
            return std::string();
        }
        return s.sink.dcCapText();
    });
    addReadOnly(DISPLAY_HDMI_SINK_TYPE, [](State& s) { return line(sinkTypeText(s.sink.type)); });
    addReadOnly(DISPLAY_EDID_STATUS, [](State& s) { return std::string(s.sink.edidParsed ? "ok\n" : "ng\n"); });
    addReadOnly(DISPLAY_HDMI_DV_CAP, [](State& s) { return line(s.sink.dolbyVision); });
    addReadOnly(DISPLAY_HDMI_SUPPORT_3D,
                [](State& s) { return std::string(s.sink.connected() && s.sink.support3d ? "1\n" : "0\n"); });
    addReadOnly(DISPLAY_HDMI_DISP_CAP_3D, [](State& s) { return s.sink.dispCap3dText(); });
    addReadOnly(DISPLAY_HDMI_HDCP_KEY, [](State& s) { return line(s.ownKeys); });
    addReadOnly(DISPLAY_HDMI_HDCP_VER,
                [](State& s) { return s.sink.connected() ? line(s.sink.hdcpVersions) : std::string(); });
    addReadOnly(DISPLAY_HDMI_REPEATER_TX,
                [](State& s) { return std::string(s.sink.type == Sink::REPEATER ? "1\n" : "0\n"); });
    addReadOnly(DISPLAY_HDMI_EDID_INFO,
                [](State& s) { return s.sink.connected() ? line(s.sink.edidText) : std::string(); });
    addReadOnly(DISPLAY_HDMI_HDR, [](State& s) { return line(s.sink.hdrCap); });
    addReadOnly(DISPLAY_HDMI_PREFERRED_MODE,
                [](State& s) { return s.sink.connected() ? line(s.sink.preferred) : std::string(); });
    addReadOnly(DISPLAY_HDMI_AUDIO,
                [](State& s) { return s.sink.connected() ? line(s.sink.audioCap) : std::string(); });
    addReadOnly(DISPLAY_HDMI_RAW_EDID,
                [](State& s) { return s.sink.connected() ? line(s.sink.rawEdid) : std::string(); });

    addWritable(HDMI_TX_FRAMRATE_POLICY, "1\n");
    addWritable(DISPLAY_HDMI_COLOR_ATTR, "default\n");
    addWritable(DISPLAY_HDMI_AVMUTE_SYSFS, "");
    addWritable(DISPLAY_HDMI_PHY, "");
    addWritable(DISPLAY_HDMI_AUDIO_MUTE, "");
    addWritable(DISPLAY_HDMI_HDCP_MODE, "");
    addWritable(DISPLAY_HDMI_HDCP_POWER, "");
    addWritable(DISPLAY_HDMI_HDCP_CONF, "");
    addWritable(DISPLAY_HDMI_VIDEO_MUTE, "");
    addWritable(DISPLAY_HDMI_CONFIG, "");
    addWritable(DISPLAY_HDMI_HDCP_AUTH, "0\n");

    // valid_mode keeps what was written; its show answers for that text.
    std::shared_ptr<AttributeNode> validMode = addWritable(DISPLAY_HDMI_VALID_MODE, "");
    std::weak_ptr<AttributeNode> weakValidMode = validMode;
    std::shared_ptr<State> state = mState;
    validMode->setShow([state, weakValidMode] {
        std::shared_ptr<AttributeNode> node = weakValidMode.lock();
        // Shows run with the node unlocked, so its value can be read here.
        std::string written = node ? trimmed(node->value()) : std::string();
        ValidModeDecider decide;
        {
            std::lock_guard<std::mutex> lock(state->lock);
            if (!state->validMode) return std::string(sinkAccepts(state->sink, written) ? "1\n" : "0\n");
            decide = state->validMode;
        }
        // Unlocked: a test's decider may ask this HdmiTx about its sink.
        return std::string(decide(written) ? "1\n" : "0\n");
    });

    std::string mode = "576cvbs\n";
    if (AttributeNode* existing = board.attribute(DISPLAY_HDMI_MODE)) mode = existing->value();
    addWritable(DISPLAY_HDMI_MODE, mode);
}

HdmiTx::~HdmiTx() {
    // Only nodes still ours: a test may have put its own at one of the paths.
    for (const auto& entry : mNodes) {
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

void HdmiTx::addReadOnly(const char* path, std::function<std::string(State&)> show) {
    auto node = std::make_shared<ReadOnlyAttribute>();
    std::shared_ptr<State> state = mState;
    node->setShow([state, show] {
        std::lock_guard<std::mutex> lock(state->lock);
        return show(*state);
    });
    mBoard.addNode(path, node);
    mNodes.emplace_back(path, node);
}

std::shared_ptr<AttributeNode> HdmiTx::addWritable(const char* path, const std::string& value) {
    auto node = std::make_shared<AttributeNode>(value);
    mBoard.addNode(path, node);
    mNodes.emplace_back(path, node);
    return node;
}

void HdmiTx::plug(const Sink& sink) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->sink = sink;
    mState->slowReadsLeft = sink.slowReads;
    mState->slowColorReadsLeft = sink.slowColorReads;
}

void HdmiTx::unplug() { plug(profiles::none()); }

Sink HdmiTx::sink() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->sink;
}

void HdmiTx::setDisplayMode(const std::string& text) { mBoard.setValue(DISPLAY_HDMI_MODE, text); }

std::string HdmiTx::displayMode() const { return mBoard.value(DISPLAY_HDMI_MODE); }

void HdmiTx::setFracRatePolicy(const std::string& text) { mBoard.setValue(HDMI_TX_FRAMRATE_POLICY, text); }

void HdmiTx::setOwnKeys(const std::string& keys) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->ownKeys = keys;
}

void HdmiTx::setEdidParsed(bool parsed) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->sink.edidParsed = parsed;
}

void HdmiTx::setSlowReads(int reads) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->sink.slowReads = reads;
    mState->slowReadsLeft = reads;
}

void HdmiTx::setSlowColorReads(int reads) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->sink.slowColorReads = reads;
    mState->slowColorReadsLeft = reads;
}

void HdmiTx::setValidModeOverride(ValidModeDecider decide) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->validMode = std::move(decide);
}

}  // namespace sim
