/*
 * Stands in for the operating system's file, program, clock and property hooks, so that device
 * code runs on a host against a directory tree and a table of virtual nodes. The constructor makes
 * the board the process's kernel and sysroot, and the destructor undoes both. open tries injected
 * faults, then nodes, then the real file under the root, and enters the result in a descriptor
 * table; calls on a descriptor work from a copy of its entry, or pass to os::Kernel when there is
 * none. Traced calls leave events in a bounded list. One recursive lock guards this state and is
 * released before node, program or service code runs.
 */
#include "Board.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <utility>

#include "os/Properties.h"
#include "os/Sysroot.h"
#include "os/ThreadName.h"

namespace sim {
namespace {

// The sysroot each live board replaced, restored when it goes. The header
// keeps no slot for it, and one board at a time makes this a tiny table.
std::mutex gPreviousLock;
// Shared by all boards, so it has a lock of its own rather than a board's mLock. The constructor
// fills the entry before it changes the sysroot and the destructor takes it out again.
std::map<const Board*, std::string> gPreviousSysroot;

bool isReadFault(Fault::Kind kind) { return kind == Fault::READ_FAILS || kind == Fault::SHORT_READ; }
bool isWriteFault(Fault::Kind kind) { return kind == Fault::WRITE_FAILS || kind == Fault::SHORT_WRITE; }

// The faults one operation consults: a read is hit by failures and short
// reads alike, so the order they were added in decides which comes first.
bool sameOperation(Fault::Kind a, Fault::Kind b) {
    if (isReadFault(a)) return isReadFault(b);
    if (isWriteFault(a)) return isWriteFault(b);
    // The remaining kinds match only themselves: an fsync, for instance, does not use up a fault
    // meant for open.
    return a == b;
}

// The mode follows from the kind of node alone, so a mode given to open or fchmod does not show
// here. Owner, times and inode number stay zero.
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
    // An empty path would turn into "/" below and match the first absolute node path, so it is
    // turned away here.
    if (dir.empty()) return false;
    if (dir.back() != '/') dir += '/';
    // The map is sorted, so the first key not less than "dir/" is the only one that needs a look:
    // if any key has that prefix, this one does. With a node at "/sys/class/display/mode",
    // "/sys/class" is found as a directory, while "/sys/cla" is not, because the added slash rules
    // out partial names.
    auto it = nodes.lower_bound(dir);
    return it != nodes.end() && it->first.compare(0, dir.size(), dir) == 0;
}

}  // namespace

Board::Board() : Board(std::string()) {}

