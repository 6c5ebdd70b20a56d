// The daemon's own picture-quality engine, for boards whose platform ships
// none (the simulated board, a plain Linux box). It keeps every user setting
// per source input, and per picture mode where the picture mode selects it,
// the factory calibration blocks and the engine's storage items in its
// settings storage under "/mnt/vendor/param/", and writes the values in force
// to the video-enhancement driver's picture controls where the board has
// them.
//
// Set calls change the value in force and store it when asked to; Save calls
// store without changing what is shown; Get calls answer the value in force.
// LoadPQSettings shows a source's stored values, dropping what was set and
// not saved for it. Factory setters store at once, except the white-balance
// setters, which have Save calls of their own. A value outside its range (an
// enumeration's, or a control's 0 to 100) is refused with -1 and changes
// nothing; a factory value the storage could not keep is refused too, and a
// Set asked to save answers -1 when the storage failed (the value stays in
// force). Without usable storage the engine still works, with its defaults,
// and every storing call answers -1. What storage holds is checked like a
// request: a value out of range reads as the default.
//
// Threads: every IPC thread calls in at once; mLock guards all state and
// the storage, and is held across each call's driver writes so that the
// files always show the state in force.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "os/Mutex.h"
#include "os/ThreadAnnotations.h"
#include "platform/ParamPartition.h"
#include "platform/SysWrite.h"
#include "pq/PictureQualityEngine.h"
#include "pq/SettingsStore.h"

namespace pq {

class ReferenceEngine : public PictureQualityEngine {
public:
    // The user controls, each with its range, default and driver file.
    enum Control {
        CONTROL_PQ_MODE,
        CONTROL_COLOR_TEMPERATURE,
        CONTROL_BRIGHTNESS,
        CONTROL_CONTRAST,
        CONTROL_SATURATION,
        CONTROL_HUE,
        CONTROL_SHARPNESS,
        CONTROL_NOISE_REDUCTION,
        CONTROL_GAMMA,
        CONTROL_BACKLIGHT,
        CONTROL_DYNAMIC_BACKLIGHT,
        CONTROL_COUNT,
    };
    // The storage items: fixed sizes, laid out one after another.
    static constexpr int kSSMItemCount = 16;
    // Curve selectors of the nonlinear curves (brightness, contrast,
    // saturation, hue, sharpness, volume).
    static constexpr int kNolineTypes = 6;
    // Sub-selectors of a factory block; bounded, as each one is a row kept.
    static constexpr int kBlockTypes = 16;

    // Opens the storage at dbPath and shows the saved settings of the source
    // that was current when the engine last ran.
    explicit ReferenceEngine(const char* dbPath = PQ_SETTINGS_DB,
                             SettingsStore::Medium medium = SettingsStore::Medium::kStorage);
    ~ReferenceEngine() override;

