// The key store's methods on both front ends: the HIDL adaptor's array
// conversions over OrvaneService, the binder object's caller check and
// traces, and concurrent writers through the real HIDL pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/OrvaneService.h"
#include "interfaces/Orvane.h"
#include "interfaces/OrvaneHal.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/Log.h"
#include "os/ipc/CallingIdentity.h"
#include "os/ipc/Client.h"
#include "os/ipc/Service.h"
#include "platform/UnifyKeyAttributes.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "sim/HdcpRxTools.h"
#include "sim/HdmiRx.h"
#include "sim/HdmiRxFiles.h"
#include "sim/ImageFiles.h"
#include "sim/SampleKeys.h"
#include "sim/UnifyKeyStore.h"
#include "support/DisplayBoard.h"
#include "support/KeyStoreTrace.h"
#include "support/SecretLog.h"
#include "support/TrustedVendorTree.h"

namespace {

namespace hal = vendor::brisma::hardware::orvane::V1_1;
using hal::implementation::IntArray;
using hal::implementation::OrvaneHal;
using vendor::brisma::hardware::orvane::V1_0::Result;

using testsupport::keyBytes;
using testsupport::keyText;

// A set-top box with the sample key store. Every test ends by checking that
// no key byte it used reached the log.
class KeyStoreFrontEndTest : public ::testing::Test {
protected:
    KeyStoreFrontEndTest() : b(sim::profiles::tv1080p()), keys(b.board) {
        sim::SampleKeys::install(b.board, keys);
        // Registers the bytes of the installed keys up front; keys made inside a test are added
        // through secret().
        for (const std::string& name : keys.names()) secrets.add(keys.bytes(name));
        secrets.add(sim::SampleKeys::imageRxPrivate());
        secrets.add(sim::SampleKeys::imageRxKey());
        secrets.add(sim::SampleKeys::packageKey());
    }

    // Runs after the test body but before the fixture is destroyed, so secrets added during the
    // test are covered and the captured log is still there.
    void TearDown() override { EXPECT_EQ(secrets.leak(log), "") << "a key reached the log"; }

    // Operations on the key store's files and node (the display manager's
    // threads go on meanwhile, so the board's whole trace is not ours).
    int storeOps() const {
        int n = 0;
        for (const sim::TraceEvent& e : b.board.trace()) {
            // A file counts if unifyKeyFile gives it a name, and the device node is compared by
            // path. Tests use a total of 0 to show that a call was refused before it reached the
            // store.
            if (!testsupport::unifyKeyFile(e.path).empty() || e.path == UNIFYKEY_DEVICE_NODE) n++;
        }
        return n;
    }

    // Opens of the key store's files and node (a path check may look at
    // their names, which opens nothing).
    int storeOpens() const {
        int n = 0;
        for (const sim::TraceEvent& e : b.board.trace()) {
            if (e.op != sim::TraceEvent::OPEN) continue;
            if (!testsupport::unifyKeyFile(e.path).empty() || e.path == UNIFYKEY_DEVICE_NODE) n++;
        }
        return n;
    }

    // Hands its argument back so that a key can be registered in the expression that makes it,
    // before it is passed to the code under test.
    std::string secret(const std::string& bytes) {
        secrets.add(bytes);
        return bytes;
    }

    // The HDMI receiver, its key header and firmware templates, for the
    // receiver key writes.
    void addReceiver() {
        rx = std::make_unique<sim::HdmiRx>(b.board);
        b.board.writeFile(sim::image::kHdcpRx14HeaderSettings,
                          sim::SampleKeys::rx14HeaderSettings(secret(sim::SampleKeys::rx14Header())));
        sim::HdcpRxTools::installTemplates(b.board);
        std::error_code ignored;
        std::filesystem::create_directories(b.board.realPath(HDCP_RX_PARAM_DIR), ignored);
    }

    // Member order matters: the key store and the receiver are built on this board, so it is
    // declared before them and destroyed after them.
    testsupport::DisplayBoard b;
    sim::UnifyKeyStore keys;
    os::LogCapture log;
    testsupport::SecretLog secrets;
    std::unique_ptr<sim::HdmiRx> rx;
};

class HalKeysTest : public KeyStoreFrontEndTest {
protected:
    HalKeysTest() {
        service = std::make_unique<android::OrvaneService>(nullptr);
        // The adaptor is given a plain pointer and the fixture keeps ownership of the service, so
        // no call may go through the adaptor once the service is reset.
        adaptor = OrvaneHal::create(service.get());
    }
    ~HalKeysTest() override {
        // The service is destroyed while the adaptor still exists; left to the member order, the
        // adaptor would go first. Both go before the base fixture's board.
        service.reset();
        adaptor.reset();
    }

