#include "Board.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <mtd/mtd-user.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "os/Properties.h"
#include "os/Sysroot.h"

extern char** environ;

namespace sim {
namespace {

// The sysroot each live board replaced, restored when it goes. The header
// keeps no slot for it, and one board at a time makes this a tiny table.
std::mutex gPreviousLock;
std::map<const Board*, std::string> gPreviousSysroot;

bool isReadFault(Fault::Kind kind) { return kind == Fault::READ_FAILS || kind == Fault::SHORT_READ; }
bool isWriteFault(Fault::Kind kind) { return kind == Fault::WRITE_FAILS || kind == Fault::SHORT_WRITE; }

// The faults one operation consults: a read is hit by failures and short
// reads alike, so the order they were added in decides which comes first.
bool sameOperation(Fault::Kind a, Fault::Kind b) {
    if (isReadFault(a)) return isReadFault(b);
    if (isWriteFault(a)) return isWriteFault(b);
    return a == b;
}

void fillStat(const Node& node, struct stat* st) {
    memset(st, 0, sizeof(*st));
    st->st_mode = node.isDevice() ? (S_IFCHR | 0660) : (S_IFREG | 0644);
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(node.size());
    st->st_blksize = 4096;
}

void fillDirStat(struct stat* st) {
    memset(st, 0, sizeof(*st));
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    st->st_blksize = 4096;
}

// True when a node lies below the path, which makes it a directory.
bool hasNodeBelow(const std::map<std::string, std::shared_ptr<Node>>& nodes, std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return false;
    if (dir.back() != '/') dir += '/';
    auto it = nodes.lower_bound(dir);
    return it != nodes.end() && it->first.compare(0, dir.size(), dir) == 0;
}

TraceEvent event(TraceEvent::Op op, const std::string& path, long result, int err) {
    TraceEvent e;
    e.op = op;
    e.path = path;
    e.result = result;
    e.err = result < 0 ? err : 0;
    return e;
}

// Runs "sh -c command" with ORVANE_SYSROOT naming the board, as system(3)
// would. The variable goes into the child's environment only: setenv in a
// process whose other threads read the environment is a race.
int runShell(const char* command, const std::string& root) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; e++) {
        if (strncmp(*e, "ORVANE_SYSROOT=", 15) != 0) env.emplace_back(*e);
    }
    env.push_back("ORVANE_SYSROOT=" + root);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);

    char sh[] = "sh";
    char dashC[] = "-c";
    std::string line = command;
    char* argv[] = {sh, dashC, &line[0], nullptr};
    pid_t pid;
    int err = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, envp.data());
    if (err != 0) {
        errno = err;
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

const char* traceOpName(TraceEvent::Op op) {
    switch (op) {
        case TraceEvent::OPEN: return "OPEN";
        case TraceEvent::READ: return "READ";
        case TraceEvent::WRITE: return "WRITE";
        case TraceEvent::CLOSE: return "CLOSE";
        case TraceEvent::IOCTL: return "IOCTL";
        case TraceEvent::LSEEK: return "LSEEK";
        case TraceEvent::STAT: return "STAT";
        case TraceEvent::ACCESS: return "ACCESS";
        case TraceEvent::UNLINK: return "UNLINK";
        case TraceEvent::PROPERTY_SET: return "PROPERTY_SET";
        case TraceEvent::SLEEP: return "SLEEP";
        case TraceEvent::SYSTEM: return "SYSTEM";
        case TraceEvent::UEVENT: return "UEVENT";
        case TraceEvent::FLASH_UNERASED_WRITE: return "FLASH_UNERASED_WRITE";
        case TraceEvent::SERVICE: return "SERVICE";
    }
    return "?";
}

// ---- Node ----

Node::~Node() = default;
int Node::onOpen(int) { return 0; }
uint64_t Node::size() const { return 0; }
int Node::ioctl(unsigned long, void*) { return -ENOTTY; }
bool Node::isDevice() const { return false; }

// ---- AttributeNode ----

AttributeNode::AttributeNode(std::string value) : mValue(std::move(value)) {}

std::string AttributeNode::show() {
    std::unique_lock<std::mutex> lock(mLock);
    mReads++;
    if (!mShow) return mValue;
    // A driver's show may look at this node; it runs unlocked.
    Show show = mShow;
    lock.unlock();
    return show();
}

ssize_t AttributeNode::read(uint64_t offset, void* buf, size_t count) {
    if (offset == 0) {
        std::string shown = show();
        std::lock_guard<std::mutex> lock(mLock);
        mShown = std::move(shown);
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (offset >= mShown.size()) return 0;
    size_t n = std::min(count, mShown.size() - static_cast<size_t>(offset));
    memcpy(buf, mShown.data() + offset, n);
    return static_cast<ssize_t>(n);
}

ssize_t AttributeNode::write(uint64_t, const void* buf, size_t count) {
    std::unique_lock<std::mutex> lock(mLock);
    mWrites++;
    std::string written(static_cast<const char*>(buf), count);
    if (mStore) {
        // A store usually calls setValue, which takes the lock.
        Store store = mStore;
        lock.unlock();
        return store(written);
    }
    mValue = std::move(written);
    return static_cast<ssize_t>(count);
}

uint64_t AttributeNode::size() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mValue.size();
}

std::string AttributeNode::value() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mValue;
}

