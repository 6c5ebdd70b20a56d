// Per-mode positions, the free-scale, window and video axes, and the digital
// audio setting that follow every mode switch.
#define LOG_TAG "Orvane"

#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "display/DisplayKeys.h"
#include "display/DisplayMode.h"
#include "os/Log.h"
#include "platform/AudioAttributes.h"
#include "platform/DisplayAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"
#include "platform/VideoAttributes.h"

namespace {

struct PositionFamily {
    const char* stem;
    int width;
    int height;
};

// The family of a mode by the first matching rule; rates of one resolution
// share one rectangle.
PositionFamily positionFamily(const char* mode, const char* unknownStem) {
    if (strstr(mode, "480") != nullptr) return {strstr(mode, "480p") != nullptr ? "480p" : "480i", 720, 480};
    if (strstr(mode, "576") != nullptr) return {strstr(mode, "576p") != nullptr ? "576p" : "576i", 720, 576};
    if (strstr(mode, "720p") != nullptr) return {"720p", 1280, 720};
    if (strstr(mode, "768p") != nullptr) return {"768p", 1366, 768};
    if (strstr(mode, "1080i") != nullptr) return {"1080i", 1920, 1080};
    if (strstr(mode, "1080p") != nullptr) return {"1080p", 1920, 1080};
    if (strstr(mode, "2160p") != nullptr) return {"2160p", 3840, 2160};
    if (strstr(mode, "smpte") != nullptr) return {"4k2ksmpte", 4096, 2160};
    return {unknownStem, 1920, 1080};
}

void positionKey(char* key, size_t size, const char* stem, char field) {
    snprintf(key, size, UBOOTENV_POSITION_FORMAT, stem, field);
}

// Right and bottom in 64 bits: x plus width of any two ints fits there.
void axisText(char* text, size_t size, const int* position) {
    int64_t left = position[0];
    int64_t top = position[1];
    snprintf(text, size, "%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64, left, top, left + position[2] - 1,
             top + position[3] - 1);
}

// A stored field as a number within 0 and INT_MAX, whatever the partition
// holds: positions are kept across boots, so a bad one must not come back at
// every switch. Digits are read as far as they go, as they always were.
int storedPositionValue(const char* text) {
    long long value = strtoll(text, nullptr, 10);
    if (value < 0) return 0;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

// A window lies at a non-negative origin, has a size, and ends within int.
bool isValidPosition(int left, int top, int width, int height) {
    return left >= 0 && top >= 0 && width > 0 && height > 0 && static_cast<int64_t>(left) + width <= INT_MAX &&
           static_cast<int64_t>(top) + height <= INT_MAX;
}

// A stored window (fields within 0 and INT_MAX) brought within what
// isValidPosition admits: the origin moved in far enough for one pixel, the
// size at least that pixel and ending within int.
void clampToValidPosition(int* position) {
    for (int axis = 0; axis < 2; axis++) {
        int& origin = position[axis];
        int& size = position[axis + 2];
        origin = std::min(origin, INT_MAX - 1);
        size = std::max(1, std::min(size, INT_MAX - origin));
    }
}

}  // namespace

void DisplayMode::getPosition(const char* curMode, int* position) {
    PositionFamily family = positionFamily(curMode != nullptr ? curMode : "", "1080p");
    const int defaults[4] = {0, 0, family.width, family.height};
    const char fields[4] = {'x', 'y', 'w', 'h'};
    pthread_mutex_lock(&mEnvLock);
    for (int i = 0; i < 4; i++) {
        char key[100];
        char value[MODE_LEN] = {0};
        positionKey(key, sizeof(key), family.stem, fields[i]);
        position[i] = getBootEnv(key, value, sizeof(value)) ? storedPositionValue(value) : defaults[i];
    }
    pthread_mutex_unlock(&mEnvLock);
    clampToValidPosition(position);
}

void DisplayMode::setPosition(int left, int top, int width, int height) {
    if (!isValidPosition(left, top, width, height)) {
        SYS_LOGE("setPosition x:%d y:%d w:%d h:%d is not a window, refused\n", left, top, width, height);
        return;
    }
    char curMode[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, curMode);
    PositionFamily family = positionFamily(curMode, "");
    const int values[4] = {left, top, width, height};
    const char fields[4] = {'x', 'y', 'w', 'h'};
    pthread_mutex_lock(&mEnvLock);
    for (int i = 0; i < 4; i++) {
        char key[100];
        char value[MODE_LEN];
        positionKey(key, sizeof(key), family.stem, fields[i]);
        snprintf(value, sizeof(value), "%d", values[i]);
        setBootEnv(key, value);
    }
    pthread_mutex_unlock(&mEnvLock);
}

void DisplayMode::updateFreeScaleAxis() {
    const int position[4] = {0, 0, mUiWidth, mUiHeight};
    char axis[MODE_LEN];
    axisText(axis, sizeof(axis), position);
    mSysWrite->writeSysfs(DISPLAY_FB0_FREESCALE_AXIS, axis);
}

void DisplayMode::updateWindowAxis(const char* outputmode) {
    int position[4];
    getPosition(outputmode, position);
    char axis[MODE_LEN];
    axisText(axis, sizeof(axis), position);
    mSysWrite->writeSysfs(DISPLAY_FB0_WINDOW_AXIS, axis);
}

void DisplayMode::setVideoPlayingAxis() {
    if (mSysWrite->getPropertyInt(PROP_BOOTVIDEO, 0) == 0) {
        SYS_LOGI("video is not playing, don't need set video axis\n");
        return;
    }
    char curMode[MAX_STR_LEN + 1] = {0};
    mSysWrite->readSysfs(DISPLAY_HDMI_MODE, curMode);
    int position[4];
    getPosition(curMode, position);
    SYS_LOGD("set video playing axis currMode:%s\n", curMode);
    char axis[MODE_LEN];
    axisText(axis, sizeof(axis), position);
    SYS_LOGD("write %s: %s\n", VIDEO_AXIS, axis);
    mSysWrite->writeSysfs(VIDEO_AXIS, axis);
}

void DisplayMode::setDigitalMode(const char* mode) {
    if (mode == nullptr) return;
    const char* raw = nullptr;
    if (!strcmp(mode, "PCM")) {
        raw = "0";
    } else if (!strcmp(mode, "SPDIF passthrough")) {
        raw = "1";
    } else if (!strcmp(mode, "HDMI passthrough")) {
        raw = "2";
    }
    if (raw == nullptr) return;
    mSysWrite->writeSysfs(AUDIO_DIGITAL_RAW, raw);
    mSysWrite->writeSysfs(DISPLAY_HDMI_CONFIG, "audio_on");
}
