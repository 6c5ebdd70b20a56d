#include "core/Components.h"

#include <string.h>

#include <openssl/crypto.h>

#include "attestation/keymaster_hidl_hal_test.h"
#include "display/Dimension.h"
#include "display/DisplayMode.h"
#include "mount/LoopMount.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/SysWrite.h"
#include "platform/Ubootenv.h"
#include "platform/UnifyKeyAttributes.h"
#include "pq/PictureQualityEngine.h"

namespace android {
namespace {

const char* const kFirstBootVar = "ubootenv.var.firstboot";

}  // namespace

// With the pointers null, an object that was never built can still be destroyed, since deleting a
// null pointer does nothing.
Components::Components(const char* logTag)
    : mPQEngine(nullptr),
      mLogTag(logTag),
      mUbootenv(nullptr),
      mSysWrite(nullptr),
      mDisplayMode(nullptr),
      mDimension(nullptr),
      mLoopMount(nullptr) {}

// The order follows the constructor arguments: DisplayMode takes the boot environment, and
// Dimension takes both DisplayMode and SysWrite. clearFirstBoot comes last, so the display
// manager's init runs before the first-boot variable is reset.
void Components::build(const char* configPath) {
    mUbootenv = new Ubootenv();
    mSysWrite = new SysWrite();
    mDisplayMode = new DisplayMode(configPath, mUbootenv);
    mDisplayMode->init();
    // Taken once, after the display manager is up, and kept for the life of
    // the central object.
    mPQEngine = PictureQualityEngine::GetInstance();
    mDimension = new Dimension(mDisplayMode, mSysWrite);
    // The attestation check needs nothing built: its first run sets it up.
    mLoopMount = new LoopMount();
    clearFirstBoot();
}

// The 3D manager goes first, so its thread is joined while what it drives is
// still there; then the display manager: its event thread may be running a
// switch that reads and saves boot variables, and it is joined only there.
// The rest in the order they were built.
Components::~Components() {
    delete mDimension;
    delete mDisplayMode;
    delete mUbootenv;
    delete mSysWrite;
    // This object owns the instance it took from GetInstance, so the engine's life ends here.
    delete mPQEngine;
    mPQEngine = nullptr;
    delete mLoopMount;
}

// Acts only when the variable exists and is exactly "1". On such a start it writes "0"; the next
// start reads "0" and returns without writing. A failed write is only logged, so the variable may
// still be "1" next time and the reset is tried again.
void Components::clearFirstBoot() {
    std::optional<std::string> firstBoot = mUbootenv->getValue(kFirstBootVar);
    // The test for an absent value must come first, because the comparison dereferences the
    // optional.
    if (!firstBoot || *firstBoot != "1") return;
    os::logPrint(os::LOG_PRIO_INFO, mLogTag, "ubootenv.var.firstboot first_boot:%s, clear it to 0",
                 firstBoot->c_str());
    if (mUbootenv->updateValue(kFirstBootVar, "0") < 0) {
        os::logPrint(os::LOG_PRIO_ERROR, mLogTag, "set firstboot to 0 fail");
    }
}

// Reaches the three managers that take a level here; the boot environment, the picture engine and
// the loop mounts are not told.
void Components::setLogLevel(int level) {
    mSysWrite->setLogLevel(level);
    mDisplayMode->setLogLevel(level);
    mDimension->setLogLevel(level);
}

void Components::setListener(const std::shared_ptr<OrvaneNotify>& listener) { mDisplayMode->setListener(listener); }

// The output is overwritten whatever the result, so a caller's earlier text does not survive a
// false return.
bool Components::getProperty(const std::string& key, std::string& value) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    bool ret = mSysWrite->getProperty(key.c_str(), buf);
    value = buf;
    return ret;
}

// The default is passed down and not applied here, so value holds whatever SysWrite left in the
// buffer, even when false is returned.
bool Components::getPropertyString(const std::string& key, std::string& value, const std::string& def) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    bool ret = mSysWrite->getPropertyString(key.c_str(), buf, def.c_str());
    value = buf;
    return ret;
}

int32_t Components::getPropertyInt(const std::string& key, int32_t def) {
    return mSysWrite->getPropertyInt(key.c_str(), def);
}

