// The central object of treble mode: the shared components and their
// routing, plus what only this mode has: the optional plug-in library and
// the begin and done lines around construction. It holds no policy of its
// own.
#pragma once

#include <stdint.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "core/Components.h"

namespace android {

// The application-optimization entry point of the optional plug-in library.
using AppOptimizationFn = void (*)(const char*, const char*, const std::vector<std::string>&);
// One pointer for the whole process, not one per object. It is written while an OrvaneService is
// being constructed and read without a lock afterwards, so it must not be changed once requests
// are arriving.
extern AppOptimizationFn gAppOptimization;

// Threads: built on the main thread; then called from the HIDL pool, up to
// 16 threads at once. Its one lock, mDebugLock, serialises debug; the rest
// takes no lock of its own (see Components).
class OrvaneService : public Components {
public:
    // Hands the caller a new heap object. Construction, plug-in included, is complete on return,
    // so orvaneMain publishes the object to the IPC pool only after this call.
    static OrvaneService* instantiate(const char* configPath);

    // configPath goes to build unchanged; orvaneMain passes nullptr when the program was started
    // without an argument.
    explicit OrvaneService(const char* configPath);
    ~OrvaneService() override;

    virtual int dump(int fd, const std::vector<std::string>& args);
    // The dump command's text for the same arguments as normal mode's
    // "dumpsys orvane" (see DumpCommand), for the front end's debug.
    std::string debug(const std::vector<std::string>& args);

    // Runs the plug-in's function on the calling thread, so a slow plug-in holds up that request.
    // The caller is not told whether a plug-in was there.
    void setAppInfo(const std::string& pkg, const std::string& cls, const std::vector<std::string>& proc);

    // The attestation self-check's result, unchanged.
    int checkAttestationKey();

    // The shared route, after a line of this object's own.
    bool writeAttestationKey(const std::string& node, const std::string& name, const char* data, int length);

