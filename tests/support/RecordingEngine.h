// A picture-quality engine that records every call, with its arguments,
// as one line such as "SetPQMode(1,0,1)" (records in braces: "{10,0,0}"),
// and answers what a test tells it. Header-only, so that a test plug-in
// library can carry one too.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pq/PictureQualityEngine.h"

namespace testsupport {

// Funnels the whole picture-quality interface into call(), which turns the method name and its
// arguments into one text line, appends that to a shared list and looks up the int to return. A
// test sets up answers with answer() and the public fields, hands the engine to the code under
// test, then reads the lines back with calls(). Nothing a setter receives is kept as state, so a
// getter's result depends only on what the test configured. One mutex guards the recorded lines
// and the named answers, while the public fields are read without it and must be set before
// another thread uses the engine.
class RecordingEngine : public PictureQualityEngine {
public:
    // The answer of every int or bool method without one of its own.
    explicit RecordingEngine(int defaultResult = 0) : mDefault(defaultResult) {}

    // Returns a copy made under the lock, so a test can walk the result while another thread is
    // still recording. Lines recorded later don't appear in a copy already taken.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mCalls;
    }
    // Drops only the recorded lines. Answers given through answer() and the values in the public
    // fields stay in force, so a test can clear after its setup phase and keep the same behaviour.
    void clear() {
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.clear();
    }
    // The answer of one method, by name.
    void answer(const std::string& method, int result) {
        std::lock_guard<std::mutex> lock(mLock);
        // A second answer for the same method replaces the first. The key must match the string
        // the override passes to call() exactly, including odd spellings such as
        // "FcatorySSMRestore"; a name that matches none is stored but never found, and the method
        // goes on returning the default.
        mResults[method] = result;
    }

    // What the record-returning methods answer.
    noline_params_s noline = {0, 0, 0, 0, 0};
    // Returned whole by FactoryGetOverscanParam. FactorySetOverscanParam has a parameter of the
    // same name that hides this field, so setting through the interface leaves this value as it
    // was.
    tvin_cutwin_s cutwin = {0, 0, 0, 0};
    // Returned by GetCurrentSourceInputInfo. It changes only when a test assigns it, not when
    // SetCurrentSourceInputInfo is called.
    source_input_param_s currentSource = {0, 0, 0};
    // What GetDnlpMode stores through its pointer; nothing when negative.
    int dnlpLevel = -1;

