// The HDMI transmitter driver's files, named once for every caller. The
// driver is reached only through these texts (open, one read or write, close)
// and through its uevents.
#pragma once

#define HDMI_TX_DIR "/sys/class/bxhdmitx/bxhdmitx0/"

// Read: one mode per line, the preferred one ending in "*"; empty without a sink.
#define DISPLAY_HDMI_EDID HDMI_TX_DIR "disp_cap"
// Read: colour formats such as "444,12bit", "420,10bit", "rgb,8bit".
#define DISPLAY_HDMI_DEEP_COLOR HDMI_TX_DIR "dc_cap"
// Read: contains "sink" or "repeater"; anything else means no sink.
#define DISPLAY_HDMI_SINK_TYPE HDMI_TX_DIR "sink_type"
// Read: "ok" once the sink's EDID is parsed.
#define DISPLAY_EDID_STATUS HDMI_TX_DIR "edid_parsing"
// Read: Dolby Vision text; DOLBY_VISION_NOT_SUPPORTED when the sink has none.
#define DISPLAY_HDMI_DV_CAP HDMI_TX_DIR "dv_cap"
#define DOLBY_VISION_NOT_SUPPORTED "The Rx don't support DolbyVision"
// Read: "1" for 3D; "3D support lists:", then a mode and its structures per line.
#define DISPLAY_HDMI_SUPPORT_3D HDMI_TX_DIR "support_3d"
#define DISPLAY_HDMI_DISP_CAP_3D HDMI_TX_DIR "disp_cap_3d"
// Read: own keys and sink's versions, containing "14" and/or "22"; "00" or empty: none.
#define DISPLAY_HDMI_HDCP_KEY HDMI_TX_DIR "hdcp_lstore"
#define DISPLAY_HDMI_HDCP_VER HDMI_TX_DIR "hdcp_ver"
// Read: "1" on an HDCP repeater.
#define DISPLAY_HDMI_REPEATER_TX HDMI_TX_DIR "hdmi_repeater_tx"
// Read: "0" or another value.
#define HDMI_TX_FRAMRATE_POLICY HDMI_TX_DIR "frac_rate_policy"
// Read, for the dump only.
#define DISPLAY_HDMI_EDID_INFO HDMI_TX_DIR "edid"
#define DISPLAY_HDMI_HDR HDMI_TX_DIR "hdr_cap"
#define DISPLAY_HDMI_PREFERRED_MODE HDMI_TX_DIR "preferred_mode"
#define DISPLAY_HDMI_AUDIO HDMI_TX_DIR "aud_cap"
#define DISPLAY_HDMI_RAW_EDID HDMI_TX_DIR "rawedid"
// Read, write: the colour attribute in force, "444,10bit" style or "default".
#define DISPLAY_HDMI_COLOR_ATTR HDMI_TX_DIR "attr"
// Write a mode and attribute with no separator; reads back nonzero when accepted.
#define DISPLAY_HDMI_VALID_MODE HDMI_TX_DIR "valid_mode"
// Write: "1" mutes audio and video, "-1" releases.
#define DISPLAY_HDMI_AVMUTE_SYSFS "/sys/devices/virtual/bxhdmitx/bxhdmitx0/avmute"
// Write: "0" link off, "1" on.
#define DISPLAY_HDMI_PHY HDMI_TX_DIR "phy"
// Write: "1", then "0".
#define DISPLAY_HDMI_AUDIO_MUTE HDMI_TX_DIR "aud_mute"
// Write: "-1" stop; "1" HDCP 1.4; "2" HDCP 2.2.
#define DISPLAY_HDMI_HDCP_MODE HDMI_TX_DIR "hdcp_mode"
// Write: "1".
#define DISPLAY_HDMI_HDCP_POWER HDMI_TX_DIR "hdcp_pwr"
// Write: "stop14", then "stop22".
#define DISPLAY_HDMI_HDCP_CONF HDMI_TX_DIR "hdcp_ctrl"
// Write: "1" mutes video, "0" releases.
#define DISPLAY_HDMI_VIDEO_MUTE HDMI_TX_DIR "vid_mute"
// Write: "audio_on"; the 3D words "3doff", "3dlr", "3dtb", "3dfp", "3dauto".
#define DISPLAY_HDMI_CONFIG HDMI_TX_DIR "config"
// Read: contains "1" once HDCP has authenticated.
#define DISPLAY_HDMI_HDCP_AUTH "/sys/module/hdmitx20/parameters/hdmi_authenticated"

// The transmitter's uevents carry this device path and one of the switch names.
#define HDMI_TX_UEVENT_DEVPATH "/devices/virtual/bxhdmitx/bxhdmitx0/"
#define HDMI_UEVENT_HDMI "hdmi"
#define HDMI_UEVENT_HDMI_POWER "hdmi_power"
#define HDMI_UEVENT_HDMI_HDR "hdmi_hdr"
#define HDMI_UEVENT_HDCP "hdcp"
#define HDMI_UEVENT_HDCP_LOG "hdcp_log"
#define HDMI_UEVENT_HDMI_AUDIO "hdmi_audio"
#define HDMI_HDR_EXTCON_STATE "/sys/class/extcon/hdmi_hdr/state"
// Read: "1" while a sink is connected to the HDMI output.
#define HDMI_EXTCON_STATE "/sys/class/extcon/hdmi/state"

// HDCP 2.2 on the transmitter: init's service that authenticates, and the
// firmware it needs, in either of its two places.
#define HDCP_TX22_SERVICE "hdcp_tx22"
#define HDCP_TX22_FIRMWARE_SYSTEM "/system/etc/firmware/firmware.le"
#define HDCP_TX22_FIRMWARE_VENDOR "/vendor/etc/firmware/firmware.le"
