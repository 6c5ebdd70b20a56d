#define LOG_TAG "Orvane"

#include "interfaces/Orvane.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "display/DisplayMode.h"
#include "os/Kernel.h"
#include "core/DisplayQueries.h"
#include "os/Log.h"
#include "os/ipc/CallingIdentity.h"
#include "platform/HdmiTxAttributes.h"
#include "platform/SysWrite.h"
#include "platform/Ubootenv.h"

namespace android {
namespace {

const uid_t kAllowedUids[] = {1003 /* graphics */, 1013 /* media */, 1046 /* media codec */};
constexpr int kMaxLogLevel = 3;

const char* const kHelp =
    "orvane service use to control the system sysfs property and boot env \n"
    "in multi-user mode, normal process will have not system privilege \n"
    "usage: \n"
    "dumpsys orvane -l value \n"
    "dumpsys orvane -b [set |get] key value \n"
    "-l: debug level \n"
    "-b: set or get bootenv \n"
    "-d: dump display mode info \n"
    "-hdcp: stop hdcp and start hdcp tx \n"
    "-h: help \n";

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

}  // namespace

Orvane* Orvane::instantiate(const char* configPath) { return new Orvane(configPath); }

Orvane::Orvane(const char* configPath) : mLogLevel(1), mSysWrite(nullptr), mDisplayMode(nullptr), mUbootenv(nullptr) {
    pthread_mutex_init(&mLock, nullptr);
    mUbootenv = new Ubootenv();
    mSysWrite = new SysWrite();
    mDisplayMode = new DisplayMode(configPath, mUbootenv);
    mDisplayMode->init();
    // The picture-quality engine and the 3D manager join here with their issues.
    const char* firstBoot = mUbootenv->getValue("ubootenv.var.firstboot");
    if (firstBoot != nullptr && strcmp(firstBoot, "1") == 0) {
        SYS_LOGI("ubootenv.var.firstboot first_boot:%s, clear it to 0", firstBoot);
        if (mUbootenv->updateValue("ubootenv.var.firstboot", "0") < 0) SYS_LOGE("set firstboot to 0 fail");
    }
}

Orvane::~Orvane() {
    delete mUbootenv;
    delete mSysWrite;
    delete mDisplayMode;
    pthread_mutex_destroy(&mLock);
}

int Orvane::permissionCheck() {
    uid_t uid = os::ipc::callingUid();
    pid_t pid = os::ipc::callingPid();
    for (uid_t allowed : kAllowedUids) {
        if (uid == allowed) {
            if (mLogLevel >= 2) SYS_LOGI("orvane service permissionCheck pid=%d, uid=%d", pid, static_cast<int>(uid));
            return 0;
        }
    }
    SYS_LOGE("Permission Denial: can't use orvane service pid=%d, uid=%d", pid, static_cast<int>(uid));
    return -1;
}

int Orvane::getProcName(pid_t pid, std::string& name) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/cmdline", pid);
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) return -1;
    char buffer[64] = "unknown";
    ssize_t n = os::read(fd, buffer, sizeof(buffer) - 1);
    if (n >= 0) buffer[n] = '\0';
    os::close(fd);
    name = buffer;
    return 0;
}

void Orvane::traceValue(const std::string& type, const std::string& value, const std::string& value2) {
    if (mLogLevel < 2) return;
    pid_t pid = os::ipc::callingPid();
    int uid = static_cast<int>(os::ipc::callingUid());
    std::string name;
    getProcName(pid, name);
    SYS_LOGI("%s [ %s ] [ %s ] from pid=%d, uid=%d, process name=%s", type.c_str(), value.c_str(), value2.c_str(),
             pid, uid, name.c_str());
}

void Orvane::traceValue(const std::string& type, const std::string& value, int value2) {
    if (mLogLevel < 2) return;
    pid_t pid = os::ipc::callingPid();
    int uid = static_cast<int>(os::ipc::callingUid());
    std::string name;
    getProcName(pid, name);
    SYS_LOGI("%s [ %s ] [ %d ] from pid=%d, uid=%d, process name=%s", type.c_str(), value.c_str(), value2, pid, uid,
             name.c_str());
}

