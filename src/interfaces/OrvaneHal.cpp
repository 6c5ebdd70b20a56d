#define LOG_TAG "OrvaneHal"

#include "interfaces/OrvaneHal.h"

#include <string.h>

#include <openssl/crypto.h>

#include "core/OrvaneService.h"
#include "os/Log.h"

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {
namespace implementation {

namespace {

// Only yes or no survives this step: whatever made the service answer false reaches the caller as
// plain FAIL.
Result fromBool(bool ok) { return ok ? Result::OK : Result::FAIL; }

// Key bytes do not outlive the call in our own buffers.
template <typename Buffer>
void cleanse(Buffer& buffer) {
    // Taking &buffer[0] of an empty vector is undefined, hence the test. OPENSSL_cleanse is used
    // because a plain memset on memory about to be freed may be optimised away. The length is
    // scaled to bytes: an IntArray of 10240 elements wipes 10240 * 4 = 40960 bytes, a vector<char>
    // of the same length 10240.
    if (!buffer.empty()) OPENSSL_cleanse(&buffer[0], buffer.size() * sizeof(buffer[0]));
}

}  // namespace

// The order of steps matters. The recipient needs a weak pointer to the adaptor, which cannot be
// had inside the constructor, and it must be in place before the adaptor is handed out, because
// setCallback links clients to it.
std::shared_ptr<OrvaneHal> OrvaneHal::create(android::OrvaneService* service) {
    // std::make_shared cannot reach the private constructor, so the object is made with new inside
    // this static member.
    std::shared_ptr<OrvaneHal> hal(new OrvaneHal(service));
    hal->mDeathRecipient = std::make_shared<DeathRecipient>(hal);
    // From now on the display manager reports its events here.
    service->setListener(hal);
    return hal;
}

// Leaves the object half built: mDeathRecipient stays null until create() fills it.
OrvaneHal::OrvaneHal(android::OrvaneService* service) : mService(service) {}

OrvaneHal::~OrvaneHal() {}

// The result has exactly size bytes whatever the array's length, so callers can rely on the
// buffer. Missing elements stay 0 and extra ones are dropped: 16 elements with size 4096 give 16
// bytes and 4080 zeros.
std::vector<char> OrvaneHal::toBytes(const IntArray& array, size_t size) {
    std::vector<char> bytes(size, 0);
    // The mask keeps the low 8 bits: 0x141 and 0x41 both become 0x41, and -1 becomes 0xff.
    for (size_t i = 0; i < size && i < array.size(); i++) bytes[i] = static_cast<char>(array[i] & 0xff);
    return bytes;
}

// The source must hold at least the smaller of count and size bytes. The array has size elements
// in any case: a zero or negative count gives all zeros, and a count of 5000 with size 4096 stops
// after element 4095.
IntArray OrvaneHal::toArray(const char* bytes, int32_t count, size_t size) {
    IntArray array(size, 0);
    // count is compared as a signed number. Cast to size_t, a count of -1 would turn huge and let
    // the loop run over the full size.
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < size; i++) {
        // Going through unsigned char makes byte 0xff arrive as 255; where char is signed,
        // widening it directly would give -1.
        array[i] = static_cast<unsigned char>(bytes[i]);
    }
    return array;
}

Return<void> OrvaneHal::getSupportDispModeList(stringsCb cb) {
    std::vector<std::string> modes;
    mService->getSupportDispModeList(modes);
    cb(Result::OK, modes);
    return Return<void>();
}

Return<void> OrvaneHal::getActiveDispMode(stringCb cb) {
    std::string mode;
    mService->getActiveDispMode(mode);
    cb(Result::OK, mode);
    return Return<void>();
}

Return<Result> OrvaneHal::setActiveDispMode(const std::string& activeDispMode) {
    mService->setActiveDispMode(activeDispMode);
    // OK says that the request was passed on; no outcome from the service is consulted.
    return Result::OK;
}

Return<Result> OrvaneHal::isHDCPTxAuthSuccess() {
    // Starts at 0 so that a status left unset reads as FAIL. Exactly 1 is needed for OK.
    int status = 0;
    mService->isHDCPTxAuthSuccess(status);
    return status == 1 ? Result::OK : Result::FAIL;
}

Return<void> OrvaneHal::getProperty(const std::string& key, stringCb cb) {
    std::string value;
    // Nothing the service may report is checked, so a value it leaves unset goes out as an empty
    // string together with OK.
    mService->getProperty(key, value);
    cb(Result::OK, value);
    return Return<void>();
}

Return<void> OrvaneHal::getPropertyString(const std::string& key, const std::string& def, stringCb cb) {
    std::string value;
    // The argument order differs from the interface's: the output sits between the key and the
    // default.
    mService->getPropertyString(key, value, def);
    cb(Result::OK, value);
    return Return<void>();
}

Return<void> OrvaneHal::getPropertyInt(const std::string& key, int32_t def, int32Cb cb) {
    cb(Result::OK, mService->getPropertyInt(key, def));
    return Return<void>();
}

Return<void> OrvaneHal::getPropertyLong(const std::string& key, int64_t def, int64Cb cb) {
    cb(Result::OK, mService->getPropertyLong(key, def));
    return Return<void>();
}

Return<void> OrvaneHal::getPropertyBoolean(const std::string& key, bool def, boolCb cb) {
    cb(Result::OK, mService->getPropertyBoolean(key, def));
    return Return<void>();
}

Return<Result> OrvaneHal::setProperty(const std::string& key, const std::string& value) {
    return fromBool(mService->setProperty(key, value));
}

Return<void> OrvaneHal::readSysfs(const std::string& path, stringCb cb) {
    std::string value;
    // Only a path the attribute policy refuses reads as false.
    bool ok = mService->readSysfs(path, value);
    // The callback runs on refusal too, so the caller gets an answer either way. The value is then
    // whatever the call left in a string that began empty.
    cb(ok ? Result::OK : Result::FAIL, value);
    return Return<void>();
}

Return<Result> OrvaneHal::writeSysfs(const std::string& path, const std::string& value) {
    return fromBool(mService->writeSysfs(path, value));
}

Return<Result> OrvaneHal::writeSysfsBin(const std::string& path, const IntArray& key, int32_t size) {
    std::vector<char> bytes = toBytes(key, V1_0::kByteArraySize);
    // The buffer holds 4096 bytes; a larger count would read past it.
    int32_t count = size > static_cast<int32_t>(bytes.size()) ? static_cast<int32_t>(bytes.size()) : size;
    // A size of 5000 is cut to 4096 and the write goes ahead, unlike in the HDCP key writers,
    // which turn such a size into -1. A size above the array's real length but within 4096 sends
    // the zero padding as well.
    return fromBool(mService->writeSysfs(path, bytes.data(), count));
}

Return<void> OrvaneHal::readHdcpRX22Key(int32_t size, arrayCb cb) {
    SYS_LOGI("readHdcpRX22Key size :%d", size);
    std::vector<char> bytes(V1_0::kByteArraySize, 0);
    int32_t count = mService->readHdcpRX22Key(bytes.data(), size);
    // The array is full length however much was read. The count goes out as the service returned
    // it and tells the caller how many elements carry data.
    cb(Result::OK, toArray(bytes.data(), count, V1_0::kByteArraySize), count);
    return Return<void>();
}

Return<Result> OrvaneHal::writeHdcpRX22Key(const IntArray& key, int32_t size) {
    SYS_LOGI("writeHdcpRX22Key");
    std::vector<char> bytes = toBytes(key, V1_0::kByteArraySize);
    // The array holds 4096 bytes; a count outside it is refused by the writer.
    int32_t count = size >= 0 && size <= static_cast<int32_t>(bytes.size()) ? size : -1;
    // Sizes 0 to 4096 arrive unchanged, while 4097 and -5 both arrive as -1.
    bool ok = mService->writeHdcpRX22Key(bytes.data(), count);
    // Wiped before the outcome is reported, so success and failure are treated alike.
    cleanse(bytes);
    return fromBool(ok);
}

Return<void> OrvaneHal::readHdcpRX14Key(int32_t size, arrayCb cb) {
    std::vector<char> bytes(V1_0::kByteArraySize, 0);
    int32_t count = mService->readHdcpRX14Key(bytes.data(), size);
    cb(Result::OK, toArray(bytes.data(), count, V1_0::kByteArraySize), count);
    return Return<void>();
}

Return<Result> OrvaneHal::writeHdcpRX14Key(const IntArray& key, int32_t size) {
    SYS_LOGI("writeHdcpRX14Key");
    std::vector<char> bytes = toBytes(key, V1_0::kByteArraySize);
    // The array holds 4096 bytes; a count outside it is refused by the writer.
    int32_t count = size >= 0 && size <= static_cast<int32_t>(bytes.size()) ? size : -1;
    bool ok = mService->writeHdcpRX14Key(bytes.data(), count);
    cleanse(bytes);
    return fromBool(ok);
}

// The attestation key always crosses as the whole 10240-byte array.
Return<Result> OrvaneHal::writeAttestationKey(const std::string& node, const std::string& name, const IntArray& key) {
    SYS_LOGI("writeAttestationKey");
    std::vector<char> bytes = toBytes(key, V1_0::kAttestationArraySize);
    // The interface gives no size, so the length is the buffer's own: a shorter key goes out with
    // trailing zeros up to 10240 bytes.
    bool ok = mService->writeAttestationKey(node, name, bytes.data(), static_cast<int>(bytes.size()));
    cleanse(bytes);
    return fromBool(ok);
}

Return<void> OrvaneHal::readAttestationKey(const std::string& node, const std::string& name, int32_t size,
                                           arrayCb cb) {
    SYS_LOGI("readAttestationKey size :%d", size);
    std::vector<char> bytes(V1_0::kAttestationArraySize, 0);
    int32_t count = mService->readAttestationKey(node, name, bytes.data(), size);
    // The conversion makes a second copy of the key, so there are two buffers to wipe. The bytes
    // are finished with once converted; the array has to last until cb returns, because cb
    // receives it by reference.
    IntArray array = toArray(bytes.data(), count, V1_0::kAttestationArraySize);
    cleanse(bytes);
    cb(Result::OK, array, count);
    // A callback that needs the key later must have copied it by now, since the elements it was
    // shown become zero here.
    cleanse(array);
    return Return<void>();
}

Return<Result> OrvaneHal::writeHdcpRXImg(const std::string& path) {
    SYS_LOGI("writeHdcpRXImg path:%s", path.c_str());
    return fromBool(mService->writeHdcpRXImg(path));
}

Return<void> OrvaneHal::readUnifyKey(const std::string& name, stringCb cb) {
    // The log line carries the name and not the value. Keep it so when changing it, as the value
    // is key material.
    SYS_LOGI("readUnifyKey key :%s", name.c_str());
    std::string value;
    mService->readUnifyKey(name, value);
    cb(Result::OK, value);
    // Comes after cb, which reads this very string by reference.
    cleanse(value);
    return Return<void>();
}

Return<Result> OrvaneHal::writeUnifyKey(const std::string& name, const std::string& value) {
    SYS_LOGI("writeUnifyKey key :%s", name.c_str());
    return fromBool(mService->writeUnifyKey(name, value));
}

Return<void> OrvaneHal::readPlayreadyKey(const std::string& name, int32_t size, arrayCb cb) {
    SYS_LOGI("readPlayreadyKey size :%d", size);
    std::vector<char> bytes(V1_0::kByteArraySize, 0);
    int32_t count = mService->readPlayreadyKey(name, bytes.data(), size);
    IntArray array = toArray(bytes.data(), count, V1_0::kByteArraySize);
    cleanse(bytes);
    cb(Result::OK, array, count);
    cleanse(array);
    return Return<void>();
}

// A length past the array is refused by the key store itself.
Return<Result> OrvaneHal::writePlayreadyKey(const std::string& name, const IntArray& key, int32_t size) {
    SYS_LOGI("writePlayreadyKey");
    std::vector<char> bytes = toBytes(key, V1_0::kByteArraySize);
    bool ok = mService->writePlayreadyKey(name, bytes.data(), size);
    cleanse(bytes);
    return fromBool(ok);
}

Return<void> OrvaneHal::getBootEnv(const std::string& key, stringCb cb) {
    std::string value;
    mService->getBootEnv(key, value);
    cb(Result::OK, value);
    return Return<void>();
}

Return<void> OrvaneHal::setBootEnv(const std::string& key, const std::string& value) {
    mService->setBootEnv(key, value);
    return Return<void>();
}

Return<void> OrvaneHal::getDroidDisplayInfo(displayInfoCb cb) {
    cb(Result::OK, DroidDisplayInfo());
    return Return<void>();
}

Return<void> OrvaneHal::loopMountUnmount(int32_t isMount, const std::string& path) {
    SYS_LOGI("loopMountUnmount isMount :%d, path:%s", isMount, path.c_str());
    mService->loopMountUnmount(isMount, path);
    return Return<void>();
}

Return<void> OrvaneHal::setSourceOutputMode(const std::string& mode) {
    SYS_LOGI("setSourceOutputMode mode:%s", mode.c_str());
    mService->setSourceOutputMode(mode);
    return Return<void>();
}

Return<void> OrvaneHal::setSinkOutputMode(const std::string& mode) {
    SYS_LOGI("setSinkOutputMode mode:%s", mode.c_str());
    mService->setSinkOutputMode(mode);
    return Return<void>();
}

Return<void> OrvaneHal::setDigitalMode(const std::string& mode) {
    SYS_LOGI("setDigitalMode mode:%s", mode.c_str());
    mService->setDigitalMode(mode);
    return Return<void>();
}

Return<void> OrvaneHal::setOsdMouseMode(const std::string& mode) {
    SYS_LOGI("setOsdMouseMode mode:%s", mode.c_str());
    mService->setOsdMouseMode(mode);
    return Return<void>();
}

Return<void> OrvaneHal::setOsdMousePara(int32_t x, int32_t y, int32_t w, int32_t h) {
    mService->setOsdMousePara(x, y, w, h);
    return Return<void>();
}

Return<void> OrvaneHal::setPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    mService->setPosition(left, top, width, height);
    return Return<void>();
}

