// The display output manager: reads the display configuration, learns what
// the connected sink accepts, chooses and sets the output mode, and keeps the
// colour, windows and HDCP around it in step. One instance per process.
//
// Threads that call in:
// - the thread that builds the central object: the constructor and init,
//   which runs the boot display flow;
// - the IPC threads: every request of the central object (up to 16 HIDL
//   threads at once in treble mode, the main thread in normal mode);
// - the transmitter event thread (HDCPTxAuth's): onTxEvent, which runs the
//   source display flow, and through the frame-rate adaption
//   onDispModeSyncEvent, which switches the mode; the destructor deletes the
//   transmitter, which joins that thread, before anything it uses goes;
// - the boot animation and boot video watch threads it starts itself
//   (bootanimDetect, bootvideoDetect; counted in mWatchThreads, which the
//   destructor waits on).
// A mode switch takes no lock: it may run on any of these at once, and each
// driver write is whole on its own. mEnvLock is held while the four position
// variables of a mode are read or written, so a reader never sees half of an
// update. The listener is swapped and read atomically; mBootanimStatus and
// mDolbyVisionSwitchAllowed are atomics. The configuration (mDisplayType,
// mSocType, mDefaultUI) is set by init before any other thread runs.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "display/DisplayModeTypes.h"
#include "display/OutputModeState.h"
#include "display/FrameRateAutoAdaption.h"
#include "display/OrvaneNotify.h"
#include "hdcp/HDCPTxAuth.h"

class SysWrite;
class Ubootenv;
struct EnvChange;
class HDCPRxAuth;

class DisplayMode : public HDCPTxAuth::TxUevntCallbak, public FrameRateAutoAdaption::Callbak {
public:
    DisplayMode(const char* path, Ubootenv* ubootenv = nullptr);
    ~DisplayMode() override;
    DisplayMode(const DisplayMode&) = delete;
    DisplayMode& operator=(const DisplayMode&) = delete;

    void init();
    void reInit();

    // Boot variables; getBootEnv copies at most size - 1 characters.
    int getBootEnv(const char* key, char* value, size_t size = MODE_LEN);
    int setBootEnv(const char* key, const char* value);
    // The variables saved together, as one write of the environment.
    int setBootEnvs(const std::vector<EnvChange>& changes);
    void setLogLevel(int level);
    HDCPTxAuth* geTxAuth();
    void getBootanimStatus(int* status);
    void setTvModelName();
    void setListener(const std::shared_ptr<android::OrvaneNotify>& listener);
    void hdcpSwitch();
    void updateDefaultUI();

    // Sink capabilities and mode choice.
    void getHdmiData(hdmi_data* data);
    void getHdmiOutputMode(char* mode, hdmi_data* data);
    bool isBestOutputmode();
    void getHighestHdmiMode(char* mode, hdmi_data* data);
    void filterHdmiMode(char* mode, hdmi_data* data);
    void resolveResolution(const char* mode, resolution* res);
    int64_t resolveResolutionValue(const char* mode);
    bool isTvSupportDolbyVision(char* mode);

    // HDCP receiver keys from a client or a packed key image
    // (DisplayModeHdcpRxKeys.cpp); true when the key writer reported 0.
    bool writeHdcpRX22Key(const char* value, const int size);
    bool writeHdcpRX14Key(const char* value, const int size);
    bool writeHdcpRXImg(const char* path);

    // Colour attributes: updateDeepColor applies the attribute the mode
    // wants and saves it.
    void updateDeepColor(bool cvbsMode, int state, const char* outputmode);
    void saveDeepColorAttr(const char* mode, const char* value);
    void getDeepColorAttr(const char* mode, char* value);

    // Positions, axes and the digital audio setting.
    void getPosition(const char* curMode, int* position);
    void setPosition(int left, int top, int width, int height);
    void updateFreeScaleAxis();
    void updateWindowAxis(const char* outputmode);
    void setVideoPlayingAxis();
    void setDigitalMode(const char* mode);

