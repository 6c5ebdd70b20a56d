#define LOG_TAG "PQEngine"

#include "pq/PictureQualityEngine.h"

#include <mutex>

#include "os/Log.h"
#include "pq/EngineLibrary.h"
#include "pq/ReferenceEngine.h"

namespace {

std::mutex gInstanceLock;
PictureQualityEngine* gInstance = nullptr;  // guarded by gInstanceLock

}  // namespace

PictureQualityEngine* PictureQualityEngine::GetInstance() {
    std::lock_guard<std::mutex> lock(gInstanceLock);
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
    std::lock_guard<std::mutex> lock(gInstanceLock);
    gInstance = engine;
}

// Deleting the instance ends it: the next GetInstance makes a new one.
PictureQualityEngine::~PictureQualityEngine() {
    std::lock_guard<std::mutex> lock(gInstanceLock);
    if (gInstance == this) gInstance = nullptr;
}
