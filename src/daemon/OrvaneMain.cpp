#define LOG_TAG "Orvane"

#include "daemon/OrvaneMain.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "core/OrvaneService.h"
#include "daemon/DaemonOptions.h"
#include "interfaces/Orvane.h"
#include "interfaces/OrvaneBinding.h"
#include "interfaces/OrvaneHal.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/InstanceLock.h"
#include "os/Kernel.h"
#include "os/LocalSocket.h"
#include "os/Log.h"
#include "os/Process.h"
#include "os/ServiceNotify.h"
#include "os/Sysroot.h"
#include "os/TrustSettings.h"
#include "os/ipc/Service.h"
#include "platform/DisplayAttributes.h"
#include "platform/SysWrite.h"
#include "platform/TrebleSwitch.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "unknown"
#endif

namespace android {

bool isTrebleMode() {
    SysWrite sysWrite;
    return sysWrite.getPropertyBoolean(PROP_TREBLE_ENABLED, true);
}

os::ipc::Limits frontEndLimits() {
    os::ipc::Limits limits;
    limits.reservedUids = os::TrustSettings::load().reservedUids;
    return limits;
}

namespace {

using vendor::brisma::hardware::orvane::V1_1::implementation::OrvaneHal;
namespace hal = vendor::brisma::hardware::orvane::V1_1;

// The lock that makes one daemon per root, beside the sockets it guards.
const std::string kInstanceLockPath = std::string(os::kReservedSocketDir) + "/orvaned.lock";

void waitForStop(const DaemonHooks& hooks) {
    if (hooks.waitForStop) {
        hooks.waitForStop();
    } else {
        os::waitForever();
    }
}

// Sent once, when the front end is published: later switches do not update
// it, so it says which mode the daemon started with. Only the display
// driver's mode file says what is in force; a plain file in its place (a
// sysroot made of files) holds what the daemon wrote, and is named as such.
std::string statusLine(const char* mode, const std::string& outputMode) {
    std::string line = std::string(mode) + " mode, output mode ";
    if (outputMode.empty()) return line + "unknown at start";
    SysWrite sysWrite;
    if (sysWrite.isDriverAttribute(DISPLAY_HDMI_MODE)) return line + outputMode + " at start";
    return line + "unknown at start (no display driver: the plain file " DISPLAY_HDMI_MODE " holds " + outputMode + ")";
}

// Work on a thread of its own while the central object is built: the
// front end's transport needs nothing of what is being built, and most of
// the build is the display's mandated pauses.
class BesideTheBuild {
public:
    explicit BesideTheBuild(std::function<void()> work) : mThread(std::move(work)) {}
    ~BesideTheBuild() { finish(); }
    BesideTheBuild(const BesideTheBuild&) = delete;
    BesideTheBuild& operator=(const BesideTheBuild&) = delete;

