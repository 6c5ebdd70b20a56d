// The picture-quality methods of IOrvane on the wire, in the interface's
// order as PictureQualityMethods lists them: integers in, the service's
// integer out, and a Result with its record for the three that answer
// through a callback.
#include <stdint.h>
#include <string.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "interfaces/OrvaneHalAnswer.h"
#include "interfaces/OrvaneHalBinding.h"
#include "interfaces/PictureQualityMethods.h"

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {

namespace {

using implementation::OrvaneHal;
using os::ipc::Call;
using os::ipc::Handler;
using V1_0::NolineParam;
using V1_0::OverScanParam;
using V1_0::Result;
using V1_0::Return;
using V1_0::SourceInputParam;
using V1_0::Status;

using detail::answer;
using detail::wire;

// The common last step of the integer handlers. The outcome of the call and the service's integer
// are kept apart: a negative or zero integer from a call that went through is still sent as a
// result, since isOk() looks at the status alone.
int answerInt(Call& call, const Return<int32_t>& ret) {
    // This test has to come first. A Return built from a failed Status holds a value-initialised
    // result, so without it a refused or unsupported call would send 0 as if the service had
    // answered 0.
    if (!ret.isOk()) return answer(call, ret.status);
    call.append(ret.result);
    return 0;
}

// A handler and the number of integers it reads. The signature it is bound
// with must hold exactly that many: the transport checks a call against the
// signature, and the handler then reads without checking again.
struct Bound {
    Handler handler;
    size_t ints;
};

// A method of integers only.
template <typename... Ints>
Bound intHandler(const AdaptorRef& hal, Return<int32_t> (OrvaneHal::*fn)(Ints...)) {
    static_assert((std::is_same<Ints, int32_t>::value && ...), "integers only");
    return {[hal, fn](Call& c) {
                std::array<int32_t, sizeof...(Ints)> args{};
                for (int32_t& arg : args) c.read(arg);
                return answerInt(c, std::apply([&](auto... a) { return ((*hal).*fn)(a...); }, args));
            },
            sizeof...(Ints)};
}

// A method whose one argument is a SourceInputParam, its three integers.
Bound sourceHandler(const AdaptorRef& hal, Return<int32_t> (OrvaneHal::*fn)(const SourceInputParam&)) {
    return {[hal, fn](Call& c) {
                SourceInputParam param;
                c.read(param.sourceInput, param.sigFmt, param.transFmt);
                return answerInt(c, ((*hal).*fn)(param));
            },
            3};
}

std::map<std::string, Bound> handlers(const AdaptorRef& hal) {
    std::map<std::string, Bound> bound = {
        {"loadPQSettings", sourceHandler(hal, &OrvaneHal::loadPQSettings)},
        {"setPQmode", intHandler(hal, &OrvaneHal::setPQmode)},
        {"getPQmode", intHandler(hal, &OrvaneHal::getPQmode)},
        {"savePQmode", intHandler(hal, &OrvaneHal::savePQmode)},
        {"setColorTemperature", intHandler(hal, &OrvaneHal::setColorTemperature)},
        {"getColorTemperature", intHandler(hal, &OrvaneHal::getColorTemperature)},
        {"saveColorTemperature", intHandler(hal, &OrvaneHal::saveColorTemperature)},
        {"setBrightness", intHandler(hal, &OrvaneHal::setBrightness)},
        {"getBrightness", intHandler(hal, &OrvaneHal::getBrightness)},
        {"saveBrightness", intHandler(hal, &OrvaneHal::saveBrightness)},
        {"setContrast", intHandler(hal, &OrvaneHal::setContrast)},
        {"getContrast", intHandler(hal, &OrvaneHal::getContrast)},
        {"saveContrast", intHandler(hal, &OrvaneHal::saveContrast)},
        {"setSaturation", intHandler(hal, &OrvaneHal::setSaturation)},
        {"getSaturation", intHandler(hal, &OrvaneHal::getSaturation)},
        {"saveSaturation", intHandler(hal, &OrvaneHal::saveSaturation)},
        {"setHue", intHandler(hal, &OrvaneHal::setHue)},
        {"getHue", intHandler(hal, &OrvaneHal::getHue)},
        {"saveHue", intHandler(hal, &OrvaneHal::saveHue)},
        {"setSharpness", intHandler(hal, &OrvaneHal::setSharpness)},
        {"getSharpness", intHandler(hal, &OrvaneHal::getSharpness)},
        {"saveSharpness", intHandler(hal, &OrvaneHal::saveSharpness)},
        {"setNoiseReductionMode", intHandler(hal, &OrvaneHal::setNoiseReductionMode)},
        {"getNoiseReductionMode", intHandler(hal, &OrvaneHal::getNoiseReductionMode)},
        {"saveNoiseReductionMode", intHandler(hal, &OrvaneHal::saveNoiseReductionMode)},
        {"setEyeProtectionMode", intHandler(hal, &OrvaneHal::setEyeProtectionMode)},
        {"getEyeProtectionMode", intHandler(hal, &OrvaneHal::getEyeProtectionMode)},
        {"setGammaValue", intHandler(hal, &OrvaneHal::setGammaValue)},
        {"getGammaValue", intHandler(hal, &OrvaneHal::getGammaValue)},
        {"setDisplayMode", intHandler(hal, &OrvaneHal::setDisplayMode)},
        {"getDisplayMode", intHandler(hal, &OrvaneHal::getDisplayMode)},
        {"saveDisplayMode", intHandler(hal, &OrvaneHal::saveDisplayMode)},
        {"setBacklight", intHandler(hal, &OrvaneHal::setBacklight)},
        {"getBacklight", intHandler(hal, &OrvaneHal::getBacklight)},
        {"saveBacklight", intHandler(hal, &OrvaneHal::saveBacklight)},
        {"setDynamicBacklight", intHandler(hal, &OrvaneHal::setDynamicBacklight)},
        {"getDynamicBacklight", intHandler(hal, &OrvaneHal::getDynamicBacklight)},
        {"checkLdimExist", intHandler(hal, &OrvaneHal::checkLdimExist)},
        {"factorySetPQMode_Brightness", intHandler(hal, &OrvaneHal::factorySetPQMode_Brightness)},
        {"factoryGetPQMode_Brightness", intHandler(hal, &OrvaneHal::factoryGetPQMode_Brightness)},
        {"factorySetPQMode_Contrast", intHandler(hal, &OrvaneHal::factorySetPQMode_Contrast)},
        {"factoryGetPQMode_Contrast", intHandler(hal, &OrvaneHal::factoryGetPQMode_Contrast)},
        {"factorySetPQMode_Saturation", intHandler(hal, &OrvaneHal::factorySetPQMode_Saturation)},
        {"factoryGetPQMode_Saturation", intHandler(hal, &OrvaneHal::factoryGetPQMode_Saturation)},
        {"factorySetPQMode_Hue", intHandler(hal, &OrvaneHal::factorySetPQMode_Hue)},
        {"factoryGetPQMode_Hue", intHandler(hal, &OrvaneHal::factoryGetPQMode_Hue)},
        {"factorySetPQMode_Sharpness", intHandler(hal, &OrvaneHal::factorySetPQMode_Sharpness)},
        {"factoryGetPQMode_Sharpness", intHandler(hal, &OrvaneHal::factoryGetPQMode_Sharpness)},
        {"factoryResetPQMode", intHandler(hal, &OrvaneHal::factoryResetPQMode)},
        {"factoryResetColorTemp", intHandler(hal, &OrvaneHal::factoryResetColorTemp)},
        {"factorySetParamsDefault", intHandler(hal, &OrvaneHal::factorySetParamsDefault)},
        {"factorySetNolineParams", intHandler(hal, &OrvaneHal::factorySetNolineParams)},
        {"factoryfactoryGetColorTemperatureParams",
         intHandler(hal, &OrvaneHal::factoryfactoryGetColorTemperatureParams)},
        {"factorySetOverscan", intHandler(hal, &OrvaneHal::factorySetOverscan)},
        {"factorySSMRestore", intHandler(hal, &OrvaneHal::factorySSMRestore)},
        {"factoryResetNonlinear", intHandler(hal, &OrvaneHal::factoryResetNonlinear)},
        {"factorySetGamma", intHandler(hal, &OrvaneHal::factorySetGamma)},
        {"sysSSMReadNTypes", intHandler(hal, &OrvaneHal::sysSSMReadNTypes)},
        {"sysSSMWriteNTypes", intHandler(hal, &OrvaneHal::sysSSMWriteNTypes)},
        {"getActualAddr", intHandler(hal, &OrvaneHal::getActualAddr)},
        {"getActualSize", intHandler(hal, &OrvaneHal::getActualSize)},
        {"SSMRecovery", intHandler(hal, &OrvaneHal::SSMRecovery)},
        {"setPLLValues", sourceHandler(hal, &OrvaneHal::setPLLValues)},
        {"setCVD2Values", intHandler(hal, &OrvaneHal::setCVD2Values)},
        {"getSSMStatus", intHandler(hal, &OrvaneHal::getSSMStatus)},
        {"setCurrentSourceInfo", intHandler(hal, &OrvaneHal::setCurrentSourceInfo)},
        {"setwhiteBalanceGainRed", intHandler(hal, &OrvaneHal::setwhiteBalanceGainRed)},
        {"setwhiteBalanceGainGreen", intHandler(hal, &OrvaneHal::setwhiteBalanceGainGreen)},
        {"setwhiteBalanceGainBlue", intHandler(hal, &OrvaneHal::setwhiteBalanceGainBlue)},
        {"setwhiteBalanceOffsetRed", intHandler(hal, &OrvaneHal::setwhiteBalanceOffsetRed)},
        {"setwhiteBalanceOffsetGreen", intHandler(hal, &OrvaneHal::setwhiteBalanceOffsetGreen)},
        {"setwhiteBalanceOffsetBlue", intHandler(hal, &OrvaneHal::setwhiteBalanceOffsetBlue)},
        {"getwhiteBalanceGainRed", intHandler(hal, &OrvaneHal::getwhiteBalanceGainRed)},
        {"getwhiteBalanceGainGreen", intHandler(hal, &OrvaneHal::getwhiteBalanceGainGreen)},
        {"getwhiteBalanceGainBlue", intHandler(hal, &OrvaneHal::getwhiteBalanceGainBlue)},
        {"getwhiteBalanceOffsetRed", intHandler(hal, &OrvaneHal::getwhiteBalanceOffsetRed)},
        {"getwhiteBalanceOffsetGreen", intHandler(hal, &OrvaneHal::getwhiteBalanceOffsetGreen)},
        {"getwhiteBalanceOffsetBlue", intHandler(hal, &OrvaneHal::getwhiteBalanceOffsetBlue)},
        {"saveWhiteBalancePara", intHandler(hal, &OrvaneHal::saveWhiteBalancePara)},
        {"getRGBPattern", intHandler(hal, &OrvaneHal::getRGBPattern)},
        {"setRGBPattern", intHandler(hal, &OrvaneHal::setRGBPattern)},
        {"factorySetDDRSSC", intHandler(hal, &OrvaneHal::factorySetDDRSSC)},
        {"factoryGetDDRSSC", intHandler(hal, &OrvaneHal::factoryGetDDRSSC)},
        {"factorySetLVDSSSC", intHandler(hal, &OrvaneHal::factorySetLVDSSSC)},
        {"factoryGetLVDSSSC", intHandler(hal, &OrvaneHal::factoryGetLVDSSSC)},
        {"whiteBalanceGrayPatternOpen", intHandler(hal, &OrvaneHal::whiteBalanceGrayPatternOpen)},
        {"whiteBalanceGrayPatternClose", intHandler(hal, &OrvaneHal::whiteBalanceGrayPatternClose)},
        {"whiteBalanceGrayPatternSet", intHandler(hal, &OrvaneHal::whiteBalanceGrayPatternSet)},
        {"whiteBalanceGrayPatternGet", intHandler(hal, &OrvaneHal::whiteBalanceGrayPatternGet)},
        {"factorySetHdrMode", intHandler(hal, &OrvaneHal::factorySetHdrMode)},
        {"factoryGetHdrMode", intHandler(hal, &OrvaneHal::factoryGetHdrMode)},
        {"setDnlpParams", intHandler(hal, &OrvaneHal::setDnlpParams)},
        {"getDnlpParams", intHandler(hal, &OrvaneHal::getDnlpParams)},
        {"factorySetDnlpParams", intHandler(hal, &OrvaneHal::factorySetDnlpParams)},
        {"factoryGetDnlpParams", intHandler(hal, &OrvaneHal::factoryGetDnlpParams)},
        {"factorySetBlackExtRegParams", intHandler(hal, &OrvaneHal::factorySetBlackExtRegParams)},
        {"factoryGetBlackExtRegParams", intHandler(hal, &OrvaneHal::factoryGetBlackExtRegParams)},
        {"factorySetColorParams", intHandler(hal, &OrvaneHal::factorySetColorParams)},
        {"factoryGetColorParams", intHandler(hal, &OrvaneHal::factoryGetColorParams)},
        {"factorySetNoiseReductionParams", intHandler(hal, &OrvaneHal::factorySetNoiseReductionParams)},
        {"factoryGetNoiseReductionParams", intHandler(hal, &OrvaneHal::factoryGetNoiseReductionParams)},
        {"factorySetCTIParams", intHandler(hal, &OrvaneHal::factorySetCTIParams)},
        {"factoryGetCTIParams", intHandler(hal, &OrvaneHal::factoryGetCTIParams)},
        {"factorySetDecodeLumaParams", intHandler(hal, &OrvaneHal::factorySetDecodeLumaParams)},
        {"factoryGetDecodeLumaParams", intHandler(hal, &OrvaneHal::factoryGetDecodeLumaParams)},
        {"factorySetSharpnessParams", intHandler(hal, &OrvaneHal::factorySetSharpnessParams)},
        {"factoryGetSharpnessParams", intHandler(hal, &OrvaneHal::factoryGetSharpnessParams)},
    };
    bound["factoryGetNolineParams"] = {[hal](Call& c) {
        int32_t sourceInput = 0, sigFmt = 0, transFmt = 0, type = 0;
        c.read(sourceInput, sigFmt, transFmt, type);
        return answer(c, hal->factoryGetNolineParams(sourceInput, sigFmt, transFmt, type,
                                                     [&](Result r, const NolineParam& p) {
                                                         c.append(wire(r), p.osd0, p.osd25, p.osd50, p.osd75, p.osd100);
                                                     })
                             .status);
    }, 4};
    bound["factoryGetOverscan"] = {[hal](Call& c) {
        int32_t sourceInput = 0, sigFmt = 0, transFmt = 0;
        c.read(sourceInput, sigFmt, transFmt);
        return answer(c, hal->factoryGetOverscan(sourceInput, sigFmt, transFmt,
                                                 [&](Result r, const OverScanParam& p) {
                                                     c.append(wire(r), p.cut0, p.cut1, p.cut2, p.cut3);
                                                 })
                             .status);
    }, 3};
    bound["getCurrentSourceInfo"] = {[hal](Call& c) {
        return answer(c, hal->getCurrentSourceInfo([&](Result r, const SourceInputParam& p) {
                                c.append(wire(r), p.sourceInput, p.sigFmt, p.transFmt);
                            })
                             .status);
    }, 0};
    return bound;
}

}  // namespace

std::vector<std::string> pictureQualityBindingFaults(const AdaptorRef& hal) {
    std::map<std::string, Bound> bound = handlers(hal);
    std::vector<std::string> faults;
    for (const PictureQualityMethod& pq : pictureQualityMethods()) {
        auto found = bound.find(pq.name);
        if (found == bound.end()) {
            faults.push_back(std::string(pq.name) + ": no handler");
        } else {
            if (found->second.ints != strlen(pq.signature)) {
                faults.push_back(std::string(pq.name) + ": the handler reads " + std::to_string(found->second.ints) +
                                 " integers, the signature holds " + std::to_string(strlen(pq.signature)));
            }
            bound.erase(found);
        }
    }
    for (const auto& left : bound) faults.push_back(left.first + ": not a method of the interface");
    return faults;
}

void addPictureQualityMethods(os::ipc::Vtable& v, const AdaptorRef& hal) {
    std::map<std::string, Bound> bound = handlers(hal);
    for (const PictureQualityMethod& pq : pictureQualityMethods()) {
        auto found = bound.find(pq.name);
        // A handler that would read other than the call carries is not bound.
        if (found != bound.end() && found->second.ints == strlen(pq.signature)) {
            v.method(pq.name, pq.signature, pq.result, std::move(found->second.handler));
        } else {
            std::string name = pq.name;
            v.method(pq.name, pq.signature, pq.result,
                     [name](Call& c) { return answer(c, Status::unsupported(name + " (picture quality)")); });
        }
    }
}

}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
