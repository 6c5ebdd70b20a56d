// The board's virtual driver files: attributes, block and flash devices,
// and device nodes whose requests a driver model answers.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class Board;

// What a virtual node does. Nodes see whole open files: one per open, with
// its own offset.
class Node {
public:
    virtual ~Node();
    // Called at open; returning a negative errno refuses the open.
    virtual int onOpen(int flags);
    // Reads at the file's offset; returns the count or a negative errno.
    virtual ssize_t read(uint64_t offset, void* buf, size_t count) = 0;
    // Writes at the file's offset; returns the count or a negative errno.
    virtual ssize_t write(uint64_t offset, const void* buf, size_t count) = 0;
    // The size seen by fstat and SEEK_END.
    virtual uint64_t size() const;
    // Device requests; -ENOTTY unless a node answers them.
    virtual int ioctl(unsigned long request, void* arg);
    // True for character and block devices, false for attribute files.
    virtual bool isDevice() const;
    // Flushes written data; 0 or a negative errno (-EINVAL: nothing to sync).
    virtual int fsync();
};

// A sysfs attribute: a read returns the shown text, a write replaces the
// value. Show and store may be replaced by a driver model.
class AttributeNode : public Node {
public:
    using Show = std::function<std::string()>;
    using Store = std::function<ssize_t(const std::string& written)>;

    explicit AttributeNode(std::string value = std::string());

    ssize_t read(uint64_t offset, void* buf, size_t count) override;
    ssize_t write(uint64_t offset, const void* buf, size_t count) override;
    uint64_t size() const override;

    // The text a read from offset 0 returns now; counts as one read. The
    // board keeps it per open file, as sysfs keeps a buffer per open file.
    std::string show();

    std::string value() const;
    void setValue(const std::string& value);
    // Replaces how the text is produced for each read from offset 0.
    void setShow(Show show);
    // Replaces what a write does; the result is the count accepted or -errno.
    void setStore(Store store);
    // Reads from offset 0 (each one shows the text anew) and writes.
    int readCount() const;
    int writeCount() const;

private:
    mutable std::mutex mLock;
    std::string mValue;
    std::string mShown;  // the text of the read in progress, taken at offset 0
    Show mShow;
    Store mStore;
    int mReads = 0;
    int mWrites = 0;
};

// A device node of fixed size holding bytes, such as a block device.
class BlockDeviceNode : public Node {
public:
    explicit BlockDeviceNode(size_t size, uint8_t fill = 0);
    ssize_t read(uint64_t offset, void* buf, size_t count) override;
    ssize_t write(uint64_t offset, const void* buf, size_t count) override;
    uint64_t size() const override;
    bool isDevice() const override;

    std::vector<uint8_t> contents() const;
    void setContents(const std::vector<uint8_t>& bytes);
    int writeCount() const;

protected:
    mutable std::mutex mLock;
    std::vector<uint8_t> mBytes;
    int mWrites = 0;
};

// Raw flash (an MTD character device): answers MEMGETINFO with its size and
// erase block (a partition may report less than one erase block, which it
// then shares: the device holds the whole block), honours MEMERASE (erased bytes read 0xFF), and a write to bytes
// not erased since their last write is traced as FLASH_UNERASED_WRITE and,
// as on real flash, can only clear bits.
class MtdDeviceNode : public BlockDeviceNode {
public:
    MtdDeviceNode(Board& board, std::string path, size_t size, uint32_t eraseBlock);
    ssize_t write(uint64_t offset, const void* buf, size_t count) override;
    int ioctl(unsigned long request, void* arg) override;
    // Writes to raw flash are synchronous; like the kernel's MTD character
    // device it has no sync operation and answers -EINVAL.
    int fsync() override;

    void setEraseBlock(uint32_t eraseBlock);
    int eraseCount() const;
    int unerasedWrites() const;
    // Programs bytes as if written long ago: they count as not erased.
    void program(const std::vector<uint8_t>& bytes);

private:
    Board& mBoard;
    std::string mPath;
    uint32_t mEraseBlock;
    size_t mPartitionSize;
    std::vector<bool> mErased;
    int mErases = 0;
    int mUnerasedWrites = 0;
};

// A node whose ioctls a test or driver model answers.
class DeviceNode : public Node {
public:
    using Ioctl = std::function<int(unsigned long request, void* arg)>;
    using Read = std::function<ssize_t(uint64_t offset, void* buf, size_t count)>;
    using Write = std::function<ssize_t(uint64_t offset, const void* buf, size_t count)>;

    explicit DeviceNode(Ioctl ioctl, Read read = nullptr, Write write = nullptr);
    ssize_t read(uint64_t offset, void* buf, size_t count) override;
    ssize_t write(uint64_t offset, const void* buf, size_t count) override;
    int ioctl(unsigned long request, void* arg) override;
    bool isDevice() const override;

private:
    Ioctl mIoctl;
    Read mRead;
    Write mWrite;
};

}  // namespace sim
