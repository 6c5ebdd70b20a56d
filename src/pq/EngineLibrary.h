// Finding and loading a platform's picture-quality engine library.
#pragma once

#include "pq/PictureQualityEngine.h"

namespace pq {

// The engine of the library the trust settings' pq_engine names (an
// absolute path below one of the vendor library directories), or null when
// none is named or the library cannot serve (each reason logged). Called
// once, by PictureQualityEngine::GetInstance.
PictureQualityEngine* loadPlatformEngine();

// True for a path the daemon may load code from: absolute, without "."
// or ".." components, below "/vendor/lib/" or "/vendor/lib64/".
bool isEngineLibraryPath(const char* path);

}  // namespace pq
