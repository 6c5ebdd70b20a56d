// The binder front end of normal mode, and that mode's central object: it
// owns its own set of components, checks the caller of every operation that
// changes the system or reads files, traces those calls with the caller's
// process name, and handles "dumpsys orvane". Everything else is the
// components' routing.
//
// Threads: every call, the dump included, runs on the main thread, one at a
// time (the binder thread of normal mode); the components' own threads never
// call in. mLock is held while a dump builds its report, which a thread of
// mDumpWriters then writes to the caller; mLogLevel needs no lock, as only
// that one thread reads and writes it.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "core/Components.h"
#include "interfaces/DumpWriters.h"
#include "interfaces/OrvaneTypes.h"

namespace android {

// The answer of an operation whose component this build lacks.
using OrvaneStatus = vendor::brisma::hardware::orvane::V1_0::Status;

class Orvane {
public:
    // Builds the object; publishing it is the transport's part.
    static Orvane* instantiate(const char* configPath);

    explicit Orvane(const char* configPath);
    virtual ~Orvane();
    Orvane(const Orvane&) = delete;
    Orvane& operator=(const Orvane&) = delete;

    // In the interface's order.
    bool getProperty(const std::string& key, std::string& value);
    bool getPropertyString(const std::string& key, std::string& value, const std::string& def);
    int32_t getPropertyInt(const std::string& key, int32_t def);
    int64_t getPropertyLong(const std::string& key, int64_t def);
    bool getPropertyBoolean(const std::string& key, bool def);
    void setProperty(const std::string& key, const std::string& value);
    bool readSysfs(const std::string& path, std::string& value);
    bool writeSysfs(const std::string& path, const std::string& value);
    bool writeSysfs(const std::string& path, const char* value, int size);
    int readHdcpRX22Key(char* value, int size);
    bool writeHdcpRX22Key(const char* value, int size);
    int readHdcpRX14Key(char* value, int size);
    bool writeHdcpRX14Key(const char* value, int size);
    bool writeHdcpRXImg(const std::string& path);
    bool writeUnifyKey(const std::string& name, const std::string& value);
    // Key reads of this interface read nothing: false and 0.
    bool readUnifyKey(const std::string& name, std::string& value);
    bool writePlayreadyKey(const std::string& name, const char* value, int size);
    int32_t readPlayreadyKey(const std::string& name, char* value, int size);
    // The count read into value (room for size bytes), 0 when refused.
    int32_t readAttestationKey(const std::string& node, const std::string& name, char* value, int size);
    // 1 written, 0 not.
    int32_t writeAttestationKey(const std::string& node, const std::string& name, const char* value, int size);
    void setBootEnv(const std::string& key, const std::string& value);
    bool getBootEnv(const std::string& key, std::string& value);
    void getDroidDisplayInfo();
    void loopMountUnmount(int isMount, const std::string& path);
    void setMboxOutputMode(const std::string& mode);
    int32_t set3DMode(const std::string& mode);
    void setDigitalMode(const std::string& mode);
    void setListener();
    void setOsdMouseMode(const std::string& mode);
    void setOsdMousePara(int x, int y, int w, int h);
    void setPosition(int left, int top, int width, int height);
    void getPosition(const std::string& mode, int& x, int& y, int& w, int& h);
    void getDeepColorAttr(const std::string& mode, std::string& value);
    void saveDeepColorAttr(const std::string& mode, const std::string& value);
    int64_t resolveResolutionValue(const std::string& mode);
    void setDolbyVisionEnable(int state);
    int32_t getDolbyVisionType();
    bool isTvSupportDolbyVision(std::string& mode);
    void setHdrMode(const std::string& mode);
    void setSdrMode(const std::string& mode);
    int reInit();
    void tovrelResetDisplay();
    void setVideoPlayingAxis();
    int32_t init3DSetting();
    int32_t getVideo3DFormat();
    int32_t getDisplay3DTo2DFormat();
    int32_t setDisplay3DTo2DFormat(int32_t format);
    int32_t setDisplay3DFormat(int32_t format);
    int32_t getDisplay3DFormat();
    int32_t setOsd3DFormat(int32_t format);
    int32_t switch3DTo2D(int32_t format);
    int32_t switch2DTo3D(int32_t format);
    void autoDetect3DForMbox();
    bool getSupportDispModeList(std::vector<std::string>& modes);
    bool getActiveDispMode(std::string& mode);
    bool setActiveDispMode(const std::string& mode);
    void isHDCPTxAuthSuccess(int& status);
    void setSinkOutputMode(const std::string& mode);
    void getBootanimStatus(int& status);
    void setGraphicsPriority(const std::string& mode);
    void getGraphicsPriority(std::string& mode);
    // Checked: a refused caller gets 0 and no check runs.
    int checkAttestationKey();
    int dump(int fd, const std::vector<std::string>& args);

    void setLogLevel(int level);
    int logLevel() const { return mLogLevel; }

    // Whether the caller check refused something on this thread since the
    // last clearRefusal(): the binding tells the caller so, where the
    // operation's own result could not (a refused setProperty returns nothing).
    static void clearRefusal();
    static bool refusedOnThisThread();

private:
    int permissionCheck();
    // The answer of an operation this build lacks, after the caller check.
    OrvaneStatus checkedUnsupported(const char* what);
    void traceValue(const std::string& type, const std::string& value, const std::string& value2);
    void traceValue(const std::string& type, const std::string& value, int value2);
    static int getProcName(pid_t pid, std::string& name);

    pthread_mutex_t mLock;  // held while a dump builds its report
    int mLogLevel;
    Components mComponents;
    // Last, so its writers are joined before anything else goes.
    DumpWriters mDumpWriters;
};

}  // namespace android
