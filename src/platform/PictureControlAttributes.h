// The video-enhancement driver's picture controls, named once for every
// caller. Each file takes one decimal value (the white balance six, in the
// order red, green, blue gain then red, green, blue offset, separated by
// blanks) and shows what it holds. A board without the driver has none of
// them.
#pragma once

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

// The local-dimming device of panels that have one.
#define LOCAL_DIMMING_DEVICE "/dev/brs_ldim"
