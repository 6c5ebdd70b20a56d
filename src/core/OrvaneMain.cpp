#define LOG_TAG "Orvane"

#include "core/OrvaneMain.h"

#include "core/OrvaneService.h"
#include "os/Log.h"
#include "os/Process.h"
#include "platform/SysWrite.h"

namespace android {

bool isTrebleMode() {
    SysWrite sysWrite;
    return sysWrite.getPropertyBoolean("persist.vendor.orvane.treble", true);
}

int orvaneMain(int argc, char** argv) {
    const char* configPath = argc > 1 ? argv[1] : nullptr;
    bool treble = isTrebleMode();
    SYS_LOGI("orvane starting in %s mode", treble ? "treble" : "normal");

    if (treble) {
        OrvaneService::instantiate(configPath);
    } else {
        SYS_LOGW("the binder front end is not part of this build; no service is published");
    }

    // The IPC thread pool takes the main thread here once the front ends
    // exist; until then the process stays up without spinning.
    os::waitForever();
    return 0;
}

}  // namespace android