    int LoadPQSettings(source_input_param_s source_input_param) override;
    int SetPQMode(int pq_mode, int is_save, int is_autoswitch) override;
    int GetPQMode() override;
    int SavePQMode(int pq_mode) override;
    int SetColorTemperature(int temp_mode, int is_save) override;
    int GetColorTemperature() override;
    int SaveColorTemperature(int temp_mode) override;
    int SetBrightness(int value, int is_save) override;
    int GetBrightness() override;
    int SaveBrightness(int value) override;
    int SetContrast(int value, int is_save) override;
    int GetContrast() override;
    int SaveContrast(int value) override;
    int SetSaturation(int value, int is_save) override;
    int GetSaturation() override;
    int SaveSaturation(int value) override;
    int SetHue(int value, int is_save) override;
    int GetHue() override;
    int SaveHue(int value) override;
    int SetSharpness(int value, int is_enable, int is_save) override;
    int GetSharpness() override;
    int SaveSharpness(int value) override;
    int SetNoiseReductionMode(int nr_mode, int is_save) override;
    int GetNoiseReductionMode() override;
    int SaveNoiseReductionMode(int nr_mode) override;
    int SetEyeProtectionMode(tv_source_input_e source_input, int enable, int is_save) override;
    int GetEyeProtectionMode(tv_source_input_e source_input) override;
    int SetGammaValue(vpp_gamma_curve_e gamma_curve, int is_save) override;
    int GetGammaValue() override;
    int SetDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode, int is_save) override;
    int GetDisplayMode(tv_source_input_e source_input) override;
    int SaveDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode) override;
    int SetBacklight(int value, int is_save) override;
    int GetBacklight() override;
    int SaveBacklight(int value) override;
    int SetDynamicBacklight(Dynamic_backlight_status_e mode, int is_save) override;
    int GetDynamicBacklight() override;
    bool isFileExist(const char* file_name) override;

    int FactorySetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode, int value) override;
    int FactoryGetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode) override;
    int FactorySetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode, int value) override;
    int FactoryGetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode) override;
    int FactorySetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode, int value) override;
    int FactoryGetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode) override;
    int FactorySetPQMode_Hue(source_input_param_s source_input_param, int pq_mode, int value) override;
    int FactoryGetPQMode_Hue(source_input_param_s source_input_param, int pq_mode) override;
    int FactorySetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode, int value) override;
    int FactoryGetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode) override;

    int FactoryResetPQMode() override;
    int FactoryResetColorTemp() override;
    int FactorySetParamsDefault() override;
    int FactorySetNolineParams(source_input_param_s source_input_param, int type,
                               noline_params_s noline_params) override;
    noline_params_s FactoryGetNolineParams(source_input_param_s source_input_param, int type) override;
    int GetColorTemperatureParams(vpp_color_temperature_mode_e temp_mode, tcon_rgb_ogo_s* params) override;
    int FactorySetOverscanParam(source_input_param_s source_input_param, tvin_cutwin_s cutwin) override;
    tvin_cutwin_s FactoryGetOverscanParam(source_input_param_s source_input_param) override;
    int FcatorySSMRestore() override;
    int FactoryResetNonlinear() override;
    int FactorySetGamma(int gamma_r, int gamma_g, int gamma_b) override;

    int SSMReadNTypes(int id, int data_len, int offset) override;
    int SSMWriteNTypes(int id, int data_len, int data_buf, int offset) override;
    int GetSSMActualAddr(int id) override;
    int GetSSMActualSize(int id) override;
    int SSMRecovery() override;

    int SetPLLValues(source_input_param_s source_input_param) override;
    int SetCVD2Values() override;
    int GetSSMStatus() override;
    int SetCurrentSourceInputInfo(source_input_param_s source_input_param) override;
    source_input_param_s GetCurrentSourceInputInfo() override;

    int FactorySetColorTemp_Rgain(int source_input, int colortemp_mode, int rgain) override;
    int FactorySaveColorTemp_Rgain(int source_input, int colortemp_mode, int rgain) override;
    int FactoryGetColorTemp_Rgain(int source_input, int colortemp_mode) override;
    int FactorySetColorTemp_Ggain(int source_input, int colortemp_mode, int ggain) override;
    int FactorySaveColorTemp_Ggain(int source_input, int colortemp_mode, int ggain) override;
    int FactoryGetColorTemp_Ggain(int source_input, int colortemp_mode) override;
    int FactorySetColorTemp_Bgain(int source_input, int colortemp_mode, int bgain) override;
    int FactorySaveColorTemp_Bgain(int source_input, int colortemp_mode, int bgain) override;
    int FactoryGetColorTemp_Bgain(int source_input, int colortemp_mode) override;
    int FactorySetColorTemp_Roffset(int source_input, int colortemp_mode, int roffset) override;
    int FactorySaveColorTemp_Roffset(int source_input, int colortemp_mode, int roffset) override;
    int FactoryGetColorTemp_Roffset(int source_input, int colortemp_mode) override;
    int FactorySetColorTemp_Goffset(int source_input, int colortemp_mode, int goffset) override;
    int FactorySaveColorTemp_Goffset(int source_input, int colortemp_mode, int goffset) override;
    int FactoryGetColorTemp_Goffset(int source_input, int colortemp_mode) override;
    int FactorySetColorTemp_Boffset(int source_input, int colortemp_mode, int boffset) override;
    int FactorySaveColorTemp_Boffset(int source_input, int colortemp_mode, int boffset) override;
    int FactoryGetColorTemp_Boffset(int source_input, int colortemp_mode) override;

    int GetRGBPattern() override;
    int SetRGBPattern(int r, int g, int b) override;
    int FactorySetDDRSSC(int step) override;
    int FactoryGetDDRSSC() override;
    int FactorySetLVDSSSC(int step) override;
    int FactoryGetLVDSSSC() override;
    int SetGrayPattern(int value) override;
    int GetGrayPattern() override;
    int SetHDRMode(int mode) override;
    int GetHDRMode() override;

    int SetDnlpMode(source_input_param_s source_input_param, int level) override;
    int GetDnlpMode(source_input_param_s source_input_param, int* level) override;
    int FactorySetDNLPCurveParams(source_input_param_s source_input_param, int level, int final_gain) override;
    int FactoryGetDNLPCurveParams(source_input_param_s source_input_param, int level) override;
    int FactorySetBlackExtRegParams(source_input_param_s source_input_param, int val) override;
    int FactoryGetBlackExtRegParams(source_input_param_s source_input_param) override;
    int FactorySetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type, int color_param_type,
                                     int val) override;
    int FactoryGetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type,
                                     int color_param_type) override;
    int FactorySetNoiseReductionParams(source_input_param_s source_input_param, vpp_noise_reduction_mode_e nr_mode,
                                       int type, int val) override;
    int FactoryGetNoiseReductionParams(source_input_param_s source_input_param, vpp_noise_reduction_mode_e nr_mode,
                                       int type) override;
    int FactorySetCTIParams(source_input_param_s source_input_param, int type, int val) override;
    int FactoryGetCTIParams(source_input_param_s source_input_param, int type) override;
    int FactorySetDecodeLumaParams(source_input_param_s source_input_param, int type, int val) override;
    int FactoryGetDecodeLumaParams(source_input_param_s source_input_param, int type) override;
    int FactorySetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing, int type,
                                  int val) override;
    int FactoryGetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing,
                                  int type) override;

