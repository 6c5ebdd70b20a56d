// The picture-quality methods of IOrvane: each hands its integers to the
// OrvaneService operation of the same name (factoryfactoryGetColorTemperatureParams
// to factoryGetColorTemperatureParams) and answers its integer with a
// transport status of ok; the three records come back through their
// callbacks, once, with Result OK.
#include "core/OrvaneService.h"
#include "interfaces/OrvaneHal.h"

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {
namespace implementation {

// Unpacks the record into three plain integers. All are int32_t, so the compiler would not notice
// a changed order; setPLLValues unpacks in the same one.
Return<int32_t> OrvaneHal::loadPQSettings(const SourceInputParam& param) {
    return mService->loadPQSettings(param.sourceInput, param.sigFmt, param.transFmt);
}

// Both flags go on as the integers received, not reduced to 0 or 1, so an isSave of 2 reaches the
// service as 2.
Return<int32_t> OrvaneHal::setPQmode(int32_t pqMode, int32_t isSave, int32_t isAutoSwitch) {
    return mService->setPQmode(pqMode, isSave, isAutoSwitch);
}

// The service's integer is implicitly wrapped in a Return with an ok status. A negative number is
// therefore still a delivered answer, and the caller has to judge it by its value.
Return<int32_t> OrvaneHal::getPQmode() { return mService->getPQmode(); }

// Takes no isSave flag, unlike setPQmode: setting and saving are separate service operations, and
// this method does not call the setter first.
Return<int32_t> OrvaneHal::savePQmode(int32_t pqMode) { return mService->savePQmode(pqMode); }

// Value first, flag second, the order shared by the two-argument setters such as setBrightness,
// setContrast and setHue. Swapped arguments would still compile.
Return<int32_t> OrvaneHal::setColorTemperature(int32_t colorTemp, int32_t isSave) {
    return mService->setColorTemperature(colorTemp, isSave);
}

Return<int32_t> OrvaneHal::getColorTemperature() { return mService->getColorTemperature(); }

Return<int32_t> OrvaneHal::saveColorTemperature(int32_t colorTemp) { return mService->saveColorTemperature(colorTemp); }

// No range is applied here: a value of 500 goes to the service as 500, and whether it is accepted
// shows only in the integer returned.
Return<int32_t> OrvaneHal::setBrightness(int32_t value, int32_t isSave) {
    return mService->setBrightness(value, isSave);
}

// Asks the service on each call; the adaptor keeps no copy of the setting that could go stale.
Return<int32_t> OrvaneHal::getBrightness() { return mService->getBrightness(); }

Return<int32_t> OrvaneHal::saveBrightness(int32_t value) { return mService->saveBrightness(value); }

Return<int32_t> OrvaneHal::setContrast(int32_t value, int32_t isSave) { return mService->setContrast(value, isSave); }

Return<int32_t> OrvaneHal::getContrast() { return mService->getContrast(); }

Return<int32_t> OrvaneHal::saveContrast(int32_t value) { return mService->saveContrast(value); }

// Saturation and hue follow the same three-way split as brightness and contrast: a setter with a
// save flag, a getter without arguments and a separate save.
Return<int32_t> OrvaneHal::setSaturation(int32_t value, int32_t isSave) {
    return mService->setSaturation(value, isSave);
}

Return<int32_t> OrvaneHal::getSaturation() { return mService->getSaturation(); }

Return<int32_t> OrvaneHal::saveSaturation(int32_t value) { return mService->saveSaturation(value); }

Return<int32_t> OrvaneHal::setHue(int32_t value, int32_t isSave) { return mService->setHue(value, isSave); }

Return<int32_t> OrvaneHal::getHue() { return mService->getHue(); }

Return<int32_t> OrvaneHal::saveHue(int32_t value) { return mService->saveHue(value); }

// The enable flag sits between the value and the save flag, so the second argument does not mean
// what it does in setBrightness or setContrast.
Return<int32_t> OrvaneHal::setSharpness(int32_t value, int32_t isEnable, int32_t isSave) {
    return mService->setSharpness(value, isEnable, isSave);
}

Return<int32_t> OrvaneHal::getSharpness() { return mService->getSharpness(); }

// Saves the value alone; the enable flag that setSharpness takes has no counterpart here.
Return<int32_t> OrvaneHal::saveSharpness(int32_t value) { return mService->saveSharpness(value); }

// The mode is forwarded without being checked against a list, so a new mode needs no change in
// this method.
Return<int32_t> OrvaneHal::setNoiseReductionMode(int32_t nrMode, int32_t isSave) {
    return mService->setNoiseReductionMode(nrMode, isSave);
}

Return<int32_t> OrvaneHal::getNoiseReductionMode() { return mService->getNoiseReductionMode(); }

Return<int32_t> OrvaneHal::saveNoiseReductionMode(int32_t nrMode) { return mService->saveNoiseReductionMode(nrMode); }

// The source input comes first here, ahead of the setting itself, and getEyeProtectionMode takes
// the same source to ask for the setting.
Return<int32_t> OrvaneHal::setEyeProtectionMode(int32_t sourceInput, int32_t enable, int32_t isSave) {
    return mService->setEyeProtectionMode(sourceInput, enable, isSave);
}

Return<int32_t> OrvaneHal::getEyeProtectionMode(int32_t sourceInput) {
    return mService->getEyeProtectionMode(sourceInput);
}

// The curve is selected by number. This group has a setter and a getter but no separate save
// method, so the isSave flag is the way to ask for saving.
Return<int32_t> OrvaneHal::setGammaValue(int32_t gammaCurve, int32_t isSave) {
    return mService->setGammaValue(gammaCurve, isSave);
}

Return<int32_t> OrvaneHal::getGammaValue() { return mService->getGammaValue(); }

// Like eye protection, the display mode is given per source input, so the setter, the getter and
// the save method all take the source as first argument.
Return<int32_t> OrvaneHal::setDisplayMode(int32_t sourceInput, int32_t displayMode, int32_t isSave) {
    return mService->setDisplayMode(sourceInput, displayMode, isSave);
}

Return<int32_t> OrvaneHal::getDisplayMode(int32_t sourceInput) { return mService->getDisplayMode(sourceInput); }

Return<int32_t> OrvaneHal::saveDisplayMode(int32_t sourceInput, int32_t displayMode) {
    return mService->saveDisplayMode(sourceInput, displayMode);
}

// The level and the dynamic mode are separate settings with separate service operations; neither
// setter here touches the other.
Return<int32_t> OrvaneHal::setBacklight(int32_t value, int32_t isSave) { return mService->setBacklight(value, isSave); }

Return<int32_t> OrvaneHal::getBacklight() { return mService->getBacklight(); }

Return<int32_t> OrvaneHal::saveBacklight(int32_t value) { return mService->saveBacklight(value); }

// Takes a mode number, not a level. Unlike setBacklight it has no matching save method next to it.
Return<int32_t> OrvaneHal::setDynamicBacklight(int32_t mode, int32_t isSave) {
    return mService->setDynamicBacklight(mode, isSave);
}

Return<int32_t> OrvaneHal::getDynamicBacklight() { return mService->getDynamicBacklight(); }

// The answer is an integer rather than a bool and is passed on as it comes, without being reduced
// to 0 or 1.
Return<int32_t> OrvaneHal::checkLdimExist() { return mService->checkLdimExist(); }

// The factory picture settings are addressed by four integers, always source, signal format,
// transport format and picture mode, with the value last. A call with 1, 2, 3, 4, 50 thus sends 50
// for the combination 1, 2, 3, 4.
Return<int32_t> OrvaneHal::factorySetPQMode_Brightness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                       int32_t pqMode, int32_t value) {
    return mService->factorySetPQMode_Brightness(sourceInput, sigFmt, transFmt, pqMode, value);
}

// Takes the same four selectors as the setter, in the same order, and only drops the value. Keep
// the two lists aligned, or a read would address another entry than the write.
Return<int32_t> OrvaneHal::factoryGetPQMode_Brightness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                       int32_t pqMode) {
    return mService->factoryGetPQMode_Brightness(sourceInput, sigFmt, transFmt, pqMode);
}