    // The output mode switch.
    void setSourceOutputMode(const char* outputmode);
    void setSourceOutputMode(const char* outputmode, int state);
    void setSinkOutputMode(const char* outputmode);

    // Dolby Vision, HDR/SDR and graphics priority.
    void setDolbyVisionEnable(int state);
    int getDolbyVisionType();
    void DetectDolbyVisionOutputMode(int state, char* outputmode);
    void setHdrMode(const char* mode);
    void setSdrMode(const char* mode);
    void initHdrSdrMode();
    void initGraphicsPriority();
    void setGraphicsPriority(const char* mode);
    void getGraphicsPriority(char* mode);

    // The boot-time flows and hot-plug handling.
    void setSourceDisplay(int state);
    void setSinkDisplay(bool initState);
    void startBootanimDetectThread();
    void startBootvideoDetectThread();
    void onTxEvent(char* switchName, char* hpdstate, int outputState) override;
    void onDispModeSyncEvent(const char* outputmode, int state) override;
    void isHDCPTxAuthSuccess(int* status);
    // Boot watch threads still running; they are never joined.
    int activeWatchThreads() const { return mWatchThreads; }

    // The report: the display type, and for source types the sink's
    // capabilities (DisplayModeDump.cpp). dump(buffer, size) appends it to
    // the text in buffer within size bytes, cut at a line end when it does
    // not fit; -1 for a null buffer.
    std::string dump();
    int dump(char* buffer, size_t size);
    // The capability report, to the log and, when report is not null,
    // appended to it.
    void dumpCaps(std::string* report);
    void dumpCap(const char* path, const char* label, std::string* report);

    int getDisplayType() const { return mDisplayType; }
    const char* getSocType() const { return mSocType; }
    const char* getDefaultUI() const { return mDefaultUI; }
    const char* getRebootMode() const { return mRebootMode; }
    void getUiSize(int* width, int* height) const;

private:
    int parseConfigFile();
    void startTransmitter();
    // The sink's Dolby Vision mode from a summary; empty when it names none.
    void pickDolbyVisionMode(const char* summary, char* dvMode);
    bool needsDolbyVisionMode(const char* outputmode, const char* dvMode);
    void storeDolbyVisionType(int type);
    static void* bootanimDetect(void* data);
    static void* bootvideoDetect(void* data);
    bool switchEndsEarly(const char* outputmode, bool deepColorEnabled);
    bool isRequestableMode(const char* outputmode);
    // Whether the sink's mode list (disp_cap, read once) has the name as a
    // whole line, preferred mark aside.
    bool sinkListsMode(const char* mode);
    void resolveAutoMode(char* mode);
    void startBootWatches();
    void updateDisplaySize();
    // updateDeepColor that adds the variables to save to saves.
    void applyDeepColor(bool cvbsMode, int state, const char* outputmode, std::vector<EnvChange>* saves);
    // Calls visit for each whole line of a disp_cap text (without its line
    // feed) that can be a mode name; stops when visit returns false.
    template <typename Visit>
    void forEachModeLine(const char* dispCap, Visit visit);

    const char* mConfigPath;
    int mDisplayType;
    pthread_mutex_t mEnvLock;  // held around the position variables in the store
    // Set by the display flows (updateDefaultUI, onTxEvent) on whichever
    // thread runs them and read by switches; no lock guards them.
    int mUiWidth;
    int mUiHeight;
    char mRebootMode[128];
    char mSocType[MODE_LEN];
    char mDefaultUI[MODE_LEN];
    // Set by the dump's "-l" on an IPC thread, read on every thread.
    std::atomic<int> mLogLevel;
    SysWrite* mSysWrite;
    Ubootenv* mUbootenv;
    HDCPTxAuth* pTxAuth;
    HDCPRxAuth* pRxAuth;
    FrameRateAutoAdaption* pFrameRateAutoAdaption;
    std::atomic<int> mBootanimStatus;
    std::atomic<bool> mDolbyVisionSwitchAllowed;
    std::shared_ptr<android::OrvaneNotify> mListener;  // std::atomic_load / std::atomic_store only
    std::atomic<int> mWatchThreads{0};
};
