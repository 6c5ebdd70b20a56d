// Typed access to system properties and kernel attribute files. Every access
// is synchronous: open, one read or write, close. An instance carries only its
// verbosity, so every component keeps one of its own.
#pragma once

#include <stdint.h>

#include <atomic>

#include "os/Properties.h"
#include "platform/KeyItemInfo.h"

// Size of a property value buffer, terminator included.
#define PROPERTY_VALUE_MAX_LEN 92
// One attribute read takes at most this many bytes; the caller's buffer holds
// one more for the terminator.
#define MAX_STR_LEN 4096

class SysWrite {
public:
    SysWrite();
    ~SysWrite();

    bool getProperty(const char* key, char* value);
    bool getPropertyString(const char* key, char* value, const char* def);
    int32_t getPropertyInt(const char* key, int32_t def);
    int64_t getPropertyLong(const char* key, int64_t def);
    bool getPropertyBoolean(const char* key, bool def);
    // False (with an error line) when the store refused the set.
    bool setProperty(const char* key, const char* value);

    bool readSysfs(const char* path, char* value);
    bool readSysfsOriginal(const char* path, char* value);
    // Whether path is a driver's attribute (on sysfs or debugfs) rather than
    // a plain file standing in for one: only a driver's value is in force.
    bool isDriverAttribute(const char* path);
    bool writeSysfs(const char* path, const char* value);
    bool writeSysfs(const char* path, const char* value, const int size);

    // The workers behind the wrappers above.
    void readSys(const char* path, char* buf, int count, bool raw);
    int readSys(const char* path, char* buf, int count);
    int writeSys(const char* path, const char* val);
    int writeSys(const char* path, const char* val, const int size);

    // Secure key storage (SysWriteKeys.cpp). Names are zero-terminated; the
    // "fs" forms do the work under the process-wide unify-key lock and the
    // plain forms wrap them. Key bytes never reach the log.
    bool readUnifyKey(const char* name, char* value);  // value: 4096 bytes and a terminator
    int readUnifyKeyfs(const char* name, char* buf, int size);
    int readPlayreadyKey(const char* name, char* value, int size);
    bool writeUnifyKey(const char* name, const char* value);
    int writeUnifyKeyfs(const char* name, const char* value);
    bool writePlayreadyKey(const char* name, const char* data, int length);
    int writePlayreadyKeyfs(const char* name, const char* data, int length);
    int readAttestationKey(const char* node, const char* name, char* value, int size);
    int readAttestationKeyfs(const char* node, const char* name, char* buf, int size);
    bool writeAttestationKey(const char* node, const char* name, const char* data, int length);
    int writeAttestationKeyfs(const char* node, const char* name, const char* data, int length);
    void dump_keyitem_info(const key_item_info_t* info);

    void setLogLevel(int level);

private:
    bool readExist(const char* name, char* exist);
    int writeKeyfs(const char* name, const char* data, int length);
    int openKeyNode(const char* func, const char* node, const char* name);

    // Set by the dump's "-l" on an IPC thread, read on every thread.
    std::atomic<int> mLogLevel;
};
