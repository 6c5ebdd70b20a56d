// The boot loader's environment partition: a CRC-32 followed by name=value
// entries. Read once and checked, kept in memory, and written back whole with
// a fresh CRC on every change. Callers name variables "ubootenv.var.<name>".
#pragma once

#include <pthread.h>
#include <stdint.h>

#define UBOOTENV_PREFIX "ubootenv.var."
#define UBOOTENV_DEFAULT_SIZE 0x10000
#define UBOOTENV_KEY_LEN 256
#define UBOOTENV_VALUE_LEN 1024

struct EnvRecord {
    EnvRecord* next;
    char key[UBOOTENV_KEY_LEN];
    char value[UBOOTENV_VALUE_LEN];
};

class Ubootenv {
public:
    Ubootenv();
    ~Ubootenv();

    int init();
    int reInit();
    const char* getValue(const char* key);
    int updateValue(const char* name, const char* value);
    void printValues();
    bool isEnv(const char* prop);

private:
    int readPartitionData();
    int parseAttribute();
    void formatAttribute();
    int save();
    const char* get(const char* key);
    int set(const char* key, const char* value);
    bool isMtd() const;
    int fittingSize(const char* key, const char* value) const;
    void releaseAll();

    char mDevicePath[32];
    int mPartitionSize;
    int mDataSize;
    uint8_t* mImage;
    uint32_t* mCrc;
    char* mData;
    EnvRecord mHead;
    pthread_mutex_t mLock;
    bool mInited;
    // The device answered the flash information request at probe time.
    bool mProbedMtd;
};
