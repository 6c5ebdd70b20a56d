/*
 * Holds the mode names and Dolby Vision type names that the display code searches for in sink
 * text, with an exact-match test for mode names.
 */
#include "display/DisplayModeTypes.h"

#include <string.h>

// Entries follow the DISPLAY_MODE_ enum; one too few would leave a null pointer for strcmp.
const char* const DISPLAY_MODE_LIST[DISPLAY_MODE_TOTAL] = {
    "480i60hz",  "480p60hz",  "480cvbs",   "576i50hz",  "576p50hz",  "576cvbs",   "720p60hz",  "720p50hz",
    "1080p24hz", "1080i50hz", "1080p50hz", "1080i60hz", "1080p60hz", "2160p24hz", "2160p25hz", "2160p30hz",
    "2160p50hz", "2160p60hz", "smpte24hz", "smpte30hz", "smpte50hz", "smpte60hz", "768p60hz",
};

const char* const DV_MODE_TYPE[DOLBY_VISION_TYPE_TOTAL] = {
    "DV_RGB_444_8BIT",
    "DV_YCbCr_422_12BIT",
    "LL_YCbCr_422_12BIT",
    "LL_RGB_444_12BIT",
};

bool isTableMode(const char* name) {
    if (name == nullptr) return false;
    for (const char* mode : DISPLAY_MODE_LIST) {
        if (strcmp(name, mode) == 0) return true;
    }
    return false;
}
