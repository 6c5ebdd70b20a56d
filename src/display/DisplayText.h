// Bounded copies into the display manager's fixed text buffers, and the
// small name tests several of its parts share.
#pragma once

#include <stddef.h>
#include <string.h>

// Copies at most size - 1 characters of src and terminates dst.
inline void copyText(char* dst, size_t size, const char* src) {
    size_t len = strnlen(src, size - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

// Appends src to the text in dst, within size bytes in all.
inline void appendText(char* dst, size_t size, const char* src) {
    size_t used = strnlen(dst, size - 1);
    copyText(dst + used, size - used, src);
}

// The two composite-video modes; every other name is an HDMI mode.
inline bool isCvbsMode(const char* mode) { return !strcmp(mode, "480cvbs") || !strcmp(mode, "576cvbs"); }
