// The platform settings files that hold fixed binary values defined by a
// platform's drivers and packages (a cipher key and vector, a key header),
// kept out of the source:
//
//   # comment
//   name = 0011aabb...
//
// Blank lines and lines beginning with "#" are skipped; every setting named
// by the caller must appear exactly once, as exactly twice its length in hex
// digits, and nothing else may appear. A text that breaks any rule is refused
// whole; the reason names the setting, never a value.
//
// Stateless: any thread may call in.
#pragma once

#include <stddef.h>

#include <string>

struct HexSetting {
    const char* name;
    unsigned char* out;  // `length` bytes, written only when the whole text is accepted
    size_t length;
};

// Parses a settings text into `settings`; false with `why` on refusal.
bool parseHexSettings(const char* text, size_t size, const HexSetting* settings, size_t count, std::string* why);

// Reads the file at `path` (at most 4096 bytes) and parses it; false with
// `why` when it cannot be opened, is longer, or is refused. The text read is
// cleansed before returning.
bool loadHexSettings(const char* path, const HexSetting* settings, size_t count, std::string* why);