// Has the same parameter types as the brightness setter, so forwarding to the wrong one of these
// operations would compile; the operation's name is the only guard.
Return<int32_t> OrvaneHal::factorySetPQMode_Contrast(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                     int32_t pqMode, int32_t value) {
    return mService->factorySetPQMode_Contrast(sourceInput, sigFmt, transFmt, pqMode, value);
}

Return<int32_t> OrvaneHal::factoryGetPQMode_Contrast(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                     int32_t pqMode) {
    return mService->factoryGetPQMode_Contrast(sourceInput, sigFmt, transFmt, pqMode);
}

// The picture mode is an explicit argument in these methods, so no call to getPQmode is made to
// find the one in use.
Return<int32_t> OrvaneHal::factorySetPQMode_Saturation(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                       int32_t pqMode, int32_t value) {
    return mService->factorySetPQMode_Saturation(sourceInput, sigFmt, transFmt, pqMode, value);
}

Return<int32_t> OrvaneHal::factoryGetPQMode_Saturation(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                       int32_t pqMode) {
    return mService->factoryGetPQMode_Saturation(sourceInput, sigFmt, transFmt, pqMode);
}

Return<int32_t> OrvaneHal::factorySetPQMode_Hue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode,
                                                int32_t value) {
    return mService->factorySetPQMode_Hue(sourceInput, sigFmt, transFmt, pqMode, value);
}

