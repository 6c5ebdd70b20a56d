// The display, graphics, video and audio drivers' own names: their attribute
// files, uevent devices and the video device node with its 3D requests. The
// board's drivers are written from these, never from the daemon's names.
#pragma once

namespace sim::display {

inline constexpr char kMode[] = "/sys/class/display/mode";

inline constexpr char kFb0Blank[] = "/sys/class/graphics/fb0/blank";
inline constexpr char kFb1Blank[] = "/sys/class/graphics/fb1/blank";
inline constexpr char kFb0FreeScale[] = "/sys/class/graphics/fb0/free_scale";
inline constexpr char kFb1FreeScale[] = "/sys/class/graphics/fb1/free_scale";
inline constexpr char kFb0FreeScaleAxis[] = "/sys/class/graphics/fb0/free_scale_axis";
inline constexpr char kFb0WindowAxis[] = "/sys/class/graphics/fb0/window_axis";

inline constexpr char kAudioDigitalRaw[] = "/sys/class/audiodsp/digital_raw";

}  // namespace sim::display

namespace sim::video {

inline constexpr char kDisable[] = "/sys/class/video/disable_video";
inline constexpr char kAxis[] = "/sys/class/video/axis";
inline constexpr char kDeviceResolution[] = "/sys/class/video/device_resolution";
inline constexpr char kLayer1State[] = "/sys/class/video/video_layer1_state";
inline constexpr char kH265DoubleWriteMode[] = "/sys/module/bxvdec_h265/parameters/double_write_mode";
inline constexpr char kFrameRatePolicy[] = "/sys/class/tv/policy_fr_auto";

// The frame-rate hints come from the tv device, the second layer's switch
// from its own.
inline constexpr char kTvDevpath[] = "/devices/virtual/tv/tv";
inline constexpr char kLayer1Devpath[] = "/devices/virtual/switch/video_layer1";

// The device node and its 3D requests: set the 3D-to-2D operation (the
// argument itself), read it back, read the detected 3D format (into an int).
inline constexpr char kDevice[] = "/dev/bxvideo";
inline constexpr unsigned long kSet3dTo2d = 0x4004533C;
inline constexpr unsigned long kGet3dTo2d = 0x4004533D;
inline constexpr unsigned long kGetSource3dFormat = 0x4004533E;

}  // namespace sim::video
