#define LOG_TAG "Orvane"

#include "interfaces/Orvane.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/DumpCommand.h"
#include "display/DisplayModeTypes.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ipc/CallingIdentity.h"
#include "os/ipc/PeerWrite.h"
#include "platform/SysWrite.h"

namespace android {
namespace {

const uid_t kAllowedUids[] = {1003 /* graphics */, 1013 /* media */, 1046 /* media codec */};

}  // namespace

namespace {
// Set by a failed permissionCheck and reset by clearRefusal alone: a later check that passes
// leaves it set. Being per thread, it describes the calls made on the thread that asks.
thread_local bool tRefused = false;
}  // namespace

// The object comes from new and nothing here keeps a pointer to it, so the caller owns it.
Orvane* Orvane::instantiate(const char* configPath) { return new Orvane(configPath); }

void Orvane::clearRefusal() { tRefused = false; }

bool Orvane::refusedOnThisThread() { return tRefused; }

// Level 1 keeps the traces off until setLogLevel raises it to 2. The components are built from the
// configuration before the constructor returns, so no method can run ahead of them.
Orvane::Orvane(const char* configPath) : mLogLevel(1), mComponents(LOG_TAG) {
    pthread_mutex_init(&mLock, nullptr);
    mComponents.build(configPath);
}

Orvane::~Orvane() { pthread_mutex_destroy(&mLock); }

// Gives 0 for a listed uid and -1 otherwise; callers test for a negative result. Uid 1013 matches
// the second entry and passes, while uid 2000 matches none, is logged as an error at any log level
// and sets the refusal flag. The uid is that of the call being served, so this must run while the
// call's identity is in place.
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
    tRefused = true;
    return -1;
}

OrvaneStatus Orvane::checkedUnsupported(const char* what) {
    // A refused caller hears the refusal whether or not this build can do
    // the operation.
    if (permissionCheck() < 0) return OrvaneStatus::refused();
    return OrvaneStatus::unsupported(what);
}

// Gives -1 and leaves name untouched when the process has no readable entry, for example because
// it has already exited; the trace then shows an empty name.
int Orvane::getProcName(pid_t pid, std::string& name) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/cmdline", pid);
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) return -1;
    // Stays in place if the read fails, so name becomes "unknown" and the result is still 0.
    char buffer[64] = "unknown";
    ssize_t n = os::read(fd, buffer, sizeof(buffer) - 1);
    // The arguments in cmdline are separated by NUL bytes, so taking the buffer as a C string
    // keeps the first one, the program name, at up to 63 characters. A read of 0 bytes gives an
    // empty name.
    if (n >= 0) buffer[n] = '\0';
    os::close(fd);
    name = buffer;
    return 0;
}

void Orvane::traceValue(const std::string& type, const std::string& value, const std::string& value2) {
    // Leaves before the process name is looked up, so below level 2 a traced call costs no file
    // access.
    if (mLogLevel < 2) return;
    pid_t pid = os::ipc::callingPid();
    int uid = static_cast<int>(os::ipc::callingUid());
    std::string name;
    getProcName(pid, name);
    SYS_LOGI("%s [ %s ] [ %s ] from pid=%d, uid=%d, process name=%s", type.c_str(), value.c_str(), value2.c_str(),
             pid, uid, name.c_str());
}

// The overload for calls that carry raw bytes: it logs their count in place of their content.
void Orvane::traceValue(const std::string& type, const std::string& value, int value2) {
    if (mLogLevel < 2) return;
    pid_t pid = os::ipc::callingPid();
    int uid = static_cast<int>(os::ipc::callingUid());
    std::string name;
    getProcName(pid, name);
    SYS_LOGI("%s [ %s ] [ %d ] from pid=%d, uid=%d, process name=%s", type.c_str(), value.c_str(), value2, pid, uid,
             name.c_str());
}

// The property getters are neither checked nor traced; result and default handling are the
// components' own.
bool Orvane::getProperty(const std::string& key, std::string& value) { return mComponents.getProperty(key, value); }

bool Orvane::getPropertyString(const std::string& key, std::string& value, const std::string& def) {
    return mComponents.getPropertyString(key, value, def);
}

int32_t Orvane::getPropertyInt(const std::string& key, int32_t def) { return mComponents.getPropertyInt(key, def); }

int64_t Orvane::getPropertyLong(const std::string& key, int64_t def) { return mComponents.getPropertyLong(key, def); }

