// Construction, the display configuration file, start-up and the small
// service operations of the display manager.
#define LOG_TAG "Orvane"

#include "display/DisplayKeys.h"
#include "display/DisplayText.h"
#include "display/DisplayMode.h"

#include <string.h>

#include "display/SysTokenizer.h"
#include "hdcp/HDCPRxAuth.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/GraphicsAttributes.h"
#include "platform/PowerAttributes.h"
#include "platform/SysWrite.h"
#include "platform/Ubootenv.h"
#include "platform/VideoAttributes.h"

namespace {

// Newline is not in the set because the parser moves between lines with nextLine. Carriage return
// is, so lines ending in CR LF do not leave a stray character on the last word.
const char* const kConfigDelimiters = " \t\r";

}  // namespace

// Sets defaults and creates the helpers; the configuration file is not read and no transmitter
// exists until init. The MBOX type and the 1920x1080 size stand when the file cannot be opened or
// names nothing else. The path is kept as a pointer, not copied, so the caller's string must stay
// alive until parseConfigFile has used it.
DisplayMode::DisplayMode(const char* path, Ubootenv* ubootenv)
    : mConfigPath(path != nullptr ? path : DISPLAY_CFG_FILE),
      mDisplayType(DISPLAY_TYPE_MBOX),
      mUiWidth(1920),
      mUiHeight(1080),
      mLogLevel(1),
      mSysWrite(nullptr),
      mUbootenv(ubootenv),
      pTxAuth(nullptr),
      pRxAuth(nullptr),
      pFrameRateAutoAdaption(nullptr),
      mBootanimStatus(0),
      mDolbyVisionSwitchAllowed(true) {
    pthread_mutex_init(&mEnvLock, nullptr);
    // These three must be valid empty strings from the start: getBootEnv leaves its buffer
    // untouched when a variable is absent, and init logs all three whether or not anything filled
    // them.
    mRebootMode[0] = '\0';
    mSocType[0] = '\0';
    mDefaultUI[0] = '\0';
    SYS_LOGI("display mode config path: %s", mConfigPath);
    mSysWrite = new SysWrite();
    if (mUbootenv == nullptr) mUbootenv = new Ubootenv();
}

DisplayMode::~DisplayMode() {
    // The threads this object started must not outlive what they use. The
    // receiver's event thread calls the transmitter: it ends first. The boot
    // watches end on their own. Deleting the transmitter wakes and joins its
    // event thread, which may first finish an event it is handling (a
    // hot-plug switch runs here, with every member still in place), and ends
    // authentication; only then can the frame-rate adaption it feeds go.
    delete pRxAuth;
    pRxAuth = nullptr;
    while (mWatchThreads > 0) os::sleepMs(10);
    // The wait above has to come first, because bootanimDetect calls pTxAuth->setBootAnimFinished
    // before it lowers mWatchThreads.
    delete pTxAuth;
    pTxAuth = nullptr;
    delete pFrameRateAutoAdaption;
    pFrameRateAutoAdaption = nullptr;
    // The watch threads and the display flow run by onTxEvent both write through this object, so
    // it goes after the wait and after the transmitter's thread has been joined.
    delete mSysWrite;
    std::atomic_store(&mListener, std::shared_ptr<android::OrvaneNotify>());
    pthread_mutex_destroy(&mEnvLock);
}