void AttributeNode::setValue(const std::string& value) {
    std::lock_guard<std::mutex> lock(mLock);
    mValue = value;
}

void AttributeNode::setShow(Show show) {
    std::lock_guard<std::mutex> lock(mLock);
    mShow = std::move(show);
}

void AttributeNode::setStore(Store store) {
    std::lock_guard<std::mutex> lock(mLock);
    mStore = std::move(store);
}

int AttributeNode::readCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mReads;
}

int AttributeNode::writeCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mWrites;
}

// ---- BlockDeviceNode ----

BlockDeviceNode::BlockDeviceNode(size_t size, uint8_t fill) : mBytes(size, fill) {}

ssize_t BlockDeviceNode::read(uint64_t offset, void* buf, size_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    if (offset >= mBytes.size()) return 0;
    size_t n = std::min(count, mBytes.size() - static_cast<size_t>(offset));
    memcpy(buf, mBytes.data() + offset, n);
    return static_cast<ssize_t>(n);
}

ssize_t BlockDeviceNode::write(uint64_t offset, const void* buf, size_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    mWrites++;
    if (count == 0) return 0;
    if (offset >= mBytes.size()) return -ENOSPC;
    size_t n = std::min(count, mBytes.size() - static_cast<size_t>(offset));
    memcpy(mBytes.data() + offset, buf, n);
    return static_cast<ssize_t>(n);
}

uint64_t BlockDeviceNode::size() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mBytes.size();
}

bool BlockDeviceNode::isDevice() const { return true; }

std::vector<uint8_t> BlockDeviceNode::contents() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mBytes;
}

// The device keeps its size: bytes past the end are dropped, bytes past the
// given ones keep what they held.
void BlockDeviceNode::setContents(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mLock);
    std::copy_n(bytes.begin(), std::min(bytes.size(), mBytes.size()), mBytes.begin());
}

int BlockDeviceNode::writeCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mWrites;
}

// ---- MtdDeviceNode ----

MtdDeviceNode::MtdDeviceNode(Board& board, std::string path, size_t size, uint32_t eraseBlock)
    : BlockDeviceNode(std::max<size_t>(size, eraseBlock), 0xFF),
      mBoard(board),
      mPath(std::move(path)),
      mEraseBlock(eraseBlock),
      mPartitionSize(size),
      mErased(std::max<size_t>(size, eraseBlock), true) {}

ssize_t MtdDeviceNode::write(uint64_t offset, const void* buf, size_t count) {
    std::unique_lock<std::mutex> lock(mLock);
    mWrites++;
    if (count == 0) return 0;
    if (offset >= mBytes.size()) return -ENOSPC;
    size_t n = std::min(count, mBytes.size() - static_cast<size_t>(offset));
    const uint8_t* in = static_cast<const uint8_t*>(buf);
    bool unerased = false;
    for (size_t i = 0; i < n; i++) {
        size_t at = static_cast<size_t>(offset) + i;
        if (!mErased[at]) unerased = true;
        // Programming only clears bits; setting one back takes an erase.
        mBytes[at] &= in[i];
        mErased[at] = false;
    }
    if (unerased) mUnerasedWrites++;
    lock.unlock();
    if (unerased) {
        TraceEvent e = event(TraceEvent::FLASH_UNERASED_WRITE, mPath, static_cast<long>(n), 0);
        e.amount = offset;
        mBoard.record(std::move(e));
    }
    return static_cast<ssize_t>(n);
}