Board::Board(const std::string& root) {
    if (root.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/orvane-board.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it gets the string's own buffer and templ holds
        // the finished name afterwards.
        if (mkdtemp(&templ[0]) == nullptr) {
            // Nothing on a board works without its root.
            fprintf(stderr, "sim::Board: mkdtemp %s: %s\n", templ.c_str(), strerror(errno));
            abort();
        }
        mRoot = templ;
    } else {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        // The root is kept absolute, normalised and without a trailing slash, because platformPath
        // compares it as a text prefix and realPath puts it straight in front of paths that begin
        // with a slash. Errors from creating the directory are not looked at here; the directory
        // check below decides.
        mRoot = std::filesystem::absolute(root, ec).lexically_normal().string();
        while (mRoot.size() > 1 && mRoot.back() == '/') mRoot.pop_back();
        if (!std::filesystem::is_directory(mRoot, ec)) {
            fprintf(stderr, "sim::Board: %s is not a directory\n", mRoot.c_str());
            abort();
        }
        // A directory the caller named outlives the board, so a later board can start on the same
        // files; only a temporary one is deleted by the destructor.
        mKeepRoot = true;
    }
    // The property area is there before any service starts, as init makes
    // it at boot.
    std::error_code made;
    std::filesystem::create_directories(mRoot + os::kVolatilePropertyDir, made);
    std::filesystem::create_directories(mRoot + os::kPersistentPropertyDir, made);
    // Both bases take the same reading, so the virtual clock starts out equal to the real one and
    // drifts from it only by the scale.
    mClockBaseReal = os::Kernel::nowUs();
    mClockBaseVirtual = mClockBaseReal;
    {
        // This must come before setSysroot below, after which os::sysroot() would give this
        // board's own root and the earlier one could not be restored.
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
    // The sysroot is put back only if it is still this board's, so that a board destroyed out of
    // order does not pull the root from under a newer one.
    if (os::sysroot() == mRoot) os::setSysroot(previous);
    // Files the tested code left open are closed here. Virtual nodes have no real descriptor
    // behind them; dropping the table entry releases their share of the node.
    for (auto& entry : mFiles) {
        if (entry.second.realFd >= 0) ::close(entry.second.realFd);
    }
    mFiles.clear();
    // The daemon's ends are its own to close; ours go with the board. A
    // daemon thread may still be closing its socket.
    {
        std::lock_guard<std::mutex> lock(mUeventLock);
        for (auto& entry : mUeventSockets) ::close(entry.second.peer);
        mUeventSockets.clear();
    }
    if (!mKeepRoot) {
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
}

// The inverse of realPath for paths inside the tree: with the root "/tmp/b", "/tmp/b/sys/x" gives
// "/sys/x". Comparing with the slash included keeps a neighbour such as "/tmp/bc/x" out. Anything
// outside, and the root itself, gives an empty string.
std::string Board::platformPath(const std::string& real) const {
    std::string lexical = os::lexicalPath(real);
    if (lexical.compare(0, mRoot.size() + 1, mRoot + "/") != 0) return std::string();
    return lexical.substr(mRoot.size());
}

std::string Board::realPath(const std::string& path) const {
    // A relative or empty path is passed on unchanged, so it is resolved against the process's
    // working directory and not against the board.
    if (path.empty() || path[0] != '/') return path;
    // ".." is taken by the text so no path climbs out of the board's tree.
    std::string lexical = os::lexicalPath(path);
    // The process table is always the real one: it describes real processes.
    if (os::isProcPath(lexical)) return lexical;
    return mRoot + lexical;
}

// Creates the directories above a file and gives the new ones mode 0755 whatever the umask is. The
// missing ones have to be listed before create_directories runs, since afterwards they can't be
// told from those that were there, whose modes must stay as they are.
void Board::makeParents(const std::string& real) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = fs::path(real).parent_path();
    std::vector<fs::path> missing;
    for (fs::path dir = parent; !dir.empty() && !fs::exists(dir, ec); dir = dir.parent_path()) {
        missing.push_back(dir);
        // The parent of the root path is the root path itself, so without this stop the walk would
        // not end if the root were reported missing.
        if (dir == dir.root_path()) break;
    }
    fs::create_directories(parent, ec);
    for (const fs::path& dir : missing) {
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
    }
}

// Works on the disk directly, past open and write: it leaves no trace, uses up no faults and pays
// no attention to a node at the same path. readFile, fileExists and removeFile do likewise.
void Board::writeFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::string real = realPath(path);
    makeParents(real);
    int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        fprintf(stderr, "sim::Board: cannot write %s: %s\n", real.c_str(), strerror(errno));
        return;
    }
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        // An interrupted call has written nothing and is repeated; a partial write moves done
        // forward and the loop sends the rest.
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
    // A file that can't be opened reads the same as an empty one; fileExists tells the two apart.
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

// A node already at the path is replaced for later opens, while descriptors that are open keep the
// old one through their own shared pointer. The returned reference does not own the node, so it
// must not be used once the node has been removed or replaced.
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

// Node paths are compared as spelled. A node added at "/sys/a/b" is not found as "/sys/a/../a/b";
// that spelling goes on to the disk, where realPath does tidy the text.
std::shared_ptr<Node> Board::node(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = mNodes.find(path);
    return it != mNodes.end() ? it->second : nullptr;
}

