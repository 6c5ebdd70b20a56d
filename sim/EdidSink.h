// A sink built from an EDID, in the words the transmitter driver prints for
// it: disp_cap from the video data blocks (the driver's names, first DTD as
// the preferred mode), dc_cap from the colour flags and deep colour bits,
// hdr_cap, dv_cap, disp_cap_3d, aud_cap, the edid summary and rawedid.
#pragma once

#include <string>

#include "Edid.h"
#include "Sink.h"

namespace sim {

// The driver's mode name for a CTA-861 VIC, or null for one it has no name
// for (640x480, 720p24/30, 1080p100/120, ...).
const char* driverModeName(int vic);

// The pixel clock of a driver mode name in kHz ("1080p60hz": 148500), or 0
// for a name without a CTA-861 timing (the composite modes, a frame-packed
// name: its clock is twice its mode's).
int modePixelClockKhz(const std::string& mode);

// The TMDS clock limit a driver takes from the EDID, in MHz: the HDMI VSDB's
// Max_TMDS_Clock, raised by an HDMI Forum block's Max_TMDS_Character_Rate
// above 340 MHz (a Forum block that states none caps the sink at 340 MHz);
// 0 when neither block states one.
int tmdsLimitMhz(const EdidInfo& edid);

// A connected display (Sink::SINK) with what the EDID says. HDCP is not in
// an EDID: a sink with an HDMI Forum block (an HDMI 2.0 set) offers "14\n22",
// any other "14".
Sink sinkFromEdid(const EdidInfo& edid, const std::string& name);

}  // namespace sim