int MtdDeviceNode::ioctl(unsigned long request, void* arg) {
    if (request == MEMGETINFO) {
        if (arg == nullptr) return -EFAULT;
        std::lock_guard<std::mutex> lock(mLock);
        mtd_info_user info;
        memset(&info, 0, sizeof(info));
        info.type = MTD_NANDFLASH;
        info.flags = MTD_CAP_NANDFLASH;
        info.size = static_cast<uint32_t>(mPartitionSize);
        info.erasesize = mEraseBlock;
        info.writesize = 2048;
        info.oobsize = 64;
        memcpy(arg, &info, sizeof(info));
        return 0;
    }
    if (request == MEMERASE) {
        if (arg == nullptr) return -EFAULT;
        erase_info_user erase;
        memcpy(&erase, arg, sizeof(erase));
        std::lock_guard<std::mutex> lock(mLock);
        uint64_t start = erase.start;
        uint64_t length = erase.length;
        if (mEraseBlock == 0 || length == 0 || start % mEraseBlock != 0 || length % mEraseBlock != 0 ||
            start + length > mBytes.size()) {
            return -EINVAL;
        }
        std::fill_n(mBytes.begin() + static_cast<ptrdiff_t>(start), length, 0xFF);
        std::fill_n(mErased.begin() + static_cast<ptrdiff_t>(start), length, true);
        mErases++;
        return 0;
    }
    return -ENOTTY;
}

void MtdDeviceNode::setEraseBlock(uint32_t eraseBlock) {
    std::lock_guard<std::mutex> lock(mLock);
    mEraseBlock = eraseBlock;
}

int MtdDeviceNode::eraseCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mErases;
}

int MtdDeviceNode::unerasedWrites() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mUnerasedWrites;
}

void MtdDeviceNode::program(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mLock);
    size_t n = std::min(bytes.size(), mBytes.size());
    std::copy_n(bytes.begin(), n, mBytes.begin());
    std::fill_n(mErased.begin(), n, false);
}

// ---- DeviceNode ----

DeviceNode::DeviceNode(Ioctl ioctl, Read read, Write write)
    : mIoctl(std::move(ioctl)), mRead(std::move(read)), mWrite(std::move(write)) {}

ssize_t DeviceNode::read(uint64_t offset, void* buf, size_t count) {
    return mRead ? mRead(offset, buf, count) : -EINVAL;
}

ssize_t DeviceNode::write(uint64_t offset, const void* buf, size_t count) {
    return mWrite ? mWrite(offset, buf, count) : -EINVAL;
}

int DeviceNode::ioctl(unsigned long request, void* arg) { return mIoctl ? mIoctl(request, arg) : -ENOTTY; }

bool DeviceNode::isDevice() const { return true; }

// ---- Board ----

Board::Board() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/orvane-board.XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) {
        // Nothing on a board works without its root.
        fprintf(stderr, "sim::Board: mkdtemp %s: %s\n", templ.c_str(), strerror(errno));
        abort();
    }
    mRoot = templ;
    mClockBaseReal = os::Kernel::nowUs();
    mClockBaseVirtual = mClockBaseReal;
    {
        std::lock_guard<std::mutex> lock(gPreviousLock);
        gPreviousSysroot[this] = os::sysroot();
    }
    os::setSysroot(mRoot);
    os::installKernel(this);
}

Board::~Board() {
    // Only undo what is still ours, should a test have stacked boards.
    if (&os::kernel() == this) os::installKernel(nullptr);
    std::string previous;
    {
        std::lock_guard<std::mutex> lock(gPreviousLock);
        previous = gPreviousSysroot[this];
        gPreviousSysroot.erase(this);
    }
    if (os::sysroot() == mRoot) os::setSysroot(previous);
    for (auto& entry : mFiles) {
        if (entry.second.realFd >= 0) ::close(entry.second.realFd);
    }
    mFiles.clear();
    // The daemon's ends are its own to close; ours go with the board.
    for (auto& entry : mUeventSockets) ::close(entry.second.peer);
    mUeventSockets.clear();
    std::error_code ec;
    std::filesystem::remove_all(mRoot, ec);
}

std::string Board::realPath(const std::string& path) const {
    if (path.empty() || path[0] != '/') return path;
    // The process table is always the real one: it describes real processes.
    if (path == "/proc" || path.compare(0, 6, "/proc/") == 0) return path;
    return mRoot + path;
}

