// The seam to the platform's picture-quality engine. A platform ships its
// engine as a shared library named by pq_engine in the daemon's trust
// settings (os/TrustSettings.h); without one (the simulated board, a plain
// Linux box) the daemon runs its own reference engine. A platform library
// derives from this class and takes its out-of-line parts (the destructor,
// the type information) from the daemon, which exports them.
//
// The engine is called from every IPC thread at once: an engine guards its
// own state. Results are the engine's: 0 or a value on success, -1 for a
// refused request, unless a method says otherwise.
#pragma once

#include <stdint.h>

#include "pq/PictureQualityTypes.h"

// The version of this interface. A platform engine reports the version it
// was built against; any other is refused, as the method table would not
// match.
constexpr uint32_t PQ_ENGINE_INTERFACE_VERSION = 1;

class PictureQualityEngine;

// The one symbol a platform engine library exports: it stores the interface
// version the library was built against and returns the library's engine,
// which the caller then owns.
#define PQ_ENGINE_FACTORY_SYMBOL "orvane_pq_engine_create"
using PictureQualityEngineFactory = PictureQualityEngine* (*)(uint32_t* interfaceVersion);

class PictureQualityEngine {
public:
    // The process's engine: the platform's when the property names a library
    // that loads, exports the factory and reports this interface version,
    // else the reference engine. Made on the first call; later calls return
    // the same instance until it is deleted. Thread-safe.
    static PictureQualityEngine* GetInstance();
    // Makes engine the process's instance (it is then owned by whoever deletes
    // the instance); for a platform that links its engine in, and for tests.
    static void SetInstance(PictureQualityEngine* engine);

    virtual ~PictureQualityEngine();