Return<void> OrvaneHal::getPosition(const std::string& mode, positionCb cb) {
    // These zeros are the answer if the service leaves the position unset.
    int x = 0, y = 0, w = 0, h = 0;
    mService->getPosition(mode, x, y, w, h);
    cb(Result::OK, x, y, w, h);
    return Return<void>();
}

Return<void> OrvaneHal::saveDeepColorAttr(const std::string& mode, const std::string& value) {
    mService->saveDeepColorAttr(mode, value);
    return Return<void>();
}

Return<void> OrvaneHal::getDeepColorAttr(const std::string& mode, stringCb cb) {
    std::string value;
    mService->getDeepColorAttr(mode, value);
    SYS_LOGI("getDeepColorAttr mode :%s, value:%s", mode.c_str(), value.c_str());
    cb(Result::OK, value);
    return Return<void>();
}

Return<void> OrvaneHal::setDolbyVisionState(int32_t state) {
    // The integer is passed as it came, not reduced to on or off.
    mService->setDolbyVisionEnable(state);
    return Return<void>();
}

Return<void> OrvaneHal::sinkSupportDolbyVision(dolbyVisionCb cb) {
    std::string mode;
    // The two answers take different routes: support is the return value, the mode is filled in by
    // reference.
    bool supported = mService->isTvSupportDolbyVision(mode);
    SYS_LOGI("getTvDolbyVision mode :%s, dv support:%d", mode.c_str(), supported ? 1 : 0);
    cb(Result::OK, mode, supported);
    return Return<void>();
}