// Unlike the plain getHue, which takes nothing, this reads the entry named by its arguments.
Return<int32_t> OrvaneHal::factoryGetPQMode_Hue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t pqMode) {
    return mService->factoryGetPQMode_Hue(sourceInput, sigFmt, transFmt, pqMode);
}

Return<int32_t> OrvaneHal::factorySetPQMode_Sharpness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                      int32_t pqMode, int32_t value) {
    return mService->factorySetPQMode_Sharpness(sourceInput, sigFmt, transFmt, pqMode, value);
}

Return<int32_t> OrvaneHal::factoryGetPQMode_Sharpness(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                      int32_t pqMode) {
    return mService->factoryGetPQMode_Sharpness(sourceInput, sigFmt, transFmt, pqMode);
}

// The resets take no selector, so a caller cannot narrow them to one source or mode through this
// interface.
Return<int32_t> OrvaneHal::factoryResetPQMode() { return mService->factoryResetPQMode(); }

Return<int32_t> OrvaneHal::factoryResetColorTemp() { return mService->factoryResetColorTemp(); }

Return<int32_t> OrvaneHal::factorySetParamsDefault() { return mService->factorySetParamsDefault(); }

// Four selectors followed by five points. The points go in rising order, 0, 25, 50, 75, 100, which
// is also the order in which factoryGetNolineParams unpacks its array.
Return<int32_t> OrvaneHal::factorySetNolineParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type,
                                                  int32_t osd0, int32_t osd25, int32_t osd50, int32_t osd75,
                                                  int32_t osd100) {
    return mService->factorySetNolineParams(sourceInput, sigFmt, transFmt, type, osd0, osd25, osd50, osd75, osd100);
}

// The doubled prefix belongs to the interface side only. It has to match the declaration in
// OrvaneHal, so it cannot be shortened in this definition alone.
Return<int32_t> OrvaneHal::factoryfactoryGetColorTemperatureParams(int32_t colorTemp) {
    return mService->factoryGetColorTemperatureParams(colorTemp);
}

// Three selectors and then four values, forwarded by position. The getter hands four values back
// as cut0 to cut3.
Return<int32_t> OrvaneHal::factorySetOverscan(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t a,
                                              int32_t b, int32_t c, int32_t d) {
    return mService->factorySetOverscan(sourceInput, sigFmt, transFmt, a, b, c, d);
}

Return<int32_t> OrvaneHal::factorySSMRestore() { return mService->factorySSMRestore(); }

Return<int32_t> OrvaneHal::factoryResetNonlinear() { return mService->factoryResetNonlinear(); }

// One integer for each of the three channels, in the order red, green, blue. No source or format
// is given, unlike in the white balance setters.
Return<int32_t> OrvaneHal::factorySetGamma(int32_t gammaR, int32_t gammaG, int32_t gammaB) {
    return mService->factorySetGamma(gammaR, gammaG, gammaB);
}

// Only one integer comes back, whatever dataLen asks for; there is no buffer parameter through
// which more could be returned.
Return<int32_t> OrvaneHal::sysSSMReadNTypes(int32_t id, int32_t dataLen, int32_t offset) {
    return mService->sysSSMReadNTypes(id, dataLen, offset);
}

// The data argument stands between the length and the offset, so the offset is third in the read
// but fourth here. dataBuf is a 32-bit integer, not a pointer.
Return<int32_t> OrvaneHal::sysSSMWriteNTypes(int32_t id, int32_t dataLen, int32_t dataBuf, int32_t offset) {
    return mService->sysSSMWriteNTypes(id, dataLen, dataBuf, offset);
}

// The address and the size for an id are fetched by two independent calls, and each is answered as
// a signed 32-bit integer.
Return<int32_t> OrvaneHal::getActualAddr(int32_t id) { return mService->getActualAddr(id); }

