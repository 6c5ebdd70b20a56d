// A board whose vendor tree holds the daemon's trust settings file as a
// device has it: the file and every directory above it owned by the test's
// own user (root, in the suites that run as root) and writable by nobody
// else, whatever the umask made of them.
#pragma once

#include <filesystem>
#include <string>

#include "os/TrustSettings.h"
#include "sim/Board.h"

namespace testsupport {

inline void writeTrustSettings(sim::Board& board, const std::string& text) {
    namespace fs = std::filesystem;
    board.writeFile(os::kTrustSettingsPath, text, 0644);
    const fs::perms others = fs::perms::group_write | fs::perms::others_write;
    for (fs::path dir = fs::path(os::kTrustSettingsPath).parent_path(); dir != dir.root_path();
         dir = dir.parent_path()) {
        fs::permissions(board.realPath(dir.string()), others, fs::perm_options::remove);
    }
}

}  // namespace testsupport