    // The struct goes through its own text() overload, so a source with the values 10, 0 and 0 is
    // recorded as "LoadPQSettings({10,0,0})".
    int LoadPQSettings(source_input_param_s source_input_param) override {
        return call("LoadPQSettings", source_input_param);
    }
    int SetPQMode(int pq_mode, int is_save, int is_autoswitch) override {
        return call("SetPQMode", pq_mode, is_save, is_autoswitch);
    }
    // The result doesn't follow an earlier SetPQMode: after SetPQMode(3,1,0) this still returns
    // the default unless the test called answer("GetPQMode", 3).
    int GetPQMode() override {
        return call("GetPQMode");
    }
    // Saving has its own line, "SavePQMode(3)", distinct from a SetPQMode line with is_save at 1,
    // so a test can tell which of the two routes the caller took.
    int SavePQMode(int pq_mode) override {
        return call("SavePQMode", pq_mode);
    }
    int SetColorTemperature(int temp_mode, int is_save) override {
        return call("SetColorTemperature", temp_mode, is_save);
    }
    int GetColorTemperature() override {
        return call("GetColorTemperature");
    }
    int SaveColorTemperature(int temp_mode) override {
        return call("SaveColorTemperature", temp_mode);
    }
    int SetBrightness(int value, int is_save) override {
        return call("SetBrightness", value, is_save);
    }
    int GetBrightness() override {
        return call("GetBrightness");
    }
    int SaveBrightness(int value) override {
        return call("SaveBrightness", value);
    }
    int SetContrast(int value, int is_save) override {
        return call("SetContrast", value, is_save);
    }
    int GetContrast() override {
        return call("GetContrast");
    }
    int SaveContrast(int value) override {
        return call("SaveContrast", value);
    }
    int SetSaturation(int value, int is_save) override {
        return call("SetSaturation", value, is_save);
    }
    int GetSaturation() override {
        return call("GetSaturation");
    }
    int SaveSaturation(int value) override {
        return call("SaveSaturation", value);
    }
    int SetHue(int value, int is_save) override {
        return call("SetHue", value, is_save);
    }
    int GetHue() override {
        return call("GetHue");
    }
    int SaveHue(int value) override {
        return call("SaveHue", value);
    }
    // The enable flag comes before the save flag, unlike the two-argument setters nearby. A call
    // with value 50, enabled and not saved is recorded as "SetSharpness(50,1,0)"; since all three
    // are ints, the record is where swapped flags show up.
    int SetSharpness(int value, int is_enable, int is_save) override {
        return call("SetSharpness", value, is_enable, is_save);
    }
    int GetSharpness() override {
        return call("GetSharpness");
    }
    int SaveSharpness(int value) override {
        return call("SaveSharpness", value);
    }
    int SetNoiseReductionMode(int nr_mode, int is_save) override {
        return call("SetNoiseReductionMode", nr_mode, is_save);
    }
    int GetNoiseReductionMode() override {
        return call("GetNoiseReductionMode");
    }
    int SaveNoiseReductionMode(int nr_mode) override {
        return call("SaveNoiseReductionMode", nr_mode);
    }
    // The source here is a plain enum rather than the three-field record, so it is written as a
    // bare number without braces. Expected lines must use the number and not the enumerator's
    // name.
    int SetEyeProtectionMode(tv_source_input_e source_input, int enable, int is_save) override {
        return call("SetEyeProtectionMode", source_input, enable, is_save);
    }
    int GetEyeProtectionMode(tv_source_input_e source_input) override {
        return call("GetEyeProtectionMode", source_input);
    }
    int SetGammaValue(vpp_gamma_curve_e gamma_curve, int is_save) override {
        return call("SetGammaValue", gamma_curve, is_save);
    }
    int GetGammaValue() override {
        return call("GetGammaValue");
    }
    int SetDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode, int is_save) override {
        return call("SetDisplayMode", source_input, display_mode, is_save);
    }
    int GetDisplayMode(tv_source_input_e source_input) override {
        return call("GetDisplayMode", source_input);
    }
    int SaveDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode) override {
        return call("SaveDisplayMode", source_input, display_mode);
    }
    int SetBacklight(int value, int is_save) override {
        return call("SetBacklight", value, is_save);
    }
    int GetBacklight() override {
        return call("GetBacklight");
    }
    int SaveBacklight(int value) override {
        return call("SaveBacklight", value);
    }
    int SetDynamicBacklight(Dynamic_backlight_status_e mode, int is_save) override {
        return call("SetDynamicBacklight", mode, is_save);
    }
    int GetDynamicBacklight() override {
        return call("GetDynamicBacklight");
    }
    // Doesn't look at the file system. The int answer is turned into a bool, so any nonzero value,
    // even -1, means the file exists, and with the default of 0 it is reported as missing. A null
    // name is recorded as "(null)".
    bool isFileExist(const char* file_name) override {
        return call("isFileExist", file_name) != 0;
    }
    // Recorded under the full factory name, with the mode between the source and the value: source
    // {10,0,0}, mode 2 and value 60 give "FactorySetPQMode_Brightness({10,0,0},2,60)". An answer
    // for SetBrightness has no effect here.
    int FactorySetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode, int value) override {
        return call("FactorySetPQMode_Brightness", source_input_param, pq_mode, value);
    }
    int FactoryGetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode) override {
        return call("FactoryGetPQMode_Brightness", source_input_param, pq_mode);
    }
    int FactorySetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode, int value) override {
        return call("FactorySetPQMode_Contrast", source_input_param, pq_mode, value);
    }
    int FactoryGetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode) override {
        return call("FactoryGetPQMode_Contrast", source_input_param, pq_mode);
    }
    int FactorySetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode, int value) override {
        return call("FactorySetPQMode_Saturation", source_input_param, pq_mode, value);
    }
    int FactoryGetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode) override {
        return call("FactoryGetPQMode_Saturation", source_input_param, pq_mode);
    }
    int FactorySetPQMode_Hue(source_input_param_s source_input_param, int pq_mode, int value) override {
        return call("FactorySetPQMode_Hue", source_input_param, pq_mode, value);
    }
    int FactoryGetPQMode_Hue(source_input_param_s source_input_param, int pq_mode) override {
        return call("FactoryGetPQMode_Hue", source_input_param, pq_mode);
    }
    int FactorySetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode, int value) override {
        return call("FactorySetPQMode_Sharpness", source_input_param, pq_mode, value);
    }
    int FactoryGetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode) override {
        return call("FactoryGetPQMode_Sharpness", source_input_param, pq_mode);
    }
    // Only leaves a line in the record. No answer, field or earlier line is reset by it, and the
    // same holds for the other reset, restore and default methods below.
    int FactoryResetPQMode() override {
        return call("FactoryResetPQMode");
    }
    int FactoryResetColorTemp() override {
        return call("FactoryResetColorTemp");
    }
    int FactorySetParamsDefault() override {
        return call("FactorySetParamsDefault");
    }
    // All five curve points end up in the line, for example
    // "FactorySetNolineParams({10,0,0},1,{0,25,50,75,100})". The noline field is not updated, so a
    // later get still returns what the test put there.
    int FactorySetNolineParams(source_input_param_s source_input_param, int type, noline_params_s noline_params) override {
        return call("FactorySetNolineParams", source_input_param, type, noline_params);
    }
    // Uses call() only for its record and discards the int, because the return type is a struct.
    // An answer() under this name therefore changes nothing; the test sets the noline field
    // instead. The overscan and current-source getters work the same way.
    noline_params_s FactoryGetNolineParams(source_input_param_s source_input_param, int type) override {
        call("FactoryGetNolineParams", source_input_param, type);
        return noline;
    }
    int GetColorTemperatureParams(vpp_color_temperature_mode_e temp_mode, tcon_rgb_ogo_s* params) override {
        // The record shows as "{0}" when it arrived zero-filled; the engine
        // then fills it, as a real one would.
        std::string shape = "(null)";
        // The incoming bytes are classified before they are overwritten, because afterwards the
        // record would show "{dirty}" for a caller that had zeroed its struct. A null pointer
        // skips both steps and is recorded as "(null)".
        if (params != nullptr) {
            static const tcon_rgb_ogo_s kZero = {};
            // memcmp looks at the whole object representation, so a single nonzero byte in any
            // field is enough for "{dirty}". The values 1 to 10 stored next are all different, so
            // a caller that mixes up two fields when copying them on gives a visibly wrong result.
            shape = memcmp(params, &kZero, sizeof(kZero)) == 0 ? "{0}" : "{dirty}";
            *params = tcon_rgb_ogo_s{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        }
        // The shape is passed in place of the pointer, giving a line such as
        // "GetColorTemperatureParams(1,{0})". The returned int is independent of the fill: the
        // struct is filled even when the test has the method answer with an error code.
        return call("GetColorTemperatureParams", temp_mode, shape);
    }
    // The name cutwin means the parameter here, so the line shows the caller's window and not the
    // test's field.
    int FactorySetOverscanParam(source_input_param_s source_input_param, tvin_cutwin_s cutwin) override {
        return call("FactorySetOverscanParam", source_input_param, cutwin);
    }
    tvin_cutwin_s FactoryGetOverscanParam(source_input_param_s source_input_param) override {
        call("FactoryGetOverscanParam", source_input_param);
        return cutwin;
    }
    int FcatorySSMRestore() override {
        return call("FcatorySSMRestore");
    }
    int FactoryResetNonlinear() override {
        return call("FactoryResetNonlinear");
    }
    int FactorySetGamma(int gamma_r, int gamma_g, int gamma_b) override {
        return call("FactorySetGamma", gamma_r, gamma_g, gamma_b);
    }
    int SSMReadNTypes(int id, int data_len, int offset) override {
        return call("SSMReadNTypes", id, data_len, offset);
    }
    // The data is an int passed by value, not a buffer, so its number appears in the line. The
    // order is id, length, data, offset: "SSMWriteNTypes(5,1,7,0)" writes the data 7 at offset 0.
    int SSMWriteNTypes(int id, int data_len, int data_buf, int offset) override {
        return call("SSMWriteNTypes", id, data_len, data_buf, offset);
    }
    int GetSSMActualAddr(int id) override {
        return call("GetSSMActualAddr", id);
    }
    int GetSSMActualSize(int id) override {
        return call("GetSSMActualSize", id);
    }
    int SSMRecovery() override {
        return call("SSMRecovery");
    }
    int SetPLLValues(source_input_param_s source_input_param) override {
        return call("SetPLLValues", source_input_param);
    }
    int SetCVD2Values() override {
        return call("SetCVD2Values");
    }
    int GetSSMStatus() override {
        return call("GetSSMStatus");
    }
    int SetCurrentSourceInputInfo(source_input_param_s source_input_param) override {
        return call("SetCurrentSourceInputInfo", source_input_param);
    }
    source_input_param_s GetCurrentSourceInputInfo() override {
        call("GetCurrentSourceInputInfo");
        return currentSource;
    }
    // The source is an int in this whole gain and offset family, so it appears without braces, as
    // in "FactorySetColorTemp_Rgain(10,1,128)". The Set, Save and Get forms have separate names
    // and so separate answers.
    int FactorySetColorTemp_Rgain(int source_input, int colortemp_mode, int rgain) override {
        return call("FactorySetColorTemp_Rgain", source_input, colortemp_mode, rgain);
    }
    int FactorySaveColorTemp_Rgain(int source_input, int colortemp_mode, int rgain) override {
        return call("FactorySaveColorTemp_Rgain", source_input, colortemp_mode, rgain);
    }
    int FactoryGetColorTemp_Rgain(int source_input, int colortemp_mode) override {
        return call("FactoryGetColorTemp_Rgain", source_input, colortemp_mode);
    }
    int FactorySetColorTemp_Ggain(int source_input, int colortemp_mode, int ggain) override {
        return call("FactorySetColorTemp_Ggain", source_input, colortemp_mode, ggain);
    }
    int FactorySaveColorTemp_Ggain(int source_input, int colortemp_mode, int ggain) override {
        return call("FactorySaveColorTemp_Ggain", source_input, colortemp_mode, ggain);
    }
    int FactoryGetColorTemp_Ggain(int source_input, int colortemp_mode) override {
        return call("FactoryGetColorTemp_Ggain", source_input, colortemp_mode);
    }
    int FactorySetColorTemp_Bgain(int source_input, int colortemp_mode, int bgain) override {
        return call("FactorySetColorTemp_Bgain", source_input, colortemp_mode, bgain);
    }
    int FactorySaveColorTemp_Bgain(int source_input, int colortemp_mode, int bgain) override {
        return call("FactorySaveColorTemp_Bgain", source_input, colortemp_mode, bgain);
    }
    int FactoryGetColorTemp_Bgain(int source_input, int colortemp_mode) override {
        return call("FactoryGetColorTemp_Bgain", source_input, colortemp_mode);
    }
    int FactorySetColorTemp_Roffset(int source_input, int colortemp_mode, int roffset) override {
        return call("FactorySetColorTemp_Roffset", source_input, colortemp_mode, roffset);
    }
    int FactorySaveColorTemp_Roffset(int source_input, int colortemp_mode, int roffset) override {
        return call("FactorySaveColorTemp_Roffset", source_input, colortemp_mode, roffset);
    }
    int FactoryGetColorTemp_Roffset(int source_input, int colortemp_mode) override {
        return call("FactoryGetColorTemp_Roffset", source_input, colortemp_mode);
    }
    int FactorySetColorTemp_Goffset(int source_input, int colortemp_mode, int goffset) override {
        return call("FactorySetColorTemp_Goffset", source_input, colortemp_mode, goffset);
    }
    int FactorySaveColorTemp_Goffset(int source_input, int colortemp_mode, int goffset) override {
        return call("FactorySaveColorTemp_Goffset", source_input, colortemp_mode, goffset);
    }
    int FactoryGetColorTemp_Goffset(int source_input, int colortemp_mode) override {
        return call("FactoryGetColorTemp_Goffset", source_input, colortemp_mode);
    }
    int FactorySetColorTemp_Boffset(int source_input, int colortemp_mode, int boffset) override {
        return call("FactorySetColorTemp_Boffset", source_input, colortemp_mode, boffset);
    }
    int FactorySaveColorTemp_Boffset(int source_input, int colortemp_mode, int boffset) override {
        return call("FactorySaveColorTemp_Boffset", source_input, colortemp_mode, boffset);
    }
    int FactoryGetColorTemp_Boffset(int source_input, int colortemp_mode) override {
        return call("FactoryGetColorTemp_Boffset", source_input, colortemp_mode);
    }
    int GetRGBPattern() override {
        return call("GetRGBPattern");
    }
    // The three components are only recorded; they aren't combined into a value for GetRGBPattern,
    // which returns its own answer or the default.
    int SetRGBPattern(int r, int g, int b) override {
        return call("SetRGBPattern", r, g, b);
    }
    int FactorySetDDRSSC(int step) override {
        return call("FactorySetDDRSSC", step);
    }
    int FactoryGetDDRSSC() override {
        return call("FactoryGetDDRSSC");
    }
    int FactorySetLVDSSSC(int step) override {
        return call("FactorySetLVDSSSC", step);
    }
    int FactoryGetLVDSSSC() override {
        return call("FactoryGetLVDSSSC");
    }
    int SetGrayPattern(int value) override {
        return call("SetGrayPattern", value);
    }
    int GetGrayPattern() override {
        return call("GetGrayPattern");
    }
    int SetHDRMode(int mode) override {
        return call("SetHDRMode", mode);
    }
    int GetHDRMode() override {
        return call("GetHDRMode");
    }
    int SetDnlpMode(source_input_param_s source_input_param, int level) override {
        return call("SetDnlpMode", source_input_param, level);
    }
    // Goes through dnlp() because it has two results, the returned int and the level stored
    // through the pointer, and call() supplies only the first.
    int GetDnlpMode(source_input_param_s source_input_param, int* level) override {
        return dnlp(source_input_param, level);
    }
    int FactorySetDNLPCurveParams(source_input_param_s source_input_param, int level, int final_gain) override {
        return call("FactorySetDNLPCurveParams", source_input_param, level, final_gain);
    }
    // The level is an input passed by value, so its number is recorded, whereas the pointer given
    // to GetDnlpMode shows only as "&" or "(null)".
    int FactoryGetDNLPCurveParams(source_input_param_s source_input_param, int level) override {
        return call("FactoryGetDNLPCurveParams", source_input_param, level);
    }
    int FactorySetBlackExtRegParams(source_input_param_s source_input_param, int val) override {
        return call("FactorySetBlackExtRegParams", source_input_param, val);
    }
    int FactoryGetBlackExtRegParams(source_input_param_s source_input_param) override {
        return call("FactoryGetBlackExtRegParams", source_input_param);
    }
    // Colour type comes before parameter type, and both are plain ints, so the compiler accepts
    // them swapped. The line keeps the order received:
    // "FactorySetRGBCMYFcolorParams({10,0,0},2,1,50)" is type 2, parameter type 1, value 50.
    int FactorySetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type, int color_param_type, int val) override {
        return call("FactorySetRGBCMYFcolorParams", source_input_param, color_type, color_param_type, val);
    }
    int FactoryGetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type, int color_param_type) override {
        return call("FactoryGetRGBCMYFcolorParams", source_input_param, color_type, color_param_type);
    }
    int FactorySetNoiseReductionParams(source_input_param_s source_input_param, vpp_noise_reduction_mode_e nr_mode, int type, int val) override {
        return call("FactorySetNoiseReductionParams", source_input_param, nr_mode, type, val);
    }
    int FactoryGetNoiseReductionParams(source_input_param_s source_input_param, vpp_noise_reduction_mode_e nr_mode, int type) override {
        return call("FactoryGetNoiseReductionParams", source_input_param, nr_mode, type);
    }
    int FactorySetCTIParams(source_input_param_s source_input_param, int type, int val) override {
        return call("FactorySetCTIParams", source_input_param, type, val);
    }
    int FactoryGetCTIParams(source_input_param_s source_input_param, int type) override {
        return call("FactoryGetCTIParams", source_input_param, type);
    }
    int FactorySetDecodeLumaParams(source_input_param_s source_input_param, int type, int val) override {
        return call("FactorySetDecodeLumaParams", source_input_param, type, val);
    }
    int FactoryGetDecodeLumaParams(source_input_param_s source_input_param, int type) override {
        return call("FactoryGetDecodeLumaParams", source_input_param, type);
    }
    // The timing enum sits between the source and the type and is written as its number.
    int FactorySetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing, int type, int val) override {
        return call("FactorySetSharpnessParams", source_input_param, timing, type, val);
    }
    int FactoryGetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing, int type) override {
        return call("FactoryGetSharpnessParams", source_input_param, timing, type);
    }

