// Records and tables shared by the display manager and its helpers.
#pragma once

#include <stdint.h>

#define MODE_LEN 64
#include "platform/SysWrite.h"  // MAX_STR_LEN

enum {
    DISPLAY_TYPE_NONE = 0,
    DISPLAY_TYPE_TABLET = 1,
    DISPLAY_TYPE_MBOX = 2,
    DISPLAY_TYPE_TV = 3,
    DISPLAY_TYPE_TV_AS_MBOX = 4,
};

enum {
    SINK_TYPE_NONE = 0,
    SINK_TYPE_SINK = 1,
    SINK_TYPE_REPEATER = 2,
};

// The sink's capabilities as read at one moment; the caller clears it.
struct hdmi_data {
    char disp_cap[MAX_STR_LEN];
    int sink_type;
    char current_mode[MODE_LEN];
    char saved_hdmi_mode[MODE_LEN];
};

// One decoded mode name; resolution_num is its sort key.
struct resolution {
    int resolution;
    char scanmode;
    int frequency;
    int tail_number;
    int64_t resolution_num;
};

enum {
    DISPLAY_MODE_480I = 0,
    DISPLAY_MODE_480P,
    DISPLAY_MODE_480CVBS,
    DISPLAY_MODE_576I,
    DISPLAY_MODE_576P,
    DISPLAY_MODE_576CVBS,
    DISPLAY_MODE_720P,
    DISPLAY_MODE_720P50HZ,
    DISPLAY_MODE_1080P24HZ,
    DISPLAY_MODE_1080I50HZ,
    DISPLAY_MODE_1080P50HZ,
    DISPLAY_MODE_1080I,
    DISPLAY_MODE_1080P,
    DISPLAY_MODE_4K2K24HZ,
    DISPLAY_MODE_4K2K25HZ,
    DISPLAY_MODE_4K2K30HZ,
    DISPLAY_MODE_4K2K50HZ,
    DISPLAY_MODE_4K2K60HZ,
    DISPLAY_MODE_4K2KSMPTE,
    DISPLAY_MODE_4K2KSMPTE30HZ,
    DISPLAY_MODE_4K2KSMPTE50HZ,
    DISPLAY_MODE_4K2KSMPTE60HZ,
    DISPLAY_MODE_768P,
    DISPLAY_MODE_TOTAL,
};

// The fixed mode-name table; its order matters to the Dolby Vision scans.
extern const char* const DISPLAY_MODE_LIST[DISPLAY_MODE_TOTAL];
// Whether the name is one of the table's, exactly.
bool isTableMode(const char* name);
// The mode shown when nothing better is known (no usable sink list, nothing
// saved).
#define DEFAULT_OUTPUT_MODE "480p60hz"

#define DOLBY_VISION_TYPE_TOTAL 4
extern const char* const DV_MODE_TYPE[DOLBY_VISION_TYPE_TOTAL];
