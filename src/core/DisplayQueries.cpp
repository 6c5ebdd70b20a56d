/*
 * Answers two display questions for a central object without keeping state: one splits the
 * disp_cap text of the HDMI data into mode names, the other reads the mode file into a bounded
 * name.
 */
#include "core/DisplayQueries.h"

#include <string.h>

#include "display/DisplayMode.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"

namespace android {

bool supportDispModeList(DisplayMode& displayMode, std::vector<std::string>& modes) {
    hdmi_data data;
    memset(&data, 0, sizeof(data));
    displayMode.getHdmiData(&data);
    // Runs of line feeds count as one separator, as strtok has it.
    char* save = nullptr;
    for (char* piece = strtok_r(data.disp_cap, "\n", &save); piece != nullptr; piece = strtok_r(nullptr, "\n", &save)) {
        size_t len = strlen(piece);
        // strtok_r yields no empty piece, so len - 1 is a valid index; "1080p60hz*" becomes
        // "1080p60hz".
        if (piece[len - 1] == '*') piece[len - 1] = '\0';
        modes.push_back(piece);
    }
    return true;
}

bool activeDispMode(SysWrite& sysWrite, std::string& mode) {
    char value[MAX_STR_LEN + 1] = {0};
    bool ret = sysWrite.readSysfs(DISPLAY_HDMI_MODE, value);
    // Caps the name at MODE_LEN - 1 characters. mode is assigned whatever the read answered, so
    // check ret first.
    value[MODE_LEN - 1] = '\0';
    mode = value;
    return ret;
}

}  // namespace android
