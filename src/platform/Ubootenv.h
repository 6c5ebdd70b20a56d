// The boot loader's environment partition: a CRC-32 followed by name=value
// entries. Read once and checked, kept in memory, and written back whole with
// a fresh CRC on every change. Callers name variables "ubootenv.var.<name>".
//
// Threads: HIDL threads, the binder thread, the display manager's threads
// (main, transmitter events, boot watches) call in concurrently. mLock guards
// the records, the partition image, mInited and every partition access; a
// read hands out a copy taken under it, never a pointer into the store.
//
// A save is all-or-nothing as far as the device allows: the whole image is
// written, synced and read back; when that fails five times the image the
// partition held before is written again, so a reboot finds the last good
// environment rather than a cut one, and the records in memory stay as they
// were: reads never return a value that was not saved. Several variables
// changed together (updateValues) are one image and one save: all of them
// hold or none does.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/Mutex.h"
#include "os/ThreadAnnotations.h"

// The boot environment's devices, probed in this order.
constexpr char kNandEnvPath[] = "/dev/nand_env";
constexpr char kBlockEnvPath[] = "/dev/block/env";
constexpr char kMtdEnvPath[] = "/dev/block/ubootenv";

#define UBOOTENV_PREFIX "ubootenv.var."
#define UBOOTENV_DEFAULT_SIZE 0x10000
// What a client may store: names of up to 255 characters, values of up to
// 1023. Entries the boot loader or its tools wrote are kept whatever their
// length, so a save never changes another variable's bytes.
#define UBOOTENV_KEY_LEN 256
#define UBOOTENV_VALUE_LEN 1024

// One variable, as the partition holds it.
struct EnvRecord {
    std::string key;
    std::string value;
};

// One variable to change, named as callers name it ("ubootenv.var.<name>").
struct EnvChange {
    std::string name;
    std::string value;
};

class Ubootenv {
public:
    Ubootenv();
    ~Ubootenv();

    int init() EXCLUDES(mLock);
    int reInit() EXCLUDES(mLock);
    // A copy of the variable's value; empty when it is not set, the name is
    // not a store variable, or the store is not initialised.
    std::optional<std::string> getValue(const char* key) EXCLUDES(mLock);
    int updateValue(const char* name, const char* value) EXCLUDES(mLock);
    // Every change, in order (a later change of the same name wins), saved
    // as one image; a refused name or value refuses them all. 0 when nothing
    // differs from what is stored, without a write.
    int updateValues(const std::vector<EnvChange>& changes) EXCLUDES(mLock);
    void printValues() EXCLUDES(mLock);
    bool isEnv(const char* prop);

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { free(p); }
    };
    using Image = std::unique_ptr<uint8_t, FreeDeleter>;

    int initLocked() REQUIRES(mLock);
    int readPartitionData() REQUIRES(mLock);
    void parseAttribute(const char* data) REQUIRES(mLock);
    void formatAttribute(uint8_t* image) REQUIRES(mLock);
    int save(const uint8_t* image) REQUIRES(mLock);
    int writeImage(int fd, const uint8_t* image) REQUIRES(mLock);
    int verify(const uint8_t* image) REQUIRES(mLock);
    void restore() REQUIRES(mLock);
    const EnvRecord* get(const std::string& key) const REQUIRES(mLock);
    bool isMtd() const REQUIRES(mLock);
    int checkChange(const EnvChange& change) REQUIRES(mLock);
    int fittingSize(const std::vector<EnvRecord>& records) const REQUIRES(mLock);
    int saveRecords(std::vector<EnvRecord> records) REQUIRES(mLock);
    void releaseAll() REQUIRES(mLock);
    // A buffer of the partition's size: the one kept in *spare, or a new one.
    Image takeBuffer(Image* spare) REQUIRES(mLock);

    mutable os::Mutex mLock;
    char mDevicePath[32] GUARDED_BY(mLock);
    int mPartitionSize GUARDED_BY(mLock);
    int mDataSize GUARDED_BY(mLock);
    // The image the partition holds, as last read or saved.
    Image mImage GUARDED_BY(mLock);
    // Kept between saves, each of the partition's size: the image before the
    // last save (the next one is staged in it) and the read-back buffer. A
    // buffer freed after each save goes back to the kernel, and the next
    // save's first touch of its pages faults them in again.
    Image mSpareImage GUARDED_BY(mLock);
    Image mReadBack GUARDED_BY(mLock);
    std::vector<EnvRecord> mRecords GUARDED_BY(mLock);  // partition order
    bool mInited GUARDED_BY(mLock);
    // The device answered the flash information request at probe time.
    bool mProbedMtd GUARDED_BY(mLock);
};