    std::unique_ptr<android::OrvaneService> service;
    std::shared_ptr<OrvaneHal> adaptor;
};

TEST_F(HalKeysTest, PlayreadyKeysCrossAsArraysOfBytes) {
    std::string key = secret(keyBytes(300, 1));
    IntArray array(4096, 0);
    // Only each element's low 8 bits count.
    for (size_t i = 0; i < key.size(); i++) array[i] = 0x700 | static_cast<unsigned char>(key[i]);
    EXPECT_EQ(adaptor->writePlayreadyKey("prpubkeybox", array, 300).result, Result::OK);
    // The high bits set above are dropped on the way in: an element of 0x741 is stored as the byte
    // 0x41.
    EXPECT_EQ(keys.bytes("prpubkeybox"), key);

    IntArray back;
    // Starts at a value the read should not give, so a callback that is never run fails the check
    // on 300.
    int32_t count = -1;
    adaptor->readPlayreadyKey("prpubkeybox", 4096, [&](Result r, const IntArray& a, int32_t n) {
        EXPECT_EQ(r, Result::OK);
        back = a;
        count = n;
    });
    ASSERT_EQ(count, 300);
    ASSERT_EQ(back.size(), 4096u);
    for (size_t i = 0; i < back.size(); i++) {
        // The array comes back at the full requested size, with zeros past the count. Bytes from
        // 0x80 up arrive as 128 to 255, which is why the expected side is cast to unsigned char.
        ASSERT_EQ(back[i], i < key.size() ? static_cast<unsigned char>(key[i]) : 0) << i;
    }

    // An absent key: OK, nothing, count 0. A length past the array: refused.
    adaptor->readPlayreadyKey("prprivkeybox", 4096, [&](Result r, const IntArray& a, int32_t n) {
        EXPECT_EQ(r, Result::OK);
        EXPECT_EQ(a, IntArray(4096, 0));
        EXPECT_EQ(n, 0);
    });
    // One more than the 4096 elements supplied; the check on the next line shows that nothing was
    // stored.
    EXPECT_EQ(adaptor->writePlayreadyKey("prprivkeybox", array, 4097).result, Result::FAIL);
    EXPECT_FALSE(keys.stored("prprivkeybox"));
    // Two reads were made, and the line gives the size asked for, not the size found, so the
    // absent key logs the same text.
    EXPECT_EQ(log.count("readPlayreadyKey size :4096"), 2);
}

TEST_F(HalKeysTest, UnifyKeysAreTextAndAFailedReadIsEmpty) {
    std::string value = secret(keyText(64, 2));
    EXPECT_EQ(adaptor->writeUnifyKey("serialno", value).result, Result::OK);
    std::string got = "unchanged";
    adaptor->readUnifyKey("serialno", [&](Result r, const std::string& v) {
        EXPECT_EQ(r, Result::OK);
        got = v;
    });
    EXPECT_EQ(got, value);
    // Result::OK comes back for a failed read too, so the empty text is the caller's sign. The
    // variable still holds the earlier value, which proves that the callback replaced it.
    adaptor->readUnifyKey("hdcp14_rx", [&](Result r, const std::string& v) {
        EXPECT_EQ(r, Result::OK);
        got = v;
    });
    EXPECT_EQ(got, "");
    EXPECT_EQ(log.count("writeUnifyKey key :serialno"), 1);
    EXPECT_EQ(log.count("readUnifyKey key :serialno"), 1);
    // A stored key is not clear, so the write path refuses to overwrite it.
    EXPECT_EQ(adaptor->writeUnifyKey("usid", secret(keyText(16, 3))).result, Result::FAIL);
    // The value from the sample store is still in place after the refused write.
    EXPECT_EQ(keys.bytes("usid"), "ORVSIM0000000001");
}

// The key store's files and node belong to the key methods, which hold its
// lock and never log a value: the generic attribute methods reach none of
// them, by any name, nor log what a client sent them.
TEST_F(HalKeysTest, TheAttributeMethodsDoNotReachTheKeyStore) {
    testsupport::writeTrustSettings(b.board, "attr_allow = /dev\n");
    std::string link = b.board.realPath("/sys/class/keys");
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(::symlink("unifykeys", link.c_str()), 0);
    const std::string value = secret(keyText(32, 11));
    const char* const paths[] = {UNIFYKEY_WRITE,
                                 UNIFYKEY_NAME,
                                 UNIFYKEY_READ,
                                 UNIFYKEY_ATTACH,
                                 UNIFYKEY_LOCK,
                                 UNIFYKEY_EXIST,
                                 UNIFYKEY_DIR,
                                 "/sys/class/unifykeys",
                                 "/sys/class/display/../unifykeys/read",
                                 "/sys/class/keys/read",
                                 UNIFYKEY_DEVICE_NODE};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(adaptor->writeSysfs(path, value).result, Result::FAIL);
        IntArray bytes(value.begin(), value.end());
        EXPECT_EQ(adaptor->writeSysfsBin(path, bytes, static_cast<int32_t>(bytes.size())).result, Result::FAIL);
        adaptor->readSysfs(path, [&](Result r, const std::string& v) {
            EXPECT_EQ(r, Result::FAIL);
            EXPECT_EQ(v, "");
        });
    }
    EXPECT_EQ(storeOpens(), 0);
    EXPECT_EQ(keys.bytes("usid"), "ORVSIM0000000001");
}

