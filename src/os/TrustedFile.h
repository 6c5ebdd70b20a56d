// Reading a file the daemon takes its trust from (its own settings, the
// attestation roots): such a file must be as protected as the daemon itself
// (os/ProtectedFile.h). Links in its directories are resolved first; a link
// at its end is refused, the file being the name itself.
//
// Stateless: any thread may call in.
#pragma once

#include <stddef.h>

#include <string>

#include "os/ProtectedFile.h"

namespace os {

// 0 with the file's bytes in *text; -ENOENT when there is no such file (and
// *why empty); otherwise a negative errno, with *why saying what is wrong
// (never the contents). The path is a platform path, or with
// ProtectedTree::HOST the host's own.
int readTrustedFile(const char* path, size_t max, std::string* text, std::string* why,
                    ProtectedTree tree = ProtectedTree::PLATFORM);

}  // namespace os