AttributeNode* Board::attribute(const std::string& path) const {
    // Gives null both for a path without a node and for a node of another kind, such as a block
    // device. The pointer is borrowed and relies on the node staying in mNodes.
    return dynamic_cast<AttributeNode*>(node(path).get());
}

std::string Board::value(const std::string& path) const {
    if (AttributeNode* attr = attribute(path)) return attr->value();
    return readFile(path);
}

void Board::setValue(const std::string& path, const std::string& value) {
    if (AttributeNode* attr = attribute(path)) {
        // Three cases: an attribute takes the value, a path without a node becomes a file on disk,
        // and a node of another kind is left as it is, with nothing written.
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
    // Faults queue up per path in the order they are added, and takeFault uses the first that
    // fits. The path must be spelled as the tested code will spell it, since the lookup is exact.
    mFaults[path].push_back(fault);
}

void Board::clearFaults() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mFaults.clear();
}

void Board::setTraceBound(size_t entries, size_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mTraceEntryBound = entries;
    mTraceByteBound = bytes;
    trimTrace();
}

// Expects mLock to be held. Only the data of events counts towards the byte bound, not their
// paths. mTraceFirst is the running number of the oldest entry kept: with a bound of 3 entries, 5
// held and mTraceFirst at 10, two are dropped and it becomes 12.
void Board::trimTrace() {
    // The newest entry stays whatever its size.
    while (mTrace.size() > 1 && (mTrace.size() > mTraceEntryBound || mTraceBytes > mTraceByteBound)) {
        mTraceBytes -= mTrace.front().data.size();
        mTrace.pop_front();
        mTraceFirst++;
    }
}

std::vector<TraceEvent> Board::trace() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return std::vector<TraceEvent>(mTrace.begin(), mTrace.end());
}

std::vector<TraceEvent> Board::traceSince(uint64_t mark, uint64_t* missed) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // A mark is a running event number, as traceRecorded returns it. If events 10 to 14 are held,
    // mark 7 reports 3 missed and returns all five, mark 12 skips 2 and returns 12 to 14, and mark
    // 15 returns nothing. Subtracting only after the comparison keeps the unsigned values from
    // wrapping.
    uint64_t lost = mark < mTraceFirst ? mTraceFirst - mark : 0;
    if (missed != nullptr) *missed = lost;
    uint64_t skip = mark > mTraceFirst ? mark - mTraceFirst : 0;
    if (skip >= mTrace.size()) return {};
    return std::vector<TraceEvent>(mTrace.begin() + static_cast<std::ptrdiff_t>(skip), mTrace.end());
}

uint64_t Board::traceRecorded() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Counts dropped and cleared events as well, so the result is the number the next event will
    // get and can serve as a mark for traceSince.
    return mTraceFirst + mTrace.size();
}

void Board::clearTrace() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The numbering moves on past the cleared events instead of starting again, so marks taken
    // earlier stay meaningful and traceSince reports the cleared events as missed.
    mTraceFirst += mTrace.size();
    mTrace.clear();
    mTraceBytes = 0;
}

