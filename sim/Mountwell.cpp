/*
 * Publishes a mountwell service that mounts nothing and only notes what it was asked. Its handlers
 * turn each mount or unmount call into a line of text and pass it to record, which stores it under
 * mLock and then hands it to the printer, if one is set.
 */
#include "sim/Mountwell.h"

#include <errno.h>

#include "mount/IMountwell.h"

namespace sim {

namespace mountwell = vendor::brisma::hardware::mountwell::V1_0;

// The handlers capture this object, so the service is stopped before the members go.
Mountwell::~Mountwell() { stop(); }

int Mountwell::start() {
    if (mService) return -EALREADY;
    os::ipc::Vtable vtable;
    // The service's first three operations mean nothing to the daemon; they
    // stand here so that mount and unmount keep their places.
    for (const char* unused : {"unused1", "unused2", "unused3"}) {
        vtable.method(unused, "", "", [](os::ipc::Call&) { return 0; });
    }
    vtable.method(mountwell::kMountwellMount, "sii", "", [this](os::ipc::Call& call) {
        std::string path;
        int32_t a = 0, b = 0;
        // "sii" is a string and two integers: "/mnt/a" with 1 and 0 is recorded as "mount /mnt/a 1
        // 0".
        call.read(path, a, b);
        record("mount " + path + " " + std::to_string(a) + " " + std::to_string(b));
        return 0;
    });
    vtable.method(mountwell::kMountwellUnmount, "s", "", [this](os::ipc::Call& call) {
        std::string path;
        call.read(path);
        record("unmount " + path);
        return 0;
    });
    auto service = std::make_unique<os::ipc::Service>();
    int r = service->addObject(mountwell::kMountwellObjectPath, mountwell::kMountwellInterface, vtable);
    if (r == 0) {
        r = service->publish(mountwell::mountwellServiceName(mountwell::kMountwellDefaultInstance),
                             os::ipc::Access::HIDL);
    }
    // mService is set only on success, so start can be tried again after a failure.
    if (r != 0) return r;
    mService = std::move(service);
    return 0;
}

void Mountwell::stop() {
    if (!mService) return;
    mService->stop();
    mService.reset();
}

std::vector<std::string> Mountwell::received() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mReceived;
}

void Mountwell::setPrinter(std::function<void(const std::string& request)> printer) {
    std::lock_guard<std::mutex> guard(mLock);
    mPrinter = std::move(printer);
}

void Mountwell::record(const std::string& request) {
    std::function<void(const std::string&)> printer;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mReceived.push_back(request);
        printer = mPrinter;
    }
    // Called on a copy with the lock released, so a printer may call received() or setPrinter()
    // without deadlock.
    if (printer) printer(request);
}

}  // namespace sim