void Board::writeFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::string real = realPath(path);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(real).parent_path(), ec);
    int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        fprintf(stderr, "sim::Board: cannot write %s: %s\n", real.c_str(), strerror(errno));
        return;
    }
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The mode asked for, not what the umask leaves of it.
    fchmod(fd, mode);
    ::close(fd);
}

std::string Board::readFile(const std::string& path) const {
    std::string out;
    int fd = ::open(realPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool Board::fileExists(const std::string& path) const {
    struct stat st;
    return ::stat(realPath(path).c_str(), &st) == 0;
}

void Board::removeFile(const std::string& path) { ::unlink(realPath(path).c_str()); }

AttributeNode& Board::addAttribute(const std::string& path, const std::string& value) {
    auto attr = std::make_shared<AttributeNode>(value);
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mNodes[path] = attr;
    return *attr;
}

std::shared_ptr<Node> Board::addNode(const std::string& path, std::shared_ptr<Node> node) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mNodes[path] = node;
    return node;
}

void Board::removeNode(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mNodes.erase(path);
}

std::shared_ptr<Node> Board::node(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = mNodes.find(path);
    return it != mNodes.end() ? it->second : nullptr;
}

AttributeNode* Board::attribute(const std::string& path) const {
    return dynamic_cast<AttributeNode*>(node(path).get());
}

std::string Board::value(const std::string& path) const {
    if (AttributeNode* attr = attribute(path)) return attr->value();
    return readFile(path);
}

void Board::setValue(const std::string& path, const std::string& value) {
    if (AttributeNode* attr = attribute(path)) {
        attr->setValue(value);
    } else if (!node(path)) {
        writeFile(path, value);
    }
}

std::shared_ptr<BlockDeviceNode> Board::addEnvDevice(const std::string& path, size_t size) {
    auto dev = std::make_shared<BlockDeviceNode>(size);
    addNode(path, dev);
    return dev;
}

std::shared_ptr<MtdDeviceNode> Board::addMtdDevice(const std::string& path, size_t size, uint32_t eraseBlock) {
    auto dev = std::make_shared<MtdDeviceNode>(*this, path, size, eraseBlock);
    addNode(path, dev);
    return dev;
}

void Board::injectFault(const std::string& path, const Fault& fault) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mFaults[path].push_back(fault);
}

void Board::clearFaults() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mFaults.clear();
}

std::vector<TraceEvent> Board::trace() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mTrace;
}

void Board::clearTrace() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mTrace.clear();
}

std::vector<std::string> Board::writes(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<std::string> out;
    for (const TraceEvent& e : mTrace) {
        if (e.op == TraceEvent::WRITE && e.result >= 0 && e.path == path) out.push_back(e.data);
    }
    return out;
}

std::vector<std::string> Board::writeLog() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<std::string> out;
    for (const TraceEvent& e : mTrace) {
        if (e.op == TraceEvent::WRITE && e.result >= 0) out.push_back(e.path + "=" + e.data);
    }
    return out;
}

std::vector<std::string> Board::writeLog(pid_t tid) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<std::string> out;
    for (const TraceEvent& e : mTrace) {
        if (e.op == TraceEvent::WRITE && e.result >= 0 && e.tid == tid) out.push_back(e.path + "=" + e.data);
    }
    return out;
}

int Board::countOps(TraceEvent::Op op, const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return static_cast<int>(std::count_if(mTrace.begin(), mTrace.end(), [&](const TraceEvent& e) {
        return e.op == op && (path.empty() || e.path == path);
    }));
}

pid_t Board::currentThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void Board::record(TraceEvent event) {
    if (event.tid == 0) event.tid = currentThread();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mTrace.push_back(std::move(event));
}

void Board::setClockScale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    uint64_t real = os::Kernel::nowUs();
    // Rebase so the virtual clock runs on from where it is.
    mClockBaseVirtual += static_cast<uint64_t>(static_cast<double>(real - mClockBaseReal) / mScale);
    mClockBaseReal = real;
    mScale = scale;
}

double Board::clockScale() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mScale;
}

// init knows only declared services and refuses the rest, as on a device; a
// test declares a service with addService before starting it.
void Board::addService(const std::string& name, ServiceAction onStart, ServiceAction onStop) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    Service& service = mServices[name];
    service.onStart = std::move(onStart);
    service.onStop = std::move(onStop);
}

