// The enumerations and records of the picture-quality engine's interface.
// The records cross into a platform engine built apart from the daemon, so
// their layouts are fixed and checked here; the enumerations' values are the
// engine's, and an engine refuses what lies outside them. Each enumeration is
// a 32-bit integer underneath, so any client integer is a value of it that an
// engine can check.
#pragma once

#include <stdint.h>

// The signal sources a television can show.
enum tv_source_input_e : int32_t {
    SOURCE_INVALID = -1,
    SOURCE_TV = 0,
    SOURCE_AV1,
    SOURCE_AV2,
    SOURCE_YPBPR1,
    SOURCE_YPBPR2,
    SOURCE_HDMI1,
    SOURCE_HDMI2,
    SOURCE_HDMI3,
    SOURCE_HDMI4,
    SOURCE_VGA,
    SOURCE_MPEG,
    SOURCE_DTV,
    SOURCE_SVIDEO,
    SOURCE_IPTV,
    SOURCE_SPDIF,
    SOURCE_ADTV,
    SOURCE_MAX,
};

// The picture modes a user chooses from.
enum vpp_picture_mode_e : int32_t {
    VPP_PICTURE_MODE_STANDARD = 0,
    VPP_PICTURE_MODE_BRIGHT,
    VPP_PICTURE_MODE_SOFT,
    VPP_PICTURE_MODE_USER,
    VPP_PICTURE_MODE_MOVIE,
    VPP_PICTURE_MODE_COLORFUL,
    VPP_PICTURE_MODE_MONITOR,
    VPP_PICTURE_MODE_GAME,
    VPP_PICTURE_MODE_MAX,
};

enum vpp_gamma_curve_e : int32_t {
    VPP_GAMMA_CURVE_DEFAULT = 0,
    VPP_GAMMA_CURVE_1,
    VPP_GAMMA_CURVE_2,
    VPP_GAMMA_CURVE_3,
    VPP_GAMMA_CURVE_4,
    VPP_GAMMA_CURVE_5,
    VPP_GAMMA_CURVE_6,
    VPP_GAMMA_CURVE_7,
    VPP_GAMMA_CURVE_8,
    VPP_GAMMA_CURVE_9,
    VPP_GAMMA_CURVE_10,
    VPP_GAMMA_CURVE_MAX,
};

// How the picture is fitted to the panel (aspect handling).
enum vpp_display_mode_e : int32_t {
    VPP_DISPLAY_MODE_169 = 0,
    VPP_DISPLAY_MODE_PERSON,
    VPP_DISPLAY_MODE_MOVIE,
    VPP_DISPLAY_MODE_CAPTION,
    VPP_DISPLAY_MODE_MODE43,
    VPP_DISPLAY_MODE_FULL,
    VPP_DISPLAY_MODE_NORMAL,
    VPP_DISPLAY_MODE_NOSCALEUP,
    VPP_DISPLAY_MODE_MAX,
};

enum Dynamic_backlight_status_e : int32_t {
    DYNAMIC_BACKLIGHT_OFF = 0,
    DYNAMIC_BACKLIGHT_LOW,
    DYNAMIC_BACKLIGHT_HIGH,
    DYNAMIC_BACKLIGHT_MAX,
};

enum vpp_color_temperature_mode_e : int32_t {
    VPP_COLOR_TEMPERATURE_MODE_STANDARD = 0,
    VPP_COLOR_TEMPERATURE_MODE_WARM,
    VPP_COLOR_TEMPERATURE_MODE_COLD,
    VPP_COLOR_TEMPERATURE_MODE_USER,
    VPP_COLOR_TEMPERATURE_MODE_MAX,
};

enum vpp_noise_reduction_mode_e : int32_t {
    VPP_NOISE_REDUCTION_MODE_OFF = 0,
    VPP_NOISE_REDUCTION_MODE_LOW,
    VPP_NOISE_REDUCTION_MODE_MID,
    VPP_NOISE_REDUCTION_MODE_HIGH,
    VPP_NOISE_REDUCTION_MODE_AUTO,
    VPP_NOISE_REDUCTION_MODE_MAX,
};

// Standard or high definition timing, for the sharpness blocks.
enum Sharpness_timing_e : int32_t {
    SHARPNESS_TIMING_SD = 0,
    SHARPNESS_TIMING_HD,
    SHARPNESS_TIMING_MAX,
};

// The source a setting belongs to: the input, then the signal format and
// the 3D transfer format that further select it.
struct source_input_param_s {
    int32_t source_input;
    int32_t sig_fmt;
    int32_t trans_fmt;
};

// The overscan cut window, four edges in the engine's order.
struct tvin_cutwin_s {
    uint16_t w0;
    uint16_t w1;
    uint16_t w2;
    uint16_t w3;
};

// The five points of a nonlinear curve (0, 25, 50, 75 and 100 percent).
struct noline_params_s {
    int32_t osd0;
    int32_t osd25;
    int32_t osd50;
    int32_t osd75;
    int32_t osd100;
};

// One colour temperature's white balance: an enable, offsets before the
// gains, the gains and offsets after them, red, green and blue each.
struct tcon_rgb_ogo_s {
    uint32_t en;
    int32_t r_pre_offset;
    int32_t g_pre_offset;
    int32_t b_pre_offset;
    uint32_t r_gain;
    uint32_t g_gain;
    uint32_t b_gain;
    int32_t r_post_offset;
    int32_t g_post_offset;
    int32_t b_post_offset;
};

static_assert(sizeof(source_input_param_s) == 12, "three 32-bit integers");
static_assert(sizeof(tvin_cutwin_s) == 8, "four 16-bit values, no padding");
static_assert(sizeof(noline_params_s) == 20, "five 32-bit integers");
static_assert(sizeof(tcon_rgb_ogo_s) == 40, "ten 32-bit values");