// Reads lines made of a keyword, the SoC type and the default UI: "TV abc 720p60hz" gives
// DISPLAY_TYPE_TV, "abc" and "720p60hz". A later line overwrites an earlier one. The result
// reports only whether the file could be opened: an unknown keyword ends the parsing but still
// returns 0, with the lines before it kept. init ignores the result and goes on with whatever is
// set.
int DisplayMode::parseConfigFile() {
    SysTokenizer* tokenizer;
    int status = SysTokenizer::open(mConfigPath, &tokenizer);
    if (status) {
        SYS_LOGE("Error %d opening display config file %s.", status, mConfigPath);
    } else {
        while (!tokenizer->atEnd()) {
            if (mLogLevel >= 2) {
                // The location and the line share no buffer, but the
                // location's area is the token area: copy it first.
                char location[SYS_TOKENIZER_TEXT_LEN];
                copyText(location, sizeof(location), tokenizer->getLocation());
                SYS_LOGI("Parsing %s: %s", location, tokenizer->peekRemainderOfLine());
            }
            tokenizer->skipDelimiters(kConfigDelimiters);
            // Blank lines and lines whose first character after the delimiters is '#' skip
            // straight to nextLine.
            if (!tokenizer->atEnd() && tokenizer->peekRemainderOfLine()[0] != '#' &&
                tokenizer->peekRemainderOfLine()[0] != '\0') {
                char keyword[SYS_TOKENIZER_TEXT_LEN];
                // Copied because getLocation in the error log below writes to the same token area
                // and would replace the keyword before it is printed.
                copyText(keyword, sizeof(keyword), tokenizer->nextToken(kConfigDelimiters));
                if (!strcmp(keyword, "MBOX")) {
                    mDisplayType = DISPLAY_TYPE_MBOX;
                } else if (!strcmp(keyword, "TV")) {
                    mDisplayType = DISPLAY_TYPE_TV;
                } else {
                    SYS_LOGE("%s: Expected keyword, got '%s'.", tokenizer->getLocation(), keyword);
                    break;
                }
                tokenizer->skipDelimiters(kConfigDelimiters);
                copyText(mSocType, sizeof(mSocType), tokenizer->nextToken(kConfigDelimiters));
                tokenizer->skipDelimiters(kConfigDelimiters);
                copyText(mDefaultUI, sizeof(mDefaultUI), tokenizer->nextToken(kConfigDelimiters));
            }
            // Drops whatever is left of the line, so words after the third are ignored.
            tokenizer->nextLine();
        }
        delete tokenizer;
    }

    // Must follow the parsing, since it refines the keyword's result. A TV with this property set
    // takes the source display flow in init and reInit, yet still gets a receiver.
    if (mDisplayType == DISPLAY_TYPE_TV && mSysWrite->getPropertyBoolean(PROP_TV_SOC_AS_MBOX, false)) {
        mDisplayType = DISPLAY_TYPE_TV_AS_MBOX;
    }
    return status;
}

// The order matters. The configuration comes first because the display type picks the branch
// below, and the reboot mode is read before startTransmitter because onTxEvent examines it on the
// transmitter's thread.
void DisplayMode::init() {
    parseConfigFile();

    getBootEnv(UBOOTENV_REBOOT_MODE, mRebootMode, sizeof(mRebootMode));
    SYS_LOGI("reboot_mode :%s\n", mRebootMode);
    SYS_LOGI("display mode init type: %d [0:none 1:tablet 2:mbox 3:tv], soc type:%s, default UI:%s", mDisplayType,
             mSocType, mDefaultUI);

    // The receiver side joins here as it is built.
    switch (mDisplayType) {
        case DISPLAY_TYPE_MBOX:
        case DISPLAY_TYPE_TV_AS_MBOX:
            startTransmitter();
            if (mDisplayType == DISPLAY_TYPE_TV_AS_MBOX) pRxAuth = new HDCPRxAuth(pTxAuth);
            // The boot state makes setSourceDisplay apply the default UI size and blank the
            // framebuffers if the mode is about to change. reInit passes the hot-plug state and so
            // skips both.
            setSourceDisplay(OUTPUT_MODE_STATE_BOOT);
            dumpCaps(nullptr);
            break;
        case DISPLAY_TYPE_TV:
            setTvModelName();
            startTransmitter();
            pRxAuth = new HDCPRxAuth(pTxAuth);
            setSinkDisplay(true);
            break;
        default:
            break;
    }
}

// The transmitter's event thread delivers hot-plug events to this object and
// frame-rate hints to the adaption, which asks this object for the switch.
void DisplayMode::startTransmitter() {
    pTxAuth = new HDCPTxAuth();
    pTxAuth->setUevntCallback(this);
    pFrameRateAutoAdaption = new FrameRateAutoAdaption(this);
    pTxAuth->setFRAutoAdpt(pFrameRateAutoAdaption);
}