std::string Board::serviceState(const std::string& name) const {
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet(("init.svc." + name).c_str(), value, "");
    return value;
}

bool Board::takeFault(const std::string& path, Fault::Kind kind, Fault* fault) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = mFaults.find(path);
    if (it == mFaults.end()) return false;
    for (Fault& f : it->second) {
        if (f.times == 0 || !sameOperation(f.kind, kind)) continue;
        if (f.times > 0) f.times--;
        *fault = f;
        return true;
    }
    return false;
}

bool Board::lookupFile(int fd, OpenFile* file) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = mFiles.find(fd);
    if (it == mFiles.end()) return false;
    *file = it->second;
    return true;
}

void Board::setServiceState(const std::string& name, bool running) {
    ServiceAction action;
    const char* state = running ? "running" : "stopped";
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mServices.find(name);
        if (it == mServices.end()) return;
        it->second.state = state;
        action = running ? it->second.onStart : it->second.onStop;
    }
    // Unlocked: the store calls back into onPropertySet, and an action may
    // hand work to other threads that use the board.
    os::propertySet(("init.svc." + name).c_str(), state);
    TraceEvent e = event(TraceEvent::SERVICE, name, 0, 0);
    e.data = state;
    record(std::move(e));
    if (action) action(name);
}

int Board::open(const char* path, int flags, mode_t mode) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::string p = path;
    Fault fault;
    if (takeFault(p, Fault::OPEN_FAILS, &fault)) {
        record(event(TraceEvent::OPEN, p, -1, fault.err));
        errno = fault.err;
        return -1;
    }
    if (std::shared_ptr<Node> n = node(p)) {
        int r = n->onOpen(flags);
        if (r < 0) {
            record(event(TraceEvent::OPEN, p, -1, -r));
            errno = -r;
            return -1;
        }
        int fd;
        {
            std::lock_guard<std::recursive_mutex> lock(mLock);
            fd = mNextFd++;
            OpenFile& file = mFiles[fd];
            file.path = p;
            file.node = n;
            file.flags = flags;
        }
        record(event(TraceEvent::OPEN, p, fd, 0));
        return fd;
    }
    int fd = ::open(realPath(p).c_str(), flags | O_CLOEXEC, mode);
    int err = errno;
    if (fd >= 0) {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        OpenFile& file = mFiles[fd];
        file = OpenFile();
        file.path = p;
        file.realFd = fd;
        file.flags = flags;
    }
    record(event(TraceEvent::OPEN, p, fd, err));
    errno = err;
    return fd;
}

ssize_t Board::read(int fd, void* buf, size_t count) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::read(fd, buf, count);
    Fault fault;
    if (takeFault(file.path, Fault::READ_FAILS, &fault)) {
        if (fault.kind == Fault::READ_FAILS) {
            record(event(TraceEvent::READ, file.path, -1, fault.err));
            errno = fault.err;
            return -1;
        }
        count = std::min(count, fault.bytes);
    }
    ssize_t n;
    int err = 0;
    if (AttributeNode* attribute = dynamic_cast<AttributeNode*>(file.node.get())) {
        // Each open file reads its own text, taken at its read from offset 0.
        if (file.offset == 0) file.shown = attribute->show();
        size_t available = file.offset < file.shown.size() ? file.shown.size() - file.offset : 0;
        n = static_cast<ssize_t>(std::min(count, available));
        if (n > 0) memcpy(buf, file.shown.data() + file.offset, static_cast<size_t>(n));
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mFiles.find(fd);
        if (it != mFiles.end()) {
            it->second.offset = file.offset + static_cast<uint64_t>(n);
            it->second.shown = std::move(file.shown);
        }
    } else if (file.node) {
        n = file.node->read(file.offset, buf, count);
        if (n < 0) {
            err = static_cast<int>(-n);
            n = -1;
        } else {
            std::lock_guard<std::recursive_mutex> lock(mLock);
            auto it = mFiles.find(fd);
            if (it != mFiles.end()) it->second.offset = file.offset + static_cast<uint64_t>(n);
        }
    } else {
        n = ::read(file.realFd, buf, count);
        err = errno;
    }
    TraceEvent e = event(TraceEvent::READ, file.path, n, err);
    if (n > 0) e.data.assign(static_cast<const char*>(buf), static_cast<size_t>(n));
    record(std::move(e));
    errno = err;
    return n;
}

