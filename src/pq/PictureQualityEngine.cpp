// Holds the process's one engine behind a lock. The first GetInstance tries the platform library
// and falls back to the reference engine; SetInstance swaps the pointer without deleting the
// engine it replaces.
#define LOG_TAG "PQEngine"

#include "pq/PictureQualityEngine.h"

#include "os/Log.h"
#include "os/Mutex.h"
#include "os/ThreadAnnotations.h"
#include "pq/EngineLibrary.h"
#include "pq/ReferenceEngine.h"

namespace {

os::Mutex gInstanceLock;
PictureQualityEngine* gInstance GUARDED_BY(gInstanceLock) = nullptr;

}  // namespace

PictureQualityEngine* PictureQualityEngine::GetInstance() {
    os::MutexLock lock(gInstanceLock);
    if (gInstance == nullptr) {
        gInstance = pq::loadPlatformEngine();
        if (gInstance == nullptr) {
            SYS_LOGI("using the reference picture-quality engine");
            gInstance = new pq::ReferenceEngine();
        }
    }
    return gInstance;
}

void PictureQualityEngine::SetInstance(PictureQualityEngine* engine) {
    os::MutexLock lock(gInstanceLock);
    gInstance = engine;
}

// Deleting the instance ends it: the next GetInstance makes a new one.
PictureQualityEngine::~PictureQualityEngine() {
    // Only the installed engine clears the pointer; deleting one that SetInstance has replaced
    // leaves its successor in place.
    os::MutexLock lock(gInstanceLock);
    if (gInstance == this) gInstance = nullptr;
}