    // Picture quality, in the interface's order (OrvaneServicePictureQuality.cpp).
    // Each answers the engine's integer unless its definition says otherwise;
    // the three records come back through their arrays.
    int loadPQSettings(int sourceInput, int sigFmt, int transFmt);
    // isSave comes before isAutoSwitch. Both are plain integers, so swapped arguments compile
    // without a warning.
    int setPQmode(int pqMode, int isSave, int isAutoSwitch);
    int getPQmode();
    // Setting and saving are separate engine calls. A set operation passes its isSave flag along
    // with the value, a save operation passes the value alone, and this class never follows one
    // with the other in these groups.
    int savePQmode(int pqMode);
    int setColorTemperature(int colorTemp, int isSave);
    int getColorTemperature();
    int saveColorTemperature(int colorTemp);
    int setBrightness(int value, int isSave);
    int getBrightness();
    int saveBrightness(int value);
    int setContrast(int value, int isSave);
    int getContrast();
    int saveContrast(int value);
    int setSaturation(int value, int isSave);
    int getSaturation();
    int saveSaturation(int value);
    int setHue(int value, int isSave);
    int getHue();
    int saveHue(int value);
    // Takes isEnable between the value and isSave, unlike the neighbouring setters, where isSave
    // comes second.
    int setSharpness(int value, int isEnable, int isSave);
    int getSharpness();
    int saveSharpness(int value);
    int setNoiseReductionMode(int nrMode, int isSave);
    int getNoiseReductionMode();
    int saveNoiseReductionMode(int nrMode);
    // Keyed by the source input alone, not by the source triple. There is no separate save
    // operation for eye protection, so isSave is the one way to ask for a save here.
    int setEyeProtectionMode(int sourceInput, int enable, int isSave);
    int getEyeProtectionMode(int sourceInput);
    int setGammaValue(int gammaCurve, int isSave);
    int getGammaValue();
    int setDisplayMode(int sourceInput, int displayMode, int isSave);
    int getDisplayMode(int sourceInput);
    int saveDisplayMode(int sourceInput, int displayMode);
    int setBacklight(int value, int isSave);
    int getBacklight();
    int saveBacklight(int value);
    int setDynamicBacklight(int mode, int isSave);
    int getDynamicBacklight();
    // Answers 1 when the engine finds the local-dimming device file and 0 when it does not; no
    // setting is read.
    int checkLdimExist();
    // The factory picture operations name an entry by the source triple and pqMode, with the new
    // value last. The matching getter takes the same four leading arguments.
    int factorySetPQMode_Brightness(int sourceInput, int sigFmt, int transFmt, int pqMode, int value);
    int factoryGetPQMode_Brightness(int sourceInput, int sigFmt, int transFmt, int pqMode);
    int factorySetPQMode_Contrast(int sourceInput, int sigFmt, int transFmt, int pqMode, int value);
    int factoryGetPQMode_Contrast(int sourceInput, int sigFmt, int transFmt, int pqMode);
    int factorySetPQMode_Saturation(int sourceInput, int sigFmt, int transFmt, int pqMode, int value);
    int factoryGetPQMode_Saturation(int sourceInput, int sigFmt, int transFmt, int pqMode);
    int factorySetPQMode_Hue(int sourceInput, int sigFmt, int transFmt, int pqMode, int value);
    int factoryGetPQMode_Hue(int sourceInput, int sigFmt, int transFmt, int pqMode);
    int factorySetPQMode_Sharpness(int sourceInput, int sigFmt, int transFmt, int pqMode, int value);
    int factoryGetPQMode_Sharpness(int sourceInput, int sigFmt, int transFmt, int pqMode);
    int factoryResetPQMode();
    int factoryResetColorTemp();
    int factorySetParamsDefault();
    // The five osd values belong to the positions 0, 25, 50, 75 and 100 and are passed in rising
    // order.
    int factorySetNolineParams(int sourceInput, int sigFmt, int transFmt, int type, int osd0, int osd25, int osd50,
                               int osd75, int osd100);
    // Overwrites all five elements of params, lowest position first. There is no status, so a
    // caller can't learn from this call whether the engine succeeded.
    void factoryGetNolineParams(int sourceInput, int sigFmt, int transFmt, int type, std::array<int32_t, 5>& params);
    int factoryGetColorTemperatureParams(int colorTemp);
    // Takes a to d in the order in which factoryGetOverscan fills window[0] to window[3], so a
    // window that was read can be passed back element by element.
    int factorySetOverscan(int sourceInput, int sigFmt, int transFmt, int a, int b, int c, int d);
    void factoryGetOverscan(int sourceInput, int sigFmt, int transFmt, std::array<int32_t, 4>& window);
    int factorySSMRestore();
    int factoryResetNonlinear();
    int factorySetGamma(int gammaR, int gammaG, int gammaB);
    int sysSSMReadNTypes(int id, int dataLen, int offset);
    // dataBuf is a single int passed on by value and sits between dataLen and offset, so the
    // offset is the fourth argument here but the third in sysSSMReadNTypes.
    int sysSSMWriteNTypes(int id, int dataLen, int dataBuf, int offset);
    int getActualAddr(int id);
    int getActualSize(int id);
    int SSMRecovery();
    int setPLLValues(int sourceInput, int sigFmt, int transFmt);
    int setCVD2Values();
    int getSSMStatus();
    int setCurrentSourceInfo(int sourceInput, int sigFmt, int transFmt);
    // Fills elements 0, 1 and 2 with the source input, signal format and transfer format, the
    // argument order of setCurrentSourceInfo.
    void getCurrentSourceInfo(std::array<int32_t, 3>& source);
    // The six setters answer -1 when the engine refuses the value, otherwise the result of the
    // save that follows. A value out of range is no error: a gain of 3000 is set and saved as
    // 2047.
    int setwhiteBalanceGainRed(int sourceInput, int sigFmt, int transFmt, int colorTemp, int value);
    int setwhiteBalanceGainGreen(int sourceInput, int sigFmt, int transFmt, int colorTemp, int value);
    int setwhiteBalanceGainBlue(int sourceInput, int sigFmt, int transFmt, int colorTemp, int value);
    int setwhiteBalanceOffsetRed(int sourceInput, int sigFmt, int transFmt, int colorTemp, int value);
    int setwhiteBalanceOffsetGreen(int sourceInput, int sigFmt, int transFmt, int colorTemp, int value);
    int setwhiteBalanceOffsetBlue(int sourceInput, int sigFmt, int transFmt, int colorTemp, int value);
    int getwhiteBalanceGainRed(int sourceInput, int sigFmt, int transFmt, int colorTemp);
    int getwhiteBalanceGainGreen(int sourceInput, int sigFmt, int transFmt, int colorTemp);
    int getwhiteBalanceGainBlue(int sourceInput, int sigFmt, int transFmt, int colorTemp);
    // Offsets are signed and the setters accept values down to -1024, so a negative answer from an
    // offset getter is not by itself an error.
    int getwhiteBalanceOffsetRed(int sourceInput, int sigFmt, int transFmt, int colorTemp);
    int getwhiteBalanceOffsetGreen(int sourceInput, int sigFmt, int transFmt, int colorTemp);
    int getwhiteBalanceOffsetBlue(int sourceInput, int sigFmt, int transFmt, int colorTemp);
    // Stores values without setting them: unlike the six setters it makes no FactorySet call. Each
    // argument goes to the save of its own channel, gains first, then offsets.
    int saveWhiteBalancePara(int sourceInput, int sigFmt, int transFmt, int colorTemp, int rGain, int gGain, int bGain,
                             int rOffset, int gOffset, int bOffset);
    int getRGBPattern();
    int setRGBPattern(int r, int g, int b);
    int factorySetDDRSSC(int step);
    int factoryGetDDRSSC();
    int factorySetLVDSSSC(int step);
    int factoryGetLVDSSSC();
    int whiteBalanceGrayPatternOpen();
    int whiteBalanceGrayPatternClose();
    int whiteBalanceGrayPatternSet(int value);
    int whiteBalanceGrayPatternGet();
    int factorySetHdrMode(int mode);
    int factoryGetHdrMode();
    // setDnlpParams and getDnlpParams use the engine's DNLP mode level, while the two factory
    // operations use its curve parameters. The pairs are not interchangeable.
    int setDnlpParams(int sourceInput, int sigFmt, int transFmt, int level);
    int getDnlpParams(int sourceInput, int sigFmt, int transFmt);
    int factorySetDnlpParams(int sourceInput, int sigFmt, int transFmt, int level, int finalGain);
    int factoryGetDnlpParams(int sourceInput, int sigFmt, int transFmt, int level);
    int factorySetBlackExtRegParams(int sourceInput, int sigFmt, int transFmt, int val);
    int factoryGetBlackExtRegParams(int sourceInput, int sigFmt, int transFmt);
    int factorySetColorParams(int sourceInput, int sigFmt, int transFmt, int colorType, int colorParamType, int val);
    int factoryGetColorParams(int sourceInput, int sigFmt, int transFmt, int colorType, int colorParamType);
    int factorySetNoiseReductionParams(int sourceInput, int sigFmt, int transFmt, int nrMode, int type, int val);
    int factoryGetNoiseReductionParams(int sourceInput, int sigFmt, int transFmt, int nrMode, int type);
    int factorySetCTIParams(int sourceInput, int sigFmt, int transFmt, int type, int val);
    int factoryGetCTIParams(int sourceInput, int sigFmt, int transFmt, int type);
    int factorySetDecodeLumaParams(int sourceInput, int sigFmt, int transFmt, int type, int val);
    int factoryGetDecodeLumaParams(int sourceInput, int sigFmt, int transFmt, int type);
    int factorySetSharpnessParams(int sourceInput, int sigFmt, int transFmt, int timing, int type, int val);
    int factoryGetSharpnessParams(int sourceInput, int sigFmt, int transFmt, int timing, int type);

private:
    // Called by the constructor after build. Failures are logged and construction goes on.
    void loadOptimizationLibrary();

    // Held for the whole of a debug, so two never interleave.
    std::mutex mDebugLock;
};

}  // namespace android
