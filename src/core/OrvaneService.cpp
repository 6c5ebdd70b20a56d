#define LOG_TAG "OrvaneService"

#include "core/OrvaneService.h"

#include <dlfcn.h>

#include "core/DumpCommand.h"
#include "os/Log.h"

namespace android {
namespace {

const char* const kOptimizationLibrary = "liboptimization.so";
const char* const kInitConfigSymbol = "_ZN7android10initConfigEv";
// A mangled C++ name encodes the parameter types, so a plug-in with another signature or another
// standard library namespace is not found. dlsym checks no types: AppOptimizationFn has to be kept
// in step with this string by hand.
const char* const kAppOptimizationSymbol =
    "_ZN7android15appOptimizationEPKcS1_RKNSt3__16vectorINS2_12basic_stringIcNS2_11char_traitsIcEENS2_9allocatorIcEEE"
    "ENS7_IS9_EEEE";

}  // namespace

AppOptimizationFn gAppOptimization = nullptr;

OrvaneService* OrvaneService::instantiate(const char* configPath) { return new OrvaneService(configPath); }

OrvaneService::OrvaneService(const char* configPath) : Components(LOG_TAG) {
    SYS_LOGI("OrvaneService instantiate begin");
    build(configPath);
    loadOptimizationLibrary();
    SYS_LOGI("OrvaneService instantiate done");
}

OrvaneService::~OrvaneService() {}

bool OrvaneService::writeAttestationKey(const std::string& node, const std::string& name, const char* data,
                                        int length) {
    SYS_LOGE("come to OrvaneService::writeAttestationKey  size: %d\n", length);
    // The qualified name is needed: an unqualified call would find this method again and recurse
    // without end.
    return Components::writeAttestationKey(node, name, data, length);
}

// The plug-in is optional and never unloaded; what it does is its own affair.
void OrvaneService::loadOptimizationLibrary() {
    void* handle = dlopen(kOptimizationLibrary, RTLD_NOW);
    if (handle == nullptr) {
        SYS_LOGE("open liboptimization.so fail%s", dlerror());
        return;
    }
    using InitConfigFn = void (*)();
    // Clears any older error text, so that the dlerror in the failure line reports this lookup.
    dlerror();
    InitConfigFn initConfig = reinterpret_cast<InitConfigFn>(dlsym(handle, kInitConfigSymbol));
    if (initConfig != nullptr) {
        initConfig();
    } else {
        SYS_LOGE("has not find initConfig from liboptimization.so , %s", dlerror());
    }
    // A missing initConfig does not end the work; the second function is looked up independently
    // of the first.
    dlerror();
    gAppOptimization = reinterpret_cast<AppOptimizationFn>(dlsym(handle, kAppOptimizationSymbol));
    if (gAppOptimization == nullptr) SYS_LOGE("has not find appOptimization from liboptimization.so , %s", dlerror());
}

int OrvaneService::dump(int, const std::vector<std::string>&) { return 0; }

namespace {

// Treble has no caller check of its own: the dump's steps go straight to
// the components, as the interface's own calls do.
class TrebleDumpOwner : public DumpCommand::Owner {
public:
    explicit TrebleDumpOwner(Components& components) : mComponents(components) {}
    void setLogLevel(int level) override {
        if (DumpCommand::logLevelAccepted(level)) mComponents.setLogLevel(level);
    }
    void setBootEnv(const std::string& key, const std::string& value) override { mComponents.setBootEnv(key, value); }
    bool getBootEnv(const std::string& key, std::string& value) override { return mComponents.getBootEnv(key, value); }

private:
    Components& mComponents;
};

}  // namespace

std::string OrvaneService::debug(const std::vector<std::string>& args) {
    TrebleDumpOwner owner(*this);
    std::lock_guard<std::mutex> hold(mDebugLock);
    return DumpCommand::run(*this, owner, args);
}

int OrvaneService::checkAttestationKey() {
    SYS_LOGD("OrvaneService checkAttestationKey \n");
    return Components::checkAttestationKey();
}

void OrvaneService::setAppInfo(const std::string& pkg, const std::string& cls, const std::vector<std::string>& proc) {
    // The two C strings point into pkg and cls and are valid only while those strings live
    // unchanged, so a plug-in that needs them after the call has to copy them.
    if (gAppOptimization != nullptr) gAppOptimization(pkg.c_str(), cls.c_str(), proc);
}

}  // namespace android
