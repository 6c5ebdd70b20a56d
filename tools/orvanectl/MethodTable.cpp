#include "MethodTable.h"

#include "interfaces/PictureQualityMethods.h"

namespace ctl {
namespace {

using O = Outcome;

// The picture-quality methods, names and all, as the interface lists them:
// they answer the engine's integer, or a record after the Result.
std::vector<MethodNames> withPictureQuality(std::vector<MethodNames> methods) {
    for (const auto& pq : vendor::brisma::hardware::orvane::V1_1::pictureQualityMethods()) {
        methods.push_back({pq.name, pq.in, pq.out});
    }
    return methods;
}

// IOrvane 1.1 in its order. Every answer begins with the Result.
const std::vector<MethodNames>& hidlMethods() {
    static const std::vector<MethodNames> methods = withPictureQuality({
        {"getSupportDispModeList", {}, {"result", "modes"}},
        {"getActiveDispMode", {}, {"result", "mode"}},
        {"setActiveDispMode", {"mode"}, {"result"}},
        {"isHDCPTxAuthSuccess", {}, {"result"}},
        {"getProperty", {"key"}, {"result", "value"}},
        {"getPropertyString", {"key", "default"}, {"result", "value"}},
        {"getPropertyInt", {"key", "default"}, {"result", "value"}},
        {"getPropertyLong", {"key", "default"}, {"result", "value"}},
        {"getPropertyBoolean", {"key", "default"}, {"result", "value"}},
        {"setProperty", {"key", "value"}, {"result"}},
        {"readSysfs", {"path"}, {"result", "value"}},
        {"writeSysfs", {"path", "value"}, {"result"}},
        {"writeSysfsBin", {"path", "bytes", "size"}, {"result"}, O::VALUE, 1, 2},
        {"readHdcpRX22Key", {"size"}, {"result", "key", "size"}},
        {"writeHdcpRX22Key", {"key", "size"}, {"result"}, O::VALUE, 0, 1},
        {"readHdcpRX14Key", {"size"}, {"result", "key", "size"}},
        {"writeHdcpRX14Key", {"key", "size"}, {"result"}, O::VALUE, 0, 1},
        {"writeAttestationKey", {"node", "name", "key"}, {"result"}, O::VALUE, 2, -1},
        {"readAttestationKey", {"node", "name", "size"}, {"result", "key", "size"}},
        {"writeHdcpRXImg", {"path"}, {"result"}},
        {"readUnifyKey", {"name"}, {"result", "value"}},
        {"writeUnifyKey", {"name", "value"}, {"result"}},
        {"readPlayreadyKey", {"name", "size"}, {"result", "key", "size"}},
        {"writePlayreadyKey", {"name", "key", "size"}, {"result"}, O::VALUE, 1, 2},
        {"getBootEnv", {"key"}, {"result", "value"}},
        {"setBootEnv", {"key", "value"}, {}},
        {"getDroidDisplayInfo", {}, {"result", "type", "socType", "defaultUI", "fb0w", "fb0h", "fb0bits", "fb0trip",
                                     "fb1w", "fb1h", "fb1bits", "fb1trip"}},
        {"loopMountUnmount", {"isMount", "path"}, {}},
        {"setSourceOutputMode", {"mode"}, {}},
        {"setSinkOutputMode", {"mode"}, {}},
        {"setDigitalMode", {"mode"}, {}},
        {"setOsdMouseMode", {"mode"}, {}},
        {"setOsdMousePara", {"x", "y", "w", "h"}, {}},
        {"setPosition", {"x", "y", "w", "h"}, {}},
        {"getPosition", {"mode"}, {"result", "x", "y", "w", "h"}},
        {"saveDeepColorAttr", {"mode", "value"}, {}},
        {"getDeepColorAttr", {"mode"}, {"result", "value"}},
        {"setDolbyVisionState", {"state"}, {}},
        {"sinkSupportDolbyVision", {}, {"result", "mode", "supported"}},
        {"getDolbyVisionType", {}, {"result", "type"}},
        {"setGraphicsPriority", {"mode"}, {}},
        {"getGraphicsPriority", {}, {"result", "mode"}},
        {"setHdrMode", {"mode"}, {}},
        {"setSdrMode", {"mode"}, {}},
        {"resolveResolutionValue", {"mode"}, {"result", "value"}},
        {"setCallback", {"callback"}, {}},
        {"setAppInfo", {"package", "activity", "processes"}, {"result"}},
        {"set3DMode", {"mode"}, {}},
        {"init3DSetting", {}, {}},
        {"getVideo3DFormat", {}, {"result", "format"}},
        {"getDisplay3DTo2DFormat", {}, {"result", "format"}},
        {"setDisplay3DTo2DFormat", {"format"}, {}},
        {"setDisplay3DFormat", {"format"}, {}},
        {"getDisplay3DFormat", {}, {"result", "format"}},
        {"setOsd3DFormat", {"format"}, {}},
        {"switch3DTo2D", {"format"}, {}},
        {"switch2DTo3D", {"format"}, {}},
        {"autoDetect3DForMbox", {}, {}},
        {"checkAttestationKey", {}, {"result"}},
    });
    return methods;
}

// IOrvaneService in its order.
const std::vector<MethodNames>& binderMethods() {
    // A shared method name does not mean a shared shape, so rows cannot be copied from the other
    // table. writeAttestationKey takes a size here, at position 3, and isTvSupportDolbyVision
    // answers "supported" before "mode", the reverse of its counterpart. The outcome applies to
    // the first answer: a count of 0 passes NONNEGATIVE in readHdcpRX22Key, while a result of 0
    // fails POSITIVE in checkAttestationKey. Where false is a proper answer, as in
    // getPropertyBoolean, the outcome stays VALUE. The answer's name decides nothing:
    // getBootanimStatus has a "status" that is not checked.
    static const std::vector<MethodNames> methods = {
        {"getProperty", {"key"}, {"found", "value"}, O::TRUE},
        {"getPropertyString", {"key", "default"}, {"found", "value"}, O::TRUE},
        {"getPropertyInt", {"key", "default"}, {"value"}},
        {"getPropertyLong", {"key", "default"}, {"value"}},
        {"getPropertyBoolean", {"key", "default"}, {"value"}},
        {"setProperty", {"key", "value"}, {}},
        {"readSysfs", {"path"}, {"done", "value"}, O::TRUE},
        {"writeSysfs", {"path", "value"}, {"done"}, O::TRUE},
        {"writeSysfsBytes", {"path", "bytes", "size"}, {"done"}, O::TRUE, 1, 2},
        {"readHdcpRX22Key", {"size"}, {"count"}, O::NONNEGATIVE},
        {"writeHdcpRX22Key", {"key", "size"}, {"done"}, O::TRUE, 0, 1},
        {"readHdcpRX14Key", {"size"}, {"count"}, O::NONNEGATIVE},
        {"writeHdcpRX14Key", {"key", "size"}, {"done"}, O::TRUE, 0, 1},
        {"writeHdcpRXImg", {"path"}, {"done"}, O::TRUE},
        {"writeUnifyKey", {"name", "value"}, {"done"}, O::TRUE},
        {"readUnifyKey", {"name"}, {"found", "value"}, O::TRUE},
        {"writePlayreadyKey", {"name", "key", "size"}, {"done"}, O::TRUE, 1, 2},
        {"readPlayreadyKey", {"name", "size"}, {"count"}, O::NONNEGATIVE},
        {"readAttestationKey", {"node", "name", "size"}, {"count", "key"}, O::NONNEGATIVE},
        {"writeAttestationKey", {"node", "name", "key", "size"}, {"status"}, O::NONNEGATIVE, 2, 3},
        {"setBootEnv", {"key", "value"}, {}},
        {"getBootEnv", {"key"}, {"found", "value"}, O::TRUE},
        {"getDroidDisplayInfo", {}, {}},
        {"loopMountUnmount", {"isMount", "path"}, {}},
        {"setMboxOutputMode", {"mode"}, {}},
        {"set3DMode", {"mode"}, {"status"}, O::NONNEGATIVE},
        {"setDigitalMode", {"mode"}, {}},
        {"setListener", {"listener"}, {}},
        {"setOsdMouseMode", {"mode"}, {}},
        {"setOsdMousePara", {"x", "y", "w", "h"}, {}},
        {"setPosition", {"x", "y", "w", "h"}, {}},
        {"getPosition", {"mode"}, {"x", "y", "w", "h"}},
        {"getDeepColorAttr", {"mode"}, {"value"}},
        {"saveDeepColorAttr", {"mode", "value"}, {}},
        {"resolveResolutionValue", {"mode"}, {"value"}},
        {"setDolbyVisionEnable", {"state"}, {}},
        {"getDolbyVisionType", {}, {"type"}},
        {"isTvSupportDolbyVision", {}, {"supported", "mode"}},
        {"setHdrMode", {"mode"}, {}},
        {"setSdrMode", {"mode"}, {}},
        {"reInit", {}, {"status"}, O::NONNEGATIVE},
        {"tovrelResetDisplay", {}, {}},
        {"setVideoPlayingAxis", {}, {}},
        {"init3DSetting", {}, {"status"}, O::NONNEGATIVE},
        {"getVideo3DFormat", {}, {"format"}},
        {"getDisplay3DTo2DFormat", {}, {"format"}},
        {"setDisplay3DTo2DFormat", {"format"}, {"status"}, O::NONNEGATIVE},
        {"setDisplay3DFormat", {"format"}, {"status"}, O::NONNEGATIVE},
        {"getDisplay3DFormat", {}, {"format"}},
        {"setOsd3DFormat", {"format"}, {"status"}, O::NONNEGATIVE},
        {"switch3DTo2D", {"format"}, {"status"}, O::NONNEGATIVE},
        {"switch2DTo3D", {"format"}, {"status"}, O::NONNEGATIVE},
        {"autoDetect3DForMbox", {}, {}},
        {"getSupportDispModeList", {}, {"done", "modes"}, O::TRUE},
        {"getActiveDispMode", {}, {"done", "mode"}, O::TRUE},
        {"setActiveDispMode", {"mode"}, {"done"}, O::TRUE},
        {"isHDCPTxAuthSuccess", {}, {"status"}},
        {"setSinkOutputMode", {"mode"}, {}},
        {"getBootanimStatus", {}, {"status"}},
        {"setGraphicsPriority", {"mode"}, {}},
        {"getGraphicsPriority", {}, {"mode"}},
        {"checkAttestationKey", {}, {"result"}, O::POSITIVE},
        {"dump", {"fd", "arguments"}, {"status"}},
    };
    return methods;
}

// The same operation under two names: IOrvane's first, IOrvaneService's second.
const struct {
    // Each name has to be spelled exactly as in its own table. Only operations whose names differ
    // belong here; setHdrMode, for example, is in both tables under one name and needs no pair.
    const char* hidl;
    const char* binder;
} kCounterparts[] = {
    {"setSourceOutputMode", "setMboxOutputMode"},
    {"writeSysfsBin", "writeSysfsBytes"},
    {"setDolbyVisionState", "setDolbyVisionEnable"},
    {"sinkSupportDolbyVision", "isTvSupportDolbyVision"},
    {"setCallback", "setListener"},
};

// Anything but HIDL gets the binder table, so a further front end would need its own branch here
// and in frontName.
const std::vector<MethodNames>& methodsOf(Front front) {
    return front == Front::HIDL ? hidlMethods() : binderMethods();
}

}  // namespace

// A linear search that respects case. Null only says that the table has no such row, so callers
// must test for it before reading names or positions.
const MethodNames* methodNames(Front front, const std::string& name) {
    for (const MethodNames& m : methodsOf(front)) {
        if (name == m.name) return &m;
    }
    return nullptr;
}

// Answers from the table alone, without asking the daemon: a method the daemon offers but the
// table lacks gives false.
bool hasMethod(Front front, const std::string& name) { return methodNames(front, name) != nullptr; }

// The direction matters: from HIDL, "setCallback" gives "setListener", but from BINDER the same
// word gives an empty string, since it is compared with the other column. Empty also comes back
// for a method that has the same name on both sides, so it does not prove that the other front end
// lacks the operation; hasMethod with the other front tells that.
std::string counterpart(Front from, const std::string& name) {
    for (const auto& pair : kCounterparts) {
        if (from == Front::HIDL && name == pair.hidl) return pair.binder;
        if (from == Front::BINDER && name == pair.binder) return pair.hidl;
    }
    return std::string();
}

// Returns string literals, which the caller must not free.
const char* frontName(Front front) {
    return front == Front::HIDL ? "IOrvane (treble mode)" : "IOrvaneService (normal mode)";
}

}  // namespace ctl
