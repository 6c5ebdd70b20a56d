#define LOG_TAG "PQEngine"

#include "pq/EngineLibrary.h"

#include <dlfcn.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ProtectedFile.h"
#include "os/Sysroot.h"
#include "os/TrustSettings.h"

namespace pq {
namespace {

const char* const kLibraryDirs[] = {"/vendor/lib/", "/vendor/lib64/"};

// The daemon runs as root: code it loads must be as protected as the daemon
// itself. The file is opened once, checked on the way, and the loader is
// handed that very file, so nothing can be swapped in between.
int openEngineLibrary(const char* path) {
    os::ProtectedFile file = os::openProtectedFile(path, std::vector<std::string>(std::begin(kLibraryDirs),
                                                                                 std::end(kLibraryDirs)));
    switch (file.result) {
        case os::ProtectedFile::OPENED:
            return file.fd;
        case os::ProtectedFile::MISSING:
            SYS_LOGE("open picture-quality engine %s fail: %s", path, strerror(file.error));
            break;
        case os::ProtectedFile::OUTSIDE:
            SYS_LOGE("picture-quality engine %s refused: it resolves to %s, outside the vendor library directories",
                     path, file.where.c_str());
            break;
        case os::ProtectedFile::UNPROTECTED_DIRECTORY:
            SYS_LOGE("picture-quality engine %s refused: directory %s can be changed by others than root", path,
                     file.where.c_str());
            break;
        case os::ProtectedFile::UNPROTECTED_FILE:
            SYS_LOGE("picture-quality engine %s refused: not a regular file only its owner can change", path);
            break;
    }
    return -1;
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
    int fd = openEngineLibrary(path);
    if (fd < 0) return nullptr;
    // The descriptor stays open for as long as the library stays loaded: the
    // loader knows a library by the name it was opened under, and no later
    // load may find this name taken by it.
    std::string opened = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        SYS_LOGE("open picture-quality engine %s fail: %s", path, error != nullptr ? error : "");
        os::close(fd);
        return nullptr;
    }
    dlerror();
    auto factory = reinterpret_cast<PictureQualityEngineFactory>(dlsym(handle, PQ_ENGINE_FACTORY_SYMBOL));
    if (factory == nullptr) {
        const char* error = dlerror();
        SYS_LOGE("picture-quality engine %s has no %s: %s", path, PQ_ENGINE_FACTORY_SYMBOL, error != nullptr ? error : "");
        dlclose(handle);
        // A library that stays loaded all the same keeps its name.
        if (void* still = dlopen(opened.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(still);
        } else {
            os::close(fd);
        }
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
