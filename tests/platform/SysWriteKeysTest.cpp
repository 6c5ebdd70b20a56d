#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/Log.h"
#include "platform/SysWrite.h"
#include "platform/UnifyKeyAttributes.h"
#include "platform/UnifyKeyLock.h"
#include "sim/Board.h"
#include "sim/UnifyKeyStore.h"
#include "sim/Nodes.h"
#include "support/Interleave.h"
#include "support/KeyStoreTrace.h"
#include "support/SecretLog.h"
#include "support/Wait.h"

namespace {

using testsupport::keySteps;
using Steps = std::vector<std::string>;

// The two steps that open each attribute sequence compared here, reads and writes alike, so the
// tables list only what follows them.
Steps attachName(const std::string& name) { return {"attach=1", "name=" + name}; }

Steps join(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using testsupport::keyBytes;
using testsupport::keyText;

// Every test checks at its end that none of the key bytes it used reached
// the log, whatever the outcome of its operations.
class SysWriteKeysTest : public ::testing::Test {
protected:
    SysWriteKeysTest() : store(board) {
        // The clock is scaled down so that waits pass quickly; the expected steps still name
        // sleeps such as 100000.
        board.setClockScale(0.001);
        // Declaring a name makes the key known without giving it a value, so exist reads 0 until a
        // test stores one. The order matters too: attestationkeybox must not come first, because a
        // later test needs its id to be above 0.
        for (const char* name : {"usid", "mac", "prpubkeybox", "attestationkeybox", "fresh"}) store.declare(name);
    }

    // Runs while the members are still alive, so the log and the registered secrets can be
    // compared. An empty result means no leak was found.
    void TearDown() override { EXPECT_EQ(secrets.leak(log), "") << "a key reached the log"; }

    // Registers the bytes for the check in TearDown and hands them back, so a value can be wrapped
    // where it is made. Key bytes that skip this call are not looked for.
    std::string secret(const std::string& bytes) {
        secrets.add(bytes);
        return bytes;
    }

    // The store is built on the board, so the board must be declared before it and is destroyed
    // after it.
    sim::Board board;
    sim::UnifyKeyStore store;
    os::LogCapture log;
    testsupport::SecretLog secrets;
    SysWrite sysWrite;
};

TEST_F(SysWriteKeysTest, WriteRunsTheWholeSequenceAndTheKeyReadsBack) {
    std::string value = secret(keyText(40, 1));
    board.clearTrace();
    ASSERT_TRUE(sysWrite.writeUnifyKey("fresh", value.c_str()));
    // The first exist read must show the slot is clear before the lock is taken. The second, after
    // the sleep, confirms that the store kept the key, and only then is the lock released.
    EXPECT_EQ(keySteps(board), join(attachName("fresh"), {"exist?", "lock=1", "write[40]", "sleep 100000", "exist?",
                                                            "lock=0"}));
    EXPECT_EQ(store.bytes("fresh"), value);
    EXPECT_EQ(log.count("unify key write success\n"), 1);

    // One byte more than the largest value, which leaves room for the terminator.
    char out[UNIFYKEY_MAX_LEN + 1] = {0};
    board.clearTrace();
    ASSERT_TRUE(sysWrite.readUnifyKey("fresh", out));
    EXPECT_EQ(std::string(out), value);
    // A read checks exist but does not touch the lock file.
    EXPECT_EQ(keySteps(board), join(attachName("fresh"), {"exist?", "read?"}));
}

// One row of the write table: how the store is set up, the steps that must follow attach and name,
// and the log line that must appear exactly once.
struct WriteOutcome {
    const char* what;
    int partialBytes;     // -1: none
    bool existStaysZero;  // the store does not keep the key
    bool alreadyStored;   // exist reads "1" before the write
    Steps steps;          // after attach and name
    const char* line;
};

// The lock file gets "1" before the data and "0" after it, whatever the
// outcome; a refused wait takes no lock at all.
TEST_F(SysWriteKeysTest, WriteOutcomesAndTheLockFile) {
    // The refused wait reads exist 50 times with a sleep between reads but none after the last,
    // which makes 50 reads and 49 sleeps, 99 steps in all.
    Steps exist50;
    for (int i = 0; i < 50; i++) {
        exist50.push_back("exist?");
        if (i < 49) exist50.push_back("sleep 10000");
    }
    const WriteOutcome cases[] = {
        {"taken whole", -1, false, false, {"exist?", "lock=1", "write[24]", "sleep 100000", "exist?", "lock=0"},
         "unify key write success\n"},
        {"taken in part", 10, false, false, {"exist?", "lock=1", "write[10]", "lock=0"}, "write key length fail\n"},
        {"not kept", -1, true, false, {"exist?", "lock=1", "write[24]", "sleep 100000", "exist?", "lock=0"},
         "do not write key to the storage"},
        {"store never clear", -1, false, true, exist50,
         "unify key usid not clear after 50 reads of exist, write refused\n"},
    };
    for (const WriteOutcome& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a key stored by the previous case would make exist read 1, and the next
        // write would wait and be refused.
        store.erase("usid");
        if (c.alreadyStored) store.store("usid", "old-value");
        // Both settings are written in each round, so the 10-byte limit of one case does not carry
        // over into the next; a case with -1 passes 0 and 0.
        store.setPartialWrite(c.partialBytes < 0 ? 0 : static_cast<size_t>(c.partialBytes), c.partialBytes < 0 ? 0 : 1);
        store.setExistStaysZero(c.existStaysZero);
        std::string value = secret(keyText(24, 2));
        board.clearTrace();
        log.clear();
        bool ok = sysWrite.writeUnifyKey("usid", value.c_str());
        // Success needs all three: the data taken whole, the key kept, and a clear slot at the
        // start.
        EXPECT_EQ(ok, c.partialBytes < 0 && !c.existStaysZero && !c.alreadyStored);
        EXPECT_EQ(keySteps(board), join(attachName("usid"), c.steps));
        EXPECT_EQ(log.count(c.line), 1);
        // The store holds the new value exactly when the write reports success. In the refused
        // case it still holds the old value, and in the partial case only 10 of 24 bytes were
        // taken.
        EXPECT_EQ(store.bytes("usid") == value, ok);
    }
}

// An "exist" the daemon cannot read says nothing about the key: before the
// write it is no leave to write, after it no proof the key was kept.
TEST_F(SysWriteKeysTest, AnExistThatCannotBeReadEndsTheWriteWithAFailure) {
    const struct {
        const char* what;
        sim::Fault fault;
        int readsBefore;  // reads of exist that succeed before the fault hits
        bool written;     // the data reached the store
    } cases[] = {
        {"open fails before the write", {sim::Fault::OPEN_FAILS, 1, EACCES}, 0, false},
        {"read fails before the write", {sim::Fault::READ_FAILS, 1, EIO}, 0, false},
        {"read fails after the write", {sim::Fault::READ_FAILS, 1, EIO}, 1, true},
        {"read gives nothing before the write", {sim::Fault::SHORT_READ, 1, 0, 0}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.erase("usid");
        board.clearFaults();
        for (int i = 0; i < c.readsBefore; i++) board.injectFault(sim::unifykey::kExist, {sim::Fault::SHORT_READ, 1, 0, 64});
        board.injectFault(sim::unifykey::kExist, c.fault);
        std::string value = secret(keyText(24, 3));
        log.clear();
        EXPECT_EQ(sysWrite.writeUnifyKeyfs("usid", value.c_str()), -1);
        EXPECT_EQ(log.count("unify key usid: exist cannot be read, write refused\n"), 1);
        EXPECT_EQ(log.count("unify key write success\n"), 0);
        EXPECT_EQ(store.bytes("usid") == value, c.written);
        EXPECT_EQ(store.lock(), "0");
    }
    board.clearFaults();
}

TEST_F(SysWriteKeysTest, PlayreadyKeysAreBinaryWithTheirOwnLength) {
    // Zero bytes inside: only the given length counts.
    std::string key = secret(keyBytes(300, 3));
    key[5] = '\0';
    ASSERT_TRUE(sysWrite.writePlayreadyKey("prpubkeybox", key.data(), static_cast<int>(key.size())));
    EXPECT_EQ(store.bytes("prpubkeybox"), key);

    char out[PLAYREADY_KEY_MAX_LEN];
    // The filler makes a stray terminator or an overrun behind the 300 bytes visible.
    memset(out, 0x5a, sizeof(out));
    EXPECT_EQ(sysWrite.readPlayreadyKey("prpubkeybox", out, sizeof(out)), 300);
    EXPECT_EQ(std::string(out, 300), key);
    EXPECT_EQ(static_cast<unsigned char>(out[300]), 0x5a) << "nothing past the count is touched";
    // The caller's size bounds the read.
    EXPECT_EQ(sysWrite.readPlayreadyKey("prpubkeybox", out, 16), 16);
}

TEST_F(SysWriteKeysTest, OversizeValuesAreRefusedBeforeTheStoreIsTouched) {
    // A single byte over the limit. The PlayReady calls below are refused for their length
    // argument, one above its own limit and one negative.
    std::string tooLong(UNIFYKEY_MAX_LEN + 1, 'k');
    board.clearTrace();
    EXPECT_FALSE(sysWrite.writeUnifyKey("usid", tooLong.c_str()));
    EXPECT_FALSE(sysWrite.writePlayreadyKey("prpubkeybox", tooLong.data(), PLAYREADY_KEY_MAX_LEN + 1));
    EXPECT_FALSE(sysWrite.writePlayreadyKey("prpubkeybox", tooLong.data(), -1));
    // No step at all, not even attach, so the length is checked before the sequence starts.
    EXPECT_EQ(keySteps(board), Steps());
    // The largest value is taken whole.
    std::string largest = secret(keyText(UNIFYKEY_MAX_LEN, 4));
    EXPECT_TRUE(sysWrite.writeUnifyKey("usid", largest.c_str()));
    EXPECT_EQ(store.bytes("usid"), largest);
}

TEST_F(SysWriteKeysTest, ReadsOfKeysThatAreMissingShortOrText) {
    char out[UNIFYKEY_MAX_LEN + 1];

    // Not stored: exist reads "0" and the read file is left alone.
    board.clearTrace();
    memset(out, 0, sizeof(out));
    // Reports 0 bytes for a missing key, while a key that exists but cannot be read gives -1
    // further down.
    EXPECT_EQ(sysWrite.readUnifyKeyfs("mac", out, UNIFYKEY_MAX_LEN), 0);
    EXPECT_FALSE(sysWrite.readUnifyKey("mac", out));
    EXPECT_EQ(board.countOps(sim::TraceEvent::READ, UNIFYKEY_READ), 0);
    EXPECT_EQ(log.count("do not write key to the storage"), 2);

    // One byte is not a value; PlayReady reports it and copies nothing.
    store.store("mac", "Z");
    EXPECT_FALSE(sysWrite.readUnifyKey("mac", out));
    char binary[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The return value is the length that was read, yet the buffer keeps its 1 instead of the
    // stored letter. A caller must not take a count of 1 as data.
    EXPECT_EQ(sysWrite.readPlayreadyKey("mac", binary, sizeof(binary)), 1);
    EXPECT_EQ(binary[0], 1);

    // The largest value comes back whole; a text value ends at its first zero byte.
    std::string largest = secret(keyText(UNIFYKEY_MAX_LEN, 5));
    store.store("mac", largest);
    ASSERT_TRUE(sysWrite.readUnifyKey("mac", out));
    EXPECT_EQ(std::string(out), largest);
    // The value is 41 bytes long with a zero at index 20, so the text read ends after the first 20
    // bytes.
    std::string withZero = secret(keyText(20, 6)) + std::string(1, '\0') + secret(keyText(20, 7));
    store.store("mac", withZero);
    ASSERT_TRUE(sysWrite.readUnifyKey("mac", out));
    EXPECT_EQ(std::string(out), withZero.substr(0, 20));

    // A key held in secure storage cannot be read back.
    store.store("mac", secret(keyText(16, 8)), true);
    EXPECT_EQ(sysWrite.readUnifyKeyfs("mac", out, UNIFYKEY_MAX_LEN), -1);
    EXPECT_EQ(log.count("read key length fail, at least 1 bytes, but read len = -1\n"), 1);
}

// Another thread holding the process-wide lock (as the HDCP receiver's key
// provisioning does) keeps every key sequence from starting.
TEST_F(SysWriteKeysTest, SequencesWaitForTheProcessWideLock) {
    // Taken before the thread starts, so the writer cannot get ahead of the test.
    std::unique_lock<std::mutex> held(unifyKeyLock());
    std::atomic<bool> done{false};
    // Registered on this thread before the writer exists, so the list of secrets is not shared
    // between threads.
    std::string value = secret(keyText(12, 9));
    std::thread writer([&] {
        EXPECT_TRUE(sysWrite.writeUnifyKey("fresh", value.c_str()));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    // The writer has not even opened the attach file, so the lock covers the sequence from its
    // first step.
    EXPECT_EQ(board.countOps(sim::TraceEvent::OPEN, UNIFYKEY_ATTACH), 0);
    held.unlock();
    // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable, which
    // ends the process. The join also keeps value and done alive for as long as the writer uses
    // them.
    EXPECT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    writer.join();
}

// The store has one selection for the whole system: a read started while a
// write is between its name and its data waits for the write to end, so
// neither lands on the other's key.
TEST_F(SysWriteKeysTest, AReadBesideAWriteWaitsForIt) {
    std::string stored = secret(keyText(30, 13));
    store.store("usid", stored);
    std::string value = secret(keyText(20, 14));
    char out[UNIFYKEY_MAX_LEN + 1] = {0};
    bool readOk = false;
    {
        testsupport::Interleave reader(board, UNIFYKEY_WRITE, [&] { readOk = sysWrite.readUnifyKey("usid", out); });
        EXPECT_TRUE(sysWrite.writeUnifyKey("fresh", value.c_str()));
        EXPECT_FALSE(reader.ranInside()) << "the read ran inside the write's sequence";
        reader.join();
    }
    EXPECT_TRUE(readOk);
    EXPECT_EQ(std::string(out), stored);
    EXPECT_EQ(store.bytes("fresh"), value);
    EXPECT_EQ(store.bytes("usid"), stored);
}

// A store whose exist text does not begin with a digit ("-1", " 1") shows
// no key there: the write goes ahead at once.
TEST_F(SysWriteKeysTest, ExistTextWithoutALeadingDigitReadsAsClear) {
    for (const char* shown : {"-1", " 1", "+1", "x"}) {
        SCOPED_TRACE(shown);
        std::shared_ptr<sim::Node> exist = board.node(UNIFYKEY_EXIST);
        board.addNode(UNIFYKEY_EXIST, std::make_shared<sim::AttributeNode>(shown));
        std::string value = secret(keyText(10, 15));
        board.clearTrace();
        EXPECT_TRUE(sysWrite.writeUnifyKey("fresh", value.c_str()));
        EXPECT_EQ(keySteps(board), join(attachName("fresh"), {"exist?", "lock=1", "write[10]", "sleep 100000",
                                                                "exist?", "lock=0"}));
        board.addNode(UNIFYKEY_EXIST, exist);
    }
}

// Adds a count of operations on the device node, which the attestation calls use in place of the
// attribute files.
class AttestationKeyTest : public SysWriteKeysTest {
protected:
    int nodeOps(sim::TraceEvent::Op op) const { return board.countOps(op, UNIFYKEY_DEVICE_NODE); }
};

TEST_F(AttestationKeyTest, ReadTakesSizeBytesFromTheKeysPosition) {
    std::string key = secret(keyBytes(700, 10));
    store.store("attestationkeybox", key);
    int id = store.id("attestationkeybox");
    ASSERT_GT(id, 0) << "a position other than 0 shows the seek";

    std::vector<char> out(ATTESTATION_KEY_MAX_LEN, 0);
    board.clearTrace();
    EXPECT_EQ(sysWrite.readAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", out.data(), 10240), 700);
    EXPECT_EQ(std::string(out.data(), 700), key);
    // One seek to the key's id, then one read of exactly its size.
    std::vector<std::string> nodeSteps;
    for (const sim::TraceEvent& e : board.trace()) {
        if (e.path != UNIFYKEY_DEVICE_NODE) continue;
        if (e.op == sim::TraceEvent::LSEEK) nodeSteps.push_back("seek " + std::to_string(e.amount));
        if (e.op == sim::TraceEvent::READ) nodeSteps.push_back("read " + std::to_string(e.result));
        if (e.op == sim::TraceEvent::IOCTL) nodeSteps.push_back("info");
    }
    EXPECT_EQ(nodeSteps, (std::vector<std::string>{"info", "seek " + std::to_string(id), "read 700"}));
    // The record is logged, field by field, in order.
    std::vector<std::string> record;
    for (const os::LogLine& line : log.lines()) {
        for (const char* field : {"id: ", "name: ", "size: ", "permit: ", "flag: "}) {
            if (line.text.compare(0, strlen(field), field) == 0) record.push_back(line.text);
        }
    }
    EXPECT_EQ(record, (std::vector<std::string>{"id: " + std::to_string(id) + "\n", "name: attestationkeybox\n",
                                                 "size: 700\n", "permit: 0xf\n", "flag: 0x1\n"}));
    log.clear();
    sysWrite.dump_keyitem_info(nullptr);
    EXPECT_TRUE(log.lines().empty()) << "an absent record logs nothing";

    // The record's size bounds the read, even where the node would give more.
    store.setRecordShortBy(100);
    EXPECT_EQ(sysWrite.readAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", out.data(), 10240), 600);
    store.setRecordShortBy(0);

    // The caller's size bounds the read; a key not stored reads nothing.
    EXPECT_EQ(sysWrite.readAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", out.data(), 100), 100);
    board.clearTrace();
    EXPECT_EQ(sysWrite.readAttestationKey(UNIFYKEY_DEVICE_NODE, "mac", out.data(), 10240), 0);
    EXPECT_EQ(nodeOps(sim::TraceEvent::READ), 0);
}

// One byte is no key: its length is reported and nothing is copied; two are.
TEST_F(AttestationKeyTest, AOneByteKeyIsReportedButNotCopied) {
    std::vector<char> out(ATTESTATION_KEY_MAX_LEN, 1);
    store.store("attestationkeybox", "Z");
    EXPECT_EQ(sysWrite.readAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", out.data(), 10240), 1);
    EXPECT_EQ(out[0], 1);
    store.store("attestationkeybox", "ZY");
    EXPECT_EQ(sysWrite.readAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", out.data(), 10240), 2);
    EXPECT_EQ(std::string(out.data(), 2), "ZY");
}

TEST_F(AttestationKeyTest, WriteTakesTheWholeLengthWhateverTheRecordSays) {
    // The record now shows a size of 5. The write below must still take all 10240 bytes, so that
    // size bounds reads but not writes.
    store.store("attestationkeybox", "short");
    std::string key = secret(keyBytes(ATTESTATION_KEY_MAX_LEN, 11));
    EXPECT_TRUE(sysWrite.writeAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", key.data(),
                                             ATTESTATION_KEY_MAX_LEN));
    EXPECT_EQ(store.bytes("attestationkeybox"), key);
    EXPECT_EQ(log.count("come to SysWrite::writeAttestationKey size = 10240\n"), 1);
    EXPECT_EQ(log.count("writeAttestationKey ret = 0\n"), 1);

    // Only 100 of the 2000 bytes are taken. The call reports failure, and the simulated store
    // keeps the earlier key whole.
    store.setPartialWrite(100);
    EXPECT_FALSE(sysWrite.writeAttestationKey(UNIFYKEY_DEVICE_NODE, "attestationkeybox", key.data(), 2000));
    EXPECT_EQ(log.countContaining(": write attestationkeybox failed!\n"), 1);
    EXPECT_EQ(store.bytes("attestationkeybox"), key);
}

// Each of these ends the operation before any read or write of key bytes.
TEST_F(AttestationKeyTest, RefusalsAndFailuresEndBeforeTheKeyIsTouched) {
    std::string key = secret(keyBytes(64, 12));
    store.store("attestationkeybox", key);
    std::vector<char> out(ATTESTATION_KEY_MAX_LEN, 0);
    std::string name47(47, 'n');
    std::string name48(48, 'n');
    // Declared so that the write at the end of the test finds a known key; the 48-character name
    // is turned down before the node is opened.
    store.declare(name47);

    struct Case {
        const char* what;
        // Runs inside the loop and not when the table is built, so a failure is switched on only
        // for its own case.
        std::function<void()> arrange;
        const char* node;
        std::string name;
        int result;
        bool opens;  // reaches the node
        const char* line;
    };
    const Case cases[] = {
        {"information request fails", [&] { store.setInfoRequestFails(true); }, UNIFYKEY_DEVICE_NODE,
         "attestationkeybox", -1, true, "KEYUNIFY_GET_INFO is -1"},
        {"node missing", [&] { store.setDeviceNodeMissing(true); }, UNIFYKEY_DEVICE_NODE, "attestationkeybox", -1, true,
         "no /dev/unifykeys found\n"},
        {"name too long", [] {}, UNIFYKEY_DEVICE_NODE, name48, -1, false, "longer than 47 characters"},
        {"another file", [] {}, "/sys/class/unifykeys/read", "attestationkeybox", -1, false,
         "/sys/class/unifykeys/read is not the key device node"},
        {"unknown key", [] {}, UNIFYKEY_DEVICE_NODE, "nosuchkey", -1, true, "KEYUNIFY_GET_INFO is -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        board.clearTrace();
        log.clear();
        EXPECT_EQ(sysWrite.readAttestationKey(c.node, c.name.c_str(), out.data(), 10240), c.result);
        bool wrote = sysWrite.writeAttestationKey(c.node, c.name.c_str(), key.data(), 64);
        EXPECT_FALSE(wrote);
        // Covers the read and the write together: a refusal by name or path must open nothing in
        // either call. In the missing-node case the failed attempt to open still counts.
        EXPECT_EQ(board.countOps(sim::TraceEvent::OPEN, c.node) > 0, c.opens);
        EXPECT_EQ(board.countOps(sim::TraceEvent::READ, c.node), 0);
        EXPECT_EQ(board.countOps(sim::TraceEvent::WRITE, c.node), 0);
        EXPECT_GT(log.countContaining(c.line), 0);
        // Both switches go back off after each case, or the next one would fail for the wrong
        // reason.
        store.setInfoRequestFails(false);
        store.setDeviceNodeMissing(false);
    }
    // 47 characters fit the record.
    EXPECT_TRUE(sysWrite.writeAttestationKey(UNIFYKEY_DEVICE_NODE, name47.c_str(), key.data(), 64));
    EXPECT_EQ(store.bytes(name47), key);
}

}  // namespace
