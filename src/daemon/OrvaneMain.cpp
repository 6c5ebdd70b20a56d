#define LOG_TAG "Orvane"

#include "daemon/OrvaneMain.h"

#include "core/OrvaneService.h"
#include "interfaces/Orvane.h"
#include "interfaces/OrvaneBinding.h"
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

// Normal mode: the binder object is the central object; its calls run one
// at a time on the main thread.
int serveBinder(const char* configPath) {
    static os::ipc::Service transport(os::ipc::Threading::CALLING_THREAD);
    Orvane* orvane = Orvane::instantiate(configPath);
    int result = transport.addObject(kOrvaneBinderPath, kOrvaneBinderInterface, orvaneServiceVtable(orvane));
    if (result == 0) result = transport.publish(kOrvaneBinderName, os::ipc::Access::BINDER);
    if (result != 0) SYS_LOGE("Couldn't register orvane service!");
    SYS_LOGI("instantiate add orvane service result:%d", result);
    if (result == 0) transport.serveOnCallingThread();
    // Without a published service the process still stays up.
    os::waitForever();
}

}  // namespace

int orvaneMain(int argc, char** argv) {
    // Clients hand over descriptors (the dump's output) and hang up when
    // they like; none of that may end the daemon.
    os::ignoreSigpipe();
    const char* configPath = argc > 1 ? argv[1] : nullptr;
    bool treble = isTrebleMode();
    SYS_LOGI("orvane starting in %s mode", treble ? "treble" : "normal");

    if (treble) {
        OrvaneService* service = OrvaneService::instantiate(configPath);
        publishHidlService(service);
        // The main thread joins the binder pool, which has no work in treble
        // mode: the HIDL pool serves every call.
        os::waitForever();
    }
    return serveBinder(configPath);
}

}  // namespace android
