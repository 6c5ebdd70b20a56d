// The simulated set-top box: an os::Kernel backend over a temporary sysroot.
// Regular files live in a real directory; driver files are virtual nodes with
// the kernel's semantics; every operation lands in an ordered trace that tests
// assert on. One board at a time is installed in a process.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/Kernel.h"
#include "sim/Nodes.h"
#include "sim/Trace.h"

namespace sim {

// A kernel uevent, formatted by Board::uevent as the kernel sends it.
struct Uevent {
    std::string action;     // "add", "remove", "change", ...
    std::string devpath;    // "/devices/..."
    std::string subsystem;
    std::vector<std::string> lines;  // further "KEY=value" lines, in order
};

// A program the board runs in place of the host's: it gets the argument
// vector as the caller gave it and returns its exit code.
using Program = std::function<int(const std::vector<std::string>& argv)>;

// A service init knows, started with "ctl.start" and stopped with "ctl.stop".
using ServiceAction = std::function<void(const std::string& name)>;

class Board : public os::Kernel {
public:
    Board();
    // A board on a directory that outlives it (created when missing), so a
    // second board can start where the first one stopped; empty: Board().
    explicit Board(const std::string& root);
    ~Board() override;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // The sysroot; a temporary one is removed with the board.
    const std::string& root() const { return mRoot; }
    bool keepsRoot() const { return mKeepRoot; }
    // The real path of a platform path on this board.
    std::string realPath(const std::string& path) const;
    // The platform path of a real path inside the board's tree; empty for
    // a path outside it (a host path).
    std::string platformPath(const std::string& real) const;

    // Regular files in the sysroot. Missing parents are made 0755 whatever
    // the umask, as a device's tree has them: the daemon refuses settings
    // and roots below a directory others may write.
    void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644);
    std::string readFile(const std::string& path) const;
    bool fileExists(const std::string& path) const;
    void removeFile(const std::string& path);

    // Virtual nodes. Adding one replaces any node at the path.
    AttributeNode& addAttribute(const std::string& path, const std::string& value = std::string());
    std::shared_ptr<Node> addNode(const std::string& path, std::shared_ptr<Node> node);
    void removeNode(const std::string& path);
    std::shared_ptr<Node> node(const std::string& path) const;
    AttributeNode* attribute(const std::string& path) const;
    // The value of an attribute node, or of a regular file.
    std::string value(const std::string& path) const;
    void setValue(const std::string& path, const std::string& value);

    // Boot environment devices.
    std::shared_ptr<BlockDeviceNode> addEnvDevice(const std::string& path, size_t size = 0x10000);
    std::shared_ptr<MtdDeviceNode> addMtdDevice(const std::string& path, size_t size, uint32_t eraseBlock);

    // Fault injection; faults on a path are used in the order added.
    void injectFault(const std::string& path, const Fault& fault);
    void clearFaults();

    // The ordered trace: the latest entries, within a bound on their number
    // and on the bytes of their data, the oldest dropped first, so a board
    // that runs for days keeps a bounded memory. A test that needs every
    // entry of a long run raises the bound first.
    static constexpr size_t kTraceEntries = 200000;
    static constexpr size_t kTraceBytes = 64u << 20;
    void setTraceBound(size_t entries, size_t bytes);
    std::vector<TraceEvent> trace() const;
    // The entries recorded from the mark on (a count of entries ever
    // recorded, as traceRecorded() returns it); missed, when given, is how
    // many of them the bound already dropped.
    std::vector<TraceEvent> traceSince(uint64_t mark, uint64_t* missed = nullptr) const;
    // Entries ever recorded, the dropped ones included.
    uint64_t traceRecorded() const;
    void clearTrace();
    // Texts written to a path, in order.
    std::vector<std::string> writes(const std::string& path) const;
    // Every write as "path=data", in order, across all paths.
    std::vector<std::string> writeLog() const;
    // The same for the calls of one thread, so a test can follow one flow
    // while the daemon's other threads go on.
    std::vector<std::string> writeLog(pid_t tid) const;
    // The calling thread's id, as recorded in the trace.
    static pid_t currentThread();
    int countOps(TraceEvent::Op op, const std::string& path = std::string()) const;
    void record(TraceEvent event);

    // The scaled clock: sleeps last scale times their length in real time;
    // nowUs() advances 1/scale times faster than real time.
    void setClockScale(double scale);
    double clockScale() const;

    // init: the services it knows and what starting or stopping does.
    void addService(const std::string& name, ServiceAction onStart = nullptr, ServiceAction onStop = nullptr);
    std::string serviceState(const std::string& name) const;

    // Programs the board models, by platform path, kept under the mapped
    // path runProgram is given: running that path runs the model instead
    // of the file. The file must be in the sysroot, so taking a tool away
    // is removing its file: runProgram then fails with ENOENT, as exec
    // does. Any other path runs the real program at the mapped path.
    void addProgram(const std::string& path, Program program);
    void removeProgram(const std::string& path);