std::vector<std::string> Board::writes(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<std::string> out;
    for (const TraceEvent& e : mTrace) {
        // Refused writes are left out, though the trace holds them with a negative result. Writes
        // already trimmed or cleared from the trace are missing too.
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

// Failed operations count as well as successful ones. An empty path counts the operation on all
// paths.
int Board::countOps(TraceEvent::Op op, const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return static_cast<int>(std::count_if(mTrace.begin(), mTrace.end(), [&](const TraceEvent& e) {
        return e.op == op && (path.empty() || e.path == path);
    }));
}

pid_t Board::currentThread() { return os::threadId(); }

void Board::record(TraceEvent event) {
    // A caller may set the thread itself; otherwise the event belongs to the thread that runs
    // this, so record has to be called on the thread that did the work.
    if (event.tid == 0) event.tid = currentThread();
    if (event.thread.empty()) event.thread = os::threadName();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Taken under the lock, so the trace's order is the order of its times.
    event.atUs = os::Kernel::nowUs();
    mTraceBytes += event.data.size();
    mTrace.push_back(std::move(event));
    trimTrace();
}

void Board::setClockScale(double scale) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // nowUs divides by the scale.
    if (!(scale > 0) || !std::isfinite(scale)) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // For example, with both bases at 1000, a scale of 0.5 and a real time of 1100, the virtual
    // base becomes 1000 + 100 / 0.5 = 1200 and the real base 1100. Without this the new scale
    // would also be applied to time already past, and the clock could jump, even backwards.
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

// Reads the property, as a client on the device would, and not the board's own table. A service
// that has not been started or stopped yet gives an empty string, and so does an unknown one.
std::string Board::serviceState(const std::string& name) const {
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet(("init.svc." + name).c_str(), value, "");
    return value;
}

bool Board::takeFault(const std::string& path, Fault::Kind kind, Fault* fault) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = mFaults.find(path);
    if (it == mFaults.end()) return false;
    // A positive count goes down with each hit, and at zero the fault stays in the list but is
    // passed over; a negative count does not run out. The fault returned may be of a related kind,
    // a SHORT_READ for a READ_FAILS request, so callers that read or write have to check its kind.
    for (Fault& f : it->second) {
        if (f.times == 0 || !sameOperation(f.kind, kind)) continue;
        if (f.times > 0) f.times--;
        *fault = f;
        return true;
    }
    return false;
}

// Hands out a copy so the call can go on without the lock. The copy's shared pointer keeps the
// node alive even if another thread closes the descriptor or removes the node meanwhile; changes
// to the copy have to be written back to the table by the caller.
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
        // An undeclared service changes no property and leaves no SERVICE event.
        if (it == mServices.end()) return;
        it->second.state = state;
        // The action is copied so it can run after the lock is gone, even if addService replaces
        // it in the meantime. It runs after the property is set and therefore finds the new state
        // in place.
        action = running ? it->second.onStart : it->second.onStop;
    }
    // Unlocked: the store calls back into onPropertySet, and an action may
    // hand work to other threads that use the board.
    os::propertySet(("init.svc." + name).c_str(), state);
    TraceEvent e = traceEvent(TraceEvent::SERVICE, name, 0, 0);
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
    // The fault is checked before the path is looked up, so it strikes even where neither a node
    // nor a file exists.
    if (takeFault(p, Fault::OPEN_FAILS, &fault)) {
        record(traceEvent(TraceEvent::OPEN, p, -1, fault.err));
        errno = fault.err;
        return -1;
    }
    if (std::shared_ptr<Node> n = node(p)) {
        // Nodes report failure as a negative errno value; here, as in the other calls, it becomes
        // -1 with errno set.
        int r = n->onOpen(flags);
        if (r < 0) {
            record(traceEvent(TraceEvent::OPEN, p, -1, -r));
            errno = -r;
            return -1;
        }
        int fd;
        {
            std::lock_guard<std::recursive_mutex> lock(mLock);
            // Virtual descriptors are numbered by the board and share mFiles with real ones, so
            // the two ranges of numbers must not meet.
            fd = mNextFd++;
            OpenFile& file = mFiles[fd];
            file.path = p;
            file.node = n;
            file.flags = flags;
        }
        record(traceEvent(TraceEvent::OPEN, p, fd, 0));
        return fd;
    }
    int fd = ::open(realPath(p).c_str(), flags | O_CLOEXEC, mode);
    int err = errno;
    if (fd >= 0) {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        OpenFile& file = mFiles[fd];
        // The kernel reuses descriptor numbers. Clearing the entry keeps an offset, node or shown
        // text left under this number from passing to the new file.
        file = OpenFile();
        file.path = p;
        file.realFd = fd;
        file.flags = flags;
    }
    record(traceEvent(TraceEvent::OPEN, p, fd, err));
    // Recording may itself change errno, so the saved value is put back last. The other traced
    // calls do the same.
    errno = err;
    return fd;
}