private:
    // Also takes the unscoped enum arguments, which promote to int. This is why enums need no
    // overload of their own and appear as numbers.
    static std::string text(int value) { return std::to_string(value); }
    // Checks for null first, because building a std::string from a null pointer is undefined
    // behaviour. Text isn't quoted or escaped, so an empty name gives "isFileExist()".
    static std::string text(const char* value) { return value != nullptr ? value : "(null)"; }
    // Writes "&" rather than the address, which would differ between runs and make expected lines
    // impossible to write. The pointed-to int isn't read either, since a caller may pass an output
    // variable it hasn't initialised.
    static std::string text(const int* value) { return value != nullptr ? "&" : "(null)"; }
    static std::string text(const std::string& value) { return value; }
    // Calls the int overload for each field, so enum fields become numbers too. The braces keep
    // the record's commas apart from those between arguments.
    static std::string text(const source_input_param_s& p) {
        return "{" + text(p.source_input) + "," + text(p.sig_fmt) + "," + text(p.trans_fmt) + "}";
    }
    static std::string text(const tvin_cutwin_s& w) {
        return "{" + text(w.w0) + "," + text(w.w1) + "," + text(w.w2) + "," + text(w.w3) + "}";
    }
    static std::string text(const noline_params_s& n) {
        return "{" + text(n.osd0) + "," + text(n.osd25) + "," + text(n.osd50) + "," + text(n.osd75) + "," +
               text(n.osd100) + "}";
    }

    // The method string serves both as the start of the recorded line and as the key for the
    // answer, so each override must pass its own name. An argument type without a matching text()
    // overload fails to compile rather than being left out of the record.
    template <typename... Args>
    int call(const char* method, const Args&... args) {
        std::string line = std::string(method) + "(";
        // The fold below works through the arguments from left to right and puts a comma before
        // all but the first. For SetPQMode with 1, 0, 1 the line grows as "SetPQMode(",
        // "SetPQMode(1", "SetPQMode(1,0", "SetPQMode(1,0,1" and then gets its bracket. With no
        // arguments the fold does nothing, giving "GetHue()".
        bool first = true;
        ((line += (first ? "" : ","), line += text(args), first = false), ...);
        line += ")";
        // Taken only once the line is finished, since formatting touches no shared state. Adding
        // the line and finding the answer then happen under one lock, and with several threads the
        // order of the list is the order in which they got it.
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.push_back(line);
        auto found = mResults.find(method);
        // Tests whether an entry exists, not its value, so an explicit answer of 0 wins over a
        // nonzero default.
        return found != mResults.end() ? found->second : mDefault;
    }

    // The call is recorded before the level is written, and the answer and the level are
    // independent: a test can return -1 and still store a level, or return 0 and store none.
    int dnlp(source_input_param_s source_input_param, int* level) {
        int result = call("GetDnlpMode", source_input_param, level);
        // Zero counts as a level and is stored; with the initial -1 the caller's variable keeps
        // its old value, which lets a test see how the caller copes with an output that was never
        // filled.
        if (level != nullptr && dnlpLevel >= 0) *level = dnlpLevel;
        return result;
    }

    // Mutable so that the const calls() can lock it. It isn't recursive, so code holding it must
    // not go back through call() or the other locking methods.
    mutable std::mutex mLock;
    // Kept in call order, repeats included, until clear().
    std::vector<std::string> mCalls;   // guarded by mLock
    std::map<std::string, int> mResults;  // guarded by mLock
    // Set only by the constructor, so it needs no guard.
    int mDefault;
};

}  // namespace testsupport