bool Orvane::getPropertyBoolean(const std::string& key, bool def) { return mComponents.getPropertyBoolean(key, def); }

// Returns nothing, so a refused caller can be told apart only through the refusal flag. The trace
// follows the write, and shows that the call was made, not that it succeeded.
void Orvane::setProperty(const std::string& key, const std::string& value) {
    if (permissionCheck() < 0) return;
    mComponents.setProperty(key, value);
    traceValue("setProperty", key, value);
}

bool Orvane::readSysfs(const std::string& path, std::string& value) {
    // A refused read leaves value as the caller passed it.
    if (permissionCheck() < 0) return false;
    traceValue("readSysfs", path, value);
    bool ret = mComponents.readSysfs(path, value);
    if (value.size() > MAX_STR_LEN - 1) value.resize(MAX_STR_LEN - 1);  // the reply holds at most 4095 characters
    return ret;
}

// Traced after the write: a value the attribute policy refused (one meant
// for the key store, say) is left out of the trace.
bool Orvane::writeSysfs(const std::string& path, const std::string& value) {
    if (permissionCheck() < 0) return false;
    bool ret = mComponents.writeSysfs(path, value);
    traceValue("writeSysfs", path, ret ? value : std::string());
    return ret;
}

// Traces the size because value is a plain byte range that need not end in a NUL, so it could not
// be logged as a string.
bool Orvane::writeSysfs(const std::string& path, const char* value, int size) {
    if (permissionCheck() < 0) return false;
    traceValue("writeSysfs", path, size);
    return mComponents.writeSysfs(path, value, size);
}

int Orvane::readHdcpRX22Key(char* value, int size) { return mComponents.readHdcpRX22Key(value, size); }

// Key bytes are never traced: the length alone.
bool Orvane::writeHdcpRX22Key(const char* value, int size) {
    if (permissionCheck() < 0) return false;
    traceValue("writeHdcp22Key", "", size);
    return mComponents.writeHdcpRX22Key(value, size);
}

int Orvane::readHdcpRX14Key(char* value, int size) { return mComponents.readHdcpRX14Key(value, size); }

bool Orvane::writeHdcpRX14Key(const char* value, int size) {
    if (permissionCheck() < 0) return false;
    traceValue("writeHdcp14Key", "", size);
    return mComponents.writeHdcpRX14Key(value, size);
}

// Its trace line carries the label writeSysfs with the image path, so search the log for the path.
bool Orvane::writeHdcpRXImg(const std::string& path) {
    if (permissionCheck() < 0) return false;
    traceValue("writeSysfs", path, "");
    return mComponents.writeHdcpRXImg(path);
}

// Key values are never traced: the name alone.
bool Orvane::writeUnifyKey(const std::string& name, const std::string& value) {
    if (permissionCheck() < 0) return false;
    traceValue("writeUnifyKey", name, "");
    return mComponents.writeUnifyKey(name, value);
}

bool Orvane::readUnifyKey(const std::string&, std::string&) { return false; }

bool Orvane::writePlayreadyKey(const std::string& name, const char* value, int size) {
    if (permissionCheck() < 0) return false;
    traceValue("writePlayreadyKey", name, size);
    return mComponents.writePlayreadyKey(name, value, size);
}

int32_t Orvane::readPlayreadyKey(const std::string&, char*, int) { return 0; }

int32_t Orvane::readAttestationKey(const std::string& node, const std::string& name, char* value, int size) {
    if (permissionCheck() < 0) return 0;
    traceValue("readAttestationKey", node, name);
    return mComponents.readAttestationKey(node, name, value, size);
}

// A refusal and a failed write both give 0; the refusal flag is what separates them.
int32_t Orvane::writeAttestationKey(const std::string& node, const std::string& name, const char* value, int size) {
    if (permissionCheck() < 0) return 0;
    traceValue("writeAttestationKey", node, name);
    return mComponents.writeAttestationKey(node, name, value, size) ? 1 : 0;
}

// Also reached from the dump's "-b set", which relies on the check made here.
void Orvane::setBootEnv(const std::string& key, const std::string& value) {
    if (permissionCheck() < 0) return;
    mComponents.setBootEnv(key, value);
    traceValue("setBootEnv", key, value);
}

bool Orvane::getBootEnv(const std::string& key, std::string& value) { return mComponents.getBootEnv(key, value); }

void Orvane::getDroidDisplayInfo() {}