ssize_t Board::read(int fd, void* buf, size_t count) {
    OpenFile file;
    // A descriptor the board did not open, such as a socket or a pipe, goes to the real kernel
    // without faults or trace.
    if (!lookupFile(fd, &file)) return os::Kernel::read(fd, buf, count);
    Fault fault;
    if (takeFault(file.path, Fault::READ_FAILS, &fault)) {
        if (fault.kind == Fault::READ_FAILS) {
            record(traceEvent(TraceEvent::READ, file.path, -1, fault.err));
            errno = fault.err;
            return -1;
        }
        // A short read only lowers the count and then takes the normal path, so the offset moves
        // by what was delivered and the next read continues from there.
        count = std::min(count, fault.bytes);
    }
    ssize_t n;
    int err = 0;
    if (AttributeNode* attribute = dynamic_cast<AttributeNode*>(file.node.get())) {
        // Each open file reads its own text, taken at its read from offset 0.
        if (file.offset == 0) file.shown = attribute->show();
        // Later reads are served from the text saved at offset 0, so a value that changes halfway
        // can't mix two texts. With 10 bytes shown, a read of 4 returns 4, the next read of 100
        // returns the remaining 6, and the one after returns 0 as the end of the file.
        size_t available = file.offset < file.shown.size() ? file.shown.size() - file.offset : 0;
        n = static_cast<ssize_t>(std::min(count, available));
        if (n > 0) memcpy(buf, file.shown.data() + file.offset, static_cast<size_t>(n));
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // The entry is looked up afresh because another thread may have closed the descriptor
        // while the lock was free; then there is no position left to update.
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
    TraceEvent e = traceEvent(TraceEvent::READ, file.path, n, err);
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
            TraceEvent e = traceEvent(TraceEvent::WRITE, file.path, -1, fault.err);
            // The bytes are recorded although the node or file never gets them, so a test can see
            // what the caller tried to write.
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
            // Reads and writes share this offset. After writing to an attribute, the caller has to
            // seek back to 0 or reopen the file to read the new text.
            if (it != mFiles.end()) it->second.offset = file.offset + static_cast<uint64_t>(n);
        }
    } else {
        n = ::write(file.realFd, buf, count);
        err = errno;
    }
    // A failed write keeps the bytes it tried, to show what was refused.
    TraceEvent e = traceEvent(TraceEvent::WRITE, file.path, n, err);
    // After a partial write only the accepted part is recorded: with count 10 and a result of 4,
    // the first 4 bytes. The minimum keeps a node that reports more than it was given from making
    // this read past the buffer.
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
            // The entry goes before the real descriptor is closed. Once that is closed, the kernel
            // may give the number to an open on another thread, and erasing later would remove
            // that file's entry.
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
    // Closing a virtual node succeeds with 0, as there is no real descriptor to close; the node
    // itself is not told.
    int r = 0;
    int err = 0;
    if (file.realFd >= 0) {
        r = ::close(file.realFd);
        err = errno;
    }
    record(traceEvent(TraceEvent::CLOSE, file.path, r, err));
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
        // Seeking past the end is allowed, and only a negative target is refused: from offset 10,
        // SEEK_CUR with -4 gives 6, while SEEK_SET with -1 gives EINVAL. On an attribute, going
        // back to 0 makes the next read fetch the current text.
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
    TraceEvent e = traceEvent(TraceEvent::LSEEK, file.path, static_cast<long>(r), err);
    // Holds the offset asked for, while the event's result holds the position reached. A negative
    // offset appears here as a very large unsigned number.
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
    // An injected failure takes the place of the call, so the node or real driver does not see the
    // request and its state stays unchanged.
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
    TraceEvent e = traceEvent(TraceEvent::IOCTL, file.path, r, err);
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
    // Unlike stat by path, fstat is not traced, and neither are fstatfs and fchmod.
    return ::fstat(file.realFd, st);
}