Return<void> OrvaneHal::getDolbyVisionType(int32Cb cb) {
    int type = mService->getDolbyVisionType();
    SYS_LOGI("getDolbyVisionType value:%d", type);
    cb(Result::OK, type);
    return Return<void>();
}

Return<void> OrvaneHal::setGraphicsPriority(const std::string& mode) {
    SYS_LOGI("setGraphicsPriority mode:%s", mode.c_str());
    mService->setGraphicsPriority(mode);
    return Return<void>();
}

Return<void> OrvaneHal::getGraphicsPriority(stringCb cb) {
    std::string mode;
    mService->getGraphicsPriority(mode);
    SYS_LOGI("getGraphicsPriority mode :%s", mode.c_str());
    cb(Result::OK, mode);
    return Return<void>();
}

Return<void> OrvaneHal::setHdrMode(const std::string& mode) {
    SYS_LOGI("setHdrMode mode:%s", mode.c_str());
    mService->setHdrMode(mode);
    return Return<void>();
}

Return<void> OrvaneHal::setSdrMode(const std::string& mode) {
    SYS_LOGI("setSdrMode mode:%s", mode.c_str());
    mService->setSdrMode(mode);
    return Return<void>();
}

Return<void> OrvaneHal::resolveResolutionValue(const std::string& mode, int64Cb cb) {
    cb(Result::OK, mService->resolveResolutionValue(mode));
    return Return<void>();
}