    // Uevents, standing in for the kernel's uevent multicast group 1. A
    // socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT) is one end of a
    // real datagram socket pair, so the daemon's poll and recv are the real
    // calls on it; bound with groups including 1, it observes what is raised
    // here. Closing it closes the board's end too.
    //
    // Sends the datagram as is (NULs included) to every observer. Every
    // observer gets every message, in the order raised: where an
    // observer's queue is full, the raising thread waits until it reads (up
    // to kUeventSendTimeoutMs of real time for one that stopped reading;
    // only then is the message lost for it). Traced as UEVENT with the
    // DEVPATH value as path and the number of observers as result.
    static constexpr int kUeventSendTimeoutMs = 10000;
    void uevent(const std::string& message);
    // "ACTION@DEVPATH", ACTION=, DEVPATH=, SUBSYSTEM=, the lines, then
    // SEQNUM= (1 for the board's first), each ending in a NUL.
    void uevent(const Uevent& raised);
    // Bound observers that receive group 1.
    int ueventListeners() const;
    // Polls each real millisecond until at least count observers listen.
    bool waitForUeventListeners(int count, int timeoutMs);
    // The SO_RCVBUFFORCE a uevent socket asked for; -1 for another fd.
    int ueventReceiveBuffer(int fd) const;
    // Called with each message on the raising thread just before it goes
    // out, with no board lock held: what it sees is what an observer woken
    // by the message could see at the earliest. Null removes it.
    using UeventTap = std::function<void(const std::string& message)>;
    void setUeventTap(UeventTap tap);

    // os::Kernel
    int open(const char* path, int flags, mode_t mode) override;
    ssize_t read(int fd, void* buf, size_t count) override;
    ssize_t write(int fd, const void* buf, size_t count) override;
    int close(int fd) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    int fstat(int fd, struct stat* st) override;
    int fstatfs(int fd, struct statfs* st) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t length) override;
    // A virtual node's mode is its driver's; only regular files change.
    int fchmod(int fd, mode_t mode) override;
    int stat(const char* path, struct stat* st) override;
    int access(const char* path, int mode) override;
    ssize_t readlink(const char* path, char* buf, size_t size) override;
    int unlink(const char* path) override;
    int socket(int domain, int type, int protocol) override;
    int bind(int fd, const struct sockaddr* addr, socklen_t len) override;
    int setsockopt(int fd, int level, int name, const void* value, socklen_t len) override;
    // The time-out runs on the board's clock, as sleeps do.
    int pollUs(struct pollfd* fds, nfds_t count, uint64_t timeoutUs) override;
    // Traced as EXEC with the platform path and the argument vector's words
    // joined by blanks.
    int runProgram(const char* path, const char* const argv[], const char* const envp[]) override;
    void sleepUs(uint64_t us) override;
    uint64_t nowUs() override;
    void onPropertySet(const char* key, const char* value) override;

private:
    // The missing directories above a real path, made 0755.
    void makeParents(const std::string& real) const;
    struct OpenFile {
        std::string path;
        std::shared_ptr<Node> node;  // null for a regular file
        std::string shown;           // an attribute's text, taken at the read from offset 0
        int realFd = -1;
        uint64_t offset = 0;
        int flags = 0;
    };
    struct UeventSocket {
        int peer = -1;  // the board's end of the pair
        bool bound = false;
        uint32_t pid = 0;
        uint32_t groups = 0;
        int receiveBuffer = 0;
    };
    struct Service {
        ServiceAction onStart;
        ServiceAction onStop;
        std::string state;
    };

    bool takeFault(const std::string& path, Fault::Kind kind, Fault* fault);
    void trimTrace();  // under mLock
    bool lookupFile(int fd, OpenFile* file);
    void setServiceState(const std::string& name, bool running);

    std::string mRoot;
    bool mKeepRoot = false;  // the directory was given, not made
    mutable std::recursive_mutex mLock;
    std::map<std::string, std::shared_ptr<Node>> mNodes;
    std::map<int, OpenFile> mFiles;
    int mNextFd = 1 << 20;
    std::map<std::string, std::vector<Fault>> mFaults;
    std::deque<TraceEvent> mTrace;  // guarded by mLock
    uint64_t mTraceFirst = 0;       // guarded by mLock: the absolute number of mTrace.front()
    size_t mTraceBytes = 0;         // guarded by mLock: the data bytes held in mTrace
    size_t mTraceEntryBound = kTraceEntries;  // guarded by mLock
    size_t mTraceByteBound = kTraceBytes;     // guarded by mLock
    std::map<std::string, Service> mServices;
    std::map<std::string, Program> mPrograms;
    // Apart from mLock: sends happen under it, and only a record nests inside.
    mutable std::mutex mUeventLock;
    // Held across a message's sends (never with mUeventLock), so messages
    // reach every observer in the order raised.
    std::mutex mUeventSendLock;
    std::map<int, UeventSocket> mUeventSockets;  // by the daemon's fd
    UeventTap mUeventTap;
    uint64_t mUeventSeqnum = 0;
    double mScale = 1.0;
    uint64_t mClockBaseReal = 0;
    uint64_t mClockBaseVirtual = 0;
};

}  // namespace sim