TEST_F(HalKeysTest, AttestationKeysCrossWholeArrays) {
    // An existing value, to show that this write replaces a stored key where writeUnifyKey refuses
    // to.
    keys.store("attestationkeybox", "old");
    std::string key = secret(keyBytes(ATTESTATION_KEY_MAX_LEN, 4));
    // Where char is signed, bytes from 0x80 up become negative elements, such as 0xFF turning into
    // -1. The low 8 bits are unchanged, so the stored key is the same.
    IntArray array(key.begin(), key.end());
    EXPECT_EQ(adaptor->writeAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", array).result, Result::OK);
    EXPECT_EQ(keys.bytes("attestationkeybox"), key);
    bool logged = false;
    for (const os::LogLine& line : log.lines()) {
        // No length is passed for this write, so the size logged is that of the whole array. The
        // line has error priority although the write succeeds.
        if (line.text == "come to OrvaneService::writeAttestationKey  size: 10240\n") {
            logged = line.tag == "OrvaneService" && line.priority == os::LOG_PRIO_ERROR;
        }
    }
    EXPECT_TRUE(logged);

    adaptor->readAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", 100,
                                [&](Result r, const IntArray& a, int32_t n) {
                                    EXPECT_EQ(r, Result::OK);
                                    ASSERT_EQ(n, 100);
                                    ASSERT_EQ(a.size(), static_cast<size_t>(ATTESTATION_KEY_MAX_LEN));
                                    // With 100 bytes asked for, index 99 is the last one filled
                                    // and index 100 is the first zero of the padding.
                                    EXPECT_EQ(a[99], static_cast<unsigned char>(key[99]));
                                    EXPECT_EQ(a[100], 0);
                                });
    // A node path that is not the key store's: refused, negative count, nothing read.
    adaptor->readAttestationKey("/sys/class/unifykeys/read", "attestationkeybox", 100,
                                [&](Result r, const IntArray& a, int32_t n) {
                                    // The refusal shows in the count, not in the result: OK comes
                                    // with -1 and an array of zeros.
                                    EXPECT_EQ(r, Result::OK);
                                    EXPECT_EQ(n, -1);
                                    EXPECT_EQ(a, IntArray(ATTESTATION_KEY_MAX_LEN, 0));
                                });
}

