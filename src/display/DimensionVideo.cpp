// The 3D manager's side of the video driver: 3D-to-2D conversion, the
// detected 3D format and its automatic following on the detection thread,
// and the 3D dump.
#define LOG_TAG "Dimension"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "display/BoundedReport.h"
#include "display/Dimension.h"
#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ThreadName.h"
#include "platform/VideoAttributes.h"

namespace android {
namespace {

// Turns small format numbers into driver operations and 3D mode names, and follows the format the
// driver detects in the video. Driver traffic opens the video device for one request and closes it
// again, so no descriptor is kept between calls. Automatic following runs on one lazily started
// thread: a request wakes it, it takes spaced samples, picks the majority and passes the matching
// name to set3DMode. Callers and that thread share request flags under mDetectLock, while the
// chosen format is an atomic that the dump reads without waiting.
constexpr int kDetectSamples = 5;
// Four pauses separate five samples, so one detection takes at least 800 ms.
constexpr int kDetectPauseMs = 200;

// The video driver's 3D-to-2D operation for the format numbers 1 to 9.
const int kOperations[] = {3, 5, 9, 17, 33, 513, 1025, 0x100001, 0x200001};
constexpr int kFormats = sizeof(kOperations) / sizeof(kOperations[0]);

// The range check guards the table index: 9 gives 0x200001, while 0, 10 or a negative number gives
// operation 0.
int operationFor(int format) { return format >= 1 && format <= kFormats ? kOperations[format - 1] : 0; }

}  // namespace

// The flag is set under the lock so the waiting thread can't miss it, but the join comes after the
// lock is released, because the thread takes mDetectLock itself before it can exit. A mode switch
// already under way is finished first.
Dimension::~Dimension() {
    bool started;
    {
        std::lock_guard<std::mutex> lock(mDetectLock);
        mDetectStop = true;
        started = mDetectStarted;
    }
    mDetectWake.notify_all();
    if (started) pthread_join(mDetectThread, nullptr);
}

const char* Dimension::get3DFormatStr(int format) {
    switch (format) {
        case 1:
            return "3dauto";
        case 2:
            return "3dlr";
        case 3:
            return "3dtb";
        default:
            return "3doff";
    }
}

// The inverse of operationFor: 17 gives 4, and an operation outside the table gives 0.
int Dimension::get3DFormatByOperation(int operation) {
    for (int format = 1; format <= kFormats; format++) {
        if (kOperations[format - 1] == operation) return format;
    }
    return 0;
}

// True means only that the device opened; the driver's own answer is in result, which stays
// untouched when the open fails.
bool Dimension::videoRequest(unsigned long request, void* arg, int* result) {
    int fd = os::open(VIDEO_DEVICE, O_RDWR);
    if (fd < 0) return false;
    *result = os::ioctl(fd, request, arg);
    os::close(fd);
    return true;
}

bool Dimension::init3DSetting() {
    if (mLogLevel >= 2) SYS_LOGI("init3DSetting\n");
    // A refusal here is ignored; the return value reports the 3D-to-2D step alone.
    setDisplay3DFormat(0);
    return setDisplay3DTo2DFormat(0);
}

bool Dimension::setDisplay3DFormat(int format) {
    if (mLogLevel >= 2) SYS_LOGI("setDisplay3DFormat format:%d\n", format);
    if (format == 1) format = getVideo3DFormat();
    // Stored before the switch, so the getter reports this number even when set3DMode refuses it.
    // A detected 4, 5 or -1 is kept as it is, though its name is "3doff".
    mDisplay3DFormat = format;
    return set3DMode(get3DFormatStr(format)) == 0;
}

int Dimension::getDisplay3DFormat() { return mDisplay3DFormat; }

int Dimension::getVideo3DFormat() {
    if (mLogLevel >= 2) SYS_LOGI("getVideo3DFormat\n");
    int value = -1;
    int ret = 0;
    if (!videoRequest(VIDEO_IOC_GET_SOURCE_3D_FORMAT, &value, &ret)) return -1;
    // A refused request leaves the value at -1: no 3D format.
    return value >= 1 && value <= 4 ? value + 1 : 0;
}

bool Dimension::setDisplay3DTo2DFormat(int format) {
    if (mLogLevel >= 2) SYS_LOGI("setDisplay3DTo2DFormat format:%d\n", format);
    // Formats 1, 2, 3 and 5 are moved to other table entries: 1 becomes 6 and sends 513. The
    // getter searches the table, so for 513 it answers 6, not 1.
    switch (format) {
        case 1:
            format = 6;
            break;
        case 2:
            format = 8;
            break;
        case 3:
        case 5:
            format = 9;
            break;
        default:
            break;
    }
    // What is still below 4 after the mapping, such as 0, sends operation 0.
    int operation = format >= 4 ? operationFor(format) : 0;
    int fd = os::open(VIDEO_DEVICE, O_RDWR);
    if (fd < 0) {
        SYS_LOGE("setDisplay3DTo2DFormat video_fd:%d\n", fd);
        return false;
    }
    if (mLogLevel >= 2) SYS_LOGI("setDisplay3DTo2DFormat operation:%d\n", operation);
    // The driver takes the operation itself as the argument, not its address.
    int ret = os::ioctl(fd, VIDEO_IOC_SET_3D_TO_2D, reinterpret_cast<void*>(static_cast<intptr_t>(operation)));
    os::close(fd);
    return ret == 0;
}

int Dimension::getDisplay3DTo2DFormat() {
    if (mLogLevel >= 2) SYS_LOGI("getDisplay3DTo2DFormat\n");
    int operation = 0;
    int ret = 0;
    if (!videoRequest(VIDEO_IOC_GET_3D_TO_2D, &operation, &ret)) return -1;
    return get3DFormatByOperation(operation);
}

bool Dimension::switch3DTo2D(int format) {
    if (mLogLevel >= 2) SYS_LOGI("switch3DTo2D format:%d\n", format);
    // No remapping here, unlike setDisplay3DTo2DFormat: format 1 sends 3, not 513.
    int operation = operationFor(format);
    int ret = -1;
    if (!videoRequest(VIDEO_IOC_SET_3D_TO_2D, reinterpret_cast<void*>(static_cast<intptr_t>(operation)), &ret)) {
        return false;
    }
    return ret == 0;
}

int Dimension::switch2DTo3D(int format) {
    if (mLogLevel >= 2) SYS_LOGI("switch2DTo3D format:%d\n", format);
    return 0;
}

int Dimension::setOsd3DFormat(int format) {
    if (mLogLevel >= 2) SYS_LOGI("setOsd3DFormat format:%d\n", format);
    return 0;
}

// One detection thread serves every request: a request while it samples
// makes it sample once more afterwards.
void Dimension::autoDetect3DForMbox() {
    if (mLogLevel >= 2) SYS_LOGI("autoDetect3DForMbox\n");
    {
        std::lock_guard<std::mutex> lock(mDetectLock);
        if (mDetectStop) return;
        if (!mDetectStarted) {
            // Created under mDetectLock, so the new thread waits there until the flags are set.
            // After a failure mDetectStarted stays false and the next request tries again.
            int rc = pthread_create(&mDetectThread, nullptr, detect3DThread, this);
            if (rc != 0) {
                SYS_LOGE("[autoDetect3DForMbox:%d]ERROR; pthread_create failed rc=%d\n", 645, rc);
                return;
            }
            mDetectStarted = true;
        }
        mDetectRequested = true;
    }
    mDetectWake.notify_one();
}

void* Dimension::detect3DThread(void* data) {
    os::nameThread("detect-3d");
    static_cast<Dimension*>(data)->detectLoop();
    return nullptr;
}

void Dimension::detectLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mDetectLock);
            mDetectWake.wait(lock, [this] { return mDetectRequested || mDetectStop; });
            if (mDetectStop) return;
            // Cleared before sampling; clearing it afterwards would lose a request that arrived
            // meanwhile. Several such requests merge into one more round.
            mDetectRequested = false;
        }
        int format = 0;
        if (!sampleVideo3DFormat(&format)) return;
        mDisplay3DFormat = format;
        set3DMode(get3DFormatStr(format));
    }
}

