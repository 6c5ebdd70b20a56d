#include "sim/DisplayDrivers.h"

#include <string.h>

#include "platform/HdmiTxAttributes.h"
#include "sim/Board.h"

namespace sim {
namespace {

const char* const kDeviceResolution = "/sys/class/video/device_resolution";

// Plain files with their values at power-on.
const struct {
    const char* path;
    const char* value;
} kFiles[] = {
    {"/sys/class/video/disable_video", "1\n"},
    {"/sys/class/video/axis", "0 0 0 0\n"},
    {"/sys/class/graphics/fb0/blank", "1\n"},
    {"/sys/class/graphics/fb0/free_scale", "0\n"},
    {"/sys/class/graphics/fb0/free_scale_axis", "0 0 1919 1079\n"},
    {"/sys/class/graphics/fb0/window_axis", "0 0 1919 1079\n"},
    {"/sys/class/audiodsp/digital_raw", "0\n"},
};

}  // namespace

DisplayDrivers::DisplayDrivers(Board& board) : mBoard(board) {
    for (const auto& file : kFiles) mBoard.addAttribute(file.path, file.value);
    AttributeNode& resolution = mBoard.addAttribute(kDeviceResolution);
    resolution.setShow([&board] {
        std::string mode = board.value(DISPLAY_HDMI_MODE);
        while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) mode.pop_back();
        return deviceResolution(mode) + "\n";
    });
}

DisplayDrivers::~DisplayDrivers() {
    // The show hook refers to the board; remove it with us.
    mBoard.removeNode(kDeviceResolution);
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
