// The HDMI receiver driver's files, named once for every caller.
#pragma once

#define HDMIRX_DIR "/sys/class/hdmirx/hdmirx0/"

// Write: driver commands; "load22key" with its terminating NUL (10 bytes)
// makes the driver load the HDCP 2.2 receiver key anew.
#define HDMIRX_DEBUG HDMIRX_DIR "debug"
#define HDMIRX_LOAD22KEY_CMD "load22key"

// Write: the 368-byte HDCP 1.4 key block (the platform's 40-byte header,
// then the 328 key bytes).
#define HDMIRX_EDID HDMIRX_DIR "edid"

// The receiver driver's device node and its two requests.
#define HDMIRX_DEVICE "/dev/hdmirx0"
// _IOR('H', 13, int32_t) by its bits (the driver's number): the HDCP 1.4 key
// mode, 0 normal, 1 secure, through a pointer.
#define HDMIRX_IOC_HDCP14_KEY_MODE 0x8004480DUL
// _IO('H', 14): HDCP 2.2 cannot be offered on this input.
#define HDMIRX_IOC_HDCP22_NOT_SUPPORT 0x480EUL

// Write "0": the HDCP 2.2 firmware could not be made.
#define HDMIRX_HDCP22_FIRMWARE_OK_FLAG "/sys/module/tvin_hdmirx/parameters/hdcp22_firmware_ok_flag"

// The receiver's extcon devices, as symbolic links whose targets name the
// device ("../../devices/..."): the HDCP 2.2 receiver state and, on a
// repeater, the upstream source's authentication ("1" HDCP 1.4, "2" 2.2).
#define HDMIRX_EXTCON_RX22 "/sys/class/extcon/rx22"
#define HDMIRX_EXTCON_RP_AUTH "/sys/class/extcon/rp_auth"

// init's HDCP 2.2 services of a receiver and of a repeater.
#define HDCP_RX22_SERVICE "hdcp_rx22"
#define HDCP_RP22_SERVICE "hdcp_rp22"
