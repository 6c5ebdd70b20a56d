// Finding and loading a platform's picture-quality engine library.
#pragma once

#include "pq/PictureQualityEngine.h"

namespace pq {

// Names the platform engine's library: an absolute path below one of the
// vendor library directories.
#define PQ_ENGINE_PROPERTY "ro.vendor.orvane.pq_engine"

// The engine of the library the property names, or null when the property is
// unset or the library cannot serve (each reason logged). Called once, by
// PictureQualityEngine::GetInstance.
PictureQualityEngine* loadPlatformEngine();

// True for a path the daemon may load code from: absolute, without "."
// or ".." components, below "/vendor/lib/" or "/vendor/lib64/".
bool isEngineLibraryPath(const char* path);

}  // namespace pq
