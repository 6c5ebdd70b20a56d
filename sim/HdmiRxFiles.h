// The HDMI receiver driver's own names (its attribute files, its device node
// and requests, its extcon devices and module parameter), init's HDCP 2.2
// receiver services, and the files and tools of the receiver's firmware as
// the board's image ships them. The board's receiver and tools are written
// from these, never from the daemon's names.
#pragma once

namespace sim::hdmirx {

inline constexpr char kEdid[] = "/sys/class/hdmirx/hdmirx0/edid";
inline constexpr char kDebug[] = "/sys/class/hdmirx/hdmirx0/debug";
inline constexpr char kFirmwareOkFlag[] = "/sys/module/tvin_hdmirx/parameters/hdcp22_firmware_ok_flag";

// The device node: the HDCP 1.4 key mode ('H' 13, a pointer to a 32-bit
// mode) and HDCP 2.2 not offered ('H' 14, no argument).
inline constexpr char kDevice[] = "/dev/hdmirx0";
inline constexpr unsigned long kHdcp14KeyMode = 0x8004480D;
inline constexpr unsigned long kHdcp22NotSupported = 0x480E;

// Symbolic links into the device tree, each with its state file.
inline constexpr char kExtconRx22[] = "/sys/class/extcon/rx22";
inline constexpr char kExtconRx22State[] = "/sys/class/extcon/rx22/state";
inline constexpr char kExtconRpAuth[] = "/sys/class/extcon/rp_auth";
inline constexpr char kExtconRpAuthState[] = "/sys/class/extcon/rp_auth/state";

inline constexpr char kRx22Service[] = "hdcp_rx22";
inline constexpr char kRp22Service[] = "hdcp_rp22";

}  // namespace sim::hdmirx

namespace sim::rxfirmware {

// The templates of the system image.
inline constexpr char kRx22Template[] = "/vendor/etc/firmware/hdcp_rx22/firmware.le";
inline constexpr char kRp22RprxTemplate[] = "/vendor/etc/firmware/hdcp_rp22/firmware_rprx.le";
inline constexpr char kRp22RptxTemplate[] = "/vendor/etc/firmware/hdcp_rp22/firmware_rptx.le";
inline constexpr char kAicTemplate[] = "/vendor/etc/firmware/hdcp_rx22/firmware.aic";

// The receiver firmware made on the settings partition.
inline constexpr char kRx22Firmware[] = "/mnt/vendor/param/firmware.le";

// The tools, each run by its path: the chain under the tool directory, and dec.
inline constexpr char kToolDir[] = "/vendor/bin/";
inline constexpr char kKeys[] = "hdcprxkeys";
inline constexpr char kEsmSwap[] = "esm_swap";
inline constexpr char kAic[] = "aictool";
inline constexpr char kDec[] = "dec";
inline constexpr char kDecPath[] = "/vendor/bin/dec";

}  // namespace sim::rxfirmware
