#include "interfaces/OrvaneHalBinding.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "interfaces/OrvaneHalAnswer.h"

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {

const char* const kOrvaneServiceName = "vendor.brisma.hardware.orvane@1.1::IOrvane/default";
const char* const kOrvaneObjectPath = "/";
const char* const kOrvaneInterface = "vendor.brisma.hardware.orvane.V1_1.IOrvane";
const char* const kOrvaneCallbackInterface = "vendor.brisma.hardware.orvane.V1_0.IOrvaneCallback";
const char* const kBaseInterface = "android.hidl.base.V1_0.IBase";

namespace {

using implementation::IntArray;
using implementation::OrvaneHal;
using os::ipc::Call;
using os::ipc::Vtable;
using V1_0::DroidDisplayInfo;
using V1_0::IDeathRecipient;
using V1_0::IOrvaneCallback;
using V1_0::Result;
using V1_0::Return;
using V1_0::Status;

using detail::answer;
using detail::wire;

// Keeps two kinds of failure apart: a status that is not ok becomes a transport error, while a
// Result other than OK is still an ordinary reply, sent as its number with a return of 0.
template <typename T>
int answerResult(Call& call, const Return<T>& ret) {
    // Leaves before the append, so an error answer carries no Result value.
    if (!ret.isOk()) return answer(call, ret.status);
    call.append(wire(ret.result));
    return 0;
}

// A client's callback object, reached over the connection it registered on.
class RemoteCallback : public IOrvaneCallback {
public:
    // The remote and the connection id must belong to the same client: events go out through the
    // first, death links are made on the second.
    RemoteCallback(os::ipc::Remote remote, uint64_t connection, os::ipc::Service& service)
        : mRemote(std::move(remote)), mConnection(connection), mService(service) {}

    // No reply is awaited, so an ok status does not show that the client handled the event. Any
    // negative send result is reported as a dead object, whatever its code.
    Return<void> notifyEvent(int32_t event) override {
        if (mRemote.callNoReply(kOrvaneCallbackInterface, "notifyEvent", "i", event) < 0) {
            return Status::deadObject("a gone client");
        }
        return Return<void>();
    }
    // The id is that of the connection, so two callbacks registered over one connection report the
    // same client id.
    uint64_t clientId() const override { return mConnection; }
    Return<bool> linkToDeath(const std::shared_ptr<IDeathRecipient>& recipient, uint64_t cookie) override {
        // The closure given to the service holds only a weak pointer, so a pending link does not
        // keep the recipient alive; if it has gone by the time the client dies, the notice is
        // dropped.
        std::weak_ptr<IDeathRecipient> weak = recipient;
        int r = mService.linkToDeath(mConnection, cookie, [weak](uint64_t died) {
            if (std::shared_ptr<IDeathRecipient> alive = weak.lock()) alive->serviceDied(died);
        });
        // Only the latest cookie is remembered, and it is stored whatever the outcome of the link.
        // A second link replaces it, and unlinkToDeath then names the second one.
        mCookie = cookie;
        // The connection closed before the link was made: no death notice
        // will ever come for it.
        if (r == -EPIPE) return Status::deadObject("the client is gone");
        // Other failures come back as an ok status holding false, so the caller has to look at
        // both the status and the value.
        return r == 0;
    }
    // The recipient argument is ignored: a link is identified by the connection and the remembered
    // cookie, which is 0 until linkToDeath has run.
    Return<bool> unlinkToDeath(const std::shared_ptr<IDeathRecipient>&) override {
        return mService.unlinkToDeath(mConnection, mCookie) == 0;
    }

private:
    os::ipc::Remote mRemote;
    uint64_t mConnection;
    // Not owned. It is used whenever a death link is made or removed, which can be long after the
    // call that registered the callback.
    os::ipc::Service& mService;
    uint64_t mCookie = 0;
};

}  // namespace

os::ipc::Vtable baseVtable(const AdaptorRef& hal) {
    Vtable v;
    v.method("debug", "as", "s", [hal](Call& c) {
        std::vector<std::string> options;
        c.read(options);
        hal->debug(options, [&](const std::string& text) { c.append(text); });
        return 0;
    });
    return v;
}

os::ipc::Vtable orvaneVtable(const AdaptorRef& hal, os::ipc::Service& service) {
    Vtable v;
    // Read failures of the arguments cannot happen: the transport checked
    // the signature before the handler runs.
    v.method("getSupportDispModeList", "", "uas", [hal](Call& c) {
        hal->getSupportDispModeList([&](Result r, const std::vector<std::string>& modes) { c.append(wire(r), modes); });
        return 0;
    });
    v.method("getActiveDispMode", "", "us", [hal](Call& c) {
        hal->getActiveDispMode([&](Result r, const std::string& mode) { c.append(wire(r), mode); });
        return 0;
    });
    v.method("setActiveDispMode", "s", "u", [hal](Call& c) {
        std::string mode;
        c.read(mode);
        return answerResult(c, hal->setActiveDispMode(mode));
    });
    v.method("isHDCPTxAuthSuccess", "", "u", [hal](Call& c) { return answerResult(c, hal->isHDCPTxAuthSuccess()); });
    v.method("getProperty", "s", "us", [hal](Call& c) {
        std::string key;
        c.read(key);
        hal->getProperty(key, [&](Result r, const std::string& value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("getPropertyString", "ss", "us", [hal](Call& c) {
        std::string key, def;
        c.read(key, def);
        hal->getPropertyString(key, def, [&](Result r, const std::string& value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("getPropertyInt", "si", "ui", [hal](Call& c) {
        std::string key;
        int32_t def = 0;
        c.read(key, def);
        hal->getPropertyInt(key, def, [&](Result r, int32_t value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("getPropertyLong", "sx", "ux", [hal](Call& c) {
        std::string key;
        int64_t def = 0;
        c.read(key, def);
        hal->getPropertyLong(key, def, [&](Result r, int64_t value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("getPropertyBoolean", "sb", "ub", [hal](Call& c) {
        std::string key;
        bool def = false;
        c.read(key, def);
        hal->getPropertyBoolean(key, def, [&](Result r, bool value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("setProperty", "ss", "u", [hal](Call& c) {
        std::string key, value;
        c.read(key, value);
        return answerResult(c, hal->setProperty(key, value));
    });
    v.method("readSysfs", "s", "us", [hal](Call& c) {
        std::string path;
        c.read(path);
        hal->readSysfs(path, [&](Result r, const std::string& value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("writeSysfs", "ss", "u", [hal](Call& c) {
        std::string path, value;
        c.read(path, value);
        return answerResult(c, hal->writeSysfs(path, value));
    });
    v.method("writeSysfsBin", "saii", "u", [hal](Call& c) {
        std::string path;
        IntArray key;
        int32_t size = 0;
        c.read(path, key, size);
        return answerResult(c, hal->writeSysfsBin(path, key, size));
    });
    v.method("readHdcpRX22Key", "i", "uaii", [hal](Call& c) {
        int32_t size = 0;
        c.read(size);
        hal->readHdcpRX22Key(size, [&](Result r, const IntArray& key, int32_t n) { c.append(wire(r), key, n); });
        return 0;
    });
    v.method("writeHdcpRX22Key", "aii", "u", [hal](Call& c) {
        IntArray key;
        int32_t size = 0;
        c.read(key, size);
        return answerResult(c, hal->writeHdcpRX22Key(key, size));
    });
    v.method("readHdcpRX14Key", "i", "uaii", [hal](Call& c) {
        int32_t size = 0;
        c.read(size);
        hal->readHdcpRX14Key(size, [&](Result r, const IntArray& key, int32_t n) { c.append(wire(r), key, n); });
        return 0;
    });
    v.method("writeHdcpRX14Key", "aii", "u", [hal](Call& c) {
        IntArray key;
        int32_t size = 0;
        c.read(key, size);
        return answerResult(c, hal->writeHdcpRX14Key(key, size));
    });
    v.method("writeAttestationKey", "ssai", "u", [hal](Call& c) {
        std::string node, name;
        IntArray key;
        c.read(node, name, key);
        return answerResult(c, hal->writeAttestationKey(node, name, key));
    });
    v.method("readAttestationKey", "ssi", "uaii", [hal](Call& c) {
        std::string node, name;
        int32_t size = 0;
        c.read(node, name, size);
        return answer(c, hal->readAttestationKey(node, name, size, [&](Result r, const IntArray& key, int32_t n) {
                                c.append(wire(r), key, n);
                            }).status);
    });
    v.method("writeHdcpRXImg", "s", "u", [hal](Call& c) {
        std::string path;
        c.read(path);
        return answerResult(c, hal->writeHdcpRXImg(path));
    });
    v.method("readUnifyKey", "s", "us", [hal](Call& c) {
        std::string name;
        c.read(name);
        return answer(c, hal->readUnifyKey(name, [&](Result r, const std::string& value) {
                                c.append(wire(r), value);
                            }).status);
    });
    v.method("writeUnifyKey", "ss", "u", [hal](Call& c) {
        std::string name, value;
        c.read(name, value);
        return answerResult(c, hal->writeUnifyKey(name, value));
    });
    v.method("readPlayreadyKey", "si", "uaii", [hal](Call& c) {
        std::string name;
        int32_t size = 0;
        c.read(name, size);
        return answer(c, hal->readPlayreadyKey(name, size, [&](Result r, const IntArray& key, int32_t n) {
                                c.append(wire(r), key, n);
                            }).status);
    });
    v.method("writePlayreadyKey", "saii", "u", [hal](Call& c) {
        std::string name;
        IntArray key;
        int32_t size = 0;
        c.read(name, key, size);
        return answerResult(c, hal->writePlayreadyKey(name, key, size));
    });
    v.method("getBootEnv", "s", "us", [hal](Call& c) {
        std::string key;
        c.read(key);
        hal->getBootEnv(key, [&](Result r, const std::string& value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("setBootEnv", "ss", "", [hal](Call& c) {
        std::string key, value;
        c.read(key, value);
        return answer(c, hal->setBootEnv(key, value).status);
    });
    v.method("getDroidDisplayInfo", "", "uissiiiiiiii", [hal](Call& c) {
        hal->getDroidDisplayInfo([&](Result r, const DroidDisplayInfo& i) {
            c.append(wire(r), i.type, i.socType, i.defaultUI, i.fb0w, i.fb0h, i.fb0bits, i.fb0trip, i.fb1w, i.fb1h,
                     i.fb1bits, i.fb1trip);
        });
        return 0;
    });
    v.method("loopMountUnmount", "is", "", [hal](Call& c) {
        int32_t isMount = 0;
        std::string path;
        c.read(isMount, path);
        return answer(c, hal->loopMountUnmount(isMount, path).status);
    });
    auto textMethod = [&](const char* name, Return<void> (OrvaneHal::*fn)(const std::string&)) {
        v.method(name, "s", "", [hal, fn](Call& c) {
            std::string text;
            c.read(text);
            return answer(c, ((*hal).*fn)(text).status);
        });
    };
    textMethod("setSourceOutputMode", &OrvaneHal::setSourceOutputMode);
    textMethod("setSinkOutputMode", &OrvaneHal::setSinkOutputMode);
    textMethod("setDigitalMode", &OrvaneHal::setDigitalMode);
    textMethod("setOsdMouseMode", &OrvaneHal::setOsdMouseMode);
    auto rectMethod = [&](const char* name, Return<void> (OrvaneHal::*fn)(int32_t, int32_t, int32_t, int32_t)) {
        v.method(name, "iiii", "", [hal, fn](Call& c) {
            int32_t x = 0, y = 0, w = 0, h = 0;
            c.read(x, y, w, h);
            return answer(c, ((*hal).*fn)(x, y, w, h).status);
        });
    };
    rectMethod("setOsdMousePara", &OrvaneHal::setOsdMousePara);
    rectMethod("setPosition", &OrvaneHal::setPosition);
    v.method("getPosition", "s", "uiiii", [hal](Call& c) {
        std::string mode;
        c.read(mode);
        hal->getPosition(mode, [&](Result r, int32_t x, int32_t y, int32_t w, int32_t h) { c.append(wire(r), x, y, w, h); });
        return 0;
    });
    v.method("saveDeepColorAttr", "ss", "", [hal](Call& c) {
        std::string mode, value;
        c.read(mode, value);
        return answer(c, hal->saveDeepColorAttr(mode, value).status);
    });
    v.method("getDeepColorAttr", "s", "us", [hal](Call& c) {
        std::string mode;
        c.read(mode);
        hal->getDeepColorAttr(mode, [&](Result r, const std::string& value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("setDolbyVisionState", "i", "", [hal](Call& c) {
        int32_t state = 0;
        c.read(state);
        return answer(c, hal->setDolbyVisionState(state).status);
    });
    v.method("sinkSupportDolbyVision", "", "usb", [hal](Call& c) {
        hal->sinkSupportDolbyVision([&](Result r, const std::string& mode, bool ok) { c.append(wire(r), mode, ok); });
        return 0;
    });
    v.method("getDolbyVisionType", "", "ui", [hal](Call& c) {
        hal->getDolbyVisionType([&](Result r, int32_t type) { c.append(wire(r), type); });
        return 0;
    });
    textMethod("setGraphicsPriority", &OrvaneHal::setGraphicsPriority);
    v.method("getGraphicsPriority", "", "us", [hal](Call& c) {
        hal->getGraphicsPriority([&](Result r, const std::string& mode) { c.append(wire(r), mode); });
        return 0;
    });
    textMethod("setHdrMode", &OrvaneHal::setHdrMode);
    textMethod("setSdrMode", &OrvaneHal::setSdrMode);
    v.method("resolveResolutionValue", "s", "ux", [hal](Call& c) {
        std::string mode;
        c.read(mode);
        hal->resolveResolutionValue(mode, [&](Result r, int64_t value) { c.append(wire(r), value); });
        return 0;
    });
    v.method("setCallback", "o", "", [hal, &service](Call& c) {
        std::string path;
        c.read(path);
        auto callback = std::make_shared<RemoteCallback>(c.callbackFor(path), c.connectionId(), service);
        return answer(c, hal->setCallback(callback).status);
    });
    v.method("setAppInfo", "ssas", "u", [hal](Call& c) {
        std::string pkg, cls;
        std::vector<std::string> proc;
        c.read(pkg, cls, proc);
        return answerResult(c, hal->setAppInfo(pkg, cls, proc));
    });
    textMethod("set3DMode", &OrvaneHal::set3DMode);
    v.method("init3DSetting", "", "", [hal](Call& c) { return answer(c, hal->init3DSetting().status); });
    auto formatGetter = [&](const char* name, Return<void> (OrvaneHal::*fn)(OrvaneHal::int32Cb)) {
        v.method(name, "", "ui", [hal, fn](Call& c) {
            return answer(c, ((*hal).*fn)([&](Result r, int32_t format) { c.append(wire(r), format); }).status);
        });
    };
    auto formatSetter = [&](const char* name, Return<void> (OrvaneHal::*fn)(int32_t)) {
        v.method(name, "i", "", [hal, fn](Call& c) {
            int32_t format = 0;
            c.read(format);
            return answer(c, ((*hal).*fn)(format).status);
        });
    };
    formatGetter("getVideo3DFormat", &OrvaneHal::getVideo3DFormat);
    formatGetter("getDisplay3DTo2DFormat", &OrvaneHal::getDisplay3DTo2DFormat);
    formatSetter("setDisplay3DTo2DFormat", &OrvaneHal::setDisplay3DTo2DFormat);
    formatSetter("setDisplay3DFormat", &OrvaneHal::setDisplay3DFormat);
    formatGetter("getDisplay3DFormat", &OrvaneHal::getDisplay3DFormat);
    formatSetter("setOsd3DFormat", &OrvaneHal::setOsd3DFormat);
    formatSetter("switch3DTo2D", &OrvaneHal::switch3DTo2D);
    formatSetter("switch2DTo3D", &OrvaneHal::switch2DTo3D);
    v.method("autoDetect3DForMbox", "", "", [hal](Call& c) { return answer(c, hal->autoDetect3DForMbox().status); });
    addPictureQualityMethods(v, hal);
    v.method("checkAttestationKey", "", "u", [hal](Call& c) { return answerResult(c, hal->checkAttestationKey()); });
    return v;
}

}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
