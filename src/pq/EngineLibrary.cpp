#define LOG_TAG "PQEngine"

#include "pq/EngineLibrary.h"

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/Kernel.h"
#include "os/Log.h"
#include "os/Sysroot.h"
#include "os/TrustSettings.h"

namespace pq {
namespace {

const char* const kLibraryDirs[] = {"/vendor/lib/", "/vendor/lib64/"};

// The daemon runs as root: code it loads must be as protected as the daemon
// itself, a regular file that only root (or the daemon's own user, on a
// development sysroot) can change.
bool isProtectedFile(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    return st.st_uid == 0 || st.st_uid == geteuid();
}

}  // namespace

bool isEngineLibraryPath(const char* path) {
    if (path == nullptr) return false;
    std::string text = path;
    bool below = false;
    for (const char* dir : kLibraryDirs) {
        if (text.compare(0, strlen(dir), dir) == 0 && text.size() > strlen(dir)) below = true;
    }
    if (!below) return false;
    // No component may step out of the directory or stand for it.
    size_t start = 1;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

PictureQualityEngine* loadPlatformEngine() {
    const std::string configured = os::TrustSettings::load().pqEngine;
    if (configured.empty()) return nullptr;
    const char* path = configured.c_str();
    if (!isEngineLibraryPath(path)) {
        SYS_LOGE("picture-quality engine %s refused: not in a vendor library directory", path);
        return nullptr;
    }
    struct stat st;
    if (os::stat(path, &st) != 0) {
        SYS_LOGE("open picture-quality engine %s fail: %s", path, strerror(errno));
        return nullptr;
    }
    if (!isProtectedFile(st)) {
        SYS_LOGE("picture-quality engine %s refused: not a regular file only its owner can change", path);
        return nullptr;
    }
    std::string real = os::resolvePath(path);
    void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        SYS_LOGE("open picture-quality engine %s fail: %s", path, error != nullptr ? error : "");
        return nullptr;
    }
    dlerror();
    auto factory = reinterpret_cast<PictureQualityEngineFactory>(dlsym(handle, PQ_ENGINE_FACTORY_SYMBOL));
    if (factory == nullptr) {
        const char* error = dlerror();
        SYS_LOGE("picture-quality engine %s has no %s: %s", path, PQ_ENGINE_FACTORY_SYMBOL, error != nullptr ? error : "");
        dlclose(handle);
        return nullptr;
    }
    uint32_t version = 0;
    PictureQualityEngine* engine = factory(&version);
    if (version != PQ_ENGINE_INTERFACE_VERSION) {
        // Its method table is not ours: the engine is not called, not even to
        // delete it, and the library stays loaded for whatever it started.
        SYS_LOGE("picture-quality engine %s has interface version %u, not %u", path, version,
                 PQ_ENGINE_INTERFACE_VERSION);
        return nullptr;
    }
    if (engine == nullptr) {
        SYS_LOGE("picture-quality engine %s made no engine", path);
        return nullptr;
    }
    // The library stays loaded for the life of the process: its engine does.
    SYS_LOGI("picture-quality engine %s loaded", path);
    return engine;
}

}  // namespace pq