// Blocks the binder thread until the volume daemon's final reply, as every
// request of this road does.
void Orvane::loopMountUnmount(int isMount, const std::string& path) {
    if (permissionCheck() < 0) return;
    // An isMount of 1 is logged as a mount and every other value as an unmount; the number itself
    // is passed on unchanged.
    traceValue("loopMountUnmount", isMount == 1 ? "mount" : "unmount", path);
    mComponents.vdcLoopMountUnmount(isMount, path);
}

// Also the path setActiveDispMode takes, so a change here affects both calls.
void Orvane::setMboxOutputMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set output mode :%s", mode.c_str());
    mComponents.setSourceOutputMode(mode);
}

int32_t Orvane::set3DMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set 3d mode :%s", mode.c_str());
    return mComponents.set3DMode(mode);
}

void Orvane::setDigitalMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set Digital mode :%s", mode.c_str());
    mComponents.setDigitalMode(mode);
}

void Orvane::setListener() {}

void Orvane::setOsdMouseMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set osd mouse mode :%s", mode.c_str());
    mComponents.setOsdMouseMode(mode);
}

void Orvane::setOsdMousePara(int x, int y, int w, int h) {
    if (mLogLevel >= 2) SYS_LOGI("set osd mouse parameter x:%d y:%d w:%d h:%d", x, y, w, h);
    mComponents.setOsdMousePara(x, y, w, h);
}

void Orvane::setPosition(int left, int top, int width, int height) {
    if (mLogLevel >= 2) SYS_LOGI("set position x:%d y:%d w:%d h:%d", left, top, width, height);
    mComponents.setPosition(left, top, width, height);
}

void Orvane::getPosition(const std::string& mode, int& x, int& y, int& w, int& h) {
    mComponents.getPosition(mode, x, y, w, h);
    // Logged after the call, unlike the setters, because the four numbers are filled in by it.
    if (mLogLevel >= 2) SYS_LOGI("get position x:%d y:%d w:%d h:%d", x, y, w, h);
}

void Orvane::getDeepColorAttr(const std::string& mode, std::string& value) {
    mComponents.getDeepColorAttr(mode, value);
    if (mLogLevel >= 2) SYS_LOGI("get deep color attr mode %s, value %s ", mode.c_str(), value.c_str());
}

void Orvane::saveDeepColorAttr(const std::string& mode, const std::string& value) {
    // The value as it is stored: bounded to a mode name.
    if (mLogLevel >= 2) SYS_LOGI("set deep color attr %.*s\n", MODE_LEN - 1, value.c_str());
    mComponents.saveDeepColorAttr(mode, value);
}

int64_t Orvane::resolveResolutionValue(const std::string& mode) { return mComponents.resolveResolutionValue(mode); }

void Orvane::setDolbyVisionEnable(int state) { mComponents.setDolbyVisionEnable(state); }

int32_t Orvane::getDolbyVisionType() { return mComponents.getDolbyVisionType(); }

bool Orvane::isTvSupportDolbyVision(std::string& mode) { return mComponents.isTvSupportDolbyVision(mode); }

void Orvane::setHdrMode(const std::string& mode) { mComponents.setHdrMode(mode); }

void Orvane::setSdrMode(const std::string& mode) { mComponents.setSdrMode(mode); }

// Goes to the boot environment alone; the display has its own call, tovrelResetDisplay.
int Orvane::reInit() { return mComponents.reInitBootEnv(); }

void Orvane::tovrelResetDisplay() { mComponents.reInitDisplay(); }

void Orvane::setVideoPlayingAxis() {
    if (mLogLevel >= 2) SYS_LOGI("set video playing axis");
    mComponents.setVideoPlayingAxis();
}

// This and the other 3D calls hand back the components' result unchanged.
int32_t Orvane::init3DSetting() {
    if (mLogLevel >= 2) SYS_LOGI("init3DSetting\n");
    return mComponents.init3DSetting();
}

int32_t Orvane::getVideo3DFormat() {
    if (mLogLevel >= 2) SYS_LOGI("getVideo3DFormat\n");
    return mComponents.getVideo3DFormat();
}

int32_t Orvane::getDisplay3DTo2DFormat() {
    if (mLogLevel >= 2) SYS_LOGI("getDisplay3DTo2DFormat\n");
    return mComponents.getDisplay3DTo2DFormat();
}

int32_t Orvane::setDisplay3DTo2DFormat(int32_t format) {
    if (mLogLevel >= 2) SYS_LOGI("setDisplay3DTo2DFormat format:%d\n", format);
    return mComponents.setDisplay3DTo2DFormat(format);
}