    void finish() {
        if (mThread.joinable()) mThread.join();
    }

private:
    std::thread mThread;
};

// The front end's limits, socket (under a name nobody calls yet) and
// serving threads. A failure here is tried again, and reported, by the
// publication.
void prepareFrontEnd(os::ipc::Service& transport, const char* name, os::ipc::Access access) {
    if (transport.setLimits(frontEndLimits()) == 0) transport.prepare(name, access);
}

// IOrvane's and the base interface's method tables, bound to an adaptor
// that is made once the central object is built.
int addHidlObjects(os::ipc::Service& transport, const hal::AdaptorRef& adaptor) {
    int status = transport.addObject(hal::kOrvaneObjectPath, hal::kOrvaneInterface, hal::orvaneVtable(adaptor, transport));
    if (status == 0) status = transport.addObject(hal::kOrvaneObjectPath, hal::kBaseInterface, hal::baseVtable(adaptor));
    return status;
}

// The HIDL front end on its socket, served by a pool of 16 threads: the
// adaptor the tables wait for, then the publication. The service and the
// adaptor hold each other for the life of the process.
bool publishHidlService(OrvaneService* service, os::ipc::Service& transport, const hal::AdaptorRef& ref,
                        int objects) {
    std::shared_ptr<OrvaneHal> adaptor = OrvaneHal::create(service);
    if (!adaptor) {
        SYS_LOGE("Cannot create IOrvane service");
        return false;
    }
    static std::shared_ptr<OrvaneHal> published = adaptor;
    ref.set(adaptor);
    int status = objects;
    if (status == 0) status = transport.publish(hal::kOrvaneServiceName, os::ipc::Access::HIDL);
    if (status != 0) {
        SYS_LOGE("Cannot register IOrvane service.");
        return false;
    }
    SYS_LOGI("Treble IOrvane service created.");
    return true;
}

// Treble mode: calls run on the HIDL pool; the main thread only waits. The
// transport outlives the function: the event thread may still be calling
// clients back through it after it stopped.
int serveTreble(const char* configPath, const DaemonHooks& hooks) {
    static os::ipc::Service transport(os::ipc::Threading::POOL, os::ipc::kDefaultPoolThreads);
    OrvaneService* service = startTreble(configPath, transport, nullptr);
    if (service != nullptr && hooks.ready) {
        std::string mode;
        service->getActiveDispMode(mode);
        hooks.ready(statusLine("treble", mode));
    }
    waitForStop(hooks);
    transport.stop();
    return 0;
}

// Normal mode: the binder object is the central object; its calls run one
// at a time on the main thread, and a watcher thread stops the transport.
int serveBinder(const char* configPath, const DaemonHooks& hooks) {
    static os::ipc::Service transport(os::ipc::Threading::CALLING_THREAD);
    BesideTheBuild preparation([] { prepareFrontEnd(transport, kOrvaneBinderName, os::ipc::Access::BINDER); });
    Orvane* orvane = Orvane::instantiate(configPath);
    preparation.finish();
    int result = transport.addObject(kOrvaneBinderPath, kOrvaneBinderInterface, orvaneServiceVtable(orvane));
    if (result == 0) result = transport.publish(kOrvaneBinderName, os::ipc::Access::BINDER);
    if (result != 0) SYS_LOGE("Couldn't register orvane service!");
    SYS_LOGI("instantiate add orvane service result:%d", result);
    if (result != 0) {
        // Without a published service the process still stays up.
        waitForStop(hooks);
        return 0;
    }
    if (hooks.ready) {
        std::string mode;
        orvane->getActiveDispMode(mode);
        hooks.ready(statusLine("normal", mode));
    }
    std::thread watcher([&hooks] {
        waitForStop(hooks);
        transport.stop();
    });
    transport.serveOnCallingThread();
    watcher.join();
    return 0;
}

int usageError(const std::string& message) {
    fprintf(stderr, "orvaned: %s\nTry 'orvaned --help'.\n", message.c_str());
    return 2;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root every platform path resolves under, checked before it is used.
int applySysroot(const DaemonOptions& options) {
    if (options.hasSysroot) {
        if (!isDirectory(options.sysroot)) return usageError("--sysroot " + options.sysroot + " is not a directory");
        os::setSysroot(options.sysroot);
        return 0;
    }
    std::string root = os::sysroot();
    if (!root.empty() && !isDirectory(root)) return usageError("ORVANE_SYSROOT=" + root + " is not a directory");
    return 0;
}

std::string describeRoot() {
    std::string root = os::sysroot();
    return root.empty() ? std::string("/") : root;
}

}  // namespace

OrvaneService* startTreble(const char* configPath, os::ipc::Service& transport, StartSteps* steps) {
    hal::AdaptorRef adaptor;
    int objects = -EINVAL;
    BesideTheBuild preparation([&] {
        objects = addHidlObjects(transport, adaptor);
        prepareFrontEnd(transport, hal::kOrvaneServiceName, os::ipc::Access::HIDL);
    });
    OrvaneService* service = OrvaneService::instantiate(configPath);
    if (steps != nullptr) steps->built = std::chrono::steady_clock::now();
    preparation.finish();
    bool published = publishHidlService(service, transport, adaptor, objects);
    if (steps != nullptr) steps->published = std::chrono::steady_clock::now();
    return published ? service : nullptr;
}

int serveOrvane(const char* configPath, const DaemonHooks& hooks) {
    bool treble = isTrebleMode();
    SYS_LOGI("orvane starting in %s mode", treble ? "treble" : "normal");
    return treble ? serveTreble(configPath, hooks) : serveBinder(configPath, hooks);
}

// Each client connection takes two descriptors (its socket, and the copy
// its own serving thread polls), so the connection limits need more than
// the usual soft limit of 1024. Raised within the hard limit; below it, a
// full table pauses accepting as any lack of descriptors does.
constexpr unsigned long kWantedDescriptors = 4096;

int orvaneMain(int argc, char** argv) {
    // Clients hand over descriptors (the dump's output) and hang up when
    // they like; none of that may end the daemon.
    os::ignoreSigpipe();
    DaemonOptions options;
    std::string error;
    if (!parseDaemonOptions(argc, argv, &options, &error)) return usageError(error);
    if (options.help) {
        fputs(daemonUsage(), stdout);
        return 0;
    }
    if (options.version) {
        printf("orvaned %s\n", ORVANE_VERSION);
        return 0;
    }
    int r = applySysroot(options);
    if (r != 0) return r;
    if (options.hasLogSink) os::setLogSink(options.logSink);
    const char* configPath = options.hasConfigPath ? options.configPath.c_str() : nullptr;
    if (configPath != nullptr && os::access(configPath, R_OK) != 0) {
        return usageError(std::string("cannot read the display configuration ") + configPath + " (" +
                          os::resolvePath(configPath) + "): " + strerror(errno));
    }

    // Before any thread exists, so that every thread inherits the mask.
    os::blockShutdownSignals();
    long descriptors = os::raiseDescriptorLimit(kWantedDescriptors);
    if (descriptors >= 0 && static_cast<unsigned long>(descriptors) < kWantedDescriptors) {
        SYS_LOGW("descriptor limit %ld: fewer clients than the connection limits allow may connect", descriptors);
    }
    static os::InstanceLock instance;
    pid_t holder = 0;
    r = instance.acquire(kInstanceLockPath.c_str(), &holder);
    if (r == -EWOULDBLOCK) {
        std::string who = holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string();
        fprintf(stderr, "orvaned: another orvaned%s serves %s (lock %s)\n", who.c_str(), describeRoot().c_str(),
                instance.path().c_str());
        return 1;
    }
    if (r < 0) {
        fprintf(stderr, "orvaned: cannot take the lock %s: %s\n", instance.path().c_str(), strerror(-r));
        return 1;
    }

    DaemonHooks hooks;
    hooks.ready = [](const std::string& status) { os::notifyReady(status); };
    hooks.waitForStop = [] {
        int signal = os::waitForShutdownSignal();
        SYS_LOGI("orvane stopping on %s", strsignal(signal));
        os::notifyStopping();
    };
    serveOrvane(configPath, hooks);
    SYS_LOGI("orvane stopped");
    fflush(stdout);
    fflush(stderr);
    // The components' threads run to the end, as on a device: leave without
    // running destructors under them.
    _exit(0);
}

}  // namespace android
