// The video drivers' files and uevent devices: the video layer, the H.265
// decoder and the frame-rate policy of the video path, named once for every
// caller.
#pragma once

// Write: "0" shows the video layer; "1" and "2" hide it.
#define VIDEO_DISABLE "/sys/class/video/disable_video"
// Write: the video window on the output, "left top right bottom" in pixels.
#define VIDEO_AXIS "/sys/class/video/axis"
// Read: the size the video path scales to, "WIDTHxHEIGHT" in pixels.
#define VIDEO_DEVICE_RESOLUTION "/sys/class/video/device_resolution"
// Write: the H.265 decoder's double-write mode; "0" with a sink, "3" without.
#define VIDEO_H265_DOUBLE_WRITE_MODE "/sys/module/bxvdec_h265/parameters/double_write_mode"
// Read: the frame-rate adaption policy, "0" off, "1" pulldown, "2" force switch.
#define VIDEO_FRAME_RATE_POLICY "/sys/class/tv/policy_fr_auto"

// The video path raises its frame-rate hints on this device...
#define VIDEO_TV_UEVENT_DEVPATH "/devices/virtual/tv/tv"
// ...and the second video layer's switch on this one.
#define VIDEO_LAYER1_UEVENT_DEVPATH "/devices/virtual/switch/video_layer1"
// Read: the decimal state of the second video layer.
#define VIDEO_LAYER1_STATE "/sys/class/video/video_layer1_state"

// The video driver's device node. Opened read-write for each request and
// closed right after; it answers the 3D requests below.
#define VIDEO_DEVICE "/dev/bxvideo"
// Sets the 3D-to-2D conversion: the operation code is the argument itself.
#define VIDEO_IOC_SET_3D_TO_2D 0x4004533C
// Reads the conversion in force into an int.
#define VIDEO_IOC_GET_3D_TO_2D 0x4004533D
// Reads the 3D format the decoder detected in the playing video into an int:
// 0 none, 1 to 4 the structures the decoder recognises.
#define VIDEO_IOC_GET_SOURCE_3D_FORMAT 0x4004533E