ssize_t Board::write(int fd, const void* buf, size_t count) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::write(fd, buf, count);
    Fault fault;
    if (takeFault(file.path, Fault::WRITE_FAILS, &fault)) {
        if (fault.kind == Fault::WRITE_FAILS) {
            TraceEvent e = event(TraceEvent::WRITE, file.path, -1, fault.err);
            e.data.assign(static_cast<const char*>(buf), count);
            record(std::move(e));
            errno = fault.err;
            return -1;
        }
        count = std::min(count, fault.bytes);
    }
    ssize_t n;
    int err = 0;
    if (file.node) {
        n = file.node->write(file.offset, buf, count);
        if (n < 0) {
            err = static_cast<int>(-n);
            n = -1;
        } else {
            std::lock_guard<std::recursive_mutex> lock(mLock);
            auto it = mFiles.find(fd);
            if (it != mFiles.end()) it->second.offset = file.offset + static_cast<uint64_t>(n);
        }
    } else {
        n = ::write(file.realFd, buf, count);
        err = errno;
    }
    // A failed write keeps the bytes it tried, to show what was refused.
    TraceEvent e = event(TraceEvent::WRITE, file.path, n, err);
    e.data.assign(static_cast<const char*>(buf), n >= 0 ? std::min(count, static_cast<size_t>(n)) : count);
    record(std::move(e));
    errno = err;
    return n;
}

int Board::close(int fd) {
    OpenFile file;
    bool ours = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mFiles.find(fd);
        if (it != mFiles.end()) {
            file = it->second;
            mFiles.erase(it);
            ours = true;
        }
    }
    if (!ours) {
        // A uevent socket takes the board's end with it.
        {
            std::lock_guard<std::mutex> lock(mUeventLock);
            auto it = mUeventSockets.find(fd);
            if (it != mUeventSockets.end()) {
                ::close(it->second.peer);
                mUeventSockets.erase(it);
            }
        }
        return os::Kernel::close(fd);
    }
    int r = 0;
    int err = 0;
    if (file.realFd >= 0) {
        r = ::close(file.realFd);
        err = errno;
    }
    record(event(TraceEvent::CLOSE, file.path, r, err));
    errno = err;
    return r;
}

off_t Board::lseek(int fd, off_t offset, int whence) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::lseek(fd, offset, whence);
    off_t r;
    int err = 0;
    if (file.node) {
        int64_t base = 0;
        bool known = true;
        switch (whence) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = static_cast<int64_t>(file.offset); break;
            case SEEK_END: base = static_cast<int64_t>(file.node->size()); break;
            default: known = false; break;
        }
        int64_t to = base + static_cast<int64_t>(offset);
        if (!known || to < 0) {
            r = -1;
            err = EINVAL;
        } else {
            std::lock_guard<std::recursive_mutex> lock(mLock);
            auto it = mFiles.find(fd);
            if (it != mFiles.end()) it->second.offset = static_cast<uint64_t>(to);
            r = static_cast<off_t>(to);
        }
    } else {
        r = ::lseek(file.realFd, offset, whence);
        err = errno;
    }
    TraceEvent e = event(TraceEvent::LSEEK, file.path, static_cast<long>(r), err);
    e.amount = static_cast<uint64_t>(offset);
    record(std::move(e));
    errno = err;
    return r;
}

int Board::ioctl(int fd, unsigned long request, void* arg) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::ioctl(fd, request, arg);
    int r;
    int err = 0;
    Fault fault;
    if (takeFault(file.path, Fault::IOCTL_FAILS, &fault)) {
        r = -1;
        err = fault.err;
    } else if (file.node) {
        r = file.node->ioctl(request, arg);
        if (r < 0) {
            err = -r;
            r = -1;
        }
    } else {
        r = ::ioctl(file.realFd, request, arg);
        err = errno;
    }
    TraceEvent e = event(TraceEvent::IOCTL, file.path, r, err);
    e.request = request;
    record(std::move(e));
    errno = err;
    return r;
}

int Board::fstat(int fd, struct stat* st) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::fstat(fd, st);
    if (file.node) {
        fillStat(*file.node, st);
        return 0;
    }
    return ::fstat(file.realFd, st);
}

