// HDCP receiver keys put to work on a device with an HDMI input: the HDCP
// 1.4 key goes from the key store into the receiver driver, and the HDCP 2.2
// key material becomes the firmware the receiver (hdcp_rx22) or repeater
// (hdcp_rp22) service loads, either by merging a ready insert into the
// firmware template or, for an encrypted key package, by running the three
// firmware tools on the unpacked key and merging what they made.
//
// One short-lived object per operation, on the caller's thread: the main
// thread at start-up (HDCPRxAuth), a client's request thread for key writes
// and key images. Each unify-key access sequence, attach write to last step,
// holds the process-wide unify-key lock (platform/UnifyKeyLock.h); nothing
// else is locked, so two operations at once would share the generated and
// intermediate files.
//
// Key bytes never reach the log, and every buffer that held them is
// cleansed before it goes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <initializer_list>

#include "hdcp/HdcpRx22Checksum.h"
#include "platform/SysWrite.h"

enum hdcp14_key_mode_e {
    HDCP14_KEY_MODE_NORMAL = 0,  // this system hands the key to the driver
    HDCP14_KEY_MODE_SECURE = 1,  // the key stays in secure storage
};

// Sizes the receiver driver and the firmware fix.
constexpr int kHdcpRx14KeyLen = 328;
constexpr int kHdcpRx14KeyWithDigestLen = 348;  // the key, then the SHA-1 of it
constexpr int kHdcpRx14BlockLen = 368;          // header, then key
constexpr int kHdcpRx22MaterialMax = 10240;
constexpr int kHdcpRx22InsertOffset = 10240;
constexpr int kHdcpRx22InsertLen = 2080;
constexpr int kHdcpRx22TemplateMin = kHdcpRx22InsertOffset + kHdcpRx22InsertLen;
// A generated firmware of this size or less is broken.
constexpr int kHdcpRx22BrokenFirmwareMax = 99;
// Every generated or copied file, whether it is new or was there before.
constexpr mode_t kHdcpRxGeneratedFileMode = 0644;

class HDCPRxKey {
public:
    // 0 HDCP 1.4, 1 HDCP 2.2.
    explicit HDCPRxKey(int keyType);
    ~HDCPRxKey();
    HDCPRxKey(const HDCPRxKey&) = delete;
    HDCPRxKey& operator=(const HDCPRxKey&) = delete;

    // Loads the key of the object's type from the store: 1 done, 0 not.
    int refresh();
    int setHDCP14Key();
    // Generates the firmware, at most three times: 1 when a firmware of more
    // than kHdcpRx22BrokenFirmwareMax bytes is in place, else 0.
    int setHDCP22Key();
    // Client writes: 0 or -1.
    int setHdcpRX14key(const char* key, int length);
    int setHdcpRX22key(const char* material, int length);
    int setHdcpRX14keyMode(hdcp14_key_mode_e mode);
    int setHdcpRX22SupportStatus();
    void getFirmwareDestPath(const char* role, char* out, size_t size);
    // 1 merged, 0 not (the destination and checksum file then stay as they were).
    int combineFirmwarewithPCTool(const char* name, const char* checksumFile, const char* firmwareTemplate,
                                  const char* destination);
    int combineFirmwarewithArmTool(const char* firmwareTemplate, const char* destination, const char* insertFile);
    int genKeyImg();
    int esmSwap();
    int aicTool();
    // Whole-file copy: 0 or -1.
    int copyHdcpFwToParam(const char* source, const char* destination);

    // Creates or truncates a generated file for writing, never through a
    // link, with kHdcpRxGeneratedFileMode: a file that was there keeps no
    // wider mode it had. -1 with errno when it cannot.
    static int createGenerated(const char* path);

private:
    static int writeSys(const char* path, const char* text);
    static int readSys(const char* path, char* buf, int size);
    static int writeBufSys(const char* path, const char* data, int length);
    // The checksum file of a firmware just made (see HdcpRx22Checksum.h).
    static void saveFile(const char* path, const HdcpRx22Checksum& made);

    bool isRepeater();
    // Reads up to `size` bytes of a unify key under the unify-key lock: the
    // count, -1 when it could not be selected or read, -2 when the store
    // says it is absent (logged).
    int readKeyMaterial(const char* name, unsigned char* buf, int size, bool logStored);
    // The tool chain on an unpacked package, then the merge of its insert:
    // 1 when the firmware was made, 0 when a tool failed, -1 when the merge
    // failed. The intermediates are gone afterwards in every case.
    int runToolChain(const HdcpRx22Checksum& made);
    // One step of the chain: the tool under HDCP_TOOL_DIR with its words;
    // logged as the command line "tool words...".
    int runTool(const char* tool, const char* logFormat, std::initializer_list<const char*> words,
                const char* output);
    // Runs the program at a platform path with its words, no shell, in a
    // fixed environment; the program and every word that is an absolute
    // path are platform paths, mapped alike. The wait status, or -1.
    static int runProgram(const char* program, std::initializer_list<const char*> words);
    void removeIntermediates();

    int32_t mKeyType;
    SysWrite mSysWrite;
};
