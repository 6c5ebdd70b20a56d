#include "HdmiTx.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>

#include <mutex>

#include "EdidSink.h"
#include "SinkProfiles.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"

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
    // Empty text stays empty, so a file with nothing to report reads as no bytes and not as a
    // blank line. A feed already there is not doubled, and only the end is looked at: "14\n22"
    // becomes "14\n22\n".
    if (text.empty() || text.back() == '\n') return text;
    return text + "\n";
}

std::string trimmed(std::string text) {
    // Only the end is stripped, so "1\n" compares equal to "1" while " 1" does not. The NUL is
    // there for writers that send the string's terminator along with the text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// The frame-packed twin of a progressive mode name ("1080p24hz" gives
// "1080fp24hz") when the sink's 3D list offers frame packing in it, else "".
std::string framePackedName(const Sink& sink, const std::string& mode) {
    size_t p = mode.find('p');
    // A name without a 'p', such as an interlaced one, has no twin. For "1080p24hz" p is 4, and
    // the result is "1080", "f" and "p24hz" joined.
    if (p == std::string::npos || p == 0) return std::string();
    for (const std::string& line : sink.modes3d) {
        // The blank after the name is part of the comparison, so a 3D entry for a longer name that
        // merely begins with this one does not match.
        if (line.compare(0, mode.size() + 1, mode + " ") == 0 && line.find("FramePacking") != std::string::npos) {
            return mode.substr(0, p) + "f" + mode.substr(p);
        }
    }
    return std::string();
}

// The TMDS clock in kHz that a mode of this pixel clock needs in the colour
// format ("444,12bit"; empty: 8 bits): deep colour raises it by the bits per
// component over 8, 4:2:2 always travels at the 8-bit clock and 4:2:0
// halves it.
long long tmdsClockKhz(long long pixelKhz, const std::string& colour) {
    long long bits = 8;
    size_t comma = colour.find(',');
    if (comma != std::string::npos) bits = atoll(colour.c_str() + comma + 1);
    if (colour.compare(0, 4, "422,") == 0) return pixelKhz;
    long long clock = pixelKhz * bits / 8;
    return colour.compare(0, 4, "420,") == 0 ? clock / 2 : clock;
}

// The driver's refusal of what the link cannot carry to this sink.
bool withinTmdsLimit(const Sink& sink, const std::string& listed, bool framePacked, const std::string& colour) {
    long long pixelKhz = modePixelClockKhz(listed);
    if (sink.maxTmdsMhz <= 0 || pixelKhz == 0) return true;
    if (framePacked) pixelKhz *= 2;
    return tmdsClockKhz(pixelKhz, colour) <= static_cast<long long>(sink.maxTmdsMhz) * 1000;
}

// A listed mode (or its frame-packed twin), followed by nothing or by one of
// the sink's colour formats, within the sink's TMDS clock limit; a mode the
// sink takes only as 4:2:0 needs a 4:2:0 format.
bool sinkAccepts(const Sink& sink, const std::string& written) {
    if (!sink.connected()) return false;
    for (const std::string& listed : sink.modes) {
        for (const std::string& mode : {listed, framePackedName(sink, listed)}) {
            if (mode.empty() || written.compare(0, mode.size(), mode) != 0) continue;
            std::string colour = written.substr(mode.size());
            bool framePacked = mode != listed;
            if (sink.isOnly420(listed)) {
                if (colour.compare(0, 4, "420,") == 0 && sink.hasColorFormat(colour) &&
                    withinTmdsLimit(sink, listed, framePacked, colour)) {
                    return true;
                }
                continue;
            }
            if ((colour.empty() || sink.hasColorFormat(colour)) && withinTmdsLimit(sink, listed, framePacked, colour)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Every field is guarded by lock once the nodes are on the board. authenticated() does not take
// the lock itself; its caller must hold it.
struct HdmiTx::State {
    std::mutex lock;
    Sink sink;
    int slowReadsLeft = 0;
    int slowColorReadsLeft = 0;
    std::string ownKeys = "14";
    ValidModeDecider validMode;
    std::string hdcpMode;      // as last written
    int hdcpVersion = 0;       // 14 or 22 while an attempt runs, else 0
    uint64_t hdcpStartUs = 0;  // on the board's clock
    int authDelayMs14 = 500;
    int authDelayMs22 = 1000;
    int repeaterRole = -1;  // -1: follows the sink

    // Computed at each look rather than by a timer: the board's clock is
    // virtual, and the requirements may change under an attempt.
    bool authenticated(uint64_t nowUs, bool tx22Running) const {
        // The time and the service's state are passed in because asking the board for them must
        // happen before State's lock is taken. A false answer does not end the attempt: if the 2.2
        // service stops and later runs again, the same attempt counts as authenticated once more.
        if (hdcpVersion == 0 || !sink.connected()) return false;
        int delayMs = hdcpVersion == 22 ? authDelayMs22 : authDelayMs14;
        // A negative delay means never, and it has to be caught before the cast to unsigned below
        // turns it into a huge number.
        if (delayMs < 0 || (hdcpVersion == 22 && !tx22Running)) return false;
        const char* version = hdcpVersion == 22 ? "22" : "14";
        // Versions are found as substrings, so "14\n22" holds both and "00" holds neither.
        if (sink.hdcpVersions.find(version) == std::string::npos) return false;
        if (ownKeys.find(version) == std::string::npos) return false;
        // An attempt started after the caller took the time has not begun.
        return nowUs >= hdcpStartUs && nowUs - hdcpStartUs >= static_cast<uint64_t>(delayMs) * 1000u;
    }
};

HdmiTx::HdmiTx(Board& board, const Sink& sink) : mBoard(board), mState(std::make_shared<State>()) {
    mState->sink = sink;
    mState->slowReadsLeft = sink.slowReads;
    mState->slowColorReadsLeft = sink.slowColorReads;

    addReadOnly(hdmitx::kDispCap, [](State& s) {
        // A slow EDID: the driver has not finished reading it yet.
        if (s.slowReadsLeft > 0) {
            s.slowReadsLeft--;
            return std::string();
        }
        return s.sink.dispCapText();
    });
    addReadOnly(hdmitx::kDcCap, [](State& s) {
        // The colour list comes from the same EDID blocks and may lag too.
        if (s.slowColorReadsLeft > 0) {
            s.slowColorReadsLeft--;
            return std::string();
        }
        return s.sink.dcCapText();
    });
    addReadOnly(hdmitx::kSinkType, [](State& s) { return line(sinkTypeText(s.sink.type)); });
    addReadOnly(hdmitx::kEdidParsing, [](State& s) { return std::string(s.sink.edidParsed ? "ok\n" : "ng\n"); });
    addReadOnly(hdmitx::kDvCap, [](State& s) { return line(s.sink.dolbyVision); });
    addReadOnly(hdmitx::kSupport3d,
                [](State& s) { return std::string(s.sink.connected() && s.sink.support3d ? "1\n" : "0\n"); });
    addReadOnly(hdmitx::kDispCap3d, [](State& s) { return s.sink.dispCap3dText(); });
    addReadOnly(hdmitx::kHdcpLstore, [](State& s) { return line(s.ownKeys); });
    addReadOnly(hdmitx::kHdcpVer,
                [](State& s) { return s.sink.connected() ? line(s.sink.hdcpVersions) : std::string(); });
    addReadOnly(hdmitx::kRepeaterTx, [](State& s) {
        bool repeater = s.repeaterRole >= 0 ? s.repeaterRole == 1 : s.sink.type == Sink::REPEATER;
        return std::string(repeater ? "1\n" : "0\n");
    });
    addReadOnly(hdmitx::kExtconHdmiState, [](State& s) { return std::string(s.sink.connected() ? "1\n" : "0\n"); });
    addReadOnly(hdmitx::kEdid,
                [](State& s) { return s.sink.connected() ? line(s.sink.edidText) : std::string(); });
    addReadOnly(hdmitx::kHdrCap, [](State& s) { return line(s.sink.hdrCap); });
    addReadOnly(hdmitx::kPreferredMode,
                [](State& s) { return s.sink.connected() ? line(s.sink.preferred) : std::string(); });
    addReadOnly(hdmitx::kAudCap,
                [](State& s) { return s.sink.connected() ? line(s.sink.audioCap) : std::string(); });
    addReadOnly(hdmitx::kRawEdid,
                [](State& s) { return s.sink.connected() ? line(s.sink.rawEdid) : std::string(); });

    addWritable(hdmitx::kFracRatePolicy, "1\n");
    addWritable(hdmitx::kAttr, "default\n");
    addWritable(hdmitx::kAvmute, "");
    addWritable(hdmitx::kPhy, "");
    addWritable(hdmitx::kAudMute, "");
    addWritable(hdmitx::kHdcpPwr, "");
    addWritable(hdmitx::kVidMute, "");
    addWritable(hdmitx::kConfig, "");
    std::shared_ptr<State> state = mState;

    // hdcp_mode and hdcp_ctrl keep what was written and drive the attempt.
    std::shared_ptr<AttributeNode> hdcpMode = addWritable(hdmitx::kHdcpMode, "");
    std::weak_ptr<AttributeNode> weakHdcpMode = hdcpMode;
    hdcpMode->setStore([state, weakHdcpMode, &board](const std::string& written) {
        // The clock takes the board's lock; take it before ours.
        uint64_t now = board.nowUs();
        if (std::shared_ptr<AttributeNode> node = weakHdcpMode.lock()) node->setValue(written);
        std::string mode = trimmed(written);
        std::lock_guard<std::mutex> lock(state->lock);
        state->hdcpMode = written;
        if (mode == "1" || mode == "2") {
            state->hdcpVersion = mode == "1" ? 14 : 22;
            state->hdcpStartUs = now;
        } else if (mode == "-1") {
            state->hdcpVersion = 0;
        }
        return static_cast<ssize_t>(written.size());
    });
    std::shared_ptr<AttributeNode> hdcpCtrl = addWritable(hdmitx::kHdcpCtrl, "");
    std::weak_ptr<AttributeNode> weakHdcpCtrl = hdcpCtrl;
    hdcpCtrl->setStore([state, weakHdcpCtrl](const std::string& written) {
        if (std::shared_ptr<AttributeNode> node = weakHdcpCtrl.lock()) node->setValue(written);
        std::string word = trimmed(written);
        std::lock_guard<std::mutex> lock(state->lock);
        if ((word == "stop14" && state->hdcpVersion == 14) || (word == "stop22" && state->hdcpVersion == 22)) {
            state->hdcpVersion = 0;
        }
        return static_cast<ssize_t>(written.size());
    });
    auto authenticated = std::make_shared<ReadOnlyAttribute>();
    authenticated->setShow([state, &board] {
        uint64_t now = board.nowUs();
        bool tx22Running = board.serviceState(hdmitx::kTx22Service) == "running";
        std::lock_guard<std::mutex> lock(state->lock);
        return std::string(state->authenticated(now, tx22Running) ? "1\n" : "0\n");
    });
    adopt(hdmitx::kAuthenticated, authenticated);
    board.addService(hdmitx::kTx22Service);

    // The HDR switch's extcon state; hdrEvent sets it.
    auto hdrState = std::make_shared<ReadOnlyAttribute>();
    hdrState->setValue("0\n");
    adopt(hdmitx::kExtconHdrState, hdrState);

    // valid_mode keeps what was written; its show answers for that text.
    std::shared_ptr<AttributeNode> validMode = addWritable(hdmitx::kValidMode, "");
    std::weak_ptr<AttributeNode> weakValidMode = validMode;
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
    if (AttributeNode* existing = board.attribute(display::kMode)) mode = existing->value();
    addWritable(display::kMode, mode);
}

HdmiTx::~HdmiTx() {
    // Only nodes still ours: a test may have put its own at one of the paths.
    for (const auto& entry : mNodes) {
        // If our node was replaced, the weak pointer either no longer locks or names a different
        // node than the board's, and the path is left alone.
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

void HdmiTx::addReadOnly(const char* path, std::function<std::string(State&)> show) {
    auto node = std::make_shared<ReadOnlyAttribute>();
    std::shared_ptr<State> state = mState;
    node->setShow([state, show] {
        // The show runs with State's lock held. It must not take that lock again, as std::mutex is
        // not recursive, nor call the board.
        std::lock_guard<std::mutex> lock(state->lock);
        return show(*state);
    });
    adopt(path, node);
}

// Returns the node so that the constructor can attach a store or show to it.
std::shared_ptr<AttributeNode> HdmiTx::addWritable(const char* path, const std::string& value) {
    auto node = std::make_shared<AttributeNode>(value);
    adopt(path, node);
    return node;
}

void HdmiTx::adopt(const char* path, std::shared_ptr<Node> node) {
    mBoard.addNode(path, node);
    // Only a weak pointer is kept, so this list does not keep a node alive after the board has let
    // go of it.
    mNodes.emplace_back(path, node);
}

void HdmiTx::raise(const std::string& devpath, const std::string& subsystem, const std::string& devtype,
                   const std::string& state) {
    Uevent event;
    event.action = "change";
    event.devpath = devpath;
    event.subsystem = subsystem;
    event.lines = {"DEVTYPE=" + devtype, "STATE=HDMI=" + state};
    mBoard.uevent(event);
}

void HdmiTx::setRepeaterRole(int role) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->repeaterRole = role;
}

void HdmiTx::raiseSwitch(const char* name, const std::string& state) {
    raise(std::string(hdmitx::kUeventDevpath) + name, "extcon", name, state);
}

void HdmiTx::plug(const Sink& sink) {
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        mState->sink = sink;
        mState->slowReadsLeft = sink.slowReads;
        mState->slowColorReadsLeft = sink.slowColorReads;
        mState->hdcpVersion = 0;
    }
    // After the files: an observer reads them as soon as it hears.
    raiseSwitch(hdmitx::kSwitchHdmi, sink.connected() ? "1" : "0");
}

// Going through plug also resets the slow-read counters and ends a running HDCP attempt.
void HdmiTx::unplug() { plug(profiles::none()); }

Sink HdmiTx::sink() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->sink;
}

void HdmiTx::setDisplayMode(const std::string& text) { mBoard.setValue(display::kMode, text); }

std::string HdmiTx::displayMode() const { return mBoard.value(display::kMode); }

void HdmiTx::setFracRatePolicy(const std::string& text) { mBoard.setValue(hdmitx::kFracRatePolicy, text); }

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
    // Sets both the sink's number, which sink() reports, and the running counter, so the slow
    // reads start over at once without a plug.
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

void HdmiTx::powerOn() { raiseSwitch(hdmitx::kSwitchPower, "1"); }
void HdmiTx::powerOff() { raiseSwitch(hdmitx::kSwitchPower, "0"); }
void HdmiTx::audioOn() { raiseSwitch(hdmitx::kSwitchAudio, "1"); }
void HdmiTx::audioOff() { raiseSwitch(hdmitx::kSwitchAudio, "0"); }
void HdmiTx::hdcpEvent(const std::string& state) { raiseSwitch(hdmitx::kSwitchHdcp, state); }
void HdmiTx::hdcpLog() { raiseSwitch(hdmitx::kSwitchHdcpLog, "1"); }

void HdmiTx::hdrEvent(const std::string& extconState) {
    mBoard.setValue(hdmitx::kExtconHdrState, line(extconState));
    raiseSwitch(hdmitx::kSwitchHdr, "1");
}

void HdmiTx::videoLayer1(const std::string& state) {
    raise(video::kLayer1Devpath, "switch", "video_layer1", state);
}

void HdmiTx::setHdcpAuthDelayMs(int version, int ms) {
    std::lock_guard<std::mutex> lock(mState->lock);
    // Other versions are ignored. The delay also applies to an attempt already running: lowering
    // it from 500 to 100 when 200 ms have passed makes the next look succeed.
    if (version == 14) mState->authDelayMs14 = ms;
    if (version == 22) mState->authDelayMs22 = ms;
}

std::string HdmiTx::hdcpMode() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->hdcpMode;
}

bool HdmiTx::authenticated() const {
    uint64_t now = mBoard.nowUs();
    bool tx22Running = mBoard.serviceState(hdmitx::kTx22Service) == "running";
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->authenticated(now, tx22Running);
}

void HdmiTx::installHdcp22Firmware(const std::string& path) {
    mBoard.writeFile(path, "HDCP 2.2 TX firmware\n");
}

void HdmiTx::removeHdcp22Firmware() {
    mBoard.removeFile(hdmitx::kTx22FirmwareSystem);
    mBoard.removeFile(hdmitx::kTx22FirmwareVendor);
}

}  // namespace sim