bool Orvane::getProperty(const std::string& key, std::string& value) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    bool ret = mSysWrite->getProperty(key.c_str(), buf);
    value = buf;
    return ret;
}

bool Orvane::getPropertyString(const std::string& key, std::string& value, const std::string& def) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    bool ret = mSysWrite->getPropertyString(key.c_str(), buf, def.c_str());
    value = buf;
    return ret;
}

int32_t Orvane::getPropertyInt(const std::string& key, int32_t def) { return mSysWrite->getPropertyInt(key.c_str(), def); }

int64_t Orvane::getPropertyLong(const std::string& key, int64_t def) {
    return mSysWrite->getPropertyLong(key.c_str(), def);
}

bool Orvane::getPropertyBoolean(const std::string& key, bool def) {
    return mSysWrite->getPropertyBoolean(key.c_str(), def);
}

void Orvane::setProperty(const std::string& key, const std::string& value) {
    if (permissionCheck() < 0) return;
    mSysWrite->setProperty(key.c_str(), value.c_str());
    traceValue("setProperty", key, value);
}

bool Orvane::readSysfs(const std::string& path, std::string& value) {
    if (permissionCheck() < 0) return false;
    traceValue("readSysfs", path, value);
    char buf[MAX_STR_LEN + 1] = {0};
    bool ret = mSysWrite->readSysfs(path.c_str(), buf);
    buf[MAX_STR_LEN - 1] = '\0';  // the reply holds at most 4095 characters
    value = buf;
    return ret;
}

bool Orvane::writeSysfs(const std::string& path, const std::string& value) {
    if (permissionCheck() < 0) return false;
    traceValue("writeSysfs", path, value);
    return mSysWrite->writeSysfs(path.c_str(), value.c_str());
}

bool Orvane::writeSysfs(const std::string& path, const char* value, int size) {
    if (permissionCheck() < 0) return false;
    traceValue("writeSysfs", path, size);
    return mSysWrite->writeSysfs(path.c_str(), value, size);
}

int Orvane::readHdcpRX22Key(char*, int) { return 0; }

OrvaneStatus Orvane::writeHdcpRX22Key(const char*, int) {
    return OrvaneStatus::unsupported("writeHdcpRX22Key (HDCP receiver key provisioning)");
}

int Orvane::readHdcpRX14Key(char*, int) { return 0; }

OrvaneStatus Orvane::writeHdcpRX14Key(const char*, int) {
    return OrvaneStatus::unsupported("writeHdcpRX14Key (HDCP receiver key provisioning)");
}

OrvaneStatus Orvane::writeHdcpRXImg(const std::string&) {
    return OrvaneStatus::unsupported("writeHdcpRXImg (HDCP key packages)");
}

OrvaneStatus Orvane::writeUnifyKey(const std::string&, const std::string&) {
    return OrvaneStatus::unsupported("writeUnifyKey (secure key storage)");
}

bool Orvane::readUnifyKey(const std::string&, std::string&) { return false; }

OrvaneStatus Orvane::writePlayreadyKey(const std::string&, const char*, int) {
    return OrvaneStatus::unsupported("writePlayreadyKey (secure key storage)");
}

int32_t Orvane::readPlayreadyKey(const std::string&, char*, int) { return 0; }

OrvaneStatus Orvane::readAttestationKey(const std::string&, const std::string&, char*, int) {
    return OrvaneStatus::unsupported("readAttestationKey (secure key storage)");
}

OrvaneStatus Orvane::writeAttestationKey(const std::string&, const std::string&, const char*, int) {
    return OrvaneStatus::unsupported("writeAttestationKey (secure key storage)");
}

void Orvane::setBootEnv(const std::string& key, const std::string& value) {
    if (permissionCheck() < 0) return;
    mUbootenv->updateValue(key.c_str(), value.c_str());
    traceValue("setBootEnv", key, value);
}