int64_t Components::getPropertyLong(const std::string& key, int64_t def) {
    return mSysWrite->getPropertyLong(key.c_str(), def);
}

bool Components::getPropertyBoolean(const std::string& key, bool def) {
    return mSysWrite->getPropertyBoolean(key.c_str(), def);
}

bool Components::setProperty(const std::string& key, const std::string& value) {
    if (!mPropertyPolicy.admit(key)) return false;
    return mSysWrite->setProperty(key.c_str(), value.c_str());
}

// The path opened is the resolved one, so a link changed after the check
// cannot send the access elsewhere through the name the client gave.
bool Components::readSysfs(const std::string& path, std::string& value) {
    std::string resolved;
    // A refused path clears the output, so the caller cannot mistake old text for the attribute's
    // content.
    if (!mAttributePolicy.admit("readSysfs", path, &resolved)) {
        value.clear();
        return false;
    }
    // The extra byte leaves room for a terminator after MAX_STR_LEN characters. The copy into
    // value stops at the first zero byte, so this suits text attributes only.
    char buf[MAX_STR_LEN + 1] = {0};
    bool ret = mSysWrite->readSysfs(resolved.c_str(), buf);
    value = buf;
    return ret;
}

// Only the characters are passed, without a length, so anything after a zero byte inside value is
// lost. The overload with a size is the one for binary data.
bool Components::writeSysfs(const std::string& path, const std::string& value) {
    std::string resolved;
    if (!mAttributePolicy.admit("writeSysfs", path, &resolved)) return false;
    return mSysWrite->writeSysfs(resolved.c_str(), value.c_str());
}

bool Components::writeSysfs(const std::string& path, const char* value, const int size) {
    std::string resolved;
    if (!mAttributePolicy.admit("writeSysfs", path, &resolved)) return false;
    return mSysWrite->writeSysfs(resolved.c_str(), value, size);
}

// A missing variable leaves value as the caller had it, unlike the sysfs and property getters,
// which overwrite it. Callers must look at the result first.
bool Components::getBootEnv(const std::string& key, std::string& value) {
    std::optional<std::string> found = mUbootenv->getValue(key.c_str());
    if (!found) return false;
    value = std::move(*found);
    return true;
}

// The result is the boot environment's own; clearFirstBoot treats a negative one as failure.
int Components::setBootEnv(const std::string& key, const std::string& value) {
    return mUbootenv->updateValue(key.c_str(), value.c_str());
}

int Components::reInitBootEnv() { return mUbootenv->reInit(); }

void Components::printBootEnv() { mUbootenv->printValues(); }

// Splits the capability text into lines and appends each to the caller's list, keeping what is
// already there. One trailing star is dropped: "1080p60hz*\n\n720p60hz\n" adds "1080p60hz" and
// "720p60hz". The answer is true even when no line was found, so an empty list has to be noticed
// by its size.
bool Components::getSupportDispModeList(std::vector<std::string>& supportDispModes) {
    hdmi_data data;
    // Zeroing makes disp_cap an empty string if nothing is filled in, and the loop below then
    // finds no piece. strtok_r writes into the text, which is fine because data is local to this
    // call.
    memset(&data, 0, sizeof(data));
    mDisplayMode->getHdmiData(&data);
    // Runs of line feeds count as one separator, as strtok has it.
    char* save = nullptr;
    for (char* piece = strtok_r(data.disp_cap, "\n", &save); piece != nullptr; piece = strtok_r(nullptr, "\n", &save)) {
        size_t len = strlen(piece);
        // strtok_r does not return empty pieces, so len is at least 1 and the index cannot wrap
        // around.
        if (piece[len - 1] == '*') piece[len - 1] = '\0';
        supportDispModes.push_back(piece);
    }
    return true;
}

// The display mode file's text, bounded as a mode name is.
bool Components::getActiveDispMode(std::string& activeDispMode) {
    char value[MAX_STR_LEN + 1] = {0};
    bool ret = mSysWrite->readSysfs(DISPLAY_HDMI_MODE, value);
    // The read may bring in up to MAX_STR_LEN characters; the cut keeps at most MODE_LEN - 1 of
    // them.
    value[MODE_LEN - 1] = '\0';
    activeDispMode = value;
    return ret;
}