Return<void> OrvaneHal::setCallback(const std::shared_ptr<IOrvaneCallback>& callback) {
    // clientId() and linkToDeath() are called on the callback below, so null has to leave here.
    // The caller sees the same return as after a registration.
    if (!callback) return Return<void>();
    // Held to the end of the method, so that finding a slot, filling it and linking it are one
    // step for onEvent and handleServiceDeath.
    std::lock_guard<std::mutex> lock(mLock);
    // One registration per client: a repeat takes the place of the earlier
    // one, so a client cannot fill the table or hear every event twice.
    int slot = -1;
    for (auto& entry : mClients) {
        // Clients are matched by clientId() and not by pointer, so a new callback object from the
        // same client still finds its old slot. The null test passes over emptied slots.
        if (entry.second && entry.second->clientId() == callback->clientId()) {
            slot = entry.first;
            // The old callback was linked with this slot number as its cookie. Left linked, its
            // later death would empty the slot that now holds the new one.
            entry.second->unlinkToDeath(mDeathRecipient);
            SYS_LOGI("%s, client of cookie:%d registers again, its callback replaced", "setCallback", slot);
            break;
        }
    }
    if (slot < 0) {
        // Slots run from 0 without gaps, so size() is the next unused number. With slots 0, 1 and
        // 2 of which 1 is empty, a new client gets 1; with all three live it gets 3.
        slot = static_cast<int>(mClients.size());
        for (const auto& entry : mClients) {
            if (!entry.second) {
                slot = entry.first;
                SYS_LOGI("%s, client index:%d had died, this id give the new client", "setCallback", slot);
                break;
            }
        }
    }
    mClients[slot] = callback;
    // The slot number travels as the cookie and comes back in serviceDied, which is how a death
    // notice finds its entry.
    Return<bool> linked = callback->linkToDeath(mDeathRecipient, static_cast<uint64_t>(slot));
    // A failed link is only logged. Unless the client is already dead it stays registered and
    // receives events, just without a death watch.
    if (!linked.isOk() || !linked.result) SYS_LOGW("Couldn't link death recipient for cookie: %d", slot);
    if (linked.status.isDeadObject()) {
        // Gone before it could be watched: no death notice would ever free
        // the slot.
        mClients[slot].reset();
        SYS_LOGI("%s, client of cookie:%d is gone already, the slot is free", "setCallback", slot);
        return Return<void>();
    }
    // The size logged here counts emptied slots as well as live clients.
    SYS_LOGI("%s cookie:%d, client size:%d", "setCallback", slot, static_cast<int>(mClients.size()));
    return Return<void>();
}