// Attribute nodes live on sysfs and device nodes on devtmpfs, as on a device;
// regular files report the file system the sysroot is on.
int Board::fstatfs(int fd, struct statfs* st) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::fstatfs(fd, st);
    if (file.node) {
        memset(st, 0, sizeof(*st));
        st->f_type = file.node->isDevice() ? TMPFS_MAGIC : SYSFS_MAGIC;
        st->f_bsize = 4096;
        return 0;
    }
    return ::fstatfs(file.realFd, st);
}

int Board::fsync(int fd) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::fsync(fd);
    int r;
    int err = 0;
    Fault fault;
    // With an injected failure the node's own fsync is not run, so whatever it would have done at
    // that point does not happen.
    if (takeFault(file.path, Fault::FSYNC_FAILS, &fault)) {
        r = -1;
        err = fault.err;
    } else if (file.node) {
        r = file.node->fsync();
        if (r < 0) {
            err = -r;
            r = -1;
        }
    } else {
        r = ::fsync(file.realFd);
        err = errno;
    }
    record(traceEvent(TraceEvent::FSYNC, file.path, r, err));
    errno = err;
    return r;
}

// A virtual node keeps what its driver holds; only regular files are cut.
int Board::ftruncate(int fd, off_t length) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::ftruncate(fd, length);
    int r = 0;
    int err = 0;
    if (!file.node) {
        r = ::ftruncate(file.realFd, length);
        err = errno;
    }
    // Truncating a node reports success and is traced although nothing is cut, so the event alone
    // does not show that contents were removed.
    TraceEvent e = traceEvent(TraceEvent::TRUNCATE, file.path, r, err);
    e.amount = static_cast<uint64_t>(length);
    record(std::move(e));
    errno = err;
    return r;
}

int Board::fchmod(int fd, mode_t mode) {
    OpenFile file;
    if (!lookupFile(fd, &file)) return os::Kernel::fchmod(fd, mode);
    // A node accepts any mode and ignores it; fillStat goes on reporting its fixed one.
    return file.node ? 0 : ::fchmod(file.realFd, mode);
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
        // Only ENOENT is answered from the node table, so other errors from the disk, such as a
        // refused permission, reach the caller. The lock is needed here because hasNodeBelow walks
        // mNodes directly.
        if (r != 0 && err == ENOENT && hasNodeBelow(mNodes, p)) {
            fillDirStat(st);
            r = 0;
            err = 0;
        }
    }
    record(traceEvent(TraceEvent::STAT, p, r, err));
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
        // A node passes for any mode asked, execution included; only files on disk have their
        // permissions checked.
        r = 0;
    } else {
        r = ::access(realPath(p).c_str(), mode);
        err = errno;
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (r != 0 && err == ENOENT && hasNodeBelow(mNodes, p)) r = err = 0;
    }
    record(traceEvent(TraceEvent::ACCESS, p, r, err));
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
        // EINVAL is what readlink gives for something that exists but is not a symbolic link.
        err = EINVAL;
    } else {
        r = ::readlink(realPath(p).c_str(), buf, size);
        err = errno;
    }
    TraceEvent e = traceEvent(TraceEvent::STAT, p, static_cast<long>(r), err);
    // readlink does not end its result with a NUL, so the length has to come from the return
    // value.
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
        // A node hides a disk file of the same path, so the first unlink removes the node and only
        // a second one would reach the file. Descriptors already open on the node keep working.
        removed = mNodes.erase(p) > 0;
    }
    if (removed) {
        r = 0;
    } else {
        r = ::unlink(realPath(p).c_str());
        err = errno;
    }
    record(traceEvent(TraceEvent::UNLINK, p, r, err));
    errno = err;
    return r;
}

