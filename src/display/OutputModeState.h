// Why the output mode changes; decides how much of the link is torn down.
#pragma once

enum output_mode_state {
    OUTPUT_MODE_STATE_BOOT = 0,
    OUTPUT_MODE_STATE_HOTPLUG = 1,
    OUTPUT_MODE_STATE_SWITCH = 2,
    OUTPUT_MODE_STATE_FRAME_RATE = 3,
    OUTPUT_MODE_STATE_RESERVED = 4,
    OUTPUT_MODE_STATE_FRAME_RATE_END = 5,
};