private:
    // The six white-balance values, in the driver file's order.
    enum WhiteBalance { WB_RGAIN, WB_GGAIN, WB_BGAIN, WB_ROFFSET, WB_GOFFSET, WB_BOFFSET, WB_COUNT };

    std::string controlKey(Control control) REQUIRES(mLock);
    int current(Control control) REQUIRES(mLock);
    int inForce(int scope, const std::string& name, int def) REQUIRES(mLock);
    int stored(int scope, const std::string& name, int def) REQUIRES(mLock);
    int store(int scope, const std::string& name, int value) REQUIRES(mLock);
    int setControl(Control control, int value, bool save) REQUIRES(mLock);
    int saveControl(Control control, int value) REQUIRES(mLock);
    int select(const source_input_param_s& source) REQUIRES(mLock);
    void showControl(Control control) REQUIRES(mLock);
    void showBalance() REQUIRES(mLock);
    void showAll() REQUIRES(mLock);
    int factoryModeSet(const source_input_param_s& source, Control control, int pqMode, int value) REQUIRES(mLock);
    int factoryModeGet(const source_input_param_s& source, Control control, int pqMode) REQUIRES(mLock);
    int blockSet(const source_input_param_s& source, const std::string& name, int value) REQUIRES(mLock);
    int blockGet(const source_input_param_s& source, const std::string& name) REQUIRES(mLock);
    int balanceSet(int source, int colorTemp, WhiteBalance which, int value, bool save) REQUIRES(mLock);
    int balanceGet(int source, int colorTemp, WhiteBalance which) REQUIRES(mLock);
    int reset(std::initializer_list<const char*> prefixes) REQUIRES(mLock);
    void writeDriver(const char* path, const std::string& text) REQUIRES(mLock);

    os::Mutex mLock;
    SettingsStore mStore GUARDED_BY(mLock);
    SysWrite mSysWrite GUARDED_BY(mLock);
    // The current source.
    source_input_param_s mSource GUARDED_BY(mLock);
    // Values set while the engine runs, saved or not, by scope and name;
    // what is not here is what the storage holds, or the default.
    std::map<std::pair<int, std::string>, int> mInForce GUARDED_BY(mLock);
    bool mSharpnessEnabled GUARDED_BY(mLock) = true;
    int mRgbPattern GUARDED_BY(mLock) = 0;
    int mGrayPattern GUARDED_BY(mLock) = 0;
};

}  // namespace pq
