// Small helpers that the reference engine's files share.
#pragma once

#include <string>

#include "pq/PictureQualityTypes.h"

namespace pq {

inline bool inRange(int value, int min, int max) { return value >= min && value <= max; }

inline bool validSource(int source) { return source >= SOURCE_TV && source < SOURCE_MAX; }

// A setting's name in storage with one of its selectors: "name.3".
inline std::string indexed(const std::string& name, int index) { return name + "." + std::to_string(index); }

}  // namespace pq
