// The HIDL front end: converts each interface call into a call on
// OrvaneService, keeps the table of clients that registered a callback,
// watches them for death and passes every display event to all of them.
//
// Threads: interface calls and death notices arrive on the HIDL pool, up to
// 16 at once; onEvent arrives on whichever thread the display manager raises
// the event on (the transmitter event thread, or the thread running a
// switch). mLock guards the client table; clients are called outside it.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display/OrvaneNotify.h"
#include "interfaces/OrvaneTypes.h"

namespace android {
class OrvaneService;
}

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {
namespace implementation {

using V1_0::DroidDisplayInfo;
using V1_0::IDeathRecipient;
using V1_0::IOrvaneCallback;
using V1_0::Result;
using V1_0::Return;
using V1_0::Status;

using IntArray = std::vector<int32_t>;

class OrvaneHal : public android::OrvaneNotify, public std::enable_shared_from_this<OrvaneHal> {
public:
    // Registers itself as the display manager's listener; create it with
    // create() so the death recipient can hold it.
    static std::shared_ptr<OrvaneHal> create(android::OrvaneService* service);
    ~OrvaneHal() override;

    using stringsCb = std::function<void(Result, const std::vector<std::string>&)>;
    using stringCb = std::function<void(Result, const std::string&)>;
    using int32Cb = std::function<void(Result, int32_t)>;
    using int64Cb = std::function<void(Result, int64_t)>;
    using boolCb = std::function<void(Result, bool)>;
    using arrayCb = std::function<void(Result, const IntArray&, int32_t)>;
    using positionCb = std::function<void(Result, int32_t, int32_t, int32_t, int32_t)>;
    using displayInfoCb = std::function<void(Result, const DroidDisplayInfo&)>;
    using dolbyVisionCb = std::function<void(Result, const std::string&, bool)>;

    // In the interface's method order.
    Return<void> getSupportDispModeList(stringsCb cb);
    Return<void> getActiveDispMode(stringCb cb);
    Return<Result> setActiveDispMode(const std::string& activeDispMode);
    Return<Result> isHDCPTxAuthSuccess();
    Return<void> getProperty(const std::string& key, stringCb cb);
    Return<void> getPropertyString(const std::string& key, const std::string& def, stringCb cb);
    Return<void> getPropertyInt(const std::string& key, int32_t def, int32Cb cb);
    Return<void> getPropertyLong(const std::string& key, int64_t def, int64Cb cb);
    Return<void> getPropertyBoolean(const std::string& key, bool def, boolCb cb);
    Return<Result> setProperty(const std::string& key, const std::string& value);
    Return<void> readSysfs(const std::string& path, stringCb cb);
    Return<Result> writeSysfs(const std::string& path, const std::string& value);
    Return<Result> writeSysfsBin(const std::string& path, const IntArray& key, int32_t size);
    Return<void> readHdcpRX22Key(int32_t size, arrayCb cb);
    Return<Result> writeHdcpRX22Key(const IntArray& key, int32_t size);
    Return<void> readHdcpRX14Key(int32_t size, arrayCb cb);
    Return<Result> writeHdcpRX14Key(const IntArray& key, int32_t size);
    Return<Result> writeAttestationKey(const std::string& node, const std::string& name, const IntArray& key);
    Return<void> readAttestationKey(const std::string& node, const std::string& name, int32_t size, arrayCb cb);
    Return<Result> writeHdcpRXImg(const std::string& path);
    Return<void> readUnifyKey(const std::string& name, stringCb cb);
    Return<Result> writeUnifyKey(const std::string& name, const std::string& value);
    Return<void> readPlayreadyKey(const std::string& name, int32_t size, arrayCb cb);
    Return<Result> writePlayreadyKey(const std::string& name, const IntArray& key, int32_t size);
    Return<void> getBootEnv(const std::string& key, stringCb cb);
    Return<void> setBootEnv(const std::string& key, const std::string& value);
    Return<void> getDroidDisplayInfo(displayInfoCb cb);
    Return<void> loopMountUnmount(int32_t isMount, const std::string& path);
    Return<void> setSourceOutputMode(const std::string& mode);
    Return<void> setSinkOutputMode(const std::string& mode);
    Return<void> setDigitalMode(const std::string& mode);
    Return<void> setOsdMouseMode(const std::string& mode);
    Return<void> setOsdMousePara(int32_t x, int32_t y, int32_t w, int32_t h);
    Return<void> setPosition(int32_t left, int32_t top, int32_t width, int32_t height);
    Return<void> getPosition(const std::string& mode, positionCb cb);
    Return<void> saveDeepColorAttr(const std::string& mode, const std::string& value);
    Return<void> getDeepColorAttr(const std::string& mode, stringCb cb);
    Return<void> setDolbyVisionState(int32_t state);
    Return<void> sinkSupportDolbyVision(dolbyVisionCb cb);
    Return<void> getDolbyVisionType(int32Cb cb);
    Return<void> setGraphicsPriority(const std::string& mode);
    Return<void> getGraphicsPriority(stringCb cb);
    Return<void> setHdrMode(const std::string& mode);
    Return<void> setSdrMode(const std::string& mode);
    Return<void> resolveResolutionValue(const std::string& mode, int64Cb cb);
    Return<void> setCallback(const std::shared_ptr<IOrvaneCallback>& callback);
    Return<Result> setAppInfo(const std::string& pkg, const std::string& cls, const std::vector<std::string>& proc);
    Return<void> set3DMode(const std::string& mode);
    Return<void> init3DSetting();
    Return<void> getVideo3DFormat(int32Cb cb);
    Return<void> getDisplay3DTo2DFormat(int32Cb cb);
    Return<void> setDisplay3DTo2DFormat(int32_t format);
    Return<void> setDisplay3DFormat(int32_t format);
    Return<void> getDisplay3DFormat(int32Cb cb);
    Return<void> setOsd3DFormat(int32_t format);
    Return<void> switch3DTo2D(int32_t format);
    Return<void> switch2DTo3D(int32_t format);
    Return<void> autoDetect3DForMbox();
    // 1.1
    Return<Result> checkAttestationKey();

    // android::OrvaneNotify
    void onEvent(int event) override;

    // The death recipient's hand-over: empties the client's slot.
    void handleServiceDeath(uint64_t cookie);
    // Slots in use or emptied; a slot is never removed.
    size_t clientSlots() const;

    // The array conversions: each element's low 8 bits become one byte;
    // back, n bytes become the first n elements and the rest are zero.
    static std::vector<char> toBytes(const IntArray& array, size_t size);
    static IntArray toArray(const char* bytes, int32_t count, size_t size);

    class DeathRecipient : public IDeathRecipient {
    public:
        explicit DeathRecipient(std::weak_ptr<OrvaneHal> hal) : mHal(std::move(hal)) {}
        void serviceDied(uint64_t cookie) override;

    private:
        // Weak: whoever publishes the adaptor keeps it alive, not its clients.
        std::weak_ptr<OrvaneHal> mHal;
    };

private:
    explicit OrvaneHal(android::OrvaneService* service);

    android::OrvaneService* mService;
    std::map<int, std::shared_ptr<IOrvaneCallback>> mClients;  // guarded by mLock
    std::shared_ptr<DeathRecipient> mDeathRecipient;
    mutable std::mutex mLock;
};

}  // namespace implementation
}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