bool Orvane::getBootEnv(const std::string& key, std::string& value) {
    const char* found = mUbootenv->getValue(key.c_str());
    if (found == nullptr) return false;
    value = found;
    return true;
}

void Orvane::getDroidDisplayInfo() {}

OrvaneStatus Orvane::loopMountUnmount(int, const std::string&) {
    return OrvaneStatus::unsupported("loopMountUnmount (loop mounting)");
}

void Orvane::setMboxOutputMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set output mode :%s", mode.c_str());
    mDisplayMode->setSourceOutputMode(mode.c_str());
}

OrvaneStatus Orvane::set3DMode(const std::string&) { return OrvaneStatus::unsupported("set3DMode (3D display)"); }

void Orvane::setDigitalMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set Digital mode :%s", mode.c_str());
    mDisplayMode->setDigitalMode(mode.c_str());
}

void Orvane::setListener() {}

void Orvane::setOsdMouseMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set osd mouse mode :%s", mode.c_str());
}

void Orvane::setOsdMousePara(int x, int y, int w, int h) {
    if (mLogLevel >= 2) SYS_LOGI("set osd mouse parameter x:%d y:%d w:%d h:%d", x, y, w, h);
}

void Orvane::setPosition(int left, int top, int width, int height) {
    if (mLogLevel >= 2) SYS_LOGI("set position x:%d y:%d w:%d h:%d", left, top, width, height);
    mDisplayMode->setPosition(left, top, width, height);
}

void Orvane::getPosition(const std::string& mode, int& x, int& y, int& w, int& h) {
    int position[4] = {0, 0, 0, 0};
    mDisplayMode->getPosition(mode.c_str(), position);
    x = position[0];
    y = position[1];
    w = position[2];
    h = position[3];
    if (mLogLevel >= 2) SYS_LOGI("get position x:%d y:%d w:%d h:%d", x, y, w, h);
}

void Orvane::getDeepColorAttr(const std::string& mode, std::string& value) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    mDisplayMode->getDeepColorAttr(mode.c_str(), buf);
    value = buf;
    if (mLogLevel >= 2) SYS_LOGI("get deep color attr mode %s, value %s ", mode.c_str(), value.c_str());
}

void Orvane::saveDeepColorAttr(const std::string& mode, const std::string& value) {
    char modeText[MODE_LEN] = {0};
    char valueText[MODE_LEN] = {0};
    strncpy(modeText, mode.c_str(), sizeof(modeText) - 1);
    strncpy(valueText, value.c_str(), sizeof(valueText) - 1);
    if (mLogLevel >= 2) SYS_LOGI("set deep color attr %s\n", valueText);
    mDisplayMode->saveDeepColorAttr(modeText, valueText);
}

int64_t Orvane::resolveResolutionValue(const std::string& mode) {
    return mDisplayMode->resolveResolutionValue(mode.c_str());
}

void Orvane::setDolbyVisionEnable(int state) { mDisplayMode->setDolbyVisionEnable(state); }

int32_t Orvane::getDolbyVisionType() { return mDisplayMode->getDolbyVisionType(); }

bool Orvane::isTvSupportDolbyVision(std::string& mode) {
    char buf[MAX_STR_LEN] = {0};
    bool ret = mDisplayMode->isTvSupportDolbyVision(buf);
    mode = buf;
    return ret;
}

void Orvane::setHdrMode(const std::string& mode) { mDisplayMode->setHdrMode(mode.c_str()); }

void Orvane::setSdrMode(const std::string& mode) { mDisplayMode->setSdrMode(mode.c_str()); }

int Orvane::reInit() { return mUbootenv->reInit(); }

void Orvane::tovrelResetDisplay() { mDisplayMode->reInit(); }

void Orvane::setVideoPlayingAxis() {
    if (mLogLevel >= 2) SYS_LOGI("set video playing axis");
    mDisplayMode->setVideoPlayingAxis();
}