TEST_F(HalKeysTest, TheKeyImageRequestStoresItsKeys) {
    EXPECT_EQ(adaptor->writeHdcpRXImg(sim::kSampleKeyImage).result, Result::OK);
    // One request fills several store entries from a single image file, so they are checked one by
    // one.
    EXPECT_EQ(keys.bytes("hdcp2_rx"), sim::SampleKeys::imageRxKey());
    EXPECT_EQ(keys.bytes("hdcp22_rx_fw"), sim::SampleKeys::imageExtractedKey());
    // Just the length is compared for this entry, not its content.
    EXPECT_EQ(keys.bytes("hdcp22_rx_private").size(), sim::SampleKeys::imageRxPrivate().size());
    EXPECT_EQ(log.count(std::string("writeHdcpRXImg path:") + sim::kSampleKeyImage), 1);
    EXPECT_EQ(log.count("write HDCP key from Img \n"), 1);
    // A path with no image behind it is reported as a failure.
    EXPECT_EQ(adaptor->writeHdcpRXImg("/data/local/tmp/none.img").result, Result::FAIL);
}

TEST_F(HalKeysTest, ReceiverKeysCrossAsArraysOfBytes) {
    addReceiver();
    std::string key = secret(keyBytes(328, 8));
    IntArray array(4096, 0);
    for (size_t i = 0; i < key.size(); i++) array[i] = static_cast<unsigned char>(key[i]);
    EXPECT_EQ(adaptor->writeHdcpRX14Key(array, 328).result, Result::OK);
    EXPECT_EQ(keys.bytes("hdcp14_rx"), key);
    EXPECT_EQ(rx->keyBlock(), sim::SampleKeys::rx14Header() + key);
    for (int32_t size : {300, 4097, -1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(adaptor->writeHdcpRX14Key(array, size).result, Result::FAIL);
    }
    EXPECT_EQ(log.count("writeHdcpRX14Key"), 4);

    // A ready firmware insert as HDCP 2.2 key material.
    std::string material = secret(keyBytes(2300, 9));
    for (size_t i = 0; i < material.size(); i++) array[i] = static_cast<unsigned char>(material[i]);
    EXPECT_EQ(adaptor->writeHdcpRX22Key(array, 2300).result, Result::OK);
    EXPECT_EQ(keys.bytes("hdcp22_rx_fw"), material);
    EXPECT_EQ(b.board.readFile(sim::rxfirmware::kRx22Firmware).substr(10240, 2080), material.substr(0, 2080));
    EXPECT_EQ(adaptor->writeHdcpRX22Key(array, 5000).result, Result::FAIL);
}

class BinderKeysTest : public KeyStoreFrontEndTest {
protected:
    // The object is called directly, without a transport, so the tests set the caller's identity
    // themselves.
    BinderKeysTest() { orvane = std::make_unique<android::Orvane>(nullptr); }
    ~BinderKeysTest() override { orvane.reset(); }

    std::unique_ptr<android::Orvane> orvane;
};

// Each checked key operation does nothing for a stranger and its work for
// an admitted caller; its trace names keys, never values.
TEST_F(BinderKeysTest, CheckedOperationsAndTheirTraces) {
    // The traces checked below are printed at this level.
    orvane->setLogLevel(2);
    std::string unify = secret(keyText(32, 5));
    std::string playready = secret(keyBytes(200, 6));
    std::string attestation = secret(keyBytes(500, 7));
    std::vector<char> out(ATTESTATION_KEY_MAX_LEN, 0);
    // The refused caller goes first, against a store that has not yet been written to by this
    // test; the admitted one then does the real writes.
    for (uid_t uid : {1000u, 1013u}) {
        SCOPED_TRACE(uid);
        bool allowed = uid == 1013;
        // Holds for one pass of the loop, so the second caller does not inherit the first one's
        // uid.
        os::ipc::ScopedCallingIdentity identity(uid, getpid());
        // Trace and log are emptied for each caller, so the counts below belong to one uid.
        b.board.clearTrace();
        log.clear();
        EXPECT_EQ(orvane->writeUnifyKey("serialno", unify), allowed);
        EXPECT_EQ(orvane->writePlayreadyKey("prpubkeybox", playready.data(), static_cast<int>(playready.size())),
                  allowed);
        // The return types differ: the earlier writes give a bool, this one gives 1 or 0, and the
        // read after it gives the number of bytes read.
        EXPECT_EQ(orvane->writeAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", attestation.data(),
                                              static_cast<int>(attestation.size())),
                  allowed ? 1 : 0);
        EXPECT_EQ(orvane->readAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", out.data(), 500),
                  allowed ? 500 : 0);
        EXPECT_EQ(orvane->writeHdcpRXImg(sim::kSampleKeyImage), allowed);
        // Five checked calls are made above, so a stranger gets five denials.
        EXPECT_EQ(log.countContaining("Permission Denial"), allowed ? 0 : 5);
        if (!allowed) {
            EXPECT_EQ(storeOps(), 0);
            EXPECT_EQ(log.countContaining(" from pid="), 0) << "no trace for a refused call";
            continue;
        }
        EXPECT_EQ(keys.bytes("serialno"), unify);
        EXPECT_EQ(keys.bytes("prpubkeybox"), playready);
        EXPECT_EQ(std::string(out.data(), 500), attestation);
        EXPECT_EQ(keys.bytes("hdcp2_rx"), sim::SampleKeys::imageRxKey());
        // The second pair of brackets is where a value would stand, and it is left empty; the
        // PlayReady trace gives the length, 200, instead.
        EXPECT_EQ(log.countContaining("writeUnifyKey [ serialno ] [  ] from pid="), 1);
        EXPECT_EQ(log.countContaining("writePlayreadyKey [ prpubkeybox ] [ 200 ] from pid="), 1);
        EXPECT_EQ(log.countContaining("readAttestationKey [ /dev/unifykeys ] [ attestationkeybox ] from pid="), 1);
        // The image request is traced under the name writeSysfs, so a search for its method name
        // would not find it.
        EXPECT_EQ(log.countContaining("writeSysfs [ /data/local/tmp/hdcp_keys.img ] [  ] from pid="), 1);
    }
}