Return<int32_t> OrvaneHal::getActualSize(int32_t id) { return mService->getActualSize(id); }

Return<int32_t> OrvaneHal::SSMRecovery() { return mService->SSMRecovery(); }

// Takes the record rather than three integers, so a client can pass on what getCurrentSourceInfo
// gave it.
Return<int32_t> OrvaneHal::setPLLValues(const SourceInputParam& param) {
    return mService->setPLLValues(param.sourceInput, param.sigFmt, param.transFmt);
}

Return<int32_t> OrvaneHal::setCVD2Values() { return mService->setCVD2Values(); }

Return<int32_t> OrvaneHal::getSSMStatus() { return mService->getSSMStatus(); }

// The setter takes three loose integers although its getter returns a record; both use the order
// source, signal format, transport format.
Return<int32_t> OrvaneHal::setCurrentSourceInfo(int32_t sourceInput, int32_t sigFmt, int32_t transFmt) {
    return mService->setCurrentSourceInfo(sourceInput, sigFmt, transFmt);
}

// The fourth selector is now the color temperature, where the factorySetPQMode methods have the
// picture mode. Both are int32_t, so passing one for the other goes unnoticed by the compiler.
Return<int32_t> OrvaneHal::setwhiteBalanceGainRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                  int32_t colorTemp, int32_t value) {
    return mService->setwhiteBalanceGainRed(sourceInput, sigFmt, transFmt, colorTemp, value);
}

Return<int32_t> OrvaneHal::setwhiteBalanceGainGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                    int32_t colorTemp, int32_t value) {
    return mService->setwhiteBalanceGainGreen(sourceInput, sigFmt, transFmt, colorTemp, value);
}

Return<int32_t> OrvaneHal::setwhiteBalanceGainBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                   int32_t colorTemp, int32_t value) {
    return mService->setwhiteBalanceGainBlue(sourceInput, sigFmt, transFmt, colorTemp, value);
}

// Offsets share their parameter list with the gains, and the three colors share theirs, so a
// mix-up among the six setters is invisible to type checking.
Return<int32_t> OrvaneHal::setwhiteBalanceOffsetRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                    int32_t colorTemp, int32_t value) {
    return mService->setwhiteBalanceOffsetRed(sourceInput, sigFmt, transFmt, colorTemp, value);
}

Return<int32_t> OrvaneHal::setwhiteBalanceOffsetGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                      int32_t colorTemp, int32_t value) {
    return mService->setwhiteBalanceOffsetGreen(sourceInput, sigFmt, transFmt, colorTemp, value);
}

Return<int32_t> OrvaneHal::setwhiteBalanceOffsetBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                     int32_t colorTemp, int32_t value) {
    return mService->setwhiteBalanceOffsetBlue(sourceInput, sigFmt, transFmt, colorTemp, value);
}

// Reads one component for one combination; a client that wants the full set makes six calls, three
// for gains and three for offsets.
Return<int32_t> OrvaneHal::getwhiteBalanceGainRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                  int32_t colorTemp) {
    return mService->getwhiteBalanceGainRed(sourceInput, sigFmt, transFmt, colorTemp);
}

Return<int32_t> OrvaneHal::getwhiteBalanceGainGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                    int32_t colorTemp) {
    return mService->getwhiteBalanceGainGreen(sourceInput, sigFmt, transFmt, colorTemp);
}

Return<int32_t> OrvaneHal::getwhiteBalanceGainBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                   int32_t colorTemp) {
    return mService->getwhiteBalanceGainBlue(sourceInput, sigFmt, transFmt, colorTemp);
}

// Uses the same four selectors as the gain getters, so one combination can be reused for both
// halves of a white balance.
Return<int32_t> OrvaneHal::getwhiteBalanceOffsetRed(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                    int32_t colorTemp) {
    return mService->getwhiteBalanceOffsetRed(sourceInput, sigFmt, transFmt, colorTemp);
}

Return<int32_t> OrvaneHal::getwhiteBalanceOffsetGreen(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                      int32_t colorTemp) {
    return mService->getwhiteBalanceOffsetGreen(sourceInput, sigFmt, transFmt, colorTemp);
}

Return<int32_t> OrvaneHal::getwhiteBalanceOffsetBlue(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                     int32_t colorTemp) {
    return mService->getwhiteBalanceOffsetBlue(sourceInput, sigFmt, transFmt, colorTemp);
}