void Board::addProgram(const std::string& path, Program program) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Stored under the real path, which runProgram also uses for its lookup, so spellings that
    // tidy to the same path find the same program.
    mPrograms[realPath(path)] = std::move(program);
}

void Board::removeProgram(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mPrograms.erase(realPath(path));
}

int Board::runProgram(const char* path, const char* const argv[], const char* const envp[]) {
    if (path == nullptr || argv == nullptr || envp == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::vector<std::string> words;
    for (const char* const* a = argv; *a != nullptr; a++) words.emplace_back(*a);
    Program program;
    // Only absolute paths can name a registered program; a bare command name goes to the real
    // kernel.
    if (path[0] == '/') {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mPrograms.find(realPath(path));
        if (it != mPrograms.end()) program = it->second;
    }
    // A registered program's return value is packed as waitpid reports a normal exit: 3 becomes
    // 0x300, and 256 becomes 0 because only the low eight bits are kept. Registering alone is not
    // enough, as the program's file must exist on the board too, or the call fails with ENOENT.
    int status;
    int err = 0;
    if (!program) {
        status = os::Kernel::runProgram(path, argv, envp);
        err = errno;
    } else if (!fileExists(path)) {
        status = -1;
        err = ENOENT;
    } else {
        // Run unlocked: a program reads and writes the board's files.
        status = (program(words) & 0xff) << 8;
    }
    TraceEvent e = traceEvent(TraceEvent::EXEC, path, status, err);
    // The arguments, argv[0] included, are joined with single blanks, so an argument that contains
    // a blank can't be told from two.
    for (const std::string& word : words) e.data += (e.data.empty() ? "" : " ") + word;
    record(std::move(e));
    errno = err;
    return status;
}

void Board::sleepUs(uint64_t us) {
    TraceEvent e = traceEvent(TraceEvent::SLEEP, std::string(), 0, 0);
    double scale = clockScale();
    // The scale stretches real time: at 0.5, a sleep of 2000 us really takes 1000 us, and nowUs
    // divides by the same scale, so the caller still sees about 2000 us pass. The event is
    // recorded before the sleep and carries its starting time, with the requested length in amount
    // and the real one in durUs.
    uint64_t real = static_cast<uint64_t>(std::llround(static_cast<double>(us) * scale));
    e.amount = us;
    e.durUs = real;
    record(std::move(e));
    os::Kernel::sleepUs(real);
}

int Board::pollUs(struct pollfd* fds, nfds_t count, uint64_t timeoutUs) {
    // The cap of 1e15 us, about 31 years, keeps a huge timeout meant as "no limit" within what
    // llround can return; the largest uint64_t value would not fit.
    double scaled = std::min(static_cast<double>(timeoutUs) * clockScale(), 1e15);
    return os::Kernel::pollUs(fds, count, static_cast<uint64_t>(std::llround(scaled)));
}

// Only callers of the kernel interface see this scaled time; trace events are stamped with the
// real clock, so the two must not be compared once the scale has changed.
uint64_t Board::nowUs() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    uint64_t real = os::Kernel::nowUs();
    return mClockBaseVirtual + static_cast<uint64_t>(static_cast<double>(real - mClockBaseReal) / mScale);
}

void Board::onPropertySet(const char* key, const char* value) {
    std::string k = key != nullptr ? key : "";
    std::string v = value != nullptr ? value : "";
    TraceEvent e = traceEvent(TraceEvent::PROPERTY_SET, k, 0, 0);
    e.data = v;
    record(std::move(e));
    // Setting "ctl.start" to a declared service records this event first, then the change of its
    // "init.svc." property, then a SERVICE event, and last runs its start action. The inner
    // property set comes back through here but matches neither control key, so it goes no deeper.
    if (k == "ctl.start") {
        setServiceState(v, true);
    } else if (k == "ctl.stop") {
        setServiceState(v, false);
    }
}

}  // namespace sim
