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
// A forward declaration is enough because this header just stores and passes a pointer. Code that
// calls through it has to include core/OrvaneService.h.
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
using V1_0::NolineParam;
using V1_0::OverScanParam;
using V1_0::Result;
using V1_0::Return;
using V1_0::SourceInputParam;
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
    using sourceInputCb = std::function<void(Result, const SourceInputParam&)>;
    using overscanCb = std::function<void(Result, const OverScanParam&)>;
    using nolineCb = std::function<void(Result, const NolineParam&)>;

    // In the interface's method order.
    Return<void> getSupportDispModeList(stringsCb cb);
    // An empty string with OK means that the service supplied no mode; there is no separate
    // failure answer.
    Return<void> getActiveDispMode(stringCb cb);
    // Fire and forget despite the Result: the answer is OK even if the mode does not take effect,
    // so read the active mode back to find out.
    Return<Result> setActiveDispMode(const std::string& activeDispMode);
    // FAIL covers every status other than 1, including one that was never set, so it does not tell
    // a failed authentication from one that has not happened.
    Return<Result> isHDCPTxAuthSuccess();
    Return<void> getProperty(const std::string& key, stringCb cb);
    Return<void> getPropertyString(const std::string& key, const std::string& def, stringCb cb);
    // The default goes down to the service, which decides when it applies. The caller cannot tell
    // a stored value from the default, as both come with OK.
    Return<void> getPropertyInt(const std::string& key, int32_t def, int32Cb cb);
    Return<void> getPropertyLong(const std::string& key, int64_t def, int64Cb cb);
    Return<void> getPropertyBoolean(const std::string& key, bool def, boolCb cb);
    Return<Result> setProperty(const std::string& key, const std::string& value);
    // Look at the Result before the string: an empty value with OK is a readable but empty answer,
    // while FAIL means the path was refused.
    Return<void> readSysfs(const std::string& path, stringCb cb);
    Return<Result> writeSysfs(const std::string& path, const std::string& value);
    // The size counts bytes to write, not elements supplied. With 10 elements and a size of 12,
    // the last two bytes written are zeros.
    Return<Result> writeSysfsBin(const std::string& path, const IntArray& key, int32_t size);
    // The callback's array has 4096 elements, one byte in each; the integer after it is the
    // service's count. Use that count, not the array's length, to find the end of the data.
    Return<void> readHdcpRX22Key(int32_t size, arrayCb cb);
    // An oversized key is not shortened: the size is replaced by -1 before the service sees it, so
    // a partial key is never passed on as if it were complete.
    Return<Result> writeHdcpRX22Key(const IntArray& key, int32_t size);
    Return<void> readHdcpRX14Key(int32_t size, arrayCb cb);
    Return<Result> writeHdcpRX14Key(const IntArray& key, int32_t size);
    // The only key writer here without a size argument, because the full fixed-length array is
    // sent each time. The node comes before the name, and both are strings, so swapping them still
    // compiles.
    Return<Result> writeAttestationKey(const std::string& node, const std::string& name, const IntArray& key);
    // The size is the service's read limit and does not change the length of the array handed to
    // the callback. That array is wiped when the callback returns.
    Return<void> readAttestationKey(const std::string& node, const std::string& name, int32_t size, arrayCb cb);
    Return<Result> writeHdcpRXImg(const std::string& path);
    // The string is wiped as soon as the callback returns, so a reference or pointer kept from it
    // would not hold the key.
    Return<void> readUnifyKey(const std::string& name, stringCb cb);
    Return<Result> writeUnifyKey(const std::string& name, const std::string& value);
    Return<void> readPlayreadyKey(const std::string& name, int32_t size, arrayCb cb);
    Return<Result> writePlayreadyKey(const std::string& name, const IntArray& key, int32_t size);
    Return<void> getBootEnv(const std::string& key, stringCb cb);
    Return<void> setBootEnv(const std::string& key, const std::string& value);
    Return<void> getDroidDisplayInfo(displayInfoCb cb);
    // The flag is an integer handed on unchanged; this layer does not check its range.
    Return<void> loopMountUnmount(int32_t isMount, const std::string& path);
    Return<void> setSourceOutputMode(const std::string& mode);
    Return<void> setSinkOutputMode(const std::string& mode);
    Return<void> setDigitalMode(const std::string& mode);
    Return<void> setOsdMouseMode(const std::string& mode);
    Return<void> setOsdMousePara(int32_t x, int32_t y, int32_t w, int32_t h);
    // Four plain integers in the order left, top, width, height. The last two are extents, not the
    // right and bottom edges.
    Return<void> setPosition(int32_t left, int32_t top, int32_t width, int32_t height);
    // The callback receives the same order as setPosition takes: two coordinates, then width and
    // height.
    Return<void> getPosition(const std::string& mode, positionCb cb);
    Return<void> saveDeepColorAttr(const std::string& mode, const std::string& value);
    Return<void> getDeepColorAttr(const std::string& mode, stringCb cb);
    Return<void> setDolbyVisionState(int32_t state);
    // The callback gets both a mode string and a support flag. Decide by the flag, since the
    // string is passed on whether or not support is reported.
    Return<void> sinkSupportDolbyVision(dolbyVisionCb cb);
    Return<void> getDolbyVisionType(int32Cb cb);
    Return<void> setGraphicsPriority(const std::string& mode);
    Return<void> getGraphicsPriority(stringCb cb);
    Return<void> setHdrMode(const std::string& mode);
    Return<void> setSdrMode(const std::string& mode);
    Return<void> resolveResolutionValue(const std::string& mode, int64Cb cb);
    // Registering again with the same clientId() replaces the earlier callback and keeps its slot.
    // A null callback changes nothing, so it cannot be used to unregister; a slot is emptied
    // through the death of its client.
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
    // Picture quality (OrvaneHalPictureQuality.cpp): each answers the
    // service's integer, or its record through the callback.
    Return<int32_t> loadPQSettings(const SourceInputParam& param);
    // The Return holds a call status beside the integer, as setCallback shows with isOk() and
    // result. Check the status first, then read the number. The three arguments share one type, so
    // the compiler will not catch a wrong order.
    Return<int32_t> setPQmode(int32_t pqMode, int32_t isSave, int32_t isAutoSwitch);
    Return<int32_t> getPQmode();
    Return<int32_t> savePQmode(int32_t pqMode);
    // Most settings from here to the backlight come as a set call with isSave, a get call, and a
    // save call that takes the value without the flag. The exceptions are noted where they occur.
    Return<int32_t> setColorTemperature(int32_t colorTemp, int32_t isSave);
    Return<int32_t> getColorTemperature();
    Return<int32_t> saveColorTemperature(int32_t colorTemp);
    Return<int32_t> setBrightness(int32_t value, int32_t isSave);
    Return<int32_t> getBrightness();
    Return<int32_t> saveBrightness(int32_t value);
    Return<int32_t> setContrast(int32_t value, int32_t isSave);
    Return<int32_t> getContrast();
    Return<int32_t> saveContrast(int32_t value);
    Return<int32_t> setSaturation(int32_t value, int32_t isSave);
    Return<int32_t> getSaturation();
    Return<int32_t> saveSaturation(int32_t value);
    Return<int32_t> setHue(int32_t value, int32_t isSave);
    Return<int32_t> getHue();
    Return<int32_t> saveHue(int32_t value);
    // Here isEnable stands between the value and isSave. Code copied from the two-argument setters
    // must not pass its save flag second.
    Return<int32_t> setSharpness(int32_t value, int32_t isEnable, int32_t isSave);
    Return<int32_t> getSharpness();
    Return<int32_t> saveSharpness(int32_t value);
    Return<int32_t> setNoiseReductionMode(int32_t nrMode, int32_t isSave);
    Return<int32_t> getNoiseReductionMode();
    Return<int32_t> saveNoiseReductionMode(int32_t nrMode);
    // The source input comes first and the getter needs it too. There is no separate save call, so
    // isSave is the one way to ask for saving.
    Return<int32_t> setEyeProtectionMode(int32_t sourceInput, int32_t enable, int32_t isSave);
    Return<int32_t> getEyeProtectionMode(int32_t sourceInput);
    // Another setting without a save call of its own; saving is requested through isSave.
    Return<int32_t> setGammaValue(int32_t gammaCurve, int32_t isSave);
    Return<int32_t> getGammaValue();
    // Set, get and save all take the source input first, unlike brightness or contrast, which have
    // no such argument.
    Return<int32_t> setDisplayMode(int32_t sourceInput, int32_t displayMode, int32_t isSave);
    Return<int32_t> getDisplayMode(int32_t sourceInput);
    Return<int32_t> saveDisplayMode(int32_t sourceInput, int32_t displayMode);
    Return<int32_t> setBacklight(int32_t value, int32_t isSave);
    Return<int32_t> getBacklight();
    Return<int32_t> saveBacklight(int32_t value);
    // Has no matching save call either, although the plain backlight above does.
    Return<int32_t> setDynamicBacklight(int32_t mode, int32_t isSave);
    Return<int32_t> getDynamicBacklight();
    Return<int32_t> checkLdimExist();
    // The factory picture calls share one leading key: sourceInput, sigFmt, transFmt, then pqMode.
    // The setter adds the value at the end and the getter takes just the key. Pass the same four
    // numbers to both to address the same entry.
    Return<int32_t> factorySetPQMode_Brightness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode,
                                                int32_t value);
    Return<int32_t> factoryGetPQMode_Brightness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode);
    Return<int32_t> factorySetPQMode_Contrast(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode,
                                              int32_t value);
    Return<int32_t> factoryGetPQMode_Contrast(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode);
    Return<int32_t> factorySetPQMode_Saturation(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode,
                                                int32_t value);
    Return<int32_t> factoryGetPQMode_Saturation(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode);
    Return<int32_t> factorySetPQMode_Hue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode,
                                         int32_t value);
    Return<int32_t> factoryGetPQMode_Hue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode);
    Return<int32_t> factorySetPQMode_Sharpness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode,
                                               int32_t value);
    Return<int32_t> factoryGetPQMode_Sharpness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode);
    Return<int32_t> factoryResetPQMode();
    Return<int32_t> factoryResetColorTemp();
    Return<int32_t> factorySetParamsDefault();
    // After the key and the type come five values in rising order: 0, 25, 50, 75 and 100. All nine
    // arguments are int32_t, so a shifted list still compiles.
    Return<int32_t> factorySetNolineParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type,
                                           int32_t osd0, int32_t osd25, int32_t osd50, int32_t osd75, int32_t osd100);
    // Takes the same four leading arguments as the setter. The answer is a whole NolineParam,
    // which does not fit the single integer other getters return, hence the callback.
    Return<void> factoryGetNolineParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type,
                                        nolineCb cb);
    Return<int32_t> factoryfactoryGetColorTemperatureParams(int32_t colorTemp);
    Return<int32_t> factorySetOverscan(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t a, int32_t b,
                                       int32_t c, int32_t d);
    // Answers with an OverScanParam record through the callback, so its Return carries only the
    // status of the call.
    Return<void> factoryGetOverscan(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, overscanCb cb);
    Return<int32_t> factorySSMRestore();
    Return<int32_t> factoryResetNonlinear();
    // The three values go in the order red, green, blue, with no source or format key before them.
    Return<int32_t> factorySetGamma(int32_t gammaR, int32_t gammaG, int32_t gammaB);
    // There is no buffer or callback, so a single integer is the whole answer. The offset is the
    // third argument here but the fourth in the write call.
    Return<int32_t> sysSSMReadNTypes(int32_t id, int32_t dataLen, int32_t offset);
    // dataBuf is an int32_t passed by value, not a pointer to data. It sits between dataLen and
    // offset, so a call adapted from the read has to insert it there.
    Return<int32_t> sysSSMWriteNTypes(int32_t id, int32_t dataLen, int32_t dataBuf, int32_t offset);
    Return<int32_t> getActualAddr(int32_t id);
    Return<int32_t> getActualSize(int32_t id);
    Return<int32_t> SSMRecovery();
    // Takes the source as one SourceInputParam, while setCurrentSourceInfo takes it as three
    // integers.
    Return<int32_t> setPLLValues(const SourceInputParam& param);
    Return<int32_t> setCVD2Values();
    Return<int32_t> getSSMStatus();
    Return<int32_t> setCurrentSourceInfo(int32_t sourceInput, int32_t sigFmt, int32_t transFmt);
    // The counterpart of setCurrentSourceInfo, but the answer comes back as one record through the
    // callback.
    Return<void> getCurrentSourceInfo(sourceInputCb cb);
    // The six white balance setters share this argument list, with colorTemp in the fourth place
    // where the factory picture calls have pqMode. Both are int32_t, so mixing them up goes
    // unnoticed by the compiler.
    Return<int32_t> setwhiteBalanceGainRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp,
                                           int32_t value);
    Return<int32_t> setwhiteBalanceGainGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp,
                                             int32_t value);
    Return<int32_t> setwhiteBalanceGainBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp,
                                            int32_t value);
    Return<int32_t> setwhiteBalanceOffsetRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp,
                                             int32_t value);
    Return<int32_t> setwhiteBalanceOffsetGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp,
                                               int32_t value);
    Return<int32_t> setwhiteBalanceOffsetBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp,
                                              int32_t value);
    // The getters drop the value and keep the other four arguments, so an entry is read back with
    // the same key it was set with.
    Return<int32_t> getwhiteBalanceGainRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp);
    Return<int32_t> getwhiteBalanceGainGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp);
    Return<int32_t> getwhiteBalanceGainBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp);
    Return<int32_t> getwhiteBalanceOffsetRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp);
    Return<int32_t> getwhiteBalanceOffsetGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                               int32_t colorTemp);
    Return<int32_t> getwhiteBalanceOffsetBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp);
    // All gains come before all offsets, not channel by channel: red gain is argument 5, green 6
    // and blue 7, and red offset follows as argument 8.
    Return<int32_t> saveWhiteBalancePara(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorTemp,
                                         int32_t rGain, int32_t gGain, int32_t bGain, int32_t rOffset, int32_t gOffset,
                                         int32_t bOffset);
    Return<int32_t> getRGBPattern();
    // The channels go in as three arguments while the getter answers with one integer, so its
    // result cannot be passed straight back in.
    Return<int32_t> setRGBPattern(int32_t r, int32_t g, int32_t b);
    Return<int32_t> factorySetDDRSSC(int32_t step);
    Return<int32_t> factoryGetDDRSSC();
    Return<int32_t> factorySetLVDSSSC(int32_t step);
    Return<int32_t> factoryGetLVDSSSC();
    Return<int32_t> whiteBalanceGrayPatternOpen();
    Return<int32_t> whiteBalanceGrayPatternClose();
    Return<int32_t> whiteBalanceGrayPatternSet(int32_t value);
    Return<int32_t> whiteBalanceGrayPatternGet();
    Return<int32_t> factorySetHdrMode(int32_t mode);
    Return<int32_t> factoryGetHdrMode();
    Return<int32_t> setDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t level);
    // Takes no level, whereas factoryGetDnlpParams needs one as its fourth argument.
    Return<int32_t> getDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt);
    Return<int32_t> factorySetDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t level,
                                         int32_t finalGain);
    Return<int32_t> factoryGetDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t level);
    Return<int32_t> factorySetBlackExtRegParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t val);
    Return<int32_t> factoryGetBlackExtRegParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt);
    // Two selectors follow the key, colorType first and then colorParamType, with the value last.
    // The getter needs both selectors as well.
    Return<int32_t> factorySetColorParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorType,
                                          int32_t colorParamType, int32_t val);
    Return<int32_t> factoryGetColorParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t colorType,
                                          int32_t colorParamType);
    // Here nrMode comes before the type, so the type is the fifth argument, not the fourth as in
    // the CTI and decode luma calls.
    Return<int32_t> factorySetNoiseReductionParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                   int32_t nrMode, int32_t type, int32_t val);
    Return<int32_t> factoryGetNoiseReductionParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                   int32_t nrMode, int32_t type);
    Return<int32_t> factorySetCTIParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type,
                                        int32_t val);
    Return<int32_t> factoryGetCTIParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type);
    Return<int32_t> factorySetDecodeLumaParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type,
                                               int32_t val);
    Return<int32_t> factoryGetDecodeLumaParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type);
    // The timing comes before the type, and the getter keeps that order.
    Return<int32_t> factorySetSharpnessParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t timing,
                                              int32_t type, int32_t val);
    Return<int32_t> factoryGetSharpnessParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t timing,
                                              int32_t type);
    // 1.1
    Return<Result> checkAttestationKey();

    // The base interface's debug, as every HIDL service has: the dump
    // command's text for the same options as normal mode's dumpsys.
    using textCb = std::function<void(const std::string&)>;
    Return<void> debug(const std::vector<std::string>& options, textCb cb);

    // android::OrvaneNotify
    void onEvent(int event) override;

    // The death recipient's hand-over: empties the client's slot.
    void handleServiceDeath(uint64_t cookie);
    // Slots in use or emptied; a slot is never removed.
    size_t clientSlots() const;

    // The array conversions: each element's low 8 bits become one byte;
    // back, n bytes become the first n elements and the rest are zero.
    static std::vector<char> toBytes(const IntArray& array, size_t size);
    // Undoes toBytes for elements from 0 to 255. Others come back changed: -2 becomes byte 0xfe
    // and returns as 254.
    static IntArray toArray(const char* bytes, int32_t count, size_t size);

    // A separate object, so that holding the recipient does not mean holding the adaptor. One
    // instance watches all clients and tells them apart by cookie.
    class DeathRecipient : public IDeathRecipient {
    public:
        // Taken by value and moved, so a caller can pass a shared_ptr and have it converted, as
        // create() does.
        explicit DeathRecipient(std::weak_ptr<OrvaneHal> hal) : mHal(std::move(hal)) {}
        // Takes no lock itself; handleServiceDeath takes mLock once the adaptor is known to be
        // alive.
        void serviceDied(uint64_t cookie) override;

    private:
        // Weak: whoever publishes the adaptor keeps it alive, not its clients.
        std::weak_ptr<OrvaneHal> mHal;
    };

private:
    // Private so that objects come from create(), which finishes what the constructor leaves open.
    explicit OrvaneHal(android::OrvaneService* service);

    // Not owned and not tested for null before use, so the service has to be valid and outlive
    // this object.
    android::OrvaneService* mService;
    // The key is the slot number and also the death cookie; a null value marks a slot free for
    // reuse. Keys run from 0 to size() - 1, and code that erased an entry would break the choice
    // of new slots.
    std::map<int, std::shared_ptr<IOrvaneCallback>> mClients;  // guarded by mLock
    // Set once in create(), before the adaptor is handed to anyone, and unchanged after that. The
    // adaptor owns it while it holds the adaptor weakly, so the two form no ownership cycle.
    std::shared_ptr<DeathRecipient> mDeathRecipient;
    // Mutable so that the const clientSlots() can lock it. A std::mutex is not recursive: code
    // holding it must not call setCallback, onEvent, handleServiceDeath or clientSlots.
    mutable std::mutex mLock;
};

}  // namespace implementation
}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
