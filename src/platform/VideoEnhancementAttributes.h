// The files of the video enhancement module and of the Dolby Vision module
// beside it, named once for every caller. The display manager drives both
// together: each setting has its file in either module. The picture-quality
// engine drives the video enhancement module's picture controls.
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

// The picture controls: each file takes and shows one decimal value; the
// white balance takes six, red, green and blue gain then red, green and blue
// offset, separated by blanks. A board without the controls has none of
// these files.
#define PICTURE_CONTROL_DIR "/sys/class/bxvecm/"
#define PICTURE_CONTROL_PQ_MODE PICTURE_CONTROL_DIR "pq_mode"
#define PICTURE_CONTROL_BRIGHTNESS PICTURE_CONTROL_DIR "brightness"
#define PICTURE_CONTROL_CONTRAST PICTURE_CONTROL_DIR "contrast"
#define PICTURE_CONTROL_SATURATION PICTURE_CONTROL_DIR "saturation"
#define PICTURE_CONTROL_HUE PICTURE_CONTROL_DIR "hue"
#define PICTURE_CONTROL_SHARPNESS PICTURE_CONTROL_DIR "sharpness"
#define PICTURE_CONTROL_GAMMA PICTURE_CONTROL_DIR "gamma"
#define PICTURE_CONTROL_NOISE_REDUCTION PICTURE_CONTROL_DIR "nr_mode"
#define PICTURE_CONTROL_COLOR_TEMPERATURE PICTURE_CONTROL_DIR "color_temp"
#define PICTURE_CONTROL_WHITE_BALANCE PICTURE_CONTROL_DIR "white_balance"
#define PICTURE_CONTROL_BACKLIGHT PICTURE_CONTROL_DIR "backlight"