OrvaneStatus Orvane::threeD(const char* operation) {
    return OrvaneStatus::unsupported(std::string(operation) + " (3D display)");
}

bool Orvane::getSupportDispModeList(std::vector<std::string>& modes) {
    return supportDispModeList(*mDisplayMode, modes);
}

bool Orvane::getActiveDispMode(std::string& mode) { return activeDispMode(*mSysWrite, mode); }

bool Orvane::setActiveDispMode(const std::string& mode) {
    setMboxOutputMode(mode);
    return true;
}

void Orvane::isHDCPTxAuthSuccess(int& status) {
    int value = 0;
    mDisplayMode->isHDCPTxAuthSuccess(&value);
    status = value;
}

void Orvane::setSinkOutputMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set sink output mode :%s", mode.c_str());
    mDisplayMode->setSinkOutputMode(mode.c_str());
}

void Orvane::getBootanimStatus(int& status) {
    int value = 0;
    mDisplayMode->getBootanimStatus(&value);
    status = value;
}

void Orvane::setGraphicsPriority(const std::string& mode) {
    char text[MODE_LEN] = {0};
    strncpy(text, mode.c_str(), sizeof(text) - 1);
    mDisplayMode->setGraphicsPriority(text);
}

void Orvane::getGraphicsPriority(std::string& mode) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    mDisplayMode->getGraphicsPriority(buf);
    mode = buf;
}

OrvaneStatus Orvane::checkAttestationKey() {
    return OrvaneStatus::unsupported("checkAttestationKey (attestation self-check)");
}

void Orvane::setLogLevel(int level) {
    if (level >= kMaxLogLevel) {
        SYS_LOGE("out of range level=%d, max=%d", level, kMaxLogLevel);
        return;
    }
    mLogLevel = level;
    mSysWrite->setLogLevel(level);
    mDisplayMode->setLogLevel(level);
}

void Orvane::dumpBootEnv(const std::vector<std::string>& args, size_t i, std::string& out, bool* stop) {
    size_t n = args.size();
    if (i + 3 < n && args[i + 1] == "set") {
        setBootEnv(args[i + 2], args[i + 3]);
        out += format("set bootenv key:[%s] value:[%s]\n", args[i + 2].c_str(), args[i + 3].c_str());
        *stop = true;
    } else if (i + 1 < n && args[i + 1] == "get") {
        if (i + 2 == n) {
            out += "get all bootenv\n";
            mUbootenv->printValues();
        } else {
            std::string value;
            getBootEnv(args[i + 2], value);
            out += format("get bootenv key:[%s] value:[%s]\n", args[i + 2].c_str(), value.c_str());
        }
        *stop = true;
    } else {
        out += "dump bootenv format error!! should use:\ndumpsys orvane -b [set |get] key value \n";
    }
}

int Orvane::dump(int fd, const std::vector<std::string>& args) {
    std::string out;
    pthread_mutex_lock(&mLock);
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        bool stop = false;
        if (arg == "-l") {
            if (i + 1 < args.size()) {
                int level = atoi(args[i + 1].c_str());
                setLogLevel(level);
                out += format("Setting log level to %d.\n", level);
                stop = true;
            }
        } else if (arg == "-b") {
            dumpBootEnv(args, i, out, &stop);
        } else if (arg == "-d" || arg == "-dms") {
            // The display dump and the 3D dump come with their components.
            out += arg == "-d" ? "display mode dump is not part of this build\n" : "3D dump is not part of this build\n";
            stop = true;
        } else if (arg == "-hdcp") {
            mDisplayMode->hdcpSwitch();
            stop = true;
        } else if (arg == "-h") {
            out += kHelp;
        }
        if (stop) break;
    }
    pthread_mutex_unlock(&mLock);
    if (!out.empty()) {
        ssize_t written = os::write(fd, out.data(), out.size());
        (void)written;
    }
    return 0;
}

}  // namespace android