Return<Result> OrvaneHal::setAppInfo(const std::string& pkg, const std::string& cls,
                                     const std::vector<std::string>& proc) {
    mService->setAppInfo(pkg, cls, proc);
    return Result::OK;
}

Return<void> OrvaneHal::set3DMode(const std::string& mode) {
    SYS_LOGI("set3DMode mode:%s", mode.c_str());
    mService->set3DMode(mode);
    return Return<void>();
}

Return<void> OrvaneHal::init3DSetting() {
    mService->init3DSetting();
    return Return<void>();
}

Return<void> OrvaneHal::getVideo3DFormat(int32Cb cb) {
    cb(Result::OK, mService->getVideo3DFormat());
    return Return<void>();
}

Return<void> OrvaneHal::getDisplay3DTo2DFormat(int32Cb cb) {
    cb(Result::OK, mService->getDisplay3DTo2DFormat());
    return Return<void>();
}

Return<void> OrvaneHal::setDisplay3DTo2DFormat(int32_t format) {
    mService->setDisplay3DTo2DFormat(format);
    return Return<void>();
}

Return<void> OrvaneHal::setDisplay3DFormat(int32_t format) {
    mService->setDisplay3DFormat(format);
    return Return<void>();
}

Return<void> OrvaneHal::getDisplay3DFormat(int32Cb cb) {
    cb(Result::OK, mService->getDisplay3DFormat());
    return Return<void>();
}

