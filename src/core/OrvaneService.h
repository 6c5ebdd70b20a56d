// The central object of treble mode: owns the components, built in their
// fixed order, and hands every request to the component that carries it out.
// It holds no policy of its own.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "display/OrvaneNotify.h"

class DisplayMode;
class SysWrite;
class Ubootenv;

namespace android {

// The application-optimization entry point of the optional plug-in library.
using AppOptimizationFn = void (*)(const char*, const char*, const std::vector<std::string>&);
extern AppOptimizationFn gAppOptimization;

class OrvaneService {
public:
    static OrvaneService* instantiate(const char* configPath);

    explicit OrvaneService(const char* configPath);
    virtual ~OrvaneService();
    OrvaneService(const OrvaneService&) = delete;
    OrvaneService& operator=(const OrvaneService&) = delete;

    virtual int dump(int fd, const std::vector<std::string>& args);

    void setListener(const std::shared_ptr<OrvaneNotify>& listener);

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

    void setOsdMouseMode(const std::string& mode);
    void setOsdMousePara(int x, int y, int w, int h);

    int readHdcpRX22Key(char* value, int size);
    int readHdcpRX14Key(char* value, int size);

    bool getProperty(const std::string& key, std::string& value);
    bool getPropertyString(const std::string& key, std::string& value, const std::string& def);
    int32_t getPropertyInt(const std::string& key, int32_t def);
    int64_t getPropertyLong(const std::string& key, int64_t def);
    bool getPropertyBoolean(const std::string& key, bool def);
    void setProperty(const std::string& key, const std::string& value);

    bool readSysfs(const std::string& path, std::string& value);
    bool writeSysfs(const std::string& path, const std::string& value);
    bool writeSysfs(const std::string& path, const char* value, const int size);

    bool getBootEnv(const std::string& key, std::string& value);
    int setBootEnv(const std::string& key, const std::string& value);

    void setAppInfo(const std::string& pkg, const std::string& cls, const std::vector<std::string>& proc);

private:
    void clearFirstBoot();
    void loadOptimizationLibrary();

    SysWrite* mSysWrite;
    DisplayMode* mDisplayMode;
    Ubootenv* mUbootenv;
};

}  // namespace android
