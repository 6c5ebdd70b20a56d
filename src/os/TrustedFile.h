// Reading a file the daemon takes its trust from (its own settings): such a
// file must be as protected as the daemon itself. It is opened without
// following a link at its end, and it and every directory above it, from the
// top of the platform's tree down, must be owned by root (or by the daemon's
// own user, who could change the daemon anyway: a development sysroot) and
// writable by nobody else. Under a sysroot, the directories above the
// sysroot are the operator's choice and are not looked at.
//
// Stateless: any thread may call in.
#pragma once

#include <stddef.h>

#include <string>

namespace os {

// 0 with the file's bytes in *text; -ENOENT when there is no such file (and
// *why empty); otherwise a negative errno, with *why saying what is wrong
// (never the contents).
int readTrustedFile(const char* path, size_t max, std::string* text, std::string* why);

}  // namespace os