bool Components::isTvSupportDolbyVision(std::string& mode) {
    char buffer[MAX_STR_LEN] = {0};
    bool ret = mDisplayMode->isTvSupportDolbyVision(buffer);
    mode = buffer;
    return ret;
}

int64_t Components::resolveResolutionValue(const std::string& mode) {
    return mDisplayMode->resolveResolutionValue(mode.c_str());
}

// The setter reports nothing back, so true means only that the request was passed on, not that the
// mode was reached.
bool Components::setActiveDispMode(const std::string& activeDispMode) {
    setSourceOutputMode(activeDispMode);
    return true;
}

void Components::setSourceOutputMode(const std::string& mode) { mDisplayMode->setSourceOutputMode(mode.c_str()); }

void Components::setSinkOutputMode(const std::string& mode) { mDisplayMode->setSinkOutputMode(mode.c_str()); }

void Components::setDigitalMode(const std::string& mode) { mDisplayMode->setDigitalMode(mode.c_str()); }

void Components::setPosition(int left, int top, int width, int height) {
    mDisplayMode->setPosition(left, top, width, height);
}

void Components::getPosition(const std::string& mode, int& x, int& y, int& w, int& h) {
    // Filled in the order left, top, width, height. Starting from zeros, a value the display
    // manager does not write comes out as 0 and not as stack garbage.
    int position[4] = {0, 0, 0, 0};
    mDisplayMode->getPosition(mode.c_str(), position);
    x = position[0];
    y = position[1];
    w = position[2];
    h = position[3];
}

// Both texts are bounded to mode-name size on the way in.
void Components::saveDeepColorAttr(const std::string& mode, const std::string& value) {
    char modeText[MODE_LEN] = {0};
    char valueText[MODE_LEN] = {0};
    // strncpy adds no terminator when the source fills the count. Copying one byte less than the
    // size into a zeroed array keeps the last byte zero, so longer text is cut to MODE_LEN - 1
    // characters.
    strncpy(modeText, mode.c_str(), sizeof(modeText) - 1);
    strncpy(valueText, value.c_str(), sizeof(valueText) - 1);
    mDisplayMode->saveDeepColorAttr(modeText, valueText);
}

void Components::getDeepColorAttr(const std::string& mode, std::string& value) {
    char buffer[PROPERTY_VALUE_MAX_LEN] = {0};
    mDisplayMode->getDeepColorAttr(mode.c_str(), buffer);
    value = buffer;
}

void Components::isHDCPTxAuthSuccess(int& status) {
    // The local starts at 0, so status is set to a defined value even if the call leaves it alone.
    int value = 0;
    mDisplayMode->isHDCPTxAuthSuccess(&value);
    status = value;
}

void Components::setDolbyVisionEnable(int state) { mDisplayMode->setDolbyVisionEnable(state); }

int Components::getDolbyVisionType() { return mDisplayMode->getDolbyVisionType(); }

void Components::setGraphicsPriority(const std::string& mode) {
    char text[MODE_LEN] = {0};
    // The same bounded copy as in saveDeepColorAttr: the zeroed last byte is what terminates an
    // overlong mode.
    strncpy(text, mode.c_str(), sizeof(text) - 1);
    mDisplayMode->setGraphicsPriority(text);
}

void Components::getGraphicsPriority(std::string& mode) {
    // The property store's values fit a property buffer, not always a mode name.
    char buffer[PROPERTY_VALUE_MAX_LEN] = {0};
    mDisplayMode->getGraphicsPriority(buffer);
    mode = buffer;
}

void Components::setHdrMode(const std::string& mode) { mDisplayMode->setHdrMode(mode.c_str()); }

void Components::setSdrMode(const std::string& mode) { mDisplayMode->setSdrMode(mode.c_str()); }

void Components::setVideoPlayingAxis() { mDisplayMode->setVideoPlayingAxis(); }

void Components::getBootanimStatus(int& status) {
    int value = 0;
    mDisplayMode->getBootanimStatus(&value);
    status = value;
}

void Components::reInitDisplay() { mDisplayMode->reInit(); }

void Components::hdcpSwitch() { mDisplayMode->hdcpSwitch(); }

int Components::set3DMode(const std::string& mode) { return mDimension->set3DMode(mode.c_str()); }

int Components::init3DSetting() { return mDimension->init3DSetting() ? 1 : 0; }

