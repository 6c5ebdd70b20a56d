// The display driver's files, named once for every caller.
#pragma once

// Read, write: the output mode in force, a mode name such as "1080p60hz" or
// "576cvbs"; writing one sets the output.
#define DISPLAY_HDMI_MODE "/sys/class/display/mode"
