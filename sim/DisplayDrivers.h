// The display side of the board around the HDMI transmitter: the video
// layer, the two graphics planes and the audio DSP. Their files keep what is
// written; video::kDeviceResolution follows the display mode.
#pragma once

#include <string>

#include "sim/DisplayFiles.h"

namespace sim {

class Board;

class DisplayDrivers {
public:
    explicit DisplayDrivers(Board& board);
    ~DisplayDrivers();
    DisplayDrivers(const DisplayDrivers&) = delete;
    DisplayDrivers& operator=(const DisplayDrivers&) = delete;

    // The frame size the video driver reports for a display mode name.
    static std::string deviceResolution(const std::string& mode);

private:
    Board& mBoard;
};

}  // namespace sim
