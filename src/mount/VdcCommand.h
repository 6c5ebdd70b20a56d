// The command line the volume daemon takes on its socket.
//
// The line is the sequence number "0", then every argument after the
// client's name, separated by single spaces, sent with its zero byte. The
// daemon splits it at spaces outside double quotes and reads a backslash as
// escaping the next character: so an argument holding a space is quoted, and
// every '"' and '\' in an argument gets a backslash before it, which keeps a
// path one argument whatever it holds.
#pragma once

#include <stddef.h>

// The command buffer, terminator included.
constexpr size_t kVdcCommandSize = 4196;

// Fills out (size bytes, zeroed first) with the line for argv[1..argc-1].
// False, with a log line, when an argument holds a line feed or the line
// does not fit with its terminator: a cut line would name another file.
bool buildVdcCommand(int argc, const char* const* argv, char* out, size_t size);