int32_t Orvane::setDisplay3DFormat(int32_t format) {
    if (mLogLevel >= 2) SYS_LOGI("setDisplay3DFormat format:%d\n", format);
    return mComponents.setDisplay3DFormat(format);
}

int32_t Orvane::getDisplay3DFormat() { return mComponents.getDisplay3DFormat(); }

int32_t Orvane::setOsd3DFormat(int32_t format) {
    if (mLogLevel >= 2) SYS_LOGI("setOsd3DFormat format:%d\n", format);
    return mComponents.setOsd3DFormat(format);
}

int32_t Orvane::switch3DTo2D(int32_t format) {
    if (mLogLevel >= 2) SYS_LOGI("switch3DTo2D format:%d\n", format);
    return mComponents.switch3DTo2D(format);
}

int32_t Orvane::switch2DTo3D(int32_t format) {
    if (mLogLevel >= 2) SYS_LOGI("switch2DTo3D format:%d\n", format);
    return mComponents.switch2DTo3D(format);
}

void Orvane::autoDetect3DForMbox() {
    if (mLogLevel >= 2) SYS_LOGI("autoDetect3DForMbox\n");
    mComponents.autoDetect3DForMbox();
}

bool Orvane::getSupportDispModeList(std::vector<std::string>& modes) { return mComponents.getSupportDispModeList(modes); }

bool Orvane::getActiveDispMode(std::string& mode) { return mComponents.getActiveDispMode(mode); }

// True means the mode was handed over, not that the display changed: setMboxOutputMode returns
// nothing that could say so.
bool Orvane::setActiveDispMode(const std::string& mode) {
    setMboxOutputMode(mode);
    return true;
}

void Orvane::isHDCPTxAuthSuccess(int& status) { mComponents.isHDCPTxAuthSuccess(status); }

void Orvane::setSinkOutputMode(const std::string& mode) {
    if (mLogLevel >= 2) SYS_LOGI("set sink output mode :%s", mode.c_str());
    mComponents.setSinkOutputMode(mode);
}

void Orvane::getBootanimStatus(int& status) { mComponents.getBootanimStatus(status); }

void Orvane::setGraphicsPriority(const std::string& mode) { mComponents.setGraphicsPriority(mode); }

void Orvane::getGraphicsPriority(std::string& mode) { mComponents.getGraphicsPriority(mode); }

int Orvane::checkAttestationKey() {
    if (permissionCheck() < 0) return 0;
    SYS_LOGD("Orvane checkAttestationKey");
    return mComponents.checkAttestationKey();
}

void Orvane::setLogLevel(int level) {
    if (!DumpCommand::logLevelAccepted(level)) return;
    mLogLevel = level;
    mComponents.setLogLevel(level);
}

namespace {

// The dump's own steps, through this object: its caller check applies to a
// "-b set", and its log level to "-l".
class BinderDumpOwner : public DumpCommand::Owner {
public:
    explicit BinderDumpOwner(Orvane& orvane) : mOrvane(orvane) {}
    void setLogLevel(int level) override { mOrvane.setLogLevel(level); }
    void setBootEnv(const std::string& key, const std::string& value) override { mOrvane.setBootEnv(key, value); }
    bool getBootEnv(const std::string& key, std::string& value) override { return mOrvane.getBootEnv(key, value); }

private:
    Orvane& mOrvane;
};

}  // namespace

int Orvane::dump(int fd, const std::vector<std::string>& args) {
    BinderDumpOwner owner(*this);
    pthread_mutex_lock(&mLock);
    std::string out = DumpCommand::run(mComponents, owner, args);
    pthread_mutex_unlock(&mLock);
    // The caller's descriptor may lead to a reader that never reads: this
    // thread serves every binder call, so it writes only what the descriptor
    // takes at once (usually all: the caller sees the report before the
    // answer), and a thread of its own writes the rest.
    if (!out.empty()) {
        size_t written = 0;
        int r = os::ipc::writeToPeer(fd, out.data(), out.size(), 0, &written);
        if (r == -ETIMEDOUT) {
            mDumpWriters.hand(fd, out.substr(written));
        } else if (r < 0) {
            SYS_LOGW("dump: gave up writing %zu bytes to the caller: %s", out.size(), strerror(-r));
        }
    }
    return 0;
}

}  // namespace android