// Saves the six components in one call. After the four selectors come the gains and then the
// offsets, each as red, green, blue: called with 1 to 10, the gains are 5, 6, 7 and the offsets 8,
// 9, 10.
Return<int32_t> OrvaneHal::saveWhiteBalancePara(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                int32_t colorTemp, int32_t rGain, int32_t gGain, int32_t bGain,
                                                int32_t rOffset, int32_t gOffset, int32_t bOffset) {
    return mService->saveWhiteBalancePara(sourceInput, sigFmt, transFmt, colorTemp, rGain, gGain, bGain, rOffset,
                                          gOffset, bOffset);
}

Return<int32_t> OrvaneHal::getRGBPattern() { return mService->getRGBPattern(); }

// Takes three integers while getRGBPattern answers with a single one. Nothing is packed or
// unpacked here.
Return<int32_t> OrvaneHal::setRGBPattern(int32_t r, int32_t g, int32_t b) { return mService->setRGBPattern(r, g, b); }

// The DDR and LVDS steps have separate setters and getters with identical types, so the names
// alone keep them apart.
Return<int32_t> OrvaneHal::factorySetDDRSSC(int32_t step) { return mService->factorySetDDRSSC(step); }

Return<int32_t> OrvaneHal::factoryGetDDRSSC() { return mService->factoryGetDDRSSC(); }

Return<int32_t> OrvaneHal::factorySetLVDSSSC(int32_t step) { return mService->factorySetLVDSSSC(step); }

Return<int32_t> OrvaneHal::factoryGetLVDSSSC() { return mService->factoryGetLVDSSSC(); }

// The adaptor does not track whether the pattern is open, so set, get and close are forwarded even
// when no open came before.
Return<int32_t> OrvaneHal::whiteBalanceGrayPatternOpen() { return mService->whiteBalanceGrayPatternOpen(); }

Return<int32_t> OrvaneHal::whiteBalanceGrayPatternClose() { return mService->whiteBalanceGrayPatternClose(); }

Return<int32_t> OrvaneHal::whiteBalanceGrayPatternSet(int32_t value) {
    return mService->whiteBalanceGrayPatternSet(value);
}

Return<int32_t> OrvaneHal::whiteBalanceGrayPatternGet() { return mService->whiteBalanceGrayPatternGet(); }

// Takes a mode number, whereas OrvaneHal::setHdrMode takes a string. The two are different service
// paths and their arguments are not interchangeable.
Return<int32_t> OrvaneHal::factorySetHdrMode(int32_t mode) { return mService->factorySetHdrMode(mode); }

Return<int32_t> OrvaneHal::factoryGetHdrMode() { return mService->factoryGetHdrMode(); }

// The level is the value being set here, so getDnlpParams takes only the three selectors.
Return<int32_t> OrvaneHal::setDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t level) {
    return mService->setDnlpParams(sourceInput, sigFmt, transFmt, level);
}

Return<int32_t> OrvaneHal::getDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt) {
    return mService->getDnlpParams(sourceInput, sigFmt, transFmt);
}

// In the factory pair the level changes its role: it comes before the gain as a fourth argument,
// and factoryGetDnlpParams takes it as part of the question.
Return<int32_t> OrvaneHal::factorySetDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t level,
                                                int32_t finalGain) {
    return mService->factorySetDnlpParams(sourceInput, sigFmt, transFmt, level, finalGain);
}

Return<int32_t> OrvaneHal::factoryGetDnlpParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t level) {
    return mService->factoryGetDnlpParams(sourceInput, sigFmt, transFmt, level);
}

// One value for each source and format combination; there is no further type selector, unlike in
// the color, CTI and luma methods.
Return<int32_t> OrvaneHal::factorySetBlackExtRegParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                       int32_t val) {
    return mService->factorySetBlackExtRegParams(sourceInput, sigFmt, transFmt, val);
}

Return<int32_t> OrvaneHal::factoryGetBlackExtRegParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt) {
    return mService->factoryGetBlackExtRegParams(sourceInput, sigFmt, transFmt);
}

// Two selectors follow the usual three: first the color type, then which parameter of it. The
// getter repeats both in the same order.
Return<int32_t> OrvaneHal::factorySetColorParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                 int32_t colorType, int32_t colorParamType, int32_t val) {
    return mService->factorySetColorParams(sourceInput, sigFmt, transFmt, colorType, colorParamType, val);
}

Return<int32_t> OrvaneHal::factoryGetColorParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                 int32_t colorType, int32_t colorParamType) {
    return mService->factoryGetColorParams(sourceInput, sigFmt, transFmt, colorType, colorParamType);
}

