// The HDMI transmitter driver on a simulated board: every file of
// platform/HdmiTxAttributes.h plus the display mode, as virtual attribute
// nodes. Read-only files compute their text from the connected sink at each
// read, so plug() and unplug() show at once; writable files keep what was
// written, like a plain sysfs store.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Board.h"
#include "Sink.h"

namespace sim {

class HdmiTx {
public:
    // Decides what valid_mode answers for the text written to it (trailing
    // line feeds and blanks removed).
    using ValidModeDecider = std::function<bool(const std::string& written)>;

    // Adds the driver's files to the board, replacing nodes at those paths.
    // The display mode keeps the value of an attribute already at its path,
    // else starts as "576cvbs\n". The destructor removes the files again, so
    // an HdmiTx must be destroyed before its board.
    HdmiTx(Board& board, const Sink& sink);
    ~HdmiTx();
    HdmiTx(const HdmiTx&) = delete;
    HdmiTx& operator=(const HdmiTx&) = delete;

    // A new sink; its slow EDID counts again from this plug.
    void plug(const Sink& sink);
    // The sink becomes profiles::none().
    void unplug();
    Sink sink() const;

    // Writable files: these set the exact text, as a write would.
    void setDisplayMode(const std::string& text);
    std::string displayMode() const;
    void setFracRatePolicy(const std::string& text);

    // Driver state behind read-only files; shown with a line feed.
    // keys: "14", "22", "14\n22", or "00" for none.
    void setOwnKeys(const std::string& keys);
    // On the current sink until the next plug.
    void setEdidParsed(bool parsed);
    void setSlowReads(int reads);
    void setSlowColorReads(int reads);
    // Null restores the answer from the sink's modes and colour formats.
    void setValidModeOverride(ValidModeDecider decide);

private:
    struct State;

    void addReadOnly(const char* path, std::function<std::string(State&)> show);
    std::shared_ptr<AttributeNode> addWritable(const char* path, const std::string& value);

    Board& mBoard;
    // Shared with the nodes' shows, so a read through a file still open after
    // this object is gone finds live state.
    std::shared_ptr<State> mState;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
};

}  // namespace sim
