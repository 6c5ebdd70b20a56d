// Loop mounting, on the road of the front end that took the request: the
// HIDL front end reaches the vendor volume service IMountwell, the binder
// front end the volume daemon's command socket. Neither road answers the
// client.
//
// Threads: loopMountUnmount runs on the HIDL pool, any number at once, one
// request at a time: a request takes its turn (mBusy, under mLock), replaces
// the members under mLock and makes the call in its turn. The call is
// bounded by the transport (kPeerReplyBoundUs); a request that cannot get
// its turn within that bound is dropped and logged, so requests queued
// behind a volume service that hangs do not hold pool threads bound after
// bound. vdcLoopMountUnmount runs on the binder thread and keeps no state.
// Death notices of the volume service arrive on its connection's callback
// thread and touch nothing here.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "mount/IMountwell.h"
#include "mount/MountwellDeathRecipient.h"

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
    void loopMountUnmount(int isMount, const std::string& path);

    // The socket road (vdc_loop).
    void vdcLoopMountUnmount(int isMount, const std::string& path);

private:
    // Waits for the turn, at most the peer bound; false when it did not come.
    bool takeTurn();
    void endTurn();

    std::mutex mLock;
    std::condition_variable mTurnFree;
    bool mBusy = false;  // guarded by mLock: a request is in its turn
    // Declared in this order, so destruction lets go of the service first.
    std::shared_ptr<MountwellDeathRecipient> mMountwellDeathRecipient;  // guarded by mLock
    std::shared_ptr<vendor::brisma::hardware::mountwell::V1_0::IMountwell> mMountwell;  // guarded by mLock
};