// An admitted caller's attempt on the key store through the generic
// attribute methods is refused, and its trace leaves the value out.
TEST_F(BinderKeysTest, AnAttributeWriteToTheKeyStoreIsRefusedAndNotTracedWithItsValue) {
    orvane->setLogLevel(2);
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    const std::string value = secret(keyText(32, 12));
    EXPECT_FALSE(orvane->writeSysfs(UNIFYKEY_WRITE, value));
    EXPECT_FALSE(orvane->writeSysfs(UNIFYKEY_NAME, "usid"));
    std::string read;
    EXPECT_FALSE(orvane->readSysfs(UNIFYKEY_READ, read));
    EXPECT_EQ(read, "");
    EXPECT_EQ(storeOpens(), 0);
    EXPECT_EQ(log.countContaining("Permission Denial: writeSysfs refused for path " UNIFYKEY_WRITE), 1);
    EXPECT_EQ(log.countContaining("writeSysfs [ " UNIFYKEY_WRITE " ] [  ] from pid="), 1);
}

// The receiver key writes: the caller check first, then a trace of the
// length only.
TEST_F(BinderKeysTest, ReceiverKeyWritesAreCheckedAndTracedByLength) {
    addReceiver();
    orvane->setLogLevel(2);
    std::string key = secret(keyBytes(328, 10));
    for (uid_t uid : {1000u, 1013u}) {
        SCOPED_TRACE(uid);
        bool allowed = uid == 1013;
        os::ipc::ScopedCallingIdentity identity(uid, getpid());
        log.clear();
        b.board.clearTrace();
        EXPECT_EQ(orvane->writeHdcpRX14Key(key.data(), 328), allowed);
        EXPECT_EQ(log.countContaining("Permission Denial"), allowed ? 0 : 1);
        // For the admitted caller some store access must be seen, and for the stranger none.
        EXPECT_EQ(storeOps() > 0, allowed);
        // The trace name lacks the RX that the method name has.
        EXPECT_EQ(log.countContaining("writeHdcp14Key [  ] [ 328 ] from pid="), allowed ? 1 : 0);
    }
    EXPECT_EQ(keys.bytes("hdcp14_rx"), key);
}

