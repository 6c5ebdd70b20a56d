// The real TVs' EDIDs of data/edid/, built into the simulator.
#pragma once

#include <stddef.h>

namespace sim {

struct EmbeddedEdid {
    const char* name;  // the file's name without ".bin"
    const unsigned char* bytes;
    size_t size;
};

// Every embedded EDID, sorted by name.
const EmbeddedEdid* embeddedEdids(size_t* count);

}  // namespace sim
