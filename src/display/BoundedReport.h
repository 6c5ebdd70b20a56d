// Handing a report of any length to a caller's fixed text buffer.
#pragma once

#include <stddef.h>

#include <string>

// Appends report to the text already in buffer, within size bytes in all,
// terminator included. A report that does not fit is cut after its last
// line that does, and a last line says how much was left out; nothing is
// ever written past size.
void appendBounded(char* buffer, size_t size, const std::string& report);
