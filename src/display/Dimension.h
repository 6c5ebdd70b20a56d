// Stereoscopic output: sets the HDMI 3D structure (side by side, top and
// bottom, frame packing) with an output mode the sink accepts in it and the
// graphics window for it, restores the 2D mode when 3D is switched off, and
// drives the video driver's 3D-to-2D conversion and 3D format detection.
// One instance per central object, built right after the display manager.
//
// Threads that call in:
// - the IPC threads: every request (up to 16 HIDL threads at once in treble
//   mode, the main thread in normal mode);
// - the detection thread this object owns (detect3DThread): started by the
//   first autoDetect3DForMbox, woken by each later one, and stopped and
//   joined by the destructor. It runs set3DMode like a client.
// mLock is held for the whole of a 3D switch, so two switches (a client's
// and the detection's) run one after the other instead of mixing their
// writes and the capability list; it guards the 3D state below. The mode
// switch it runs takes the display manager's own locks after it.
// mDetectLock guards the detection thread's request flags and is never held
// while the thread works. mDisplay3DFormat and mLogLevel are atomics: the
// dump and the getters read them without waiting for a switch.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "display/DisplayModeTypes.h"
#include "os/Mutex.h"
#include "os/ThreadAnnotations.h"

class DisplayMode;
class HDCPTxAuth;
class SysWrite;

// The sink's 3D capabilities as the transmitter lists them.
#define MODE_3D_LEN 32
#define SUPPORT_3D_LINE_LEN 128
#define SUPPORT_3D_LIST_LEN 128
#define SUPPORT_3D_MAX_LINES 64

// One line of the driver's list: an output mode and the 3D structures the
// sink accepts in it ("FramePacking", "SidebySide", "TopBottom").
struct support_3d_entry {
    char mode[MODE_LEN];
    char list[SUPPORT_3D_LIST_LEN];
    int mo;  // the number before the first "p" of the mode name
    int hz;  // the number after it
};

struct support_3d_info {
    int count;  // lines read, heading and skipped lines included
    support_3d_entry info[SUPPORT_3D_MAX_LINES];
};

// The graphics window: as read when the capabilities were read, and as
// last written.
struct window_axis_info {
    int stored[4];
    int current[4];
};

namespace android {

class Dimension {
public:
    Dimension(DisplayMode* displayMode, SysWrite* sysWrite);
    ~Dimension();
    Dimension(const Dimension&) = delete;
    Dimension& operator=(const Dimension&) = delete;

    void setLogLevel(int level);
    // Reads the sink's 3D capabilities, once until 3D is switched off.
    void init() EXCLUDES(mLock);
    // One of "3doff", "3dlr", "3dtb", "3dfp", "3dauto": 0 done or already
    // in force, -1 refused (nothing written).
    int set3DMode(const char* mode3d) EXCLUDES(mLock);
    bool init3DSetting();
    // Format numbers: 1 "3dauto" (the detected format), 2 "3dlr", 3 "3dtb",
    // any other "3doff". True when the 3D mode was set.
    bool setDisplay3DFormat(int format);
    int getDisplay3DFormat();
    bool setDisplay3DTo2DFormat(int format);
    // -1 when the video device can't be reached.
    int getDisplay3DTo2DFormat();
    int getVideo3DFormat();
    bool switch3DTo2D(int format);
    int switch2DTo3D(int format);
    int setOsd3DFormat(int format);
    void autoDetect3DForMbox();
    // Appends the 3D state to the text in buffer, within size bytes in all:
    // 0, or -1 for a null buffer.
    int dump(char* buffer, size_t size);

    // The capability list's pieces; they touch no state.
    static int getLineTotal(const char* text);
    // Copies line idx (without its line feed) into dst of SUPPORT_3D_LINE_LEN
    // bytes; a longer line is cut at its last whole word.
    static void getLine(const char* text, int idx, char* dst);
    static void parseLine(int idx, const char* line, support_3d_entry* entry);
    // The window axis text of the graphics plane: four decimal numbers
    // separated by blanks, each within an int; false when fewer parse.
    static bool parseAxis(const char* text, int axis[4]);
    // The format five samples of the detected one agree on, given in the
    // order they were taken: one that at least three of them show, else 0.
    static int chooseDetectedFormat(const int taken[5]);
    static const char* get3DFormatStr(int format);
    static int get3DFormatByOperation(int operation);

private:
    void initLocked() REQUIRES(mLock);
    bool isSupportFramePackingLocked(const char* mode3d) REQUIRES(mLock);
    // The output mode for a 3D mode, into mTargetMode; empty when the sink
    // offers none.
    void chooseTargetModeLocked(const char* mode3d) REQUIRES(mLock);
    void setDispModeLocked() REQUIRES(mLock);
    void setWindowAxisLocked(const char* mode3d) REQUIRES(mLock);
    void mode3DImplLocked(const char* mode3d) REQUIRES(mLock);
    // One request on the video device, its result in result; false when
    // the device can't be opened.
    bool videoRequest(unsigned long request, void* arg, int* result);
    static void* detect3DThread(void* data);
    void detectLoop();
    // Five samples of the detected format; false when stopped meanwhile.
    bool sampleVideo3DFormat(int* result);
    bool stopping();

    os::Mutex mLock;
    char mMode3d[MODE_3D_LEN] GUARDED_BY(mLock);
    bool mInitDone GUARDED_BY(mLock);
    std::atomic<int> mLogLevel;
    std::atomic<int> mDisplay3DFormat;
    DisplayMode* mDisplayMode;
    SysWrite* mSysWrite;
    HDCPTxAuth* pTxAuth;
    support_3d_info mSupport GUARDED_BY(mLock);
    char mInitMode[MODE_LEN] GUARDED_BY(mLock);
    char mTargetMode[MODE_LEN] GUARDED_BY(mLock);
    window_axis_info mWindowAxis GUARDED_BY(mLock);

    std::mutex mDetectLock;
    std::condition_variable mDetectWake;
    bool mDetectStarted = false;    // guarded by mDetectLock
    bool mDetectRequested = false;  // guarded by mDetectLock
    bool mDetectStop = false;       // guarded by mDetectLock
    pthread_t mDetectThread;        // set once, when mDetectStarted turns true
};

}  // namespace android
