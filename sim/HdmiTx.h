// The HDMI transmitter driver on a simulated board: every file of
// platform/HdmiTxAttributes.h plus the display mode, as virtual attribute
// nodes. Read-only files compute their text from the connected sink at each
// read, so plug() and unplug() show at once; writable files keep what was
// written, like a plain sysfs store. Its switches raise their uevents on the
// board: action "change", subsystem "extcon" (the STATE=HDMI=<n> line is the
// extcon format), lines "DEVTYPE=<switch>" and "STATE=HDMI=<state>".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Board.h"
#include "Sink.h"
#include "sim/DisplayFiles.h"
#include "sim/HdmiTxFiles.h"

namespace sim {

class HdmiTx {
public:
    // Decides what valid_mode answers for the text written to it (trailing
    // line feeds and blanks removed). By default it accepts a listed mode,
    // or its frame-packed name ("1080fp24hz") where the sink's 3D list offers
    // frame packing, alone or with one of the sink's colour formats, when the
    // TMDS clock they need is within the sink's limit.
    using ValidModeDecider = std::function<bool(const std::string& written)>;

    // Adds the driver's files to the board, replacing nodes at those paths.
    // The display mode keeps the value of an attribute already at its path,
    // else starts as "576cvbs\n". The destructor removes the files again, so
    // an HdmiTx must be destroyed before its board. Raises nothing: the sink
    // was there at power-on. Declares hdmitx::kTx22Service to init, replacing the
    // actions of an earlier declaration; declare actions after this.
    HdmiTx(Board& board, const Sink& sink);
    ~HdmiTx();
    HdmiTx(const HdmiTx&) = delete;
    HdmiTx& operator=(const HdmiTx&) = delete;

    // A new sink; its slow EDID counts again from this plug. The files change
    // first, then "hdmi" raises "1" ("0" for a sink that is not connected).
    // Any plug ends an HDCP attempt: the link starts anew.
    void plug(const Sink& sink);
    // The sink becomes profiles::none(), then "hdmi" raises "0".
    void unplug();
    Sink sink() const;

    // Switch uevents alone; the files stay as they are.
    void powerOn();   // "hdmi_power" "1"
    void powerOff();  // "hdmi_power" "0"
    void audioOn();   // "hdmi_audio" "1"
    void audioOff();  // "hdmi_audio" "0"
    void hdcpEvent(const std::string& state);  // "hdcp"
    void hdcpLog();                            // "hdcp_log" "1"
    // Sets hdmitx::kExtconHdrState to the state and a line feed, then raises
    // "hdmi_hdr" "1".
    void hdrEvent(const std::string& extconState);
    // "video_layer1" on video::kLayer1Devpath, subsystem "switch".
    void videoLayer1(const std::string& state);

    // HDCP. Writing "1" (1.4) or "2" (2.2) to hdcp_mode starts an attempt at
    // the board's nowUs(); it authenticates once the version's delay has
    // passed, while the sink offers the version, the own keys hold it and,
    // for 2.2, hdmitx::kTx22Service is running. "-1" to hdcp_mode, "stop14" or
    // "stop22" to hdcp_ctrl (for that version) and any plug end it.
    // hdmi_authenticated shows "1\n" while authenticated, else "0\n".
    // version: 14 or 22; ms: virtual milliseconds, -1 for never. Defaults:
    // 500 for 1.4, 1000 for 2.2.
    void setHdcpAuthDelayMs(int version, int ms);
    // The text last written to hdcp_mode, as written.
    std::string hdcpMode() const;
    bool authenticated() const;
    // A small regular file at the path, hdmitx::kTx22FirmwareSystem or
    // hdmitx::kTx22FirmwareVendor; remove takes both away.
    void installHdcp22Firmware(const std::string& path);
    void removeHdcp22Firmware();

    // Writable files: these set the exact text, as a write would.
    void setDisplayMode(const std::string& text);
    std::string displayMode() const;
    void setFracRatePolicy(const std::string& text);

    // Driver state behind read-only files; shown with a line feed.
    // keys: "14", "22", "14\n22", or "00" for none ("" shows empty).
    void setOwnKeys(const std::string& keys);
    // On the current sink until the next plug.
    void setEdidParsed(bool parsed);
    void setSlowReads(int reads);
    void setSlowColorReads(int reads);
    // Null restores the answer from the sink's modes and colour formats.
    void setValidModeOverride(ValidModeDecider decide);
    // The device's own HDCP role on hdmi_repeater_tx: 1 repeater, 0 plain
    // receiver, -1 (the default) "1" exactly while the sink is a repeater.
    void setRepeaterRole(int role);

private:
    struct State;

    void addReadOnly(const char* path, std::function<std::string(State&)> show);
    std::shared_ptr<AttributeNode> addWritable(const char* path, const std::string& value);
    void adopt(const char* path, std::shared_ptr<Node> node);
    // Called with no lock held: the board delivers at once.
    void raise(const std::string& devpath, const std::string& subsystem, const std::string& devtype,
               const std::string& state);
    void raiseSwitch(const char* name, const std::string& state);

    Board& mBoard;
    // Shared with the nodes' shows, so a read through a file still open after
    // this object is gone finds live state.
    std::shared_ptr<State> mState;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
};

}  // namespace sim
