// The files of the HDCP receiver key provisioning, named once for every
// caller: the firmware templates the system image ships, what is generated
// on the settings partition, the checksum files, and the external tools.
#pragma once

#define HDCP_RX_PARAM_DIR "/mnt/vendor/param/"

// Templates (read only).
#define HDCP_RX22_FW_TEMPLATE "/vendor/etc/firmware/hdcp_rx22/firmware.le"
#define HDCP_RP22_RPRX_FW_TEMPLATE "/vendor/etc/firmware/hdcp_rp22/firmware_rprx.le"
#define HDCP_RP22_RPTX_FW_TEMPLATE "/vendor/etc/firmware/hdcp_rp22/firmware_rptx.le"
#define HDCP_RX22_AIC_TEMPLATE "/vendor/etc/firmware/hdcp_rx22/firmware.aic"

// Generated firmware.
#define HDCP_RX22_FW_DEST HDCP_RX_PARAM_DIR "firmware.le"
#define HDCP_RP22_RPRX_FW_DEST HDCP_RX_PARAM_DIR "firmware_rprx.le"
#define HDCP_RP22_RPTX_FW_DEST HDCP_RX_PARAM_DIR "firmware_rptx.le"

// What each generated firmware was made from: the key material's identity word,
// then its digest (hdcp/HdcpRx22Checksum.h).
#define HDCP_RX22_CRC_FILE HDCP_RX_PARAM_DIR "hdcprx22.crc"
#define HDCP_RP22_CRC_FILE HDCP_RX_PARAM_DIR "hdcprp22.crc"

// Intermediate files of the tool chain. They hold the decrypted key or what
// was made of it: removed when the generation that unpacked them ends, on
// every outcome.
#define HDCP_RX22_AIC_SEEDED HDCP_RX_PARAM_DIR "firmware.aic"
#define HDCP_RX22_KEY_FILE HDCP_RX_PARAM_DIR "hdcp2_rx.bin"
#define HDCP_RX22_KEYTOOL_OUT HDCP_RX_PARAM_DIR "dcp_rx.out"
#define HDCP_RX22_SWAPPED_KEYS HDCP_RX_PARAM_DIR "hdcp_keys.le"
#define HDCP_RX22_FW_INSERT HDCP_RX_PARAM_DIR "2080.byte"

// The external tools, all under HDCP_TOOL_DIR and run by their full path
// (the chain's are checked there first; dec is not). The logged command
// lines name the chain's tools without the directory.
#define HDCP_TOOL_DIR "/vendor/bin/"
#define HDCP_TOOL_KEYS "hdcprxkeys"
#define HDCP_TOOL_ESM_SWAP "esm_swap"
#define HDCP_TOOL_AIC "aictool"
#define HDCP_TOOL_DEC HDCP_TOOL_DIR "dec"

// The unify keys the receiver keys live in.
#define HDCP_KEY_RX14 "hdcp14_rx"
#define HDCP_KEY_RPRX22_FW "hdcp22_rprx_fw"
#define HDCP_KEY_RPRP22_FW "hdcp22_rprp_fw"

// The platform's 40-byte HDCP 1.4 key header the receiver driver expects
// before the key, as a settings file (see hdcp/HdcpRx14Header.h).
#define HDCP_RX14_HEADER_SETTINGS "/vendor/etc/orvane/hdcp_rx14_header.conf"
