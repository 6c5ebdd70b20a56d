/*
 * Sets up a simulated box around the daemon and drives it by text commands. The constructor resets
 * volatile state, fills the board with files, keys and drivers, then starts the peers the daemon
 * talks to: compositor, volume services, keymaster and, on a TV, an upstream HDMI source. After
 * that command() passes each line to runCommand(), which acts on the driver models and answers
 * with text. Peers can print from other threads, so mOutputLock guards their lines and the
 * replies. The two trace commands share mTraceMark, so what one has shown the other leaves out.
 */
#include "sim/SimScenario.h"

#include <endian.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "os/Properties.h"
#include "os/ServiceManager.h"
#include "os/ThreadName.h"
#include "sim/Edid.h"
#include "sim/EdidSink.h"
#include "sim/SampleKeys.h"
#include "sim/SinkProfiles.h"
#include "sim/HdmiRxFiles.h"
#include "sim/HdmiTxFiles.h"
#include "sim/ImageFiles.h"
#include "sim/UnifyKeyFiles.h"
#include "sim/TraceJson.h"

namespace sim {
namespace {

// A boot environment as a freshly flashed box has it.
std::vector<uint8_t> freshEnvironment() {
    // Layout: four bytes of CRC, then NUL-terminated name=value entries, then zeros to the end of
    // the 64 KiB, so an empty entry ends the list. The first entry takes offsets 4 to 15, eleven
    // characters and its NUL, and the second starts at 16.
    const char* entries[] = {"firstboot=1", "cvbsmode=576cvbs", "outputmode=576cvbs", "digitaudiooutput=PCM"};
    std::vector<uint8_t> image(0x10000, 0);
    size_t pos = 4;
    for (const char* entry : entries) {
        memcpy(image.data() + pos, entry, strlen(entry));
        pos += strlen(entry) + 1;
    }
    // The checksum covers the 65532 bytes after its own field, zero padding included, so it is
    // computed once the entries are in place. It is stored little-endian whatever the host.
    uint32_t crc = htole32(static_cast<uint32_t>(crc32(0L, image.data() + 4, 0x10000 - 4)));
    memcpy(image.data(), &crc, 4);
    return image;
}

std::string traceLine(const TraceEvent& e) {
    std::ostringstream line;
    line << traceOpName(e.op) << ' ' << e.path;
    bool binary = false;
    // A tab counts as binary here, as does each byte of a multi-byte UTF-8 character; a line feed
    // does not, since attribute values often end in one.
    for (unsigned char c : e.data) binary = binary || (c < 0x20 && c != '\n') || c >= 0x7f;
    // Writes to these paths show a byte count even when the data is plain text: a key such as the
    // sample "usid" is printable and would otherwise appear in full.
    if (e.op == TraceEvent::WRITE &&
        (binary || e.path == unifykey::kWrite || e.path == unifykey::kDeviceNode || e.path == hdmirx::kEdid)) {
        // Key bytes are binary: their count says enough.
        line << " = <" << e.data.size() << " bytes>";
    } else if (e.op == TraceEvent::WRITE || e.op == TraceEvent::PROPERTY_SET || e.op == TraceEvent::SERVICE) {
        // Line feeds become blanks so that one operation stays on one line.
        std::string data = e.data;
        for (char& c : data) {
            if (c == '\n') c = ' ';
        }
        line << " = \"" << data << '"';
    } else if (e.op == TraceEvent::SLEEP) {
        line << ' ' << e.amount / 1000 << " ms";
    }
    return line.str();
}

}  // namespace

// The drivers take mBoard by reference, so the board must be constructed before them and outlive
// them. In the body the sysroot comes first, because startKeymaster() writes into it and
// startReceiver() stores keys under names that prepareSysroot() declared. The receiver comes last,
// since it starts a thread that works on this object.
SimScenario::SimScenario(const SimOptions& options)
    : mBoard(options.boardDir),
      mHdmi(mBoard, options.sink),
      mDisplay(mBoard),
      mVideoEnhancement(mBoard),
      mPictureControls(mBoard, options.displayType == "TV"),
      mVideo(mBoard),
      mKeys(mBoard),
      mPeerOut(&std::cout),
      mVold(mBoard) {
    mBoard.setClockScale(options.clockScale);
    prepareSysroot(options);
    publishCompositor();
    startVolumePeers();
    startKeymaster();
    if (options.displayType == "TV") startReceiver(options);
}

SimScenario::~SimScenario() { joinPeers(); }

// mStopping is set before the join: otherwise a daemon that never opened both listeners would
// leave the thread polling and the join waiting for good. The destructor calls this while the
// members the thread uses are still alive. A second call finds no thread to join. The last wait
// covers an authentication begun by the "upstream auth" command.
void SimScenario::joinPeers() {
    mStopping = true;
    if (mUpstreamBoot.joinable()) mUpstreamBoot.join();
    if (mRx != nullptr) mRx->waitUpstream();
}

// A TV's HDMI input: the receiver driver, the firmware tools and templates,
// the receiver keys, and an upstream source that connects and authenticates
// once the daemon's two event threads (transmitter and receiver) listen.
void SimScenario::startReceiver(const SimOptions& options) {
    mRx = std::make_unique<HdmiRx>(mBoard);
    mTools = std::make_unique<HdcpRxTools>(mBoard);
    HdcpRxTools::installTemplates(mBoard);
    SampleKeys::installReceiverKeys(mBoard, mKeys);
    // Version 0 means no source at start; the driver, tools and keys are ready, and "upstream
    // connect" can bring one later.
    if (options.upstreamVersion == 0) return;
    // Copied for the thread, because options belongs to the constructor's caller and may be gone
    // before the source authenticates.
    int version = options.upstreamVersion;
    int delayMs = options.upstreamDelayMs;
    mUpstreamBoot = std::thread([this, version, delayMs] {
        os::nameThread("sim-upstream");
        // Each wait that ends without both listeners is a chance to see mStopping. Once they are
        // there, the thread no longer looks at it and runs to the end of the authentication.
        while (!mBoard.waitForUeventListeners(2, 100)) {
            if (mStopping) return;
        }
        mRx->connectUpstream();
        mRx->authenticateUpstream(version, delayMs);
        mRx->waitUpstream();
    });
}

// The stream stands just after the verb. Two words are read for every command, and "upstream auth"
// reads a third, the delay, which is 500 ms when absent. Without a receiver each verb gets the
// same hint, so the later branches can use mRx and mTools unchecked.
void SimScenario::receiverCommand(const std::string& verb, std::istringstream& words, std::ostream& out) {
    std::string arg, more;
    words >> arg >> more;
    if (mRx == nullptr) {
        out << "no HDMI input on this box; start with --tv\n";
    } else if (verb == "upstream" && arg == "connect") {
        mRx->connectUpstream();
        out << "upstream source connected\n";
    } else if (verb == "upstream" && arg == "disconnect") {
        mRx->disconnectUpstream();
        out << "upstream source disconnected\n";
    } else if (verb == "upstream" && arg == "auth" && (more == "14" || more == "22")) {
        std::string ms;
        words >> ms;
        int delayMs = ms.empty() ? 500 : atoi(ms.c_str());
        mRx->authenticateUpstream(atoi(more.c_str()), delayMs);
        out << "upstream source authenticates with HDCP " << (more == "22" ? "2.2" : "1.4") << " in " << delayMs
            << " ms\n";
    } else if (verb == "role" && (arg == "receiver" || arg == "repeater")) {
        // A role set here stays fixed: no command goes back to the default, which follows whether
        // the sink is a repeater.
        mHdmi.setRepeaterRole(arg == "repeater" ? 1 : 0);
        out << "device role " << arg << " (seen at the next start)\n";
    } else if (verb == "tool" && !more.empty()) {
        const struct {
            const char* name;
            HdcpRxTools::Mode mode;
        } modes[] = {{"works", HdcpRxTools::WORKS},
                     {"missing", HdcpRxTools::MISSING},
                     {"fails", HdcpRxTools::FAILS},
                     {"broken", HdcpRxTools::BROKEN}};
        bool known = false;
        for (const auto& m : modes) {
            if (more == m.name) {
                mTools->setMode(arg, m.mode);
                known = true;
            }
        }
        out << (known ? "tool " + arg + " " + more : std::string("say tool NAME works|missing|fails|broken")) << '\n';
    } else if (verb == "rx") {
        // Existence is tested first, so that a missing firmware file reads "absent" and an empty
        // one "0 bytes".
        std::string firmware = mBoard.fileExists(rxfirmware::kRx22Firmware)
                                   ? std::to_string(mBoard.readFile(rxfirmware::kRx22Firmware).size()) + " bytes"
                                   : std::string("absent");
        out << "receiver: 1.4 key block " << mRx->keyBlock().size() << " bytes, key mode " << mRx->keyMode()
            << ", 2.2 not offered " << mRx->hdcp22NotOffered() << " times, firmware.le " << firmware
            << ", hdcp_rx22 " << mBoard.serviceState(hdmirx::kRx22Service) << ", hdcp_rp22 "
            << mBoard.serviceState(hdmirx::kRp22Service) << '\n';
    } else {
        out << "unknown command; type help\n";
    }
}

// The keymaster's authority is made at the board's first start and kept in
// its data partition; its root is the daemon's attestation trust anchor.
void SimScenario::startKeymaster() {
    std::shared_ptr<SoftKeymaster> keymaster = SoftKeymaster::create(mBoard.realPath("/data/vendor/keymaster"));
    if (!keymaster) {
        fprintf(stderr, "orvane-sim: the keymaster's attestation authority could not be set up\n");
        // mKeymaster stays null and the box runs on without a keymaster; the keymaster command
        // then answers "no keymaster".
        return;
    }
    // Rewritten at every start, and before the service is published, so that the roots file
    // matches the authority by the time a client can ask for an attestation.
    mBoard.writeFile(image::kAttestationRoots, keymaster->rootPem());
    mKeymaster = std::make_unique<KeymasterPeer>(keymaster);
    if (mKeymaster->publish() != 0) fprintf(stderr, "orvane-sim: the keymaster could not be published\n");
}

// The printers are set before either service starts, so that no early request goes unprinted. A
// service that cannot start costs only a message; the rest of the box still runs.
void SimScenario::startVolumePeers() {
    mVold.setPrinter([this](const std::string& command) { printPeer("vold received: " + command); });
    mMountwell.setPrinter([this](const std::string& request) { printPeer("mountwell received: " + request); });
    if (mVold.start() != 0) fprintf(stderr, "orvane-sim: the volume daemon's socket could not be set up\n");
    if (mMountwell.start() != 0) fprintf(stderr, "orvane-sim: the volume service could not be published\n");
}

// Null silences the peers. Once this returns, no peer is still writing to the former stream,
// because printPeer() writes under the same lock, so the caller may then destroy that stream.
void SimScenario::setPeerOutput(std::ostream* out) {
    std::lock_guard<std::mutex> guard(mOutputLock);
    mPeerOut = out;
}

// Can be called from a peer's own thread, such as Mountwell's pool. The lock keeps a line whole,
// and the flush shows it at once even when no command follows.
void SimScenario::printPeer(const std::string& line) {
    std::lock_guard<std::mutex> guard(mOutputLock);
    if (mPeerOut != nullptr) *mPeerOut << line << '\n' << std::flush;
}

// The object is added before publishing, so that the first caller finds it. Every transaction is
// answered with 0, but only code 1004 with the compositor's interface token is counted for the
// repaints command.
void SimScenario::publishCompositor() {
    os::ipc::Vtable composer;
    composer.method(os::kTransactMethod, "us", "", [this](os::ipc::Call& call) {
        uint32_t code = 0;
        std::string token;
        call.read(code, token);
        // Repaint everything: the one transaction the daemon sends.
        if (code == 1004 && token == "android.ui.ISurfaceComposer") mRepaints++;
        return 0;
    });
    mCompositor.addObject(os::kBinderObjectPath, os::kBinderInterface, composer);
    mCompositor.publish("SurfaceFlinger", os::ipc::Access::BINDER);
}

void SimScenario::prepareSysroot(const SimOptions& options) {
    // A reboot: volatile properties are gone, "ro." ones can be set anew.
    std::error_code ignored;
    // The wipe precedes the propertySet() calls at the end, so that it cannot remove what they
    // set. These overloads report through the error code instead of throwing, and a first start,
    // with no such directory yet, passes like any other.
    std::filesystem::remove_all(mBoard.realPath(os::kVolatilePropertyDir), ignored);
    std::filesystem::create_directories(mBoard.realPath(os::kVolatilePropertyDir), ignored);
    // The settings partition the picture-quality engine keeps its storage on.
    std::filesystem::create_directories(mBoard.realPath(image::kParamPartition), ignored);
    // Anything but exactly "TV" gives a box. The constructor makes the same comparison for the
    // local dimming device and for the receiver, so the three must agree.
    std::string config = options.displayType == "TV" ? "TV sim 1080p60hz\n" : "MBOX sim 1080p60hz\n";
    mBoard.writeFile(image::kDisplayConfig, "# orvane-sim display configuration\n" + config);
    // A new environment at every start: values the daemon saved in an earlier run give way to the
    // first-boot ones.
    mBoard.addEnvDevice(image::kNandEnvDevice)->setContents(freshEnvironment());
    mHdmi.installHdcp22Firmware(hdmitx::kTx22FirmwareVendor);
    mHdmi.setOwnKeys("14\n22");
    mVideo.setPolicy(2);
    SampleKeys::install(mBoard, mKeys);
    os::propertySet(image::kTrebleProperty, options.treble ? "true" : "false");
    os::propertySet("ro.product.model", "orvane-sim");
}

const char* SimScenario::help() {
    return "commands:\n"
           "  plug PROFILE      connect a sink: tv4kHdrDolbyVision tv4k tv1080p tv720p repeater none,\n"
           "                    or a real TV by its EDID's name (profiles lists them); tv1080p and\n"
           "                    the *_3d_* TVs take 3D\n"
           "  plug-edid FILE    connect the TV whose EDID is in FILE (raw, or a hex dump)\n"
           "  profiles          the sinks plug knows\n"
           "  unplug            disconnect the sink\n"
           "  power on|off      the sink's power\n"
           "  audio on|off      the sink's audio\n"
           "  play FPS          play a video at FPS frames per second (23.976, 24, 25, 29.97, 30, 50, 59.94, 60)\n"
           "  play3d 2d|lr|tb|fp|la   the playing video's 3D format as the decoder detects it: 2D, side by\n"
           "                    side, top and bottom, frame packing, line alternative\n"
           "  stop              stop the video (it is 2D again)\n"
           "  policy 0|1|2      frame-rate adaption: off, pulldown, force switch\n"
           "  layer 0|1         the video layer 1 switch (1 asks the compositor to repaint)\n"
           "  repaints          how many repaints the daemon asked of the compositor\n"
           "  mode              the display mode now shown\n"
           "  keys              the keys the key store holds, with their sizes\n"
           "  sleep MS          wait MS milliseconds (up to 60000), while the daemon's threads work\n"
           "  trace             the board's operations since the last trace\n"
           "  trace json FILE   the same, every operation with its time and thread, as trace-event\n"
           "                    JSON (Perfetto, chrome://tracing)\n"
           "  vold ok|fail|silent|close   how the volume daemon answers a command (200, 400, nothing, hang up)\n"
           "  keymaster [FAULT on|off]    the keymaster's fault switches (generate-fails one-certificate\n"
           "                    wrong-root attests-without-app-id attests-symmetric transport)\n"
           "  upstream connect|disconnect   (TV) the source on the HDMI input\n"
           "  upstream auth 14|22 [MS]     (TV) the source authenticates with HDCP 1.4 or 2.2 after MS ms\n"
           "  role receiver|repeater       (TV) the device's HDCP role at the next start\n"
           "  tool NAME works|missing|fails|broken   (TV) hdcprxkeys, esm_swap, aictool or dec\n"
           "  rx                (TV) what the receiver driver was told and the HDCP 2.2 firmware\n"
           "  quit\n";
}

// The command runs without the lock, and only the finished text is written under it. Held
// throughout, the lock would block peers in printPeer() for as long as a sleep command lasts. A
// peer's line caused by the command can therefore come before its reply. The result is false when
// the session should end.
bool SimScenario::command(const std::string& line, std::ostream& out) {
    // Whole, so that no peer's line lands inside the reply.
    std::ostringstream reply;
    bool more = runCommand(line, reply);
    std::lock_guard<std::mutex> guard(mOutputLock);
    out << reply.str();
    return more;
}

namespace {

// A number for "play": decimal, positive and finite.
bool parseRate(const std::string& text, double* fps) {
    if (text.empty()) return false;
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan", which isfinite() refuses, and the test of *end refuses a
    // tail, as in "24fps". On a refusal *fps keeps its value.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value <= 0) return false;
    *fps = value;
    return true;
}

bool parseMs(const std::string& text, int* ms) {
    // The length check comes before atoi: five digits give at most 99999, which fits an int, and
    // the limit of 60000 is applied after. A sign is not a digit, so "-5" is refused; "060000" is
    // refused for its length.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    int value = atoi(text.c_str());
    if (value > 60000) return false;
    *ms = value;
    return true;
}

}  // namespace

// Writes *sink only on success and *error only on failure. Parsing is skipped when reading failed,
// so the message comes from the step that stopped. The sink is named after the file alone:
// "/tmp/tv.bin" gives "tv.bin".
bool sinkFromEdidFile(const std::string& path, Sink* sink, std::string* error) {
    std::vector<uint8_t> bytes;
    EdidInfo info;
    std::string why;
    if (!readEdidFile(path, &bytes, &why) || !parseEdid(bytes, &info, &why)) {
        *error = "cannot use " + path + " as an EDID: " + why;
        return false;
    }
    std::string name = path;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    *sink = sinkFromEdid(info, name);
    return true;
}

std::string SimScenario::writeTraceJson(const std::string& path, const std::vector<TraceEvent>& events) {
    std::string json = traceJson(events, getpid());
    // The data holds what the daemon wrote, keys included: the owner's alone.
    FILE* file = nullptr;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // From here the stream owns fd and fclose() closes it; fd is closed directly only when
    // fdopen() failed.
    if (fd >= 0) file = fdopen(fd, "w");
    bool ok = file != nullptr && fwrite(json.data(), 1, json.size(), file) == json.size();
    // Saved at once, since the fclose() or close() below can change errno.
    int err = errno;
    if (file != nullptr) {
        // Buffered bytes may reach the file only at fclose(), so its failure fails the whole
        // write; an earlier error is kept as the cause.
        if (fclose(file) != 0 && ok) {
            ok = false;
            err = errno;
        }
    } else if (fd >= 0) {
        ::close(fd);
    }
    return ok ? std::string() : "cannot write " + path + ": " + strerror(err);
}

std::string SimScenario::writeTraceJson(const std::string& path) { return writeTraceJson(path, mBoard.trace()); }

// Returns false for quit and exit only; a blank line, a comment or a mistaken command returns true
// and the session goes on. Where a branch tests its argument in its own condition, a bad one falls
// to the last branch, so "power maybe" is answered as an unknown command.
bool SimScenario::runCommand(const std::string& line, std::ostream& out) {
    std::istringstream words(line);
    std::string verb, arg, extra, beyond;
    words >> verb >> arg >> extra >> beyond;
    if (verb.empty() || verb[0] == '#') return true;
    if (verb == "quit" || verb == "exit") return false;
    // Every command takes at most one word after it; keymaster and trace
    // take two, and the receiver's commands read their own.
    bool ownWords = verb == "upstream" || verb == "role" || verb == "tool" || verb == "rx";
    // The fourth word is read only to notice a surplus: "play 24 25" is refused for its third
    // word, "trace json out.json" passes, and "trace json out.json x" is refused for its fourth.
    if (!ownWords && (!beyond.empty() || (!extra.empty() && verb != "keymaster" && verb != "trace"))) {
        out << verb << ": too many words; type help\n";
        return true;
    }
    if (verb == "help") {
        out << help();
    } else if (verb == "profiles") {
        for (const std::string& name : profiles::names()) out << name << '\n';
        for (const std::string& name : profiles::edidNames()) out << name << '\n';
    } else if (verb == "plug") {
        const Sink* sink = profiles::byName(arg.empty() ? "tv4kHdrDolbyVision" : arg);
        if (sink == nullptr) {
            out << "no profile \"" << arg << "\"\n";
        } else {
            mHdmi.plug(*sink);
            out << "plugged " << sink->name << '\n';
        }
    } else if (verb == "plug-edid") {
        Sink sink;
        std::string error;
        if (arg.empty()) {
            out << "plug-edid: which FILE?\n";
        } else if (!sinkFromEdidFile(arg, &sink, &error)) {
            out << "plug-edid: " << error << '\n';
        } else {
            mHdmi.plug(sink);
            out << "plugged " << sink.name << '\n';
        }
    } else if (verb == "unplug" && arg.empty()) {
        mHdmi.unplug();
        out << "unplugged\n";
    } else if (verb == "power" && (arg == "on" || arg == "off")) {
        arg == "on" ? mHdmi.powerOn() : mHdmi.powerOff();
        out << "sink power " << arg << '\n';
    } else if (verb == "audio" && (arg == "on" || arg == "off")) {
        arg == "on" ? mHdmi.audioOn() : mHdmi.audioOff();
        out << "sink audio " << arg << '\n';
    } else if (verb == "play") {
        double fps = 0;
        // A rate that parses is still refused when no positive frame duration comes of it, before
        // the player sees it.
        if (!parseRate(arg, &fps) || VideoPlayer::durationFor(fps) <= 0) {
            out << "play: FPS is a positive number of frames per second (such as 23.976), not \"" << arg << "\"\n";
        } else {
            mVideo.play(fps);
            out << "playing at " << arg << " fps (frame duration " << VideoPlayer::durationFor(fps) << ")\n";
        }
    } else if (verb == "play3d" && VideoPlayer::format3dByName(arg) >= 0) {
        mVideo.play3d(VideoPlayer::format3dByName(arg));
        out << "playing a " << (arg == "2d" ? "2D" : arg + " 3D") << " video (decoder format "
            << VideoPlayer::format3dByName(arg) << ")\n";
    } else if (verb == "stop" && arg.empty()) {
        mVideo.stop();
        out << "video stopped\n";
    } else if (verb == "policy") {
        if (arg != "0" && arg != "1" && arg != "2") {
            out << "policy: 0 (off), 1 (pulldown) or 2 (force switch), not \"" << arg << "\"\n";
        } else {
            mVideo.setPolicy(atoi(arg.c_str()));
            out << "frame-rate policy " << arg << '\n';
        }
    } else if (verb == "sleep") {
        // The wait is in real time, whatever clock scale the board runs at.
        int ms = 0;
        if (!parseMs(arg, &ms)) {
            out << "sleep: MS is a whole number of milliseconds up to 60000, not \"" << arg << "\"\n";
        } else {
            // Events run on the daemon's own threads; a script gives them time.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    } else if (verb == "layer" && (arg == "0" || arg == "1")) {
        mHdmi.videoLayer1(arg);
        out << "video layer 1 " << (arg == "1" ? "on" : "off") << '\n';
    } else if (verb == "vold" && (arg == "ok" || arg == "fail" || arg == "silent" || arg == "close")) {
        if (arg == "ok") mVold.setAnswer(VolumeDaemon::reply({"200 0 Command succeeded"}));
        if (arg == "fail") mVold.setAnswer(VolumeDaemon::reply({"400 0 Command failed"}));
        if (arg == "silent") mVold.setAnswer(VolumeDaemon::silence());
        if (arg == "close") mVold.setAnswer(VolumeDaemon::hangUp());
        out << "vold answers " << arg << '\n';
    } else if (verb == "keymaster") {
        const std::string& state = extra;
        // setFault() runs inside the next condition, and only once the state is "on" or "off". It
        // returns false for a name it does not know, so a wrong name falls through to the list of
        // faults, as does a name without a state.
        if (mKeymaster == nullptr) {
            out << "no keymaster\n";
        } else if (!arg.empty() && (state == "on" || state == "off") && mKeymaster->setFault(arg, state == "on")) {
            out << "keymaster " << arg << ' ' << state << '\n';
        } else if (!arg.empty()) {
            out << "keymaster faults: " << KeymasterPeer::faultNames() << "; say keymaster FAULT on|off\n";
        } else {
            out << "keymaster faults on: " << mKeymaster->faultsOn() << '\n';
        }
    } else if (verb == "upstream" || verb == "role" || verb == "tool" || verb == "rx") {
        // The line is split again because the first stream has already given up as many as four
        // words, the delay of "upstream auth 22 800" among them.
        std::istringstream rest(line);
        std::string skip;
        rest >> skip;
        receiverCommand(verb, rest, out);
    } else if (verb == "repaints" && arg.empty()) {
        out << "repaints asked of the compositor: " << mRepaints << '\n';
    } else if (verb == "mode" && arg.empty()) {
        std::string mode = mHdmi.displayMode();
        while (!mode.empty() && mode.back() == '\n') mode.pop_back();
        out << "display mode: " << mode << '\n';
    } else if (verb == "keys" && arg.empty()) {
        out << "stored keys:";
        const char* separator = " ";
        for (const std::string& name : mKeys.names()) {
            if (!mKeys.stored(name)) continue;
            out << separator << name << " (" << mKeys.bytes(name).size() << " bytes)";
            separator = ", ";
        }
        out << '\n';
    } else if (verb == "trace" && arg == "json") {
        if (extra.empty()) {
            out << "trace json: which FILE?\n";
        } else {
            uint64_t missed = 0;
            std::vector<TraceEvent> trace = mBoard.traceSince(mTraceMark, &missed);
            std::string error = writeTraceJson(extra, trace);
            if (!error.empty()) {
                out << "trace json: " << error << '\n';
            } else {
                if (missed > 0) out << "(" << missed << " older operations are no longer kept)\n";
                out << "wrote " << trace.size() << " operations to " << extra << '\n';
                // Moved only after a successful write, so a failed one can be tried again without
                // losing operations. The mark is counted from what was returned, not from the
                // trace's present end: mark 100 with 20 dropped and 50 returned gives 170, and
                // operations recorded meanwhile come next time.
                mTraceMark = mTraceMark + missed + trace.size();
            }
        }
    } else if (verb == "trace" && arg.empty() && extra.empty()) {
        uint64_t missed = 0;
        std::vector<TraceEvent> trace = mBoard.traceSince(mTraceMark, &missed);
        if (missed > 0) out << "(" << missed << " older operations are no longer kept)\n";
        for (const TraceEvent& e : trace) {
            if (e.op == TraceEvent::WRITE || e.op == TraceEvent::PROPERTY_SET || e.op == TraceEvent::UEVENT ||
                e.op == TraceEvent::SERVICE) {
                out << traceLine(e) << '\n';
            }
        }
        // Counts the operations that were not printed as well, so they are not offered again, not
        // even to trace json.
        mTraceMark = mTraceMark + missed + trace.size();
    } else {
        out << "unknown command \"" << line << "\"; type help\n";
    }
    return true;
}

}  // namespace sim
