// The audio DSP driver's files, named once for every caller.
#pragma once

// Write: the digital output, "0" PCM, "1" S/PDIF passthrough, "2" HDMI passthrough.
#define AUDIO_DIGITAL_RAW "/sys/class/audiodsp/digital_raw"