// Directories above a node exist for stat and access without being on disk.
int Board::stat(const char* path, struct stat* st) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::string p = path;
    int r;
    int err = 0;
    if (std::shared_ptr<Node> n = node(p)) {
        fillStat(*n, st);
        r = 0;
    } else {
        r = ::stat(realPath(p).c_str(), st);
        err = errno;
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (r != 0 && err == ENOENT && hasNodeBelow(mNodes, p)) {
            fillDirStat(st);
            r = 0;
            err = 0;
        }
    }
    record(event(TraceEvent::STAT, p, r, err));
    errno = err;
    return r;
}

int Board::access(const char* path, int mode) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::string p = path;
    int r;
    int err = 0;
    if (node(p)) {
        r = 0;
    } else {
        r = ::access(realPath(p).c_str(), mode);
        err = errno;
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (r != 0 && err == ENOENT && hasNodeBelow(mNodes, p)) r = err = 0;
    }
    record(event(TraceEvent::ACCESS, p, r, err));
    errno = err;
    return r;
}

// Traced as STAT: a readlink is a look at the path, not at a file's data.
ssize_t Board::readlink(const char* path, char* buf, size_t size) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::string p = path;
    ssize_t r;
    int err = 0;
    if (node(p)) {
        r = -1;
        err = EINVAL;
    } else {
        r = ::readlink(realPath(p).c_str(), buf, size);
        err = errno;
    }
    TraceEvent e = event(TraceEvent::STAT, p, static_cast<long>(r), err);
    if (r > 0) e.data.assign(buf, static_cast<size_t>(r));
    record(std::move(e));
    errno = err;
    return r;
}

int Board::unlink(const char* path) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::string p = path;
    int r;
    int err = 0;
    bool removed;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        removed = mNodes.erase(p) > 0;
    }
    if (removed) {
        r = 0;
    } else {
        r = ::unlink(realPath(p).c_str());
        err = errno;
    }
    record(event(TraceEvent::UNLINK, p, r, err));
    errno = err;
    return r;
}

int Board::socket(int domain, int type, int protocol) {
    int kind = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Netlink takes SOCK_RAW as SOCK_DGRAM.
    if (domain != AF_NETLINK || protocol != NETLINK_KOBJECT_UEVENT || (kind != SOCK_DGRAM && kind != SOCK_RAW)) {
        return os::Kernel::socket(domain, type, protocol);
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    if ((type & SOCK_NONBLOCK) != 0) fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    std::lock_guard<std::mutex> lock(mUeventLock);
    mUeventSockets[ends[0]].peer = ends[1];
    return ends[0];
}

int Board::bind(int fd, const struct sockaddr* addr, socklen_t len) {
    std::unique_lock<std::mutex> lock(mUeventLock);
    auto it = mUeventSockets.find(fd);
    if (it == mUeventSockets.end()) {
        lock.unlock();
        return os::Kernel::bind(fd, addr, len);
    }
    if (addr == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (len < static_cast<socklen_t>(sizeof(sockaddr_nl)) || addr->sa_family != AF_NETLINK) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_nl nl;
    memcpy(&nl, addr, sizeof(nl));
    UeventSocket& self = it->second;
    auto taken = [&](uint32_t pid) {
        for (const auto& entry : mUeventSockets) {
            if (entry.first != fd && entry.second.bound && entry.second.pid == pid) return true;
        }
        return false;
    };
    uint32_t pid = nl.nl_pid;
    if (self.bound) {
        // A bound socket keeps its address; only its groups may change.
        if (pid != 0 && pid != self.pid) {
            errno = EINVAL;
            return -1;
        }
        pid = self.pid;
    } else if (pid != 0) {
        if (taken(pid)) {
            errno = EADDRINUSE;
            return -1;
        }
    } else {
        // The kernel's choice for an unnamed socket: the process id, else a
        // negative number of its own.
        pid = static_cast<uint32_t>(getpid());
        for (int32_t next = -4096; taken(pid); next--) pid = static_cast<uint32_t>(next);
    }
    self.bound = true;
    self.pid = pid;
    self.groups = nl.nl_groups;
    return 0;
}

int Board::setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        auto it = mUeventSockets.find(fd);
        if (it != mUeventSockets.end() && level == SOL_SOCKET && name == SO_RCVBUFFORCE) {
            // Needs CAP_NET_ADMIN on a device, which the daemon has there.
            if (value == nullptr || len < static_cast<socklen_t>(sizeof(int))) {
                errno = EINVAL;
                return -1;
            }
            memcpy(&it->second.receiveBuffer, value, sizeof(int));
            return 0;
        }
    }
    return os::Kernel::setsockopt(fd, level, name, value, len);
}

