// The HDMI transmitter driver's own names: its attribute files, the mute and
// authentication files beside them, its extcon states, its uevents, and the
// HDCP 2.2 service and firmware it expects. The board's driver is written
// from these, never from the daemon's names, so a wrong name on either side
// leaves the daemon talking to a file no driver answers.
#pragma once

namespace sim::hdmitx {

inline constexpr char kDispCap[] = "/sys/class/bxhdmitx/bxhdmitx0/disp_cap";
inline constexpr char kDcCap[] = "/sys/class/bxhdmitx/bxhdmitx0/dc_cap";
inline constexpr char kSinkType[] = "/sys/class/bxhdmitx/bxhdmitx0/sink_type";
inline constexpr char kEdidParsing[] = "/sys/class/bxhdmitx/bxhdmitx0/edid_parsing";
inline constexpr char kDvCap[] = "/sys/class/bxhdmitx/bxhdmitx0/dv_cap";
inline constexpr char kSupport3d[] = "/sys/class/bxhdmitx/bxhdmitx0/support_3d";
inline constexpr char kDispCap3d[] = "/sys/class/bxhdmitx/bxhdmitx0/disp_cap_3d";
inline constexpr char kHdcpLstore[] = "/sys/class/bxhdmitx/bxhdmitx0/hdcp_lstore";
inline constexpr char kHdcpVer[] = "/sys/class/bxhdmitx/bxhdmitx0/hdcp_ver";
inline constexpr char kRepeaterTx[] = "/sys/class/bxhdmitx/bxhdmitx0/hdmi_repeater_tx";
inline constexpr char kFracRatePolicy[] = "/sys/class/bxhdmitx/bxhdmitx0/frac_rate_policy";
inline constexpr char kEdid[] = "/sys/class/bxhdmitx/bxhdmitx0/edid";
inline constexpr char kHdrCap[] = "/sys/class/bxhdmitx/bxhdmitx0/hdr_cap";
inline constexpr char kPreferredMode[] = "/sys/class/bxhdmitx/bxhdmitx0/preferred_mode";
inline constexpr char kAudCap[] = "/sys/class/bxhdmitx/bxhdmitx0/aud_cap";
inline constexpr char kRawEdid[] = "/sys/class/bxhdmitx/bxhdmitx0/rawedid";
inline constexpr char kAttr[] = "/sys/class/bxhdmitx/bxhdmitx0/attr";
inline constexpr char kValidMode[] = "/sys/class/bxhdmitx/bxhdmitx0/valid_mode";
inline constexpr char kPhy[] = "/sys/class/bxhdmitx/bxhdmitx0/phy";
inline constexpr char kAudMute[] = "/sys/class/bxhdmitx/bxhdmitx0/aud_mute";
inline constexpr char kHdcpMode[] = "/sys/class/bxhdmitx/bxhdmitx0/hdcp_mode";
inline constexpr char kHdcpPwr[] = "/sys/class/bxhdmitx/bxhdmitx0/hdcp_pwr";
inline constexpr char kHdcpCtrl[] = "/sys/class/bxhdmitx/bxhdmitx0/hdcp_ctrl";
inline constexpr char kVidMute[] = "/sys/class/bxhdmitx/bxhdmitx0/vid_mute";
inline constexpr char kConfig[] = "/sys/class/bxhdmitx/bxhdmitx0/config";
inline constexpr char kAvmute[] = "/sys/devices/virtual/bxhdmitx/bxhdmitx0/avmute";
inline constexpr char kAuthenticated[] = "/sys/module/hdmitx20/parameters/hdmi_authenticated";

// What dv_cap shows for a sink without Dolby Vision.
inline constexpr char kNoDolbyVision[] = "The Rx don't support DolbyVision";

inline constexpr char kExtconHdmiState[] = "/sys/class/extcon/hdmi/state";
inline constexpr char kExtconHdrState[] = "/sys/class/extcon/hdmi_hdr/state";

// Uevents carry this device path followed by the switch name.
inline constexpr char kUeventDevpath[] = "/devices/virtual/bxhdmitx/bxhdmitx0/";
inline constexpr char kSwitchHdmi[] = "hdmi";
inline constexpr char kSwitchPower[] = "hdmi_power";
inline constexpr char kSwitchHdr[] = "hdmi_hdr";
inline constexpr char kSwitchHdcp[] = "hdcp";
inline constexpr char kSwitchHdcpLog[] = "hdcp_log";
inline constexpr char kSwitchAudio[] = "hdmi_audio";

// init's HDCP 2.2 transmitter service, and its firmware in either place.
inline constexpr char kTx22Service[] = "hdcp_tx22";
inline constexpr char kTx22FirmwareSystem[] = "/system/etc/firmware/firmware.le";
inline constexpr char kTx22FirmwareVendor[] = "/vendor/etc/firmware/firmware.le";

}  // namespace sim::hdmitx
