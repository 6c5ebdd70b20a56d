// The components every central object owns, and the routing of requests to
// them that both central objects share: treble's OrvaneService is built on
// it, normal mode's binder object holds one and adds its caller check and
// traces in front.
//
// Construction order (destruction runs the same order, front to back, but
// for the 3D manager, which goes first: its detection thread drives the
// display manager and the accessor until it is joined):
//   1. Ubootenv, the boot environment store (reads the partition at once)
//   2. SysWrite, the property and attribute-file accessor
//   3. DisplayMode, followed by its init (starts the transmitter's threads
//      and sets the boot-time output)
//   4. the picture-quality engine instance
//   5. the 3D manager
//   then, as they arrive: the attestation check (no object: its state is
//   process-wide and filled by its first run); last the volume road
//   (LoopMount: the volume service reference, its death recipient and their
//   lock). A new component is created and deleted here, in its place in
//   this list, and its routes are added here once.
// The secure key store has no object of its own: its operations are
// SysWrite's, under the process-wide unify-key lock (platform/UnifyKeyLock.h).
// After the components, the first-boot boot variable is cleared.
//
// Threads: built on the thread that builds the central object; afterwards
// the routes are called from the IPC threads (up to 16 at once in treble
// mode, the main thread in normal mode). This class keeps no state of its
// own beyond the component pointers, which are written only while it is
// built and torn down; each component guards its own state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "display/OrvaneNotify.h"
#include "platform/AttributePathPolicy.h"
#include "platform/ClientPropertyPolicy.h"

class DisplayMode;
class LoopMount;
class PictureQualityEngine;
class SysWrite;
class Ubootenv;

namespace android {

class Dimension;

class Components {
public:
    // Lines of the first-boot step carry the owner's log tag.
    explicit Components(const char* logTag);
    virtual ~Components();
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;

    // Builds the components in their order (see above), then the
    // first-boot step. Called once, from the owner's constructor.
    void build(const char* configPath);

    void setLogLevel(int level);
    void setListener(const std::shared_ptr<OrvaneNotify>& listener);

    // Properties.
    bool getProperty(const std::string& key, std::string& value);
    bool getPropertyString(const std::string& key, std::string& value, const std::string& def);
    int32_t getPropertyInt(const std::string& key, int32_t def);
    int64_t getPropertyLong(const std::string& key, int64_t def);
    bool getPropertyBoolean(const std::string& key, bool def);
    // For clients: false when the key is refused (ClientPropertyPolicy) or
    // the store refused the set.
    bool setProperty(const std::string& key, const std::string& value);

    // Attribute files, for clients: a path the attribute policy refuses is
    // neither read nor written, and the answer is false (an empty value).
    bool readSysfs(const std::string& path, std::string& value);
    bool writeSysfs(const std::string& path, const std::string& value);
    bool writeSysfs(const std::string& path, const char* value, const int size);

    // Boot variables.
    bool getBootEnv(const std::string& key, std::string& value);
    int setBootEnv(const std::string& key, const std::string& value);
    // Reads the partition again; the store's own reInit.
    int reInitBootEnv();
    // Every variable to the log.
    void printBootEnv();

    // The display manager.
    bool getSupportDispModeList(std::vector<std::string>& supportDispModes);
    bool getActiveDispMode(std::string& activeDispMode);
    bool isTvSupportDolbyVision(std::string& mode);
    int64_t resolveResolutionValue(const std::string& mode);
    bool setActiveDispMode(const std::string& activeDispMode);
    void setSourceOutputMode(const std::string& mode);
    void setSinkOutputMode(const std::string& mode);
    void setDigitalMode(const std::string& mode);
    void setPosition(int left, int top, int width, int height);
    void getPosition(const std::string& mode, int& x, int& y, int& w, int& h);
    void saveDeepColorAttr(const std::string& mode, const std::string& value);
    void getDeepColorAttr(const std::string& mode, std::string& value);
    void isHDCPTxAuthSuccess(int& status);
    void setDolbyVisionEnable(int state);
    int getDolbyVisionType();
    void setGraphicsPriority(const std::string& mode);
    void getGraphicsPriority(std::string& mode);
    void setHdrMode(const std::string& mode);
    void setSdrMode(const std::string& mode);
    void setVideoPlayingAxis();
    void getBootanimStatus(int& status);
    // The display manager's reInit.
    void reInitDisplay();
    void hdcpSwitch();

    // The 3D manager.
    int set3DMode(const std::string& mode);
    int init3DSetting();
    int getVideo3DFormat();
    int getDisplay3DTo2DFormat();
    int setDisplay3DTo2DFormat(int format);
    int setDisplay3DFormat(int format);
    int getDisplay3DFormat();
    int setOsd3DFormat(int format);
    int switch3DTo2D(int format);
    int switch2DTo3D(int format);
    void autoDetect3DForMbox();

    // The reports of the dump command, appended to the text in buffer within
    // size bytes (cut at a line end when they don't fit).
    void dumpDisplayMode(char* buffer, size_t size);
    void dumpDimension(char* buffer, size_t size);

    // The secure key store (SysWrite's key operations) and the HDCP key
    // image, which the display manager hands to its reader.
    bool writeUnifyKey(const std::string& name, const std::string& value);
    // The value is the key's text, empty when it could not be read.
    bool readUnifyKey(const std::string& name, std::string& value);
    bool writePlayreadyKey(const std::string& name, const char* data, int length);
    int readPlayreadyKey(const std::string& name, char* value, int size);
    int readAttestationKey(const std::string& node, const std::string& name, char* value, int size);
    bool writeAttestationKey(const std::string& node, const std::string& name, const char* data, int length);
    bool writeHdcpRXImg(const std::string& path);
    // HDCP receiver keys from a client: 328 or 348 bytes for 1.4, the key
    // material for 2.2 (HDCPRxKey).
    bool writeHdcpRX22Key(const char* value, int size);
    bool writeHdcpRX14Key(const char* value, int size);

    // Accepted and dropped: no component carries these.
    void setOsdMouseMode(const std::string& mode);
    void setOsdMousePara(int x, int y, int w, int h);
    // Nothing is read; the caller's buffer stays as it was.
    int readHdcpRX22Key(char* value, int size);
    int readHdcpRX14Key(char* value, int size);

    // The key-attestation self-check: 1 when every case passed, else 0.
    int checkAttestationKey();

    // Loop mounting: isMount 1 mounts the path, any other value unmounts.
    // The HIDL road, through the volume service IMountwell.
    void loopMountUnmount(int isMount, const std::string& path);
    // The binder road, through the volume daemon's command socket.
    void vdcLoopMountUnmount(int isMount, const std::string& path);

protected:
    // The engine instance; the picture-quality operations (treble only) call
    // it. Set while building, before any request can arrive.
    PictureQualityEngine* mPQEngine;

private:
    void clearFirstBoot();

    const char* mLogTag;
    // These hold no state; any thread may use them.
    AttributePathPolicy mAttributePolicy;
    ClientPropertyPolicy mPropertyPolicy;
    Ubootenv* mUbootenv;
    SysWrite* mSysWrite;
    DisplayMode* mDisplayMode;
    Dimension* mDimension;
    LoopMount* mLoopMount;
};

}  // namespace android
