// The files of the video enhancement module and of the Dolby Vision module
// beside it, named once for every caller. The display manager drives both
// together: each setting has its file in either module.
#pragma once

// Write: "Y" or "N".
#define VECM_DV_ENABLE "/sys/module/bx_vecm/parameters/dolby_vision_enable"
// Write: "0", "1" or "2".
#define VECM_DV_POLICY "/sys/module/bx_vecm/parameters/dolby_vision_policy"
// Write: "3".
#define VECM_DV_HDR10_POLICY "/sys/module/bx_vecm/parameters/dolby_vision_hdr10_policy"
// Write: the HDR state, "0", "1" or "2".
#define VECM_HDR_MODE "/sys/module/bx_vecm/parameters/hdr_mode"
// Write: the SDR state, "0" or "2".
#define VECM_SDR_MODE "/sys/module/bx_vecm/parameters/sdr_mode"
// Write: "0" video first, "1" graphics first.
#define VECM_DV_GRAPHICS_PRIORITY "/sys/module/bx_vecm/parameters/dolby_vision_graphics_priority"
// Write: "0x2" Dolby Vision processing on, "0x0" off.
#define VECM_DV_MODE "/sys/class/bxvecm/dv_mode"

// The Dolby Vision module's files take what the video enhancement module's
// files of the same name take.
#define DOLBY_VISION_ENABLE "/sys/module/bxdolby_vision/parameters/dolby_vision_enable"
#define DOLBY_VISION_POLICY "/sys/module/bxdolby_vision/parameters/dolby_vision_policy"
#define DOLBY_VISION_HDR10_POLICY "/sys/module/bxdolby_vision/parameters/dolby_vision_hdr10_policy"
// Write: the low-latency policy, "0", "1" or "2".
#define DOLBY_VISION_LL_POLICY "/sys/module/bxdolby_vision/parameters/dolby_vision_ll_policy"
#define DOLBY_VISION_GRAPHICS_PRIORITY "/sys/module/bxdolby_vision/parameters/dolby_vision_graphics_priority"
#define DOLBY_VISION_DV_MODE "/sys/class/bxdolby_vision/dv_mode"
