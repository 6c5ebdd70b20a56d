// The picture-quality operations of treble's central object, in the
// interface's order. Almost all hand their integers to the engine call of
// the same meaning and return its integer; where the engine's first
// parameter is a source_input_param_s, the first three integers fill it, and
// an integer at an enumeration's place is passed as its value, unchecked:
// the values are the engine's to judge. The few that reshape, clamp or save
// are written out in full below the forwarders.
//
// No lock is taken here: each operation runs on the IPC thread that carries
// it, and the engine guards itself.
#define LOG_TAG "OrvaneService"

#include <string.h>

#include "core/OrvaneService.h"
#include "os/Log.h"
#include "platform/PanelAttributes.h"
#include "pq/PictureQualityEngine.h"

namespace android {
namespace {

// Builds a fresh record for each call, so requests on different threads share nothing here. The
// position decides the field: (1, 2, 3) gives source_input 1, sig_fmt 2 and trans_fmt 3, and
// swapped arguments would compile just as well.
source_input_param_s source(int sourceInput, int sigFmt, int transFmt) {
    source_input_param_s param;
    param.source_input = sourceInput;
    param.sig_fmt = sigFmt;
    param.trans_fmt = transFmt;
    return param;
}

// What the white-balance registers hold.
const int kGainMin = 0;
// 2047 is 2^11 - 1, so a gain is an unsigned 11-bit number. The limit is applied in the three gain
// setters only.
const int kGainMax = 2047;
const int kOffsetMin = -1024;
// -1024 to 1023 is the range of an 11-bit two's complement number, so an offset has as many steps
// as a gain but is centred near zero.
const int kOffsetMax = 1023;

// Both bounds are valid results, and min must not exceed max. With the gain bounds -5 becomes 0,
// 700 stays 700 and 3000 becomes 2047.
int clamp(int value, int min, int max) { return value < min ? min : (value > max ? max : value); }

}  // namespace

// ---- the forwarders ----

int OrvaneService::loadPQSettings(int sourceInput, int sigFmt, int transFmt) {
    return mPQEngine->LoadPQSettings(source(sourceInput, sigFmt, transFmt));
}

int OrvaneService::setPQmode(int pqMode, int isSave, int isAutoSwitch) {
    // The flags are passed as they came, not reduced to 0 or 1, so the engine sees whatever
    // integer the client sent.
    return mPQEngine->SetPQMode(pqMode, isSave, isAutoSwitch);
}

int OrvaneService::getPQmode() { return mPQEngine->GetPQMode(); }

// Passes the mode it is given and does not ask the engine for the current one, so a caller that
// wants to keep the current mode has to read it first with getPQmode.
int OrvaneService::savePQmode(int pqMode) { return mPQEngine->SavePQMode(pqMode); }

int OrvaneService::setColorTemperature(int colorTemp, int isSave) {
    // The colour temperature goes in as an integer here, while GetColorTemperatureParams further
    // down needs it cast to its enumeration.
    return mPQEngine->SetColorTemperature(colorTemp, isSave);
}

int OrvaneService::getColorTemperature() { return mPQEngine->GetColorTemperature(); }

int OrvaneService::saveColorTemperature(int colorTemp) { return mPQEngine->SaveColorTemperature(colorTemp); }

int OrvaneService::setBrightness(int value, int isSave) { return mPQEngine->SetBrightness(value, isSave); }

int OrvaneService::getBrightness() { return mPQEngine->GetBrightness(); }

int OrvaneService::saveBrightness(int value) { return mPQEngine->SaveBrightness(value); }

int OrvaneService::setContrast(int value, int isSave) { return mPQEngine->SetContrast(value, isSave); }

int OrvaneService::getContrast() { return mPQEngine->GetContrast(); }

int OrvaneService::saveContrast(int value) { return mPQEngine->SaveContrast(value); }

int OrvaneService::setSaturation(int value, int isSave) { return mPQEngine->SetSaturation(value, isSave); }

int OrvaneService::getSaturation() { return mPQEngine->GetSaturation(); }

int OrvaneService::saveSaturation(int value) { return mPQEngine->SaveSaturation(value); }

int OrvaneService::setHue(int value, int isSave) { return mPQEngine->SetHue(value, isSave); }

int OrvaneService::getHue() { return mPQEngine->GetHue(); }

int OrvaneService::saveHue(int value) { return mPQEngine->SaveHue(value); }

int OrvaneService::setSharpness(int value, int isEnable, int isSave) {
    // The three integers must stay in the order value, isEnable, isSave; the compiler can't tell
    // them apart.
    return mPQEngine->SetSharpness(value, isEnable, isSave);
}

int OrvaneService::getSharpness() { return mPQEngine->GetSharpness(); }

int OrvaneService::saveSharpness(int value) { return mPQEngine->SaveSharpness(value); }

int OrvaneService::setNoiseReductionMode(int nrMode, int isSave) {
    // This call takes the mode as an integer, whereas the factory noise-reduction calls need a
    // cast to vpp_noise_reduction_mode_e.
    return mPQEngine->SetNoiseReductionMode(nrMode, isSave);
}

int OrvaneService::getNoiseReductionMode() { return mPQEngine->GetNoiseReductionMode(); }

int OrvaneService::saveNoiseReductionMode(int nrMode) { return mPQEngine->SaveNoiseReductionMode(nrMode); }

int OrvaneService::setEyeProtectionMode(int sourceInput, int enable, int isSave) {
    // C++ does not convert an int to an enumeration by itself, so the cast is needed to compile.
    // It changes the type only and rejects no value.
    return mPQEngine->SetEyeProtectionMode(static_cast<tv_source_input_e>(sourceInput), enable, isSave);
}

int OrvaneService::getEyeProtectionMode(int sourceInput) {
    return mPQEngine->GetEyeProtectionMode(static_cast<tv_source_input_e>(sourceInput));
}

int OrvaneService::setGammaValue(int gammaCurve, int isSave) {
    // The curve is cast on the way in; getGammaValue gives it back as a plain integer, so clients
    // see integers in both directions.
    return mPQEngine->SetGammaValue(static_cast<vpp_gamma_curve_e>(gammaCurve), isSave);
}

int OrvaneService::getGammaValue() { return mPQEngine->GetGammaValue(); }

int OrvaneService::setDisplayMode(int sourceInput, int displayMode, int isSave) {
    // Two different enumerations are cast here. The casts accept any integer, so exchanging
    // sourceInput and displayMode inside them would compile and send each value to the wrong
    // place.
    return mPQEngine->SetDisplayMode(static_cast<tv_source_input_e>(sourceInput),
                                     static_cast<vpp_display_mode_e>(displayMode), isSave);
}

int OrvaneService::getDisplayMode(int sourceInput) {
    return mPQEngine->GetDisplayMode(static_cast<tv_source_input_e>(sourceInput));
}

int OrvaneService::saveDisplayMode(int sourceInput, int displayMode) {
    // The save is keyed by source input as well, so it has to name the same input as the
    // setDisplayMode call whose mode it is meant to store.
    return mPQEngine->SaveDisplayMode(static_cast<tv_source_input_e>(sourceInput),
                                      static_cast<vpp_display_mode_e>(displayMode));
}

int OrvaneService::setBacklight(int value, int isSave) { return mPQEngine->SetBacklight(value, isSave); }

int OrvaneService::getBacklight() { return mPQEngine->GetBacklight(); }

int OrvaneService::saveBacklight(int value) { return mPQEngine->SaveBacklight(value); }

int OrvaneService::setDynamicBacklight(int mode, int isSave) {
    // The client's integer becomes the engine's status enumeration; getDynamicBacklight hands the
    // engine's answer back as an integer.
    return mPQEngine->SetDynamicBacklight(static_cast<Dynamic_backlight_status_e>(mode), isSave);
}

int OrvaneService::getDynamicBacklight() { return mPQEngine->GetDynamicBacklight(); }

int OrvaneService::factorySetPQMode_Brightness(int sourceInput, int sigFmt, int transFmt, int pqMode, int value) {
    // This pair and the four after it follow one pattern: the packed source triple and pqMode name
    // the entry, and a setter adds the value last. A setter and its getter must build that key in
    // the same way, or a value would be read back from another entry than the one written.
    return mPQEngine->FactorySetPQMode_Brightness(source(sourceInput, sigFmt, transFmt), pqMode, value);
}

int OrvaneService::factoryGetPQMode_Brightness(int sourceInput, int sigFmt, int transFmt, int pqMode) {
    return mPQEngine->FactoryGetPQMode_Brightness(source(sourceInput, sigFmt, transFmt), pqMode);
}

int OrvaneService::factorySetPQMode_Contrast(int sourceInput, int sigFmt, int transFmt, int pqMode, int value) {
    return mPQEngine->FactorySetPQMode_Contrast(source(sourceInput, sigFmt, transFmt), pqMode, value);
}

int OrvaneService::factoryGetPQMode_Contrast(int sourceInput, int sigFmt, int transFmt, int pqMode) {
    return mPQEngine->FactoryGetPQMode_Contrast(source(sourceInput, sigFmt, transFmt), pqMode);
}

int OrvaneService::factorySetPQMode_Saturation(int sourceInput, int sigFmt, int transFmt, int pqMode, int value) {
    return mPQEngine->FactorySetPQMode_Saturation(source(sourceInput, sigFmt, transFmt), pqMode, value);
}

int OrvaneService::factoryGetPQMode_Saturation(int sourceInput, int sigFmt, int transFmt, int pqMode) {
    return mPQEngine->FactoryGetPQMode_Saturation(source(sourceInput, sigFmt, transFmt), pqMode);
}

int OrvaneService::factorySetPQMode_Hue(int sourceInput, int sigFmt, int transFmt, int pqMode, int value) {
    return mPQEngine->FactorySetPQMode_Hue(source(sourceInput, sigFmt, transFmt), pqMode, value);
}

int OrvaneService::factoryGetPQMode_Hue(int sourceInput, int sigFmt, int transFmt, int pqMode) {
    return mPQEngine->FactoryGetPQMode_Hue(source(sourceInput, sigFmt, transFmt), pqMode);
}

int OrvaneService::factorySetPQMode_Sharpness(int sourceInput, int sigFmt, int transFmt, int pqMode, int value) {
    return mPQEngine->FactorySetPQMode_Sharpness(source(sourceInput, sigFmt, transFmt), pqMode, value);
}

int OrvaneService::factoryGetPQMode_Sharpness(int sourceInput, int sigFmt, int transFmt, int pqMode) {
    return mPQEngine->FactoryGetPQMode_Sharpness(source(sourceInput, sigFmt, transFmt), pqMode);
}

// The reset operations carry no source, format or mode, so a client can't limit one to a single
// input.
int OrvaneService::factoryResetPQMode() { return mPQEngine->FactoryResetPQMode(); }

int OrvaneService::factoryResetColorTemp() { return mPQEngine->FactoryResetColorTemp(); }

int OrvaneService::factorySetParamsDefault() { return mPQEngine->FactorySetParamsDefault(); }

// The engine's method is really spelled FcatorySSMRestore; correcting the spelling here alone
// would not compile.
int OrvaneService::factorySSMRestore() { return mPQEngine->FcatorySSMRestore(); }

int OrvaneService::factoryResetNonlinear() { return mPQEngine->FactoryResetNonlinear(); }

int OrvaneService::factorySetGamma(int gammaR, int gammaG, int gammaB) {
    // The channels are passed red, green, blue; all three are integers, so only the order keeps
    // them apart.
    return mPQEngine->FactorySetGamma(gammaR, gammaG, gammaB);
}

int OrvaneService::sysSSMReadNTypes(int id, int dataLen, int offset) {
    // None of id, dataLen and offset is checked against a size here, and the data comes back as
    // the engine's one integer rather than through a buffer.
    return mPQEngine->SSMReadNTypes(id, dataLen, offset);
}

int OrvaneService::sysSSMWriteNTypes(int id, int dataLen, int dataBuf, int offset) {
    // The argument order is the engine's own: dataBuf goes third and offset last. Both are
    // integers, so a mix-up would write the offset as data without a compile error.
    return mPQEngine->SSMWriteNTypes(id, dataLen, dataBuf, offset);
}

// The id is not checked first, so the answer for an unknown id is whatever integer the engine
// gives; the same holds for getActualSize.
int OrvaneService::getActualAddr(int id) { return mPQEngine->GetSSMActualAddr(id); }

int OrvaneService::getActualSize(int id) { return mPQEngine->GetSSMActualSize(id); }

int OrvaneService::SSMRecovery() { return mPQEngine->SSMRecovery(); }

int OrvaneService::setPLLValues(int sourceInput, int sigFmt, int transFmt) {
    return mPQEngine->SetPLLValues(source(sourceInput, sigFmt, transFmt));
}

int OrvaneService::setCVD2Values() { return mPQEngine->SetCVD2Values(); }

int OrvaneService::getSSMStatus() { return mPQEngine->GetSSMStatus(); }

int OrvaneService::setCurrentSourceInfo(int sourceInput, int sigFmt, int transFmt) {
    // Stores the triple that getCurrentSourceInfo reads back. The other operations with a triple
    // take it from their own arguments and do not fall back on this one.
    return mPQEngine->SetCurrentSourceInputInfo(source(sourceInput, sigFmt, transFmt));
}

int OrvaneService::getRGBPattern() { return mPQEngine->GetRGBPattern(); }

// Three separate values go in, but getRGBPattern answers with a single integer, so what was set
// can't be compared with what is read without knowing the engine's layout.
int OrvaneService::setRGBPattern(int r, int g, int b) { return mPQEngine->SetRGBPattern(r, g, b); }

int OrvaneService::factorySetDDRSSC(int step) { return mPQEngine->FactorySetDDRSSC(step); }

int OrvaneService::factoryGetDDRSSC() { return mPQEngine->FactoryGetDDRSSC(); }

int OrvaneService::factorySetLVDSSSC(int step) { return mPQEngine->FactorySetLVDSSSC(step); }

int OrvaneService::factoryGetLVDSSSC() { return mPQEngine->FactoryGetLVDSSSC(); }

// Goes straight to the engine and needs no whiteBalanceGrayPatternOpen before it, because that
// call changes nothing.
int OrvaneService::whiteBalanceGrayPatternSet(int value) { return mPQEngine->SetGrayPattern(value); }

int OrvaneService::whiteBalanceGrayPatternGet() { return mPQEngine->GetGrayPattern(); }

// Despite the factory name this reaches the engine's ordinary SetHDRMode, and the getter below its
// GetHDRMode.
int OrvaneService::factorySetHdrMode(int mode) { return mPQEngine->SetHDRMode(mode); }

int OrvaneService::factoryGetHdrMode() { return mPQEngine->GetHDRMode(); }

int OrvaneService::setDnlpParams(int sourceInput, int sigFmt, int transFmt, int level) {
    // Uses the engine's DNLP mode, the same setting getDnlpParams reads, and returns the engine's
    // status; the getter returns the level instead.
    return mPQEngine->SetDnlpMode(source(sourceInput, sigFmt, transFmt), level);
}

int OrvaneService::factorySetDnlpParams(int sourceInput, int sigFmt, int transFmt, int level, int finalGain) {
    // Here level says which curve is meant and finalGain is the new value, so factoryGetDnlpParams
    // needs the same level to read it back.
    return mPQEngine->FactorySetDNLPCurveParams(source(sourceInput, sigFmt, transFmt), level, finalGain);
}

int OrvaneService::factoryGetDnlpParams(int sourceInput, int sigFmt, int transFmt, int level) {
    return mPQEngine->FactoryGetDNLPCurveParams(source(sourceInput, sigFmt, transFmt), level);
}

int OrvaneService::factorySetBlackExtRegParams(int sourceInput, int sigFmt, int transFmt, int val) {
    return mPQEngine->FactorySetBlackExtRegParams(source(sourceInput, sigFmt, transFmt), val);
}

int OrvaneService::factoryGetBlackExtRegParams(int sourceInput, int sigFmt, int transFmt) {
    return mPQEngine->FactoryGetBlackExtRegParams(source(sourceInput, sigFmt, transFmt));
}

int OrvaneService::factorySetColorParams(int sourceInput, int sigFmt, int transFmt, int colorType, int colorParamType,
                                         int val) {
    // colorType comes before colorParamType and val is last. The getter uses the same first two
    // after the triple.
    return mPQEngine->FactorySetRGBCMYFcolorParams(source(sourceInput, sigFmt, transFmt), colorType, colorParamType,
                                                   val);
}

int OrvaneService::factoryGetColorParams(int sourceInput, int sigFmt, int transFmt, int colorType, int colorParamType) {
    return mPQEngine->FactoryGetRGBCMYFcolorParams(source(sourceInput, sigFmt, transFmt), colorType, colorParamType);
}

int OrvaneService::factorySetNoiseReductionParams(int sourceInput, int sigFmt, int transFmt, int nrMode, int type,
                                                  int val) {
    // Only nrMode is an enumeration for the engine; type and val stay integers. The getter needs
    // the same cast to address the same mode.
    return mPQEngine->FactorySetNoiseReductionParams(source(sourceInput, sigFmt, transFmt),
                                                     static_cast<vpp_noise_reduction_mode_e>(nrMode), type, val);
}

int OrvaneService::factoryGetNoiseReductionParams(int sourceInput, int sigFmt, int transFmt, int nrMode, int type) {
    return mPQEngine->FactoryGetNoiseReductionParams(source(sourceInput, sigFmt, transFmt),
                                                     static_cast<vpp_noise_reduction_mode_e>(nrMode), type);
}

int OrvaneService::factorySetCTIParams(int sourceInput, int sigFmt, int transFmt, int type, int val) {
    return mPQEngine->FactorySetCTIParams(source(sourceInput, sigFmt, transFmt), type, val);
}

int OrvaneService::factoryGetCTIParams(int sourceInput, int sigFmt, int transFmt, int type) {
    return mPQEngine->FactoryGetCTIParams(source(sourceInput, sigFmt, transFmt), type);
}

int OrvaneService::factorySetDecodeLumaParams(int sourceInput, int sigFmt, int transFmt, int type, int val) {
    return mPQEngine->FactorySetDecodeLumaParams(source(sourceInput, sigFmt, transFmt), type, val);
}

int OrvaneService::factoryGetDecodeLumaParams(int sourceInput, int sigFmt, int transFmt, int type) {
    return mPQEngine->FactoryGetDecodeLumaParams(source(sourceInput, sigFmt, transFmt), type);
}

int OrvaneService::factorySetSharpnessParams(int sourceInput, int sigFmt, int transFmt, int timing, int type, int val) {
    // timing is cast because the engine has an enumeration for it; type remains an integer. Both
    // are part of the key that the getter has to repeat.
    return mPQEngine->FactorySetSharpnessParams(source(sourceInput, sigFmt, transFmt),
                                                static_cast<Sharpness_timing_e>(timing), type, val);
}

int OrvaneService::factoryGetSharpnessParams(int sourceInput, int sigFmt, int transFmt, int timing, int type) {
    return mPQEngine->FactoryGetSharpnessParams(source(sourceInput, sigFmt, transFmt),
                                                static_cast<Sharpness_timing_e>(timing), type);
}

// ---- the operations that do more than forward ----

int OrvaneService::checkLdimExist() { return mPQEngine->isFileExist(LOCAL_DIMMING_DEVICE) ? 1 : 0; }

int OrvaneService::factorySetNolineParams(int sourceInput, int sigFmt, int transFmt, int type, int osd0, int osd25,
                                          int osd50, int osd75, int osd100) {
    // The fields are filled by name, so the result does not depend on the order in which
    // noline_params_s declares them.
    noline_params_s params;
    params.osd0 = osd0;
    params.osd25 = osd25;
    params.osd50 = osd50;
    params.osd75 = osd75;
    params.osd100 = osd100;
    return mPQEngine->FactorySetNolineParams(source(sourceInput, sigFmt, transFmt), type, params);
}

void OrvaneService::factoryGetNolineParams(int sourceInput, int sigFmt, int transFmt, int type,
                                           std::array<int32_t, 5>& params) {
    // Keeps the engine's record in a local, so one engine call supplies all five values and they
    // belong to the same read.
    noline_params_s got = mPQEngine->FactoryGetNolineParams(source(sourceInput, sigFmt, transFmt), type);
    // The order has to match the osd arguments of factorySetNolineParams. A record with osd0 10,
    // osd25 30, osd50 50, osd75 70 and osd100 90 gives {10, 30, 50, 70, 90}.
    params = {got.osd0, got.osd25, got.osd50, got.osd75, got.osd100};
}

// Only the engine's status reaches the client; the values are not part of
// the interface's answer.
int OrvaneService::factoryGetColorTemperatureParams(int colorTemp) {
    tcon_rgb_ogo_s params;
    // Gives the engine a fully zeroed record to fill. The record is a local and is dropped on
    // return.
    memset(&params, 0, sizeof(params));
    return mPQEngine->GetColorTemperatureParams(static_cast<vpp_color_temperature_mode_e>(colorTemp), &params);
}

// The client gives the window in its own order; the engine keeps the edges
// pairwise swapped. Each value keeps its low 16 bits.
int OrvaneService::factorySetOverscan(int sourceInput, int sigFmt, int transFmt, int a, int b, int c, int d) {
    tvin_cutwin_s cutwin;
    // Arguments (1, 2, 3, 4) give w0 = 2, w1 = 1, w2 = 4 and w3 = 3. The cast wraps instead of
    // clamping: 65537 becomes 1, and -1 becomes 65535 before it is stored.
    cutwin.w0 = static_cast<uint16_t>(b);
    cutwin.w1 = static_cast<uint16_t>(a);
    cutwin.w2 = static_cast<uint16_t>(d);
    cutwin.w3 = static_cast<uint16_t>(c);
    return mPQEngine->FactorySetOverscanParam(source(sourceInput, sigFmt, transFmt), cutwin);
}

// The inverse of factorySetOverscan: the values come back in its argument
// order.
void OrvaneService::factoryGetOverscan(int sourceInput, int sigFmt, int transFmt, std::array<int32_t, 4>& window) {
    tvin_cutwin_s cutwin = mPQEngine->FactoryGetOverscanParam(source(sourceInput, sigFmt, transFmt));
    // Undoes the swap: w0 = 2, w1 = 1, w2 = 4, w3 = 3 comes back as {1, 2, 3, 4}. A change to the
    // pairing in either method must be made in both, or a window that is read and written back
    // would end up with its edges exchanged.
    window = {cutwin.w1, cutwin.w0, cutwin.w3, cutwin.w2};
}

void OrvaneService::getCurrentSourceInfo(std::array<int32_t, 3>& current) {
    source_input_param_s param = mPQEngine->GetCurrentSourceInputInfo();
    // Follows the argument order of setCurrentSourceInfo, so the three elements can be passed back
    // to it one by one.
    current = {param.source_input, param.sig_fmt, param.trans_fmt};
}

// The engine's own result is not the answer: the level is, 0 when the
// engine left it alone.
int OrvaneService::getDnlpParams(int sourceInput, int sigFmt, int transFmt) {
    // The start value is needed: without it the method would return an indeterminate number
    // whenever GetDnlpMode writes nothing.
    int level = 0;
    mPQEngine->GetDnlpMode(source(sourceInput, sigFmt, transFmt), &level);
    return level;
}

// The white-balance setters: the value is clamped to what the register
// holds, set, and when the engine took it, saved. The rest of the source
// triple selects nothing here.

int OrvaneService::setwhiteBalanceGainRed(int sourceInput, int, int, int colorTemp, int value) {
    // Overwriting the argument makes the set and the save below use the same clamped number, so
    // the stored gain can't differ from the one just set.
    value = clamp(value, kGainMin, kGainMax);
    // Only -1 counts as a refusal; any other answer leads on to the save. Returning here leaves
    // the stored gain as it was, so a value the engine refused is not written to flash.
    if (mPQEngine->FactorySetColorTemp_Rgain(sourceInput, colorTemp, value) == -1) return -1;
    SYS_LOGI("save the red gain to flash");
    // The client gets the save's result, so a failure at this point means that the gain was set
    // but may not have been stored.
    return mPQEngine->FactorySaveColorTemp_Rgain(sourceInput, colorTemp, value);
}

int OrvaneService::setwhiteBalanceGainGreen(int sourceInput, int, int, int colorTemp, int value) {
    value = clamp(value, kGainMin, kGainMax);
    // Set and save have to name the same channel. The engine has one pair of methods per channel,
    // and a mixed pair would compile, since their arguments are alike.
    if (mPQEngine->FactorySetColorTemp_Ggain(sourceInput, colorTemp, value) == -1) return -1;
    SYS_LOGI("save the green gain to flash");
    return mPQEngine->FactorySaveColorTemp_Ggain(sourceInput, colorTemp, value);
}

int OrvaneService::setwhiteBalanceGainBlue(int sourceInput, int, int, int colorTemp, int value) {
    value = clamp(value, kGainMin, kGainMax);
    // Only the source input and the colour temperature select the entry, so one gain serves every
    // signal and transfer format of that input.
    if (mPQEngine->FactorySetColorTemp_Bgain(sourceInput, colorTemp, value) == -1) return -1;
    SYS_LOGI("save the blue gain to flash");
    return mPQEngine->FactorySaveColorTemp_Bgain(sourceInput, colorTemp, value);
}

int OrvaneService::setwhiteBalanceOffsetRed(int sourceInput, int, int, int colorTemp, int value) {
    // Offsets use the signed limits: -2000 becomes -1024, -5 stays -5 and 1500 becomes 1023. With
    // the gain limits each negative offset would turn into 0.
    value = clamp(value, kOffsetMin, kOffsetMax);
    // The test is for -1 exactly, not for negative numbers in general; it looks at the engine's
    // status, not at the offset, which may itself be -1.
    if (mPQEngine->FactorySetColorTemp_Roffset(sourceInput, colorTemp, value) == -1) return -1;
    SYS_LOGI("save the red offset to flash");
    return mPQEngine->FactorySaveColorTemp_Roffset(sourceInput, colorTemp, value);
}

int OrvaneService::setwhiteBalanceOffsetGreen(int sourceInput, int, int, int colorTemp, int value) {
    value = clamp(value, kOffsetMin, kOffsetMax);
    // As with the gains, the save runs only after the engine accepted the offset, and its result
    // is the answer.
    if (mPQEngine->FactorySetColorTemp_Goffset(sourceInput, colorTemp, value) == -1) return -1;
    SYS_LOGI("save the green offset to flash");
    return mPQEngine->FactorySaveColorTemp_Goffset(sourceInput, colorTemp, value);
}

int OrvaneService::setwhiteBalanceOffsetBlue(int sourceInput, int, int, int colorTemp, int value) {
    // Clamped before both calls, so the blue offset that is set is also the one saved.
    value = clamp(value, kOffsetMin, kOffsetMax);
    if (mPQEngine->FactorySetColorTemp_Boffset(sourceInput, colorTemp, value) == -1) return -1;
    // This one is saved without a line.
    return mPQEngine->FactorySaveColorTemp_Boffset(sourceInput, colorTemp, value);
}

// The getters: the rest of the source triple selects nothing here either.

int OrvaneService::getwhiteBalanceGainRed(int sourceInput, int, int, int colorTemp) {
    // The engine's number is returned as it is. No limit is applied on reading, so a gain stored
    // outside 0 to 2047 by another route is shown unchanged.
    return mPQEngine->FactoryGetColorTemp_Rgain(sourceInput, colorTemp);
}

int OrvaneService::getwhiteBalanceGainGreen(int sourceInput, int, int, int colorTemp) {
    return mPQEngine->FactoryGetColorTemp_Ggain(sourceInput, colorTemp);
}

int OrvaneService::getwhiteBalanceGainBlue(int sourceInput, int, int, int colorTemp) {
    return mPQEngine->FactoryGetColorTemp_Bgain(sourceInput, colorTemp);
}

int OrvaneService::getwhiteBalanceOffsetRed(int sourceInput, int, int, int colorTemp) {
    // Uses the same key as the red offset setter, sourceInput and colorTemp, so asking with
    // another colour temperature reads another entry.
    return mPQEngine->FactoryGetColorTemp_Roffset(sourceInput, colorTemp);
}

int OrvaneService::getwhiteBalanceOffsetGreen(int sourceInput, int, int, int colorTemp) {
    return mPQEngine->FactoryGetColorTemp_Goffset(sourceInput, colorTemp);
}

int OrvaneService::getwhiteBalanceOffsetBlue(int sourceInput, int, int, int colorTemp) {
    return mPQEngine->FactoryGetColorTemp_Boffset(sourceInput, colorTemp);
}

// Saves the colour temperature and all six values, unclamped; every save
// runs whatever the ones before it answered, and the answer is 0 only when
// all seven were.
int OrvaneService::saveWhiteBalancePara(int sourceInput, int, int, int colorTemp, int rGain, int gGain, int bGain,
                                        int rOffset, int gOffset, int bOffset) {
    // The answers are combined bit by bit. One -1 sets every bit and the total stays -1 whatever
    // follows; two different positive codes mix, as 1 and 2 give 3, so a non-zero total doesn't
    // tell which save failed.
    int ret = mPQEngine->SaveColorTemperature(colorTemp);
    // A plain |= evaluates its right side each time. Rewriting the chain with || would stop at the
    // first failure and leave the later channels unsaved.
    ret |= mPQEngine->FactorySaveColorTemp_Rgain(sourceInput, colorTemp, rGain);
    ret |= mPQEngine->FactorySaveColorTemp_Ggain(sourceInput, colorTemp, gGain);
    ret |= mPQEngine->FactorySaveColorTemp_Bgain(sourceInput, colorTemp, bGain);
    // From here the offsets follow, in the same red, green, blue order. Gains and offsets are all
    // integers, so only the argument order keeps them apart.
    ret |= mPQEngine->FactorySaveColorTemp_Roffset(sourceInput, colorTemp, rOffset);
    ret |= mPQEngine->FactorySaveColorTemp_Goffset(sourceInput, colorTemp, gOffset);
    ret |= mPQEngine->FactorySaveColorTemp_Boffset(sourceInput, colorTemp, bOffset);
    return ret;
}

// The grey pattern is shown and hidden by its value alone: opening and
// closing it are accepted and reach no engine.
int OrvaneService::whiteBalanceGrayPatternOpen() { return 0; }

// The 0 is fixed and doesn't come from the engine, so it says nothing about whether a pattern is
// showing; whiteBalanceGrayPatternGet asks the engine for that.
int OrvaneService::whiteBalanceGrayPatternClose() { return 0; }

}  // namespace android
