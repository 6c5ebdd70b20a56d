#define LOG_TAG "OrvaneService"

#include "core/OrvaneService.h"

#include <dlfcn.h>
#include <string.h>

#include "display/DisplayMode.h"
#include "core/DisplayQueries.h"
#include "os/Log.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"
#include "platform/Ubootenv.h"

namespace android {
namespace {

const char* const kOptimizationLibrary = "liboptimization.so";
const char* const kInitConfigSymbol = "_ZN7android10initConfigEv";
const char* const kAppOptimizationSymbol =
    "_ZN7android15appOptimizationEPKcS1_RKNSt3__16vectorINS2_12basic_stringIcNS2_11char_traitsIcEENS2_9allocatorIcEEE"
    "ENS7_IS9_EEEE";
const char* const kFirstBootVar = "ubootenv.var.firstboot";

}  // namespace

AppOptimizationFn gAppOptimization = nullptr;

OrvaneService* OrvaneService::instantiate(const char* configPath) { return new OrvaneService(configPath); }

OrvaneService::OrvaneService(const char* configPath)
    : mSysWrite(nullptr), mDisplayMode(nullptr), mUbootenv(nullptr) {
    SYS_LOGI("OrvaneService instantiate begin");
    mUbootenv = new Ubootenv();
    mSysWrite = new SysWrite();
    mDisplayMode = new DisplayMode(configPath, mUbootenv);
    mDisplayMode->init();
    clearFirstBoot();
    loadOptimizationLibrary();
    SYS_LOGI("OrvaneService instantiate done");
}

OrvaneService::~OrvaneService() {
    delete mUbootenv;
    delete mSysWrite;
    delete mDisplayMode;
}

void OrvaneService::clearFirstBoot() {
    const char* firstBoot = mUbootenv->getValue(kFirstBootVar);
    if (firstBoot == nullptr || strcmp(firstBoot, "1") != 0) return;
    SYS_LOGI("ubootenv.var.firstboot first_boot:%s, clear it to 0", firstBoot);
    if (mUbootenv->updateValue(kFirstBootVar, "0") < 0) SYS_LOGE("set firstboot to 0 fail");
}

// The plug-in is optional and never unloaded; what it does is its own affair.
void OrvaneService::loadOptimizationLibrary() {
    void* handle = dlopen(kOptimizationLibrary, RTLD_NOW);
    if (handle == nullptr) {
        SYS_LOGE("open liboptimization.so fail%s", dlerror());
        return;
    }
    using InitConfigFn = void (*)();
    dlerror();
    InitConfigFn initConfig = reinterpret_cast<InitConfigFn>(dlsym(handle, kInitConfigSymbol));
    if (initConfig != nullptr) {
        initConfig();
    } else {
        SYS_LOGE("has not find initConfig from liboptimization.so , %s", dlerror());
    }
    dlerror();
    gAppOptimization = reinterpret_cast<AppOptimizationFn>(dlsym(handle, kAppOptimizationSymbol));
    if (gAppOptimization == nullptr) SYS_LOGE("has not find appOptimization from liboptimization.so , %s", dlerror());
}

void OrvaneService::setListener(const std::shared_ptr<OrvaneNotify>& listener) {
    mDisplayMode->setListener(listener);
}

bool OrvaneService::getSupportDispModeList(std::vector<std::string>& supportDispModes) {
    return supportDispModeList(*mDisplayMode, supportDispModes);
}

bool OrvaneService::getActiveDispMode(std::string& mode) { return activeDispMode(*mSysWrite, mode); }

bool OrvaneService::isTvSupportDolbyVision(std::string& mode) {
    char buffer[MAX_STR_LEN] = {0};
    bool ret = mDisplayMode->isTvSupportDolbyVision(buffer);
    mode = buffer;
    return ret;
}

int64_t OrvaneService::resolveResolutionValue(const std::string& mode) {
    return mDisplayMode->resolveResolutionValue(mode.c_str());
}

bool OrvaneService::setActiveDispMode(const std::string& activeDispMode) {
    setSourceOutputMode(activeDispMode);
    return true;
}

void OrvaneService::setSourceOutputMode(const std::string& mode) { mDisplayMode->setSourceOutputMode(mode.c_str()); }

void OrvaneService::setSinkOutputMode(const std::string& mode) { mDisplayMode->setSinkOutputMode(mode.c_str()); }

void OrvaneService::setDigitalMode(const std::string& mode) { mDisplayMode->setDigitalMode(mode.c_str()); }

void OrvaneService::setPosition(int left, int top, int width, int height) {
    mDisplayMode->setPosition(left, top, width, height);
}

void OrvaneService::getPosition(const std::string& mode, int& x, int& y, int& w, int& h) {
    int position[4] = {0, 0, 0, 0};
    mDisplayMode->getPosition(mode.c_str(), position);
    x = position[0];
    y = position[1];
    w = position[2];
    h = position[3];
}

// Both texts are bounded to mode-name size on the way in.
void OrvaneService::saveDeepColorAttr(const std::string& mode, const std::string& value) {
    char modeText[MODE_LEN] = {0};
    char valueText[MODE_LEN] = {0};
    strncpy(modeText, mode.c_str(), sizeof(modeText) - 1);
    strncpy(valueText, value.c_str(), sizeof(valueText) - 1);
    mDisplayMode->saveDeepColorAttr(modeText, valueText);
}

void OrvaneService::getDeepColorAttr(const std::string& mode, std::string& value) {
    char buffer[PROPERTY_VALUE_MAX_LEN] = {0};
    mDisplayMode->getDeepColorAttr(mode.c_str(), buffer);
    value = buffer;
}

void OrvaneService::isHDCPTxAuthSuccess(int& status) {
    int value = 0;
    mDisplayMode->isHDCPTxAuthSuccess(&value);
    status = value;
}

void OrvaneService::setDolbyVisionEnable(int state) { mDisplayMode->setDolbyVisionEnable(state); }

int OrvaneService::getDolbyVisionType() { return mDisplayMode->getDolbyVisionType(); }

void OrvaneService::setGraphicsPriority(const std::string& mode) {
    char text[MODE_LEN] = {0};
    strncpy(text, mode.c_str(), sizeof(text) - 1);
    mDisplayMode->setGraphicsPriority(text);
}

void OrvaneService::getGraphicsPriority(std::string& mode) {
    // The property store's values fit a property buffer, not always a mode name.
    char buffer[PROPERTY_VALUE_MAX_LEN] = {0};
    mDisplayMode->getGraphicsPriority(buffer);
    mode = buffer;
}

void OrvaneService::setHdrMode(const std::string& mode) { mDisplayMode->setHdrMode(mode.c_str()); }

void OrvaneService::setSdrMode(const std::string& mode) { mDisplayMode->setSdrMode(mode.c_str()); }

int OrvaneService::dump(int, const std::vector<std::string>&) { return 0; }

void OrvaneService::setOsdMouseMode(const std::string&) {}

void OrvaneService::setOsdMousePara(int, int, int, int) {}

int OrvaneService::readHdcpRX22Key(char*, int) { return 0; }

int OrvaneService::readHdcpRX14Key(char*, int) { return 0; }

bool OrvaneService::getProperty(const std::string& key, std::string& value) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    bool ret = mSysWrite->getProperty(key.c_str(), buf);
    value = buf;
    return ret;
}

