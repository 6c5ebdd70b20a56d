// Chooses the colour attribute (format and depth) for one mode from the
// sink's list, the driver's acceptance and the per-mode pin. A short-lived
// object: its boot environment store reads the partition afresh.
#pragma once

#include <stddef.h>

#include "platform/SysWrite.h"

class Ubootenv;

class FormatColorDepth {
public:
    FormatColorDepth();
    ~FormatColorDepth();
    FormatColorDepth(const FormatColorDepth&) = delete;
    FormatColorDepth& operator=(const FormatColorDepth&) = delete;

    bool initColorAttribute(char* supportedColorList, int len);
    bool isModeSupportDeepColorAttr(const char* mode, const char* color);
    void getBestHdmiDeepColorAttr(const char* outputmode, char* colorAttribute);
    void getProperHdmiColorArrtibute(const char* outputmode, char* colorAttribute);
    void getHdmiColorAttribute(const char* outputmode, char* colorAttribute, int state);
    // Copies at most size - 1 characters of a boot variable.
    bool getBootEnv(const char* key, char* value, size_t size);

private:
    Ubootenv* mUbootenv;
    SysWrite mSysWrite;
};
