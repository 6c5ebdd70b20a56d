// The two display queries both central objects answer the same way: the
// sink's mode list as clients see it, and the mode now shown.
#pragma once

#include <string>
#include <vector>

class DisplayMode;
class SysWrite;

namespace android {

// Appends the listed modes in driver order, without the preferred mark.
bool supportDispModeList(DisplayMode& displayMode, std::vector<std::string>& modes);
// The display mode file's text, bounded as a mode name is.
bool activeDispMode(SysWrite& sysWrite, std::string& mode);

}  // namespace android
