// The names the display manager reads and writes besides the drivers' files
// (those are in platform/*Attributes.h): its configuration file, the system
// properties and the boot variables. Each is named once here, spelt whole so
// that a search for the name finds it; boot variables carry the
// "ubootenv.var." prefix every caller of the store uses.
#pragma once

// The display configuration file when none is given on the command line.
#define DISPLAY_CFG_FILE "/vendor/etc/tarseldisplay.cfg"

// Platform settings, read only.
// Boolean, default true: the box's output is HDMI only.
#define PROP_HDMI_ONLY "ro.vendor.platform.hdmionly"
// Boolean, default true: 2160-line and SMPTE modes may be chosen.
#define PROP_SUPPORT_4K "ro.vendor.platform.support.4k"
// Boolean, default true: 4K modes above 30 Hz may be chosen.
#define PROP_SUPPORT_OVER_4K30 "ro.vendor.platform.support.over.4k30"
// Boolean, default false: the colour lists prefer 8-bit attributes.
#define PROP_LOW_POWER_DEFAULT_COLOR "ro.vendor.low_power_default_color"
// The colour attribute used when the sink lists none.
#define PROP_DEFAULT_COLOR "ro.vendor.platform.default_color"
// Boolean, default false: the SDR state starts at "2" instead of "0".
#define PROP_SDR_TO_HDR "ro.vendor.sdr2hdr.enable"
// Boolean, default false: a TV configuration runs the set-top box's flows.
#define PROP_TV_SOC_AS_MBOX "tv.soc.as.mbox"

// Set by the display manager.
// The TV's model name, copied from UBOOTENV_MODEL_NAME at start.
#define PROP_TV_MODEL_NAME "tv.model_name"
// "WIDTHxHEIGHT" of the video path, kept in step with the output.
#define PROP_DISPLAY_SIZE "vendor.display-size"
// Boolean, default true: whether the switch keeps PROP_DISPLAY_SIZE up to date.
#define PROP_DISPLAY_SIZE_CHECK "vendor.display-size.check"
// Boolean, default true: deep colour may be used.
#define PROP_DEEP_COLOR "vendor.sys.open.deepcolor"
// Dolby Vision: "1" on, "0" off; the type, "0" to "3"; kept across boots.
#define PROP_DOLBY_VISION_ENABLE "persist.vendor.sys.dolbyvision.enable"
#define PROP_DOLBY_VISION_TYPE "persist.vendor.sys.dolbyvision.type"
// The HDR state ("0", "1", "2") and SDR state ("0", "2") last set.
#define PROP_HDR_MODE_STATE "persist.vendor.sys.hdr.state"
#define PROP_SDR_MODE_STATE "persist.vendor.sys.sdr.state"
// "0" video first, "1" graphics first.
#define PROP_GRAPHICS_PRIORITY "persist.vendor.sys.graphics.priority"

// Set by the boot animation and init, watched by the display manager.
// Integer: nonzero once the boot animation has ended.
#define PROP_BOOTANIM_EXIT "service.bootanim.exit"
// "1" when the box boots with a video instead of the animation.
#define PROP_BOOTVIDEO "service.bootvideo"
// init's state of the boot animation, recovery and boot video services.
#define PROP_BOOTANIM_STATE "init.svc.bootanim"
#define PROP_RECOVERY_STATE "init.svc.recovery"
#define PROP_BOOTVIDEO_STATE "init.svc.bootvideo"

// Boot variables.
// The output mode last set, and the last HDMI and composite modes.
#define UBOOTENV_OUTPUTMODE "ubootenv.var.outputmode"
#define UBOOTENV_HDMIMODE "ubootenv.var.hdmimode"
#define UBOOTENV_CVBSMODE "ubootenv.var.cvbsmode"
// A TV's mode when the sink lists none the manager can use.
#define UBOOTENV_TESTMODE "ubootenv.var.testmode"
// "true" or absent: choose the best mode and colour; anything else: keep the saved ones.
#define UBOOTENV_IS_BESTMODE "ubootenv.var.is.bestmode"
// The colour attribute last applied, and the one saved per mode (a format of the mode name).
#define UBOOTENV_COLORATTRIBUTE "ubootenv.var.colorattribute"
#define UBOOTENV_DEEPCOLOR_FORMAT "ubootenv.var.%s_deepcolor"
// The window of a mode family, one variable per field ('x', 'y', 'w', 'h'): a
// format of the family's name and the field.
#define UBOOTENV_POSITION_FORMAT "ubootenv.var.%s_%c"
// The digital audio output, as setDigitalMode takes it.
#define UBOOTENV_DIGITAUDIOOUTPUT "ubootenv.var.digitaudiooutput"
// How the system was last rebooted, for example "quiescent" or "normal".
#define UBOOTENV_REBOOT_MODE "ubootenv.var.reboot_mode_android"
// The TV's model name.
#define UBOOTENV_MODEL_NAME "ubootenv.var.model_name"
