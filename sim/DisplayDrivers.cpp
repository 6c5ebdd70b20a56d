/*
 * Puts the display side's attribute files on the board for as long as a DisplayDrivers lives. The
 * constructor adds the plain files from one table and a resolution file whose text is worked out
 * from the mode file, and the destructor takes the same set away.
 */
#include "sim/DisplayDrivers.h"

#include <string.h>

#include "sim/Board.h"
#include "sim/DisplayFiles.h"

namespace sim {
namespace {

// Plain files with their values at power-on.
const struct {
    const char* path;
    const char* value;
} kFiles[] = {
    {video::kDisable, "1\n"},
    {video::kAxis, "0 0 0 0\n"},
    {display::kFb0Blank, "1\n"},
    {display::kFb0FreeScale, "0\n"},
    {display::kFb0FreeScaleAxis, "0 0 1919 1079\n"},
    {display::kFb0WindowAxis, "0 0 1919 1079\n"},
    // The second plane (the cursor's), which boot and mode switches blank and unscale.
    {display::kFb1Blank, "1\n"},
    {display::kFb1FreeScale, "0\n"},
    {display::kAudioDigitalRaw, "0\n"},
    {video::kLayer1State, "0\n"},
};

}  // namespace

DisplayDrivers::DisplayDrivers(Board& board) : mBoard(board) {
    for (const auto& file : kFiles) mBoard.addAttribute(file.path, file.value);
    AttributeNode& resolution = mBoard.addAttribute(video::kDeviceResolution);
    resolution.setShow([&board] {
        // The mode is looked up inside the hook, so the answer follows later mode changes.
        // Trailing newlines and blanks are stripped first.
        std::string mode = board.value(display::kMode);
        while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) mode.pop_back();
        return deviceResolution(mode) + "\n";
    });
}

DisplayDrivers::~DisplayDrivers() {
    // The show hook refers to the board; remove it with us.
    mBoard.removeNode(video::kDeviceResolution);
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
        // A prefix covers every rate of a size: "1080i50hz" and "1080p60hz" both give 1920x1080.
        // An empty mode matches nothing and falls through to 0x0.
        if (mode.compare(0, strlen(entry.prefix), entry.prefix) == 0) return entry.size;
    }
    return "0x0";
}

}  // namespace sim