// The noise reduction mode precedes the parameter type. This mode only addresses an entry;
// selecting one is the job of setNoiseReductionMode.
Return<int32_t> OrvaneHal::factorySetNoiseReductionParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                          int32_t nrMode, int32_t type, int32_t val) {
    return mService->factorySetNoiseReductionParams(sourceInput, sigFmt, transFmt, nrMode, type, val);
}

Return<int32_t> OrvaneHal::factoryGetNoiseReductionParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                          int32_t nrMode, int32_t type) {
    return mService->factoryGetNoiseReductionParams(sourceInput, sigFmt, transFmt, nrMode, type);
}

// CTI and decode luma have the same shape, with one type selector before the value, but they go to
// different operations.
Return<int32_t> OrvaneHal::factorySetCTIParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type,
                                               int32_t val) {
    return mService->factorySetCTIParams(sourceInput, sigFmt, transFmt, type, val);
}

Return<int32_t> OrvaneHal::factoryGetCTIParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type) {
    return mService->factoryGetCTIParams(sourceInput, sigFmt, transFmt, type);
}

Return<int32_t> OrvaneHal::factorySetDecodeLumaParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                      int32_t type, int32_t val) {
    return mService->factorySetDecodeLumaParams(sourceInput, sigFmt, transFmt, type, val);
}

Return<int32_t> OrvaneHal::factoryGetDecodeLumaParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                      int32_t type) {
    return mService->factoryGetDecodeLumaParams(sourceInput, sigFmt, transFmt, type);
}

// The timing comes before the type, so five selectors precede the value. Called with 1, 2, 3, 4,
// 5, 6, it uses 4 as timing, 5 as type and 6 as the value.
Return<int32_t> OrvaneHal::factorySetSharpnessParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                     int32_t timing, int32_t type, int32_t val) {
    return mService->factorySetSharpnessParams(sourceInput, sigFmt, transFmt, timing, type, val);
}

Return<int32_t> OrvaneHal::factoryGetSharpnessParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt,
                                                     int32_t timing, int32_t type) {
    return mService->factoryGetSharpnessParams(sourceInput, sigFmt, transFmt, timing, type);
}

// ---- the records ----

Return<void> OrvaneHal::factoryGetNolineParams(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, int32_t type,
                                               nolineCb cb) {
    // Zeroed first, so that a point the service does not fill goes out as 0 and not as an
    // indeterminate number.
    std::array<int32_t, 5> values = {0, 0, 0, 0, 0};
    mService->factoryGetNolineParams(sourceInput, sigFmt, transFmt, type, values);
    NolineParam param;
    // Slot n holds the point at n times 25, so values[3] becomes osd75. The array carries no
    // names; this mapping is what ties positions to fields.
    param.osd0 = values[0];
    param.osd25 = values[1];
    param.osd50 = values[2];
    param.osd75 = values[3];
    param.osd100 = values[4];
    // The record reaches the caller only through this callback, since the return value carries
    // just a status. It runs before the method returns, while param still exists.
    cb(Result::OK, param);
    return Return<void>();
}

Return<void> OrvaneHal::factoryGetOverscan(int32_t sourceInput, int32_t sigFmt, int32_t transFmt, overscanCb cb) {
    // The size fixes how many values are exchanged: four, one for each cut field copied below. The
    // zeros serve as the answer for a slot left unwritten.
    std::array<int32_t, 4> window = {0, 0, 0, 0};
    mService->factoryGetOverscan(sourceInput, sigFmt, transFmt, window);
    OverScanParam param;
    // Copied by position, without reordering or scaling, so the meaning of each cut is set by the
    // service's array order.
    param.cut0 = window[0];
    param.cut1 = window[1];
    param.cut2 = window[2];
    param.cut3 = window[3];
    cb(Result::OK, param);
    return Return<void>();
}

Return<void> OrvaneHal::getCurrentSourceInfo(sourceInputCb cb) {
    // Three slots in the order source, signal format, transport format.
    std::array<int32_t, 3> current = {0, 0, 0};
    mService->getCurrentSourceInfo(current);
    SourceInputParam param;
    // The same order in which loadPQSettings and setPLLValues unpack the record, so one obtained
    // here can be handed to either. Changing it in one place would silently swap the formats.
    param.sourceInput = current[0];
    param.sigFmt = current[1];
    param.transFmt = current[2];
    cb(Result::OK, param);
    return Return<void>();
}

}  // namespace implementation
}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