int Components::getVideo3DFormat() { return mDimension->getVideo3DFormat(); }

int Components::getDisplay3DTo2DFormat() { return mDimension->getDisplay3DTo2DFormat(); }

// Dimension answers with true or false, and the callers of this interface expect 1 or 0. The
// functions here without this conversion, such as setOsd3DFormat, hand on Dimension's result as it
// is.
int Components::setDisplay3DTo2DFormat(int format) { return mDimension->setDisplay3DTo2DFormat(format) ? 1 : 0; }

int Components::setDisplay3DFormat(int format) { return mDimension->setDisplay3DFormat(format) ? 1 : 0; }

int Components::getDisplay3DFormat() { return mDimension->getDisplay3DFormat(); }

int Components::setOsd3DFormat(int format) { return mDimension->setOsd3DFormat(format); }

int Components::switch3DTo2D(int format) { return mDimension->switch3DTo2D(format) ? 1 : 0; }

int Components::switch2DTo3D(int format) { return mDimension->switch2DTo3D(format); }

void Components::autoDetect3DForMbox() { mDimension->autoDetect3DForMbox(); }

// The text goes straight into the caller's buffer, so size must be that buffer's real capacity.
void Components::dumpDisplayMode(char* buffer, size_t size) { mDisplayMode->dump(buffer, size); }

void Components::dumpDimension(char* buffer, size_t size) { mDimension->dump(buffer, size); }

bool Components::writeUnifyKey(const std::string& name, const std::string& value) {
    return mSysWrite->writeUnifyKey(name.c_str(), value.c_str());
}

bool Components::readUnifyKey(const std::string& name, std::string& value) {
    char buf[UNIFYKEY_MAX_LEN + 1] = {0};
    bool ret = mSysWrite->readUnifyKey(name.c_str(), buf);
    value = buf;
    // Wipes the key from the stack once it has been copied out. A plain memset before the return
    // could be dropped by the compiler as a dead store, which OPENSSL_cleanse prevents. The copy
    // in value is the caller's to wipe.
    OPENSSL_cleanse(buf, sizeof(buf));
    return ret;
}

// Data and length travel together, so key bytes that happen to be zero do not end the key as they
// would in writeUnifyKey.
bool Components::writePlayreadyKey(const std::string& name, const char* data, int length) {
    return mSysWrite->writePlayreadyKey(name.c_str(), data, length);
}

// Reads directly into the caller's buffer, so no second copy is left here to wipe, and the caller
// owns the clearing.
int Components::readPlayreadyKey(const std::string& name, char* value, int size) {
    return mSysWrite->readPlayreadyKey(name.c_str(), value, size);
}

int Components::readAttestationKey(const std::string& node, const std::string& name, char* value, int size) {
    return mSysWrite->readAttestationKey(node.c_str(), name.c_str(), value, size);
}

bool Components::writeAttestationKey(const std::string& node, const std::string& name, const char* data,
                                     int length) {
    return mSysWrite->writeAttestationKey(node.c_str(), name.c_str(), data, length);
}

bool Components::writeHdcpRXImg(const std::string& path) { return mDisplayMode->writeHdcpRXImg(path.c_str()); }

bool Components::writeHdcpRX22Key(const char* value, int size) { return mDisplayMode->writeHdcpRX22Key(value, size); }

bool Components::writeHdcpRX14Key(const char* value, int size) { return mDisplayMode->writeHdcpRX14Key(value, size); }

void Components::setOsdMouseMode(const std::string&) {}

void Components::setOsdMousePara(int, int, int, int) {}

int Components::readHdcpRX22Key(char*, int) { return 0; }

int Components::readHdcpRX14Key(char*, int) { return 0; }

// Runs the whole self-check on the calling thread, and first waits for any check already under
// way. The answer is 1 or 0, and 0 covers both a failed case and an absent keymaster.
int Components::checkAttestationKey() { return android::hardware::keymaster::V3_0::check_AttestationKey(); }

void Components::loopMountUnmount(int isMount, const std::string& path) { mLoopMount->loopMountUnmount(isMount, path); }

void Components::vdcLoopMountUnmount(int isMount, const std::string& path) {
    mLoopMount->vdcLoopMountUnmount(isMount, path);
}

}  // namespace android
