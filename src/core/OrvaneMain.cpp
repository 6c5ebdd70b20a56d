#define LOG_TAG "Orvane"

#include "core/OrvaneMain.h"

#include "core/OrvaneService.h"
#include "interfaces/OrvaneHal.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/ipc/Service.h"
#include "os/Log.h"
#include "os/Process.h"
#include "platform/SysWrite.h"

namespace android {

bool isTrebleMode() {
    SysWrite sysWrite;
    return sysWrite.getPropertyBoolean("persist.vendor.orvane.treble", true);
}

namespace {

using vendor::brisma::hardware::orvane::V1_1::implementation::OrvaneHal;
namespace hal = vendor::brisma::hardware::orvane::V1_1;

// The HIDL front end on its socket, served by a pool of 16 threads. The
// service and the adaptor hold each other for the life of the process.
void publishHidlService(OrvaneService* service) {
    static os::ipc::Service transport(os::ipc::Threading::POOL, os::ipc::kDefaultPoolThreads);
    std::shared_ptr<OrvaneHal> adaptor = OrvaneHal::create(service);
    if (!adaptor) {
        SYS_LOGE("Cannot create IOrvane service");
        return;
    }
    static std::shared_ptr<OrvaneHal> published = adaptor;
    int status = transport.addObject(hal::kOrvaneObjectPath, hal::kOrvaneInterface, hal::orvaneVtable(adaptor, transport));
    if (status == 0) status = transport.publish(hal::kOrvaneServiceName, os::ipc::Access::HIDL);
    if (status != 0) {
        SYS_LOGE("Cannot register IOrvane service.");
    } else {
        SYS_LOGI("Treble IOrvane service created.");
    }
}

}  // namespace

int orvaneMain(int argc, char** argv) {
    const char* configPath = argc > 1 ? argv[1] : nullptr;
    bool treble = isTrebleMode();
    SYS_LOGI("orvane starting in %s mode", treble ? "treble" : "normal");

    if (treble) {
        OrvaneService* service = OrvaneService::instantiate(configPath);
        publishHidlService(service);
    } else {
        SYS_LOGW("the binder front end is not part of this build; no service is published");
    }

    // The main thread joins the binder pool, which has no work in treble
    // mode: the HIDL pool serves every call.
    os::waitForever();
    return 0;
}

}  // namespace android
