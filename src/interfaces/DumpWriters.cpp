#define LOG_TAG "Orvane"

#include "interfaces/DumpWriters.h"

#include <string.h>

#include <utility>

#include "os/Kernel.h"
#include "os/Log.h"
#include "os/ipc/PeerWrite.h"

namespace android {

DumpWriters::~DumpWriters() {
    std::list<std::unique_ptr<Writer>> writers;
    {
        std::lock_guard<std::mutex> guard(mLock);
        writers.swap(mWriters);
    }
    for (const auto& writer : writers) pthread_join(writer->thread, nullptr);
}

void* DumpWriters::run(void* arg) {
    auto* writer = static_cast<Writer*>(arg);
    int r = os::ipc::writeToPeer(writer->fd, writer->report.data(), writer->report.size());
    if (r < 0) SYS_LOGW("dump: gave up writing %zu bytes to the caller: %s", writer->report.size(), strerror(-r));
    os::close(writer->fd);
    writer->done = true;
    return nullptr;
}

void DumpWriters::reapLocked() {
    for (auto it = mWriters.begin(); it != mWriters.end();) {
        if ((*it)->done) {
            pthread_join((*it)->thread, nullptr);
            it = mWriters.erase(it);
        } else {
            ++it;
        }
    }
}

bool DumpWriters::hand(int fd, std::string report) {
    std::lock_guard<std::mutex> guard(mLock);
    reapLocked();
    if (mWriters.size() >= kMaxDumpWriters) {
        SYS_LOGW("dump: %zu reports still wait for their readers; %zu bytes dropped", mWriters.size(), report.size());
        return false;
    }
    auto writer = std::make_unique<Writer>();
    writer->fd = os::ipc::duplicateForPeerWrite(fd);
    if (writer->fd < 0) {
        SYS_LOGW("dump: no descriptor of our own for the caller's: %s", strerror(-writer->fd));
        return false;
    }
    writer->report = std::move(report);
    int r = pthread_create(&writer->thread, nullptr, run, writer.get());
    if (r != 0) {
        SYS_LOGW("dump: no thread to write the report: %s", strerror(r));
        os::close(writer->fd);
        return false;
    }
    mWriters.push_back(std::move(writer));
    return true;
}

}  // namespace android
