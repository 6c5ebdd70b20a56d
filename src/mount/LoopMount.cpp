#define LOG_TAG "Orvane"

#include "mount/LoopMount.h"

#include "mount/LoopMountPath.h"
#include "mount/VdcLoop.h"
#include "os/ClockWait.h"
#include "os/Log.h"
#include "os/ipc/Client.h"

using vendor::brisma::hardware::mountwell::V1_0::IMountwell;

namespace {

// The two integers the volume service takes with a mount request; what they
// mean is the service's own affair.
constexpr int32_t kMountwellMountFirst = 15;
constexpr int32_t kMountwellMountSecond = 0;

}  // namespace

bool LoopMount::takeTurn() {
    std::unique_lock<std::mutex> lock(mLock);
    if (!os::waitOnClock(mTurnFree, lock, os::ipc::kPeerReplyBoundUs, [this] { return !mBusy; })) return false;
    mBusy = true;
    return true;
}

void LoopMount::endTurn() {
    std::lock_guard<std::mutex> lock(mLock);
    mBusy = false;
    mTurnFree.notify_one();
}

void LoopMount::loopMountUnmount(int isMount, const std::string& path) {
    // Both requests carry the path on this road.
    if (!checkLoopMountPath(path)) return;
    if (!takeTurn()) {
        SYS_LOGW("loop %s dropped: the volume service still has the previous request after %llu ms\n",
                 isMount == 1 ? "mount" : "unmount",
                 static_cast<unsigned long long>(os::ipc::kPeerReplyBoundUs / 1000));
        return;
    }
    std::shared_ptr<IMountwell> service = IMountwell::getService();
    std::shared_ptr<MountwellDeathRecipient> recipient;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mMountwell = service;
        if (service) {
            mMountwellDeathRecipient = std::make_shared<MountwellDeathRecipient>();
            recipient = mMountwellDeathRecipient;
        }
    }
    if (service) {
        // Whether the link or the call worked is not the client's to know.
        service->linkToDeath(recipient, 0);
        if (isMount == 1) {
            service->mount(path, kMountwellMountFirst, kMountwellMountSecond);
        } else {
            service->unmount(path);
        }
    }
    endTurn();
}

void LoopMount::vdcLoopMountUnmount(int isMount, const std::string& path) { ::vdcLoopMountUnmount(isMount, path); }
