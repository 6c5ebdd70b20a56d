/*
 * Answers reads, writes and device requests on the simulated driver files: text attributes,
 * byte-backed devices, flash built on those, and nodes that only forward to callbacks. Nodes keep
 * no file position; the offset arrives with each call, and an attribute takes offset 0 as the
 * start of a new read. Attribute, block and flash nodes guard their state with mLock and drop it
 * before calling out to a Show, a Store or the board. Flash shares the block device's bytes, lock
 * and write count and adds an erased flag per byte.
 */
#include "sim/Nodes.h"

#include <errno.h>
#include <mtd/mtd-user.h>
#include <string.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "sim/Board.h"

namespace sim {

Node::~Node() = default;
int Node::onOpen(int) { return 0; }
uint64_t Node::size() const { return 0; }
int Node::ioctl(unsigned long, void*) { return -ENOTTY; }
bool Node::isDevice() const { return false; }
int Node::fsync() { return 0; }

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
    // show() takes mLock itself, so it has to finish before the lock below is taken. Later offsets
    // copy from the text kept at offset 0: with 10 bytes shown, reads of 8 give 8, then 2, then 0,
    // even if setValue() runs in between.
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

// The offset is ignored, since each write stands for the whole value. With a Store set, mValue
// changes only if the store sets it, and the store's result goes back to the writer.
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

BlockDeviceNode::BlockDeviceNode(size_t size, uint8_t fill) : mBytes(size, fill) {}

// Of 100 bytes, a read of 20 at offset 90 returns 10 and one at offset 100 returns 0. The offset
// is compared first, so the subtraction cannot go below zero.
ssize_t BlockDeviceNode::read(uint64_t offset, void* buf, size_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    if (offset >= mBytes.size()) return 0;
    size_t n = std::min(count, mBytes.size() - static_cast<size_t>(offset));
    memcpy(buf, mBytes.data() + offset, n);
    return static_cast<ssize_t>(n);
}

// Empty and refused calls count as writes too. A write crossing the end is cut short; one starting
// at or past it gets -ENOSPC, where a read would return 0.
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

// The bytes cover at least one erase block, while mPartitionSize keeps the size asked for: a
// partition of 0x8000 with blocks of 0x20000 holds 0x20000 bytes but reports 0x8000. mErased has
// one flag per byte and must keep the length of mBytes.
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
    // One flag for the whole call: however many bytes were not erased, the write is counted and
    // traced once. The bytes still change, so 0x3C written over 0xF0 leaves 0x30.
    bool unerased = false;
    for (size_t i = 0; i < n; i++) {
        size_t at = static_cast<size_t>(offset) + i;
        if (!mErased[at]) unerased = true;
        // Programming only clears bits; setting one back takes an erase.
        mBytes[at] &= in[i];
        mErased[at] = false;
    }
    if (unerased) mUnerasedWrites++;
    // Other users of this node need not wait while the board records the event.
    lock.unlock();
    if (unerased) {
        TraceEvent e = traceEvent(TraceEvent::FLASH_UNERASED_WRITE, mPath, static_cast<long>(n), 0);
        e.amount = offset;
        mBoard.record(std::move(e));
    }
    return static_cast<ssize_t>(n);
}

int MtdDeviceNode::fsync() { return -EINVAL; }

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
        // Widened to 64 bits so that start + length cannot wrap. The range check uses the bytes
        // held, not mPartitionSize, so a partition smaller than its block can still erase the
        // whole block. A zero erase block is refused before the remainders divide by it.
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
    // Only the reported and checked block size changes; the bytes and their flags keep their
    // length.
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
    // Replaces the bytes without the bit clearing of write() and counts no write. A later write to
    // them with no erase before it is traced.
    std::lock_guard<std::mutex> lock(mLock);
    size_t n = std::min(bytes.size(), mBytes.size());
    std::copy_n(bytes.begin(), n, mBytes.begin());
    std::fill_n(mErased.begin(), n, false);
}

DeviceNode::DeviceNode(Ioctl ioctl, Read read, Write write)
    : mIoctl(std::move(ioctl)), mRead(std::move(read)), mWrite(std::move(write)) {}

// Without a handler, reads and writes get -EINVAL and ioctls -ENOTTY. Handlers run with no lock
// held here, so they guard their own state.
ssize_t DeviceNode::read(uint64_t offset, void* buf, size_t count) {
    return mRead ? mRead(offset, buf, count) : -EINVAL;
}

ssize_t DeviceNode::write(uint64_t offset, const void* buf, size_t count) {
    return mWrite ? mWrite(offset, buf, count) : -EINVAL;
}

int DeviceNode::ioctl(unsigned long request, void* arg) { return mIoctl ? mIoctl(request, arg) : -ENOTTY; }

bool DeviceNode::isDevice() const { return true; }

}  // namespace sim