bool OrvaneService::getPropertyString(const std::string& key, std::string& value, const std::string& def) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    bool ret = mSysWrite->getPropertyString(key.c_str(), buf, def.c_str());
    value = buf;
    return ret;
}

int32_t OrvaneService::getPropertyInt(const std::string& key, int32_t def) {
    return mSysWrite->getPropertyInt(key.c_str(), def);
}

int64_t OrvaneService::getPropertyLong(const std::string& key, int64_t def) {
    return mSysWrite->getPropertyLong(key.c_str(), def);
}

bool OrvaneService::getPropertyBoolean(const std::string& key, bool def) {
    return mSysWrite->getPropertyBoolean(key.c_str(), def);
}

void OrvaneService::setProperty(const std::string& key, const std::string& value) {
    mSysWrite->setProperty(key.c_str(), value.c_str());
}

bool OrvaneService::readSysfs(const std::string& path, std::string& value) {
    char buf[MAX_STR_LEN + 1] = {0};
    bool ret = mSysWrite->readSysfs(path.c_str(), buf);
    value = buf;
    return ret;
}

bool OrvaneService::writeSysfs(const std::string& path, const std::string& value) {
    return mSysWrite->writeSysfs(path.c_str(), value.c_str());
}

bool OrvaneService::writeSysfs(const std::string& path, const char* value, const int size) {
    return mSysWrite->writeSysfs(path.c_str(), value, size);
}

bool OrvaneService::getBootEnv(const std::string& key, std::string& value) {
    const char* found = mUbootenv->getValue(key.c_str());
    if (found == nullptr) return false;
    value = found;
    return true;
}

int OrvaneService::setBootEnv(const std::string& key, const std::string& value) {
    return mUbootenv->updateValue(key.c_str(), value.c_str());
}

void OrvaneService::setAppInfo(const std::string& pkg, const std::string& cls, const std::vector<std::string>& proc) {
    if (gAppOptimization != nullptr) gAppOptimization(pkg.c_str(), cls.c_str(), proc);
}

}  // namespace android