    // Settings of a source and the picture mode with its user controls.
    virtual int LoadPQSettings(source_input_param_s source_input_param) = 0;
    virtual int SetPQMode(int pq_mode, int is_save, int is_autoswitch) = 0;
    virtual int GetPQMode() = 0;
    virtual int SavePQMode(int pq_mode) = 0;
    virtual int SetColorTemperature(int temp_mode, int is_save) = 0;
    virtual int GetColorTemperature() = 0;
    virtual int SaveColorTemperature(int temp_mode) = 0;
    virtual int SetBrightness(int value, int is_save) = 0;
    virtual int GetBrightness() = 0;
    virtual int SaveBrightness(int value) = 0;
    virtual int SetContrast(int value, int is_save) = 0;
    virtual int GetContrast() = 0;
    virtual int SaveContrast(int value) = 0;
    virtual int SetSaturation(int value, int is_save) = 0;
    virtual int GetSaturation() = 0;
    virtual int SaveSaturation(int value) = 0;
    virtual int SetHue(int value, int is_save) = 0;
    virtual int GetHue() = 0;
    virtual int SaveHue(int value) = 0;
    virtual int SetSharpness(int value, int is_enable, int is_save) = 0;
    virtual int GetSharpness() = 0;
    virtual int SaveSharpness(int value) = 0;
    virtual int SetNoiseReductionMode(int nr_mode, int is_save) = 0;
    virtual int GetNoiseReductionMode() = 0;
    virtual int SaveNoiseReductionMode(int nr_mode) = 0;
    virtual int SetEyeProtectionMode(tv_source_input_e source_input, int enable, int is_save) = 0;
    virtual int GetEyeProtectionMode(tv_source_input_e source_input) = 0;
    virtual int SetGammaValue(vpp_gamma_curve_e gamma_curve, int is_save) = 0;
    virtual int GetGammaValue() = 0;
    virtual int SetDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode, int is_save) = 0;
    virtual int GetDisplayMode(tv_source_input_e source_input) = 0;
    virtual int SaveDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode) = 0;
    virtual int SetBacklight(int value, int is_save) = 0;
    virtual int GetBacklight() = 0;
    virtual int SaveBacklight(int value) = 0;
    virtual int SetDynamicBacklight(Dynamic_backlight_status_e mode, int is_save) = 0;
    virtual int GetDynamicBacklight() = 0;
    // Whether a device node or file exists.
    virtual bool isFileExist(const char* file_name) = 0;

    // Factory values of each picture mode.
    virtual int FactorySetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode, int value) = 0;
    virtual int FactoryGetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode) = 0;
    virtual int FactorySetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode, int value) = 0;
    virtual int FactoryGetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode) = 0;
    virtual int FactorySetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode, int value) = 0;
    virtual int FactoryGetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode) = 0;
    virtual int FactorySetPQMode_Hue(source_input_param_s source_input_param, int pq_mode, int value) = 0;
    virtual int FactoryGetPQMode_Hue(source_input_param_s source_input_param, int pq_mode) = 0;
    virtual int FactorySetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode, int value) = 0;
    virtual int FactoryGetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode) = 0;

    // Factory resets and calibration blocks.
    virtual int FactoryResetPQMode() = 0;
    virtual int FactoryResetColorTemp() = 0;
    virtual int FactorySetParamsDefault() = 0;
    virtual int FactorySetNolineParams(source_input_param_s source_input_param, int type,
                                       noline_params_s noline_params) = 0;
    virtual noline_params_s FactoryGetNolineParams(source_input_param_s source_input_param, int type) = 0;
    virtual int GetColorTemperatureParams(vpp_color_temperature_mode_e temp_mode, tcon_rgb_ogo_s* params) = 0;
    virtual int FactorySetOverscanParam(source_input_param_s source_input_param, tvin_cutwin_s cutwin) = 0;
    virtual tvin_cutwin_s FactoryGetOverscanParam(source_input_param_s source_input_param) = 0;
    // Restores the settings storage from its factory copy.
    virtual int FcatorySSMRestore() = 0;
    virtual int FactoryResetNonlinear() = 0;
    virtual int FactorySetGamma(int gamma_r, int gamma_g, int gamma_b) = 0;

    // The engine's settings storage: items by id, read and written a few
    // bytes (data_len, 1 to 4) at a time, little-endian, at an offset.
    virtual int SSMReadNTypes(int id, int data_len, int offset) = 0;
    virtual int SSMWriteNTypes(int id, int data_len, int data_buf, int offset) = 0;
    virtual int GetSSMActualAddr(int id) = 0;
    virtual int GetSSMActualSize(int id) = 0;
    virtual int SSMRecovery() = 0;

    // Source timing, the storage's health and the current source.
    virtual int SetPLLValues(source_input_param_s source_input_param) = 0;
    virtual int SetCVD2Values() = 0;
    virtual int GetSSMStatus() = 0;
    virtual int SetCurrentSourceInputInfo(source_input_param_s source_input_param) = 0;
    virtual source_input_param_s GetCurrentSourceInputInfo() = 0;

    // White balance of a source and colour temperature.
    virtual int FactorySetColorTemp_Rgain(int source_input, int colortemp_mode, int rgain) = 0;
    virtual int FactorySaveColorTemp_Rgain(int source_input, int colortemp_mode, int rgain) = 0;
    virtual int FactoryGetColorTemp_Rgain(int source_input, int colortemp_mode) = 0;
    virtual int FactorySetColorTemp_Ggain(int source_input, int colortemp_mode, int ggain) = 0;
    virtual int FactorySaveColorTemp_Ggain(int source_input, int colortemp_mode, int ggain) = 0;
    virtual int FactoryGetColorTemp_Ggain(int source_input, int colortemp_mode) = 0;
    virtual int FactorySetColorTemp_Bgain(int source_input, int colortemp_mode, int bgain) = 0;
    virtual int FactorySaveColorTemp_Bgain(int source_input, int colortemp_mode, int bgain) = 0;
    virtual int FactoryGetColorTemp_Bgain(int source_input, int colortemp_mode) = 0;
    virtual int FactorySetColorTemp_Roffset(int source_input, int colortemp_mode, int roffset) = 0;
    virtual int FactorySaveColorTemp_Roffset(int source_input, int colortemp_mode, int roffset) = 0;
    virtual int FactoryGetColorTemp_Roffset(int source_input, int colortemp_mode) = 0;
    virtual int FactorySetColorTemp_Goffset(int source_input, int colortemp_mode, int goffset) = 0;
    virtual int FactorySaveColorTemp_Goffset(int source_input, int colortemp_mode, int goffset) = 0;
    virtual int FactoryGetColorTemp_Goffset(int source_input, int colortemp_mode) = 0;
    virtual int FactorySetColorTemp_Boffset(int source_input, int colortemp_mode, int boffset) = 0;
    virtual int FactorySaveColorTemp_Boffset(int source_input, int colortemp_mode, int boffset) = 0;
    virtual int FactoryGetColorTemp_Boffset(int source_input, int colortemp_mode) = 0;

    // Test patterns and spread spectrum.
    virtual int GetRGBPattern() = 0;
    virtual int SetRGBPattern(int r, int g, int b) = 0;
    virtual int FactorySetDDRSSC(int step) = 0;
    virtual int FactoryGetDDRSSC() = 0;
    virtual int FactorySetLVDSSSC(int step) = 0;
    virtual int FactoryGetLVDSSSC() = 0;
    virtual int SetGrayPattern(int value) = 0;
    virtual int GetGrayPattern() = 0;

    virtual int SetHDRMode(int mode) = 0;
    virtual int GetHDRMode() = 0;

    // Curves and enhancement blocks of a source.
    virtual int SetDnlpMode(source_input_param_s source_input_param, int level) = 0;
    // Stores the level through the pointer when it has one.
    virtual int GetDnlpMode(source_input_param_s source_input_param, int* level) = 0;
    virtual int FactorySetDNLPCurveParams(source_input_param_s source_input_param, int level, int final_gain) = 0;
    virtual int FactoryGetDNLPCurveParams(source_input_param_s source_input_param, int level) = 0;
    virtual int FactorySetBlackExtRegParams(source_input_param_s source_input_param, int val) = 0;
    virtual int FactoryGetBlackExtRegParams(source_input_param_s source_input_param) = 0;
    virtual int FactorySetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type,
                                             int color_param_type, int val) = 0;
    virtual int FactoryGetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type,
                                             int color_param_type) = 0;
    virtual int FactorySetNoiseReductionParams(source_input_param_s source_input_param,
                                               vpp_noise_reduction_mode_e nr_mode, int type, int val) = 0;
    virtual int FactoryGetNoiseReductionParams(source_input_param_s source_input_param,
                                               vpp_noise_reduction_mode_e nr_mode, int type) = 0;
    virtual int FactorySetCTIParams(source_input_param_s source_input_param, int type, int val) = 0;
    virtual int FactoryGetCTIParams(source_input_param_s source_input_param, int type) = 0;
    virtual int FactorySetDecodeLumaParams(source_input_param_s source_input_param, int type, int val) = 0;
    virtual int FactoryGetDecodeLumaParams(source_input_param_s source_input_param, int type) = 0;
    virtual int FactorySetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing,
                                          int type, int val) = 0;
    virtual int FactoryGetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing,
                                          int type) = 0;

protected:
    PictureQualityEngine() = default;
    PictureQualityEngine(const PictureQualityEngine&) = delete;
    PictureQualityEngine& operator=(const PictureQualityEngine&) = delete;
};
