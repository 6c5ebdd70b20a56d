#include "mount/LoopMount.h"

#include "mount/LoopMountPath.h"
#include "mount/VdcLoop.h"

using vendor::brisma::hardware::mountwell::V1_0::IMountwell;

namespace {

// The two integers the volume service takes with a mount request; what they
// mean is the service's own affair.
constexpr int32_t kMountwellMountFirst = 15;
constexpr int32_t kMountwellMountSecond = 0;

}  // namespace

void LoopMount::loopMountUnmount(int isMount, const std::string& path) {
    // Both requests carry the path on this road.
    if (!checkLoopMountPath(path)) return;
    os::MutexLock guard(mLock);
    mMountwell = IMountwell::getService();
    if (!mMountwell) return;
    mMountwellDeathRecipient = std::make_shared<MountwellDeathRecipient>();
    // Whether the link or the call worked is not the client's to know.
    mMountwell->linkToDeath(mMountwellDeathRecipient, 0);
    if (isMount == 1) {
        mMountwell->mount(path, kMountwellMountFirst, kMountwellMountSecond);
    } else {
        mMountwell->unmount(path);
    }
}

void LoopMount::vdcLoopMountUnmount(int isMount, const std::string& path) { ::vdcLoopMountUnmount(isMount, path); }
