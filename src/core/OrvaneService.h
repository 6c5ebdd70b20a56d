// The central object of treble mode: the shared components and their
// routing, plus what only this mode has: the optional plug-in library and
// the begin and done lines around construction. It holds no policy of its
// own.
#pragma once

#include <string>
#include <vector>

#include "core/Components.h"

namespace android {

// The application-optimization entry point of the optional plug-in library.
using AppOptimizationFn = void (*)(const char*, const char*, const std::vector<std::string>&);
extern AppOptimizationFn gAppOptimization;

// Threads: built on the main thread; then called from the HIDL pool, up to
// 16 threads at once. It takes no lock of its own (see Components).
class OrvaneService : public Components {
public:
    static OrvaneService* instantiate(const char* configPath);

    explicit OrvaneService(const char* configPath);
    ~OrvaneService() override;

    virtual int dump(int fd, const std::vector<std::string>& args);

    void setAppInfo(const std::string& pkg, const std::string& cls, const std::vector<std::string>& proc);

    // The attestation self-check's result, unchanged.
    int checkAttestationKey();

private:
    void loadOptimizationLibrary();
};

}  // namespace android