// This interface reads no key: whoever asks, nothing is read.
TEST_F(BinderKeysTest, KeyReadsReadNothing) {
    // This uid is admitted by the checked operations, so the empty results below do not come from
    // a refused caller.
    os::ipc::ScopedCallingIdentity identity(1013, getpid());
    b.board.clearTrace();
    std::string value = "unchanged";
    char buffer[16] = {0};
    EXPECT_FALSE(orvane->readUnifyKey("usid", value));
    EXPECT_EQ(value, "unchanged");
    // The sample store holds a value for this key, so 0 does not mean that the key is absent.
    EXPECT_EQ(orvane->readPlayreadyKey("usid", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(storeOps(), 0);
}

// Two clients writing different keys at once through the HIDL pool: the
// store has one selection, so a sequence another one cuts into would write
// the wrong key. In the trace no sequence may start before the one in
// progress has released the lock file.
TEST_F(KeyStoreFrontEndTest, ConcurrentWritersThroughThePoolNeverInterleave) {
    b.board.setClockScale(0.02);  // the 100 ms pause takes 2 ms: long enough to overlap
    auto service = std::make_unique<android::OrvaneService>(nullptr);
    auto adaptor = OrvaneHal::create(service.get());
    os::ipc::Service transport;
    // The object is added before the service is published, so a client that manages to connect
    // finds it there.
    ASSERT_EQ(transport.addObject(hal::kOrvaneObjectPath, hal::kOrvaneInterface, hal::orvaneVtable(adaptor, transport)),
              0);
    ASSERT_EQ(transport.publish(hal::kOrvaneServiceName, os::ipc::Access::HIDL), 0);

    const int kWrites = 8;
    std::vector<std::string> names;
    for (int w = 0; w < 2 * kWrites; w++) {
        names.push_back("key" + std::to_string(w));
        // The 16 names are made known to the store before the writers start, and the list is not
        // changed while they read it.
        keys.declare(names.back());
    }
    b.board.clearTrace();
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; t++) {
        // The thread number is captured by value, because the loop changes it while the thread
        // runs.
        writers.emplace_back([&, t] {
            // A connection per writer lets the two send requests at the same time.
            os::ipc::Client client;
            if (client.connect(hal::kOrvaneServiceName) != 0) {
                failed++;
                return;
            }
            for (int i = 0; i < kWrites; i++) {
                // Writer 0 takes key0 to key7 and writer 1 takes key8 to key15, so no key is
                // written twice.
                const std::string& name = names[static_cast<size_t>(t * kWrites + i)];
                std::string value = "value-of-" + name;
                os::ipc::Reply reply = client.callWith(hal::kOrvaneObjectPath, hal::kOrvaneInterface, "writeUnifyKey",
                                                       "ss", {name, value});
                // Starts as a failure, so a reply whose result cannot be read is not taken for 0,
                // which is success.
                uint32_t result = 1;
                if (!reply.ok() || reply.read(result) < 0 || result != 0) failed++;
            }
        });
    }
    // The trace is read after both writers are done, so it holds their complete sequences.
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failed.load(), 0);
    for (const std::string& name : names) EXPECT_EQ(keys.bytes(name), "value-of-" + name);

    // Walk the trace: between an attach and the lock file's "0" only the
    // thread that wrote the attach touches the store.
    std::map<pid_t, int> sequencesByThread;
    // Zero means that no sequence is in progress; it is not the id of a running thread.
    pid_t owner = 0;
    int interleaved = 0;
    for (const sim::TraceEvent& e : b.board.trace()) {
        std::string file = testsupport::unifyKeyFile(e.path);
        if (file.empty() || (e.op != sim::TraceEvent::READ && e.op != sim::TraceEvent::WRITE)) continue;
        // Tested before the owner is updated, so a second attach also counts. If thread 11
        // attaches and thread 12 attaches before the lock file gets "0", interleaved becomes 1.
        if (owner != 0 && e.tid != owner) interleaved++;
        if (e.op == sim::TraceEvent::WRITE && file == "attach") {
            owner = e.tid;
            sequencesByThread[e.tid]++;
        }
        // The owner's own release is judged first and then clears it, so the next attach may come
        // from another thread.
        if (e.op == sim::TraceEvent::WRITE && file == "lock" && e.data == "0") owner = 0;
    }
    EXPECT_EQ(interleaved, 0);
    int sequences = 0;
    for (const auto& entry : sequencesByThread) sequences += entry.second;
    // A sequence is counted at its attach, so 2 writers with 8 keys give 16.
    EXPECT_EQ(sequences, 2 * kWrites);
    // Were the calls served by a single thread, they could not overlap and the check for
    // interleaving would prove nothing.
    EXPECT_GE(sequencesByThread.size(), 2u) << "the writes ran on more than one pool thread";
    // Stopped while the adaptor and the service that its calls reach still exist.
    transport.stop();
}

}  // namespace
