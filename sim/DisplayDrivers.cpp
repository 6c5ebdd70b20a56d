#include "sim/DisplayDrivers.h"

#include <string.h>

#include "platform/AudioAttributes.h"
#include "platform/DisplayAttributes.h"
#include "platform/GraphicsAttributes.h"
#include "platform/VideoAttributes.h"
#include "sim/Board.h"

namespace sim {
namespace {

// Plain files with their values at power-on.
const struct {
    const char* path;
    const char* value;
} kFiles[] = {
    {VIDEO_DISABLE, "1\n"},
    {VIDEO_AXIS, "0 0 0 0\n"},
    {DISPLAY_FB0_BLANK, "1\n"},
    {DISPLAY_FB0_FREESCALE, "0\n"},
    {DISPLAY_FB0_FREESCALE_AXIS, "0 0 1919 1079\n"},
    {DISPLAY_FB0_WINDOW_AXIS, "0 0 1919 1079\n"},
    // The second plane (the cursor's), which boot and mode switches blank and unscale.
    {DISPLAY_FB1_BLANK, "1\n"},
    {DISPLAY_FB1_FREESCALE, "0\n"},
    {AUDIO_DIGITAL_RAW, "0\n"},
    {VIDEO_LAYER1_STATE, "0\n"},
};

}  // namespace

DisplayDrivers::DisplayDrivers(Board& board) : mBoard(board) {
    for (const auto& file : kFiles) mBoard.addAttribute(file.path, file.value);
    AttributeNode& resolution = mBoard.addAttribute(VIDEO_DEVICE_RESOLUTION);
    resolution.setShow([&board] {
        std::string mode = board.value(DISPLAY_HDMI_MODE);
        while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) mode.pop_back();
        return deviceResolution(mode) + "\n";
    });
}

DisplayDrivers::~DisplayDrivers() {
    // The show hook refers to the board; remove it with us.
    mBoard.removeNode(VIDEO_DEVICE_RESOLUTION);
    for (const auto& file : kFiles) mBoard.removeNode(file.path);
}

std::string DisplayDrivers::deviceResolution(const std::string& mode) {
    const struct {
        const char* prefix;
        const char* size;
    } sizes[] = {
        {"480", "720x480"},   {"576", "720x576"},   {"720p", "1280x720"},  {"768p", "1366x768"},
        {"1080", "1920x1080"}, {"2160", "3840x2160"}, {"smpte", "4096x2160"},
    };
    for (const auto& entry : sizes) {
        if (mode.compare(0, strlen(entry.prefix), entry.prefix) == 0) return entry.size;
    }
    return "0x0";
}

}  // namespace sim
