// Loop mounting, on the road of the front end that took the request: the
// HIDL front end reaches the vendor volume service IMountwell, the binder
// front end the volume daemon's command socket. Neither road answers the
// client.
//
// Threads: loopMountUnmount runs on the HIDL pool, any number at once,
// serialised by mLock, which is held while the members are replaced and the
// call is made. vdcLoopMountUnmount runs on the binder thread and keeps no
// state. Death notices of the volume service arrive on its connection's
// callback thread and touch nothing here.
#pragma once

#include <memory>
#include <string>

#include "mount/IMountwell.h"
#include "mount/MountwellDeathRecipient.h"
#include "os/Mutex.h"

class LoopMount {
public:
    LoopMount() = default;
    // Releases the service, then its death recipient.
    ~LoopMount() = default;
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    // The HIDL road: isMount 1 mounts the path, any other value unmounts it.
    // A path checkLoopMountPath refuses is dropped, as on the socket road.
    // The service is looked up anew on every request; without one the
    // request is dropped.
    void loopMountUnmount(int isMount, const std::string& path) EXCLUDES(mLock);

    // The socket road (vdc_loop).
    void vdcLoopMountUnmount(int isMount, const std::string& path);

private:
    os::Mutex mLock;
    // Declared in this order, so destruction lets go of the service first.
    std::shared_ptr<MountwellDeathRecipient> mMountwellDeathRecipient GUARDED_BY(mLock);
    std::shared_ptr<vendor::brisma::hardware::mountwell::V1_0::IMountwell> mMountwell GUARDED_BY(mLock);
};