void Board::uevent(const std::string& message) {
    std::string devpath;
    for (size_t at = 0; at < message.size();) {
        size_t end = message.find('\0', at);
        if (end == std::string::npos) end = message.size();
        if (message.compare(at, 8, "DEVPATH=") == 0 && end - at >= 8) {
            devpath = message.substr(at + 8, end - at - 8);
            break;
        }
        at = end + 1;
    }
    UeventTap tap;
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        tap = mUeventTap;
    }
    if (tap) tap(message);
    std::lock_guard<std::mutex> lock(mUeventLock);
    std::vector<int> peers;
    for (const auto& entry : mUeventSockets) {
        if (entry.second.bound && (entry.second.groups & 1u) != 0) peers.push_back(entry.second.peer);
    }
    // Traced before it is sent, so what an observer does about it comes after.
    TraceEvent e = event(TraceEvent::UEVENT, devpath, static_cast<long>(peers.size()), 0);
    e.data = message;
    record(std::move(e));
    // Sent under the lock, so no close can hand a peer's number to another file meanwhile.
    for (int peer : peers) ::send(peer, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Board::uevent(const Uevent& raised) {
    uint64_t seqnum;
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        seqnum = ++mUeventSeqnum;
    }
    std::string message = raised.action + "@" + raised.devpath;
    message += '\0';
    auto add = [&message](const std::string& line) {
        message += line;
        message += '\0';
    };
    add("ACTION=" + raised.action);
    add("DEVPATH=" + raised.devpath);
    add("SUBSYSTEM=" + raised.subsystem);
    for (const std::string& line : raised.lines) add(line);
    add("SEQNUM=" + std::to_string(seqnum));
    uevent(message);
}

int Board::ueventListeners() const {
    std::lock_guard<std::mutex> lock(mUeventLock);
    return static_cast<int>(std::count_if(mUeventSockets.begin(), mUeventSockets.end(), [](const auto& entry) {
        return entry.second.bound && (entry.second.groups & 1u) != 0;
    }));
}

bool Board::waitForUeventListeners(int count, int timeoutMs) {
    // Real time: the daemon's threads start at their own pace, whatever the clock scale.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ueventListeners() >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Board::setUeventTap(UeventTap tap) {
    std::lock_guard<std::mutex> lock(mUeventLock);
    mUeventTap = std::move(tap);
}

int Board::ueventReceiveBuffer(int fd) const {
    std::lock_guard<std::mutex> lock(mUeventLock);
    auto it = mUeventSockets.find(fd);
    return it != mUeventSockets.end() ? it->second.receiveBuffer : -1;
}

int Board::system(const char* command) {
    if (command == nullptr) return 1;  // a shell is available
    int status = runShell(command, mRoot);
    int err = errno;
    TraceEvent e = event(TraceEvent::SYSTEM, std::string(), status, err);
    e.data = command;
    record(std::move(e));
    errno = err;
    return status;
}

void Board::sleepUs(uint64_t us) {
    TraceEvent e = event(TraceEvent::SLEEP, std::string(), 0, 0);
    e.amount = us;
    record(std::move(e));
    double scale = clockScale();
    os::Kernel::sleepUs(static_cast<uint64_t>(std::llround(static_cast<double>(us) * scale)));
}

int Board::pollUs(struct pollfd* fds, nfds_t count, uint64_t timeoutUs) {
    double scaled = std::min(static_cast<double>(timeoutUs) * clockScale(), 1e15);
    return os::Kernel::pollUs(fds, count, static_cast<uint64_t>(std::llround(scaled)));
}

uint64_t Board::nowUs() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    uint64_t real = os::Kernel::nowUs();
    return mClockBaseVirtual + static_cast<uint64_t>(static_cast<double>(real - mClockBaseReal) / mScale);
}

void Board::onPropertySet(const char* key, const char* value) {
    std::string k = key != nullptr ? key : "";
    std::string v = value != nullptr ? value : "";
    TraceEvent e = event(TraceEvent::PROPERTY_SET, k, 0, 0);
    e.data = v;
    record(std::move(e));
    if (k == "ctl.start") {
        setServiceState(v, true);
    } else if (k == "ctl.stop") {
        setServiceState(v, false);
    }
}

}  // namespace sim
