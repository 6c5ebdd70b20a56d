// The graphics planes' files (fb0 the user interface, fb1 the second
// plane), named once for every caller.
#pragma once

// Write: "1" blanks the plane, "0" shows it.
#define DISPLAY_FB0_BLANK "/sys/class/graphics/fb0/blank"
#define DISPLAY_FB1_BLANK "/sys/class/graphics/fb1/blank"
// Write: "0x10001" scales the plane freely to its window, "0" or "0x0" stops.
#define DISPLAY_FB0_FREESCALE "/sys/class/graphics/fb0/free_scale"
#define DISPLAY_FB1_FREESCALE "/sys/class/graphics/fb1/free_scale"
// Write: the source rectangle of free scaling, "0 0 WIDTH-1 HEIGHT-1" of the UI size.
#define DISPLAY_FB0_FREESCALE_AXIS "/sys/class/graphics/fb0/free_scale_axis"
// Read, write: the plane's window on the output, "left top right bottom" in pixels.
#define DISPLAY_FB0_WINDOW_AXIS "/sys/class/graphics/fb0/window_axis"