Return<void> OrvaneHal::setOsd3DFormat(int32_t format) {
    mService->setOsd3DFormat(format);
    return Return<void>();
}

Return<void> OrvaneHal::switch3DTo2D(int32_t format) {
    mService->switch3DTo2D(format);
    return Return<void>();
}

Return<void> OrvaneHal::switch2DTo3D(int32_t format) {
    mService->switch2DTo3D(format);
    return Return<void>();
}

Return<void> OrvaneHal::autoDetect3DForMbox() {
    mService->autoDetect3DForMbox();
    return Return<void>();
}

// Does not go through fromBool: x ^ 1 is 0 for x = 1 alone, so a result of 0 comes out as 1 and no
// value but 1 gives OK.
Return<Result> OrvaneHal::checkAttestationKey() {
    SYS_LOGI("OrvaneHal checkAttestationKey");
    // The check gives 1 for a pass: exclusive-or 1 makes it OK (0).
    return static_cast<Result>(mService->checkAttestationKey() ^ 1);
}

Return<void> OrvaneHal::debug(const std::vector<std::string>& options, textCb cb) {
    cb(mService->debug(options));
    return Return<void>();
}

// Clients are called one after another on the raising thread, so a slow callback delays the
// clients after it and that thread.
void OrvaneHal::onEvent(int event) {
    // The copied pointers keep each callback alive while it is called, even if its slot is emptied
    // meanwhile. A client removed after the copy can therefore still receive this one event.
    std::vector<std::shared_ptr<IOrvaneCallback>> clients;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& entry : mClients) {
            if (entry.second) clients.push_back(entry.second);
        }
    }
    // Outside the lock: a client may call back in from its callback. A
    // client that fails is skipped; its death notice removes it.
    for (const auto& client : clients) client->notifyEvent(event);
}

void OrvaneHal::handleServiceDeath(uint64_t cookie) {
    std::lock_guard<std::mutex> lock(mLock);
    // Uses find because operator[] would add an entry for an unknown cookie and upset the
    // numbering that setCallback relies on.
    auto it = mClients.find(static_cast<int>(cookie));
    // A repeated notice for an emptied slot, or one with an unknown number, ends here.
    if (it == mClients.end() || !it->second) return;
    it->second->unlinkToDeath(mDeathRecipient);
    // Empties the entry but keeps its key. Erasing slot 1 out of 0, 1 and 2 would make size() 2,
    // and the next client would overwrite the live slot 2.
    it->second.reset();
}

// Not a count of live clients: three registrations followed by one death still give 3.
size_t OrvaneHal::clientSlots() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mClients.size();
}

void OrvaneHal::DeathRecipient::serviceDied(uint64_t cookie) {
    SYS_LOGE("orvane daemon client died cookie:%d", static_cast<int>(cookie));
    // Gives null once the adaptor is destroyed, and the notice is dropped. Otherwise the local
    // pointer keeps the adaptor alive until the slot has been emptied.
    std::shared_ptr<OrvaneHal> hal = mHal.lock();
    if (hal) hal->handleServiceDeath(cookie);
}

}  // namespace implementation
}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