// Runs the display flow again for the current type unless the boot type reads "snapshotted". The
// two writes at the end happen in either case.
void DisplayMode::reInit() {
    char bootType[MODE_LEN] = {0};
    char value[MAX_STR_LEN + 1] = {0};
    // readSysfs is given no size, so it reads into the larger buffer first and the text is then
    // cut to fit bootType.
    mSysWrite->readSysfs(POWER_BOOT_TYPE, value);
    copyText(bootType, sizeof(bootType), value);
    if (strcmp(bootType, "snapshotted") != 0) {
        SYS_LOGI("display mode reinit type: %d [0:none 1:tablet 2:mbox 3:tv], soc type:%s, default UI:%s", mDisplayType,
                 mSocType, mDefaultUI);
        if (mDisplayType == DISPLAY_TYPE_MBOX || mDisplayType == DISPLAY_TYPE_TV_AS_MBOX) {
            setSourceDisplay(OUTPUT_MODE_STATE_HOTPLUG);
        } else if (mDisplayType == DISPLAY_TYPE_TV) {
            setSinkDisplay(false);
        }
    }
    SYS_LOGI("open osd0 and disable video\n");
    mSysWrite->writeSysfs(VIDEO_DISABLE, "2");
    mSysWrite->writeSysfs(DISPLAY_FB0_BLANK, "0");
}

// Returns 1 when the variable exists and 0 when it does not. In the second case value is left as
// it was, so callers clear the buffer or put a default in it beforehand.
int DisplayMode::getBootEnv(const char* key, char* value, size_t size) {
    std::optional<std::string> found = mUbootenv->getValue(key);
    SYS_LOGI("getBootEnv key:%s value:%s", key, found ? found->c_str() : "(null)");
    if (!found) return 0;
    if (size > 0) copyText(value, size, found->c_str());
    return 1;
}

int DisplayMode::setBootEnv(const char* key, const char* value) {
    if (mLogLevel >= 2) SYS_LOGI("setBootEnv key:%s value:%s", key, value);
    return mUbootenv->updateValue(key, value);
}

int DisplayMode::setBootEnvs(const std::vector<EnvChange>& changes) {
    // An empty list succeeds without touching the store. updateDeepColor relies on this for CVBS
    // modes and TVs, where there is nothing to save.
    if (changes.empty()) return 0;
    if (mLogLevel >= 2) {
        for (const EnvChange& change : changes) {
            SYS_LOGI("setBootEnv key:%s value:%s", change.name.c_str(), change.value.c_str());
        }
    }
    return mUbootenv->updateValues(changes);
}

// The level starts at 1; from 2 upwards each configuration line and each boot variable written is
// logged too.
void DisplayMode::setLogLevel(int level) { mLogLevel = level; }

HDCPTxAuth* DisplayMode::geTxAuth() { return pTxAuth; }

void DisplayMode::getBootanimStatus(int* status) { *status = mBootanimStatus; }

void DisplayMode::isHDCPTxAuthSuccess(int* status) {
    // Without a transmitter *status is not written, so the caller has to set it before the call.
    if (pTxAuth != nullptr) pTxAuth->isAuthSuccess(status);
}

void DisplayMode::setTvModelName() {
    char modelName[MODE_LEN] = {0};
    // When the boot variable is absent, the property keeps its present value.
    if (getBootEnv(UBOOTENV_MODEL_NAME, modelName, sizeof(modelName))) {
        mSysWrite->setProperty(PROP_TV_MODEL_NAME, modelName);
    }
}

// Event threads read the listener while a client may replace it.
void DisplayMode::setListener(const std::shared_ptr<android::OrvaneNotify>& listener) {
    std::atomic_store(&mListener, listener);
}

void DisplayMode::hdcpSwitch() { SYS_LOGI("hdcpSwitch for debug hdcp authenticate\n"); }

// Only the start of the name counts, so "720p60hz" gives 1280x720, which updateFreeScaleAxis then
// writes as "0 0 1279 719". A name that matches no prefix leaves the size as it was, 1920x1080
// after construction.
void DisplayMode::updateDefaultUI() {
    if (!strncmp(mDefaultUI, "720", 3)) {
        mUiWidth = 1280;
        mUiHeight = 720;
    } else if (!strncmp(mDefaultUI, "1080", 4)) {
        mUiWidth = 1920;
        mUiHeight = 1080;
    } else if (!strncmp(mDefaultUI, "4k2k", 4)) {
        mUiWidth = 3840;
        mUiHeight = 2160;
    }
}

void DisplayMode::getUiSize(int* width, int* height) const {
    *width = mUiWidth;
    *height = mUiHeight;
}
