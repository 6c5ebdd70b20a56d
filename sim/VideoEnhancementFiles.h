// The video enhancement module's and the Dolby Vision module's own names,
// the picture controls of the video enhancement class, and the panel's
// local-dimming device. The board's modules are written from these, never
// from the daemon's names.
#pragma once

namespace sim::vecm {

inline constexpr char kDvEnable[] = "/sys/module/bx_vecm/parameters/dolby_vision_enable";
inline constexpr char kDvPolicy[] = "/sys/module/bx_vecm/parameters/dolby_vision_policy";
inline constexpr char kDvHdr10Policy[] = "/sys/module/bx_vecm/parameters/dolby_vision_hdr10_policy";
inline constexpr char kHdrMode[] = "/sys/module/bx_vecm/parameters/hdr_mode";
inline constexpr char kSdrMode[] = "/sys/module/bx_vecm/parameters/sdr_mode";
inline constexpr char kDvGraphicsPriority[] = "/sys/module/bx_vecm/parameters/dolby_vision_graphics_priority";
inline constexpr char kDvMode[] = "/sys/class/bxvecm/dv_mode";

// The picture controls.
inline constexpr char kPqMode[] = "/sys/class/bxvecm/pq_mode";
inline constexpr char kBrightness[] = "/sys/class/bxvecm/brightness";
inline constexpr char kContrast[] = "/sys/class/bxvecm/contrast";
inline constexpr char kSaturation[] = "/sys/class/bxvecm/saturation";
inline constexpr char kHue[] = "/sys/class/bxvecm/hue";
inline constexpr char kSharpness[] = "/sys/class/bxvecm/sharpness";
inline constexpr char kGamma[] = "/sys/class/bxvecm/gamma";
inline constexpr char kNoiseReduction[] = "/sys/class/bxvecm/nr_mode";
inline constexpr char kColorTemperature[] = "/sys/class/bxvecm/color_temp";
inline constexpr char kWhiteBalance[] = "/sys/class/bxvecm/white_balance";
inline constexpr char kBacklight[] = "/sys/class/bxvecm/backlight";

}  // namespace sim::vecm

namespace sim::dolbyvision {

inline constexpr char kEnable[] = "/sys/module/bxdolby_vision/parameters/dolby_vision_enable";
inline constexpr char kPolicy[] = "/sys/module/bxdolby_vision/parameters/dolby_vision_policy";
inline constexpr char kHdr10Policy[] = "/sys/module/bxdolby_vision/parameters/dolby_vision_hdr10_policy";
inline constexpr char kLlPolicy[] = "/sys/module/bxdolby_vision/parameters/dolby_vision_ll_policy";
inline constexpr char kGraphicsPriority[] = "/sys/module/bxdolby_vision/parameters/dolby_vision_graphics_priority";
inline constexpr char kDvMode[] = "/sys/class/bxdolby_vision/dv_mode";

}  // namespace sim::dolbyvision

namespace sim::panel {

inline constexpr char kLocalDimmingDevice[] = "/dev/brs_ldim";

}  // namespace sim::panel