bool Dimension::stopping() {
    std::lock_guard<std::mutex> lock(mDetectLock);
    return mDetectStop;
}

bool Dimension::sampleVideo3DFormat(int* result) {
    int samples[kDetectSamples];
    for (int taken = 0; taken < kDetectSamples; taken++) {
        if (taken > 0) {
            os::sleepMs(kDetectPauseMs);
            // Checked after each pause, so the destructor needn't wait for the remaining samples.
            if (stopping()) return false;
        }
        samples[taken] = getVideo3DFormat();
    }
    if (mLogLevel >= 2) {
        for (int i = 0; i < kDetectSamples; i++) {
            SYS_LOGI("[detect3DThread]after queue di3Dformat[%d]:%d\n", i, samples[kDetectSamples - 1 - i]);
        }
    }
    *result = chooseDetectedFormat(samples);
    return true;
}

int Dimension::chooseDetectedFormat(const int taken[5]) {
    // In order, the first sample taken is the last.
    int samples[kDetectSamples];
    // With taken {2, 2, 0, 2, 3}, samples becomes {3, 2, 0, 2, 2}. Index 1 finds two later
    // matches, the highest count, so the result is 2.
    for (int i = 0; i < kDetectSamples; i++) samples[i] = taken[kDetectSamples - 1 - i];
    // The sample most of the later ones agree with; the earlier one wins a tie.
    int best = 0;
    // Starts below zero so that index 0 becomes the first candidate even without a match.
    int bestCount = -1;
    for (int i = 0; i < kDetectSamples - 1; i++) {
        int count = 0;
        for (int j = i + 1; j < kDetectSamples; j++) count += samples[j] == samples[i];
        if (count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    // Fewer than three samples agreeing is no format the video keeps.
    return bestCount >= 2 ? samples[best] : 0;
}

int Dimension::dump(char* buffer, size_t size) {
    if (buffer == nullptr) return -1;
    char line[160];
    // Asks the driver for the conversion format on each dump, printing -1 when the device can't be
    // opened.
    snprintf(line, sizeof(line), "\n display 3d format: %s , display 3d to 2d format:%d\n",
             get3DFormatStr(mDisplay3DFormat), getDisplay3DTo2DFormat());
    appendBounded(buffer, size, line);
    return 0;
}

}  // namespace android
