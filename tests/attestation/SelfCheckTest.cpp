// check_AttestationKey against the software keymaster: in this process (the
// passthrough road) and over the IPC transport, passing, and each way a
// keymaster can make it fail or merely log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "attestation/AttestationRoots.h"
#include "attestation/keymaster_hidl_hal_test.h"
#include "os/Log.h"
#include "sim/Board.h"
#include "sim/KeymasterPeer.h"
#include "sim/SoftKeymaster.h"
#include "support/SilentPeer.h"
#include "support/Wait.h"

namespace {

namespace km = android::hardware::keymaster::V3_0;

// errors() keeps only lines logged under this tag, so error lines that the keymaster or the
// transport logs under another tag do not disturb the expected lists.
const char kTag[] = "keymaster_hidl_hal_test";

// One full passing run: the feature query, then six generate and attest pairs, 13 entries in all.
// KeymasterFaults compares against prefixes of this list, so the order matters as much as the
// content.
const std::vector<std::string> kAllCalls = {
    "getHardwareFeatures", "generateKey RSA", "attestKey RSA", "generateKey RSA", "attestKey RSA",
    "generateKey EC",      "attestKey EC",    "generateKey EC", "attestKey EC",   "generateKey AES",
    "attestKey AES",       "generateKey HMAC", "attestKey HMAC"};

class SelfCheckTest : public ::testing::Test {
protected:
    // Runs in a fixed order: the authority has to exist before its root can be written as the
    // trust anchor, and the anchor and the registration both have to be in place before a test
    // calls check_AttestationKey.
    void SetUp() override {
        keymaster = sim::SoftKeymaster::create(board.realPath("/data/vendor/keymaster"));
        ASSERT_TRUE(keymaster);
        // The check reads its trusted roots from this file. Writing this keymaster's own root
        // there is what lets its chains verify; AMissingTrustAnchorFailsTheChain shows the result
        // without it.
        board.writeFile(km::kAttestationRootsPath, keymaster->rootPem());
        km::IKeymasterDevice::registerPassthrough("default", keymaster);
    }
    // The registration is static and would outlive the fixture, so it is cleared to keep one
    // test's keymaster from answering in the next.
    void TearDown() override { km::IKeymasterDevice::registerPassthrough("default", nullptr); }

    void setFaults(void (*set)(sim::SoftKeymasterFaults&)) {
        // Each call starts from a fresh struct, so only the faults that the callback switches on
        // are handed over and those of an earlier table row are not carried along.
        sim::SoftKeymasterFaults f;
        set(f);
        keymaster->setFaults(f);
    }

    // The check's own error lines, in order.
    std::vector<std::string> errors() const {
        // Returns copies, so a list taken here stays as it was even if the log is cleared or grows
        // afterwards.
        std::vector<std::string> out;
        for (const os::LogLine& l : log.lines()) {
            if (l.tag == kTag && l.priority == os::LOG_PRIO_ERROR) out.push_back(l.text);
        }
        return out;
    }

    sim::Board board;
    // Shared with the registry, the transport peer and the ClaimsSecureHardware wrapper. The
    // fixture keeps its own reference, so calls() can still be read after the registration is
    // dropped.
    std::shared_ptr<sim::SoftKeymaster> keymaster;
    os::LogCapture log;
};

TEST_F(SelfCheckTest, PassesAgainstTheSoftwareKeymasterWithEveryCallInOrder) {
    EXPECT_EQ(km::check_AttestationKey(), 1);
    EXPECT_EQ(keymaster->calls(), kAllCalls);
    EXPECT_EQ(errors(), std::vector<std::string>());
    EXPECT_EQ(log.count("name orvane software keymaster"), 1);
    EXPECT_EQ(log.count("check_AttestationKey result 1"), 1);
    // One line for each of the six generateKey entries in kAllCalls.
    EXPECT_EQ(log.count("GenerateKey errorcode 0 ok code 0"), 6);
}

TEST_F(SelfCheckTest, PassesOverTheTransport) {
    // With the in-process registration gone, the published peer is the only road left to the
    // keymaster. If the registration stayed, the test could pass without using the transport.
    km::IKeymasterDevice::registerPassthrough("default", nullptr);
    sim::KeymasterPeer peer(keymaster);
    ASSERT_EQ(peer.publish(), 0);
    EXPECT_EQ(km::check_AttestationKey(), 1);
    EXPECT_EQ(keymaster->calls(), kAllCalls);
    EXPECT_EQ(errors(), std::vector<std::string>());
}

// A keymaster that hangs (takes the connection, never answers) costs one
// bound per check, and checks asked for meanwhile share that run.
TEST_F(SelfCheckTest, AHungKeymasterFailsTheCheckOnceForAllWhoAsked) {
    km::IKeymasterDevice::registerPassthrough("default", nullptr);
    testsupport::SilentPeer hung(testsupport::SilentPeer::pathOf(km::keymasterServiceName("default")));
    ASSERT_TRUE(hung.listening());
    // The 5 s bound lasts a second.
    board.setClockScale(0.2);

    int first = -1;
    std::thread runner([&first] { first = km::check_AttestationKey(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return hung.accepted() == 1; }));
    std::vector<int> joined(3, -1);
    std::vector<std::thread> joiners;
    for (int& result : joined) joiners.emplace_back([&result] { result = km::check_AttestationKey(); });
    runner.join();
    for (std::thread& t : joiners) t.join();

    EXPECT_EQ(first, 0);
    EXPECT_EQ(joined, std::vector<int>(3, 0));
    EXPECT_EQ(hung.accepted(), 1);
    EXPECT_EQ(log.countContaining("no answer to getHardwareFeatures in 5000 ms"), 1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"keymaster getHardwareFeatures not ok!",
                                                  "GenerateKey keymaster_ generateKey not ok!",
                                                  "RsaAttestation GenerateKey failed!!!"}));
}

TEST_F(SelfCheckTest, WithoutAKeymasterNoCaseRuns) {
    // Nothing is published either, so the lookup finds no keymaster on either road.
    km::IKeymasterDevice::registerPassthrough("default", nullptr);
    EXPECT_EQ(km::check_AttestationKey(), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"keymaster NULL!"});
    // The result line belongs to runs that reached the cases. A missing keymaster returns 0 before
    // that, which tells it apart from a failed run, where "result 0" is logged.
    EXPECT_EQ(log.countContaining("check_AttestationKey result"), 0);
    EXPECT_TRUE(keymaster->calls().empty());
}

// One fault and all that is visible of it. The error list is compared whole and in order, so an
// extra line fails the row as surely as a missing one.
struct FaultCase {
    const char* name;
    void (*set)(sim::SoftKeymasterFaults&);
    // Can be 1 although errors are expected: some deviations are logged and do not change the
    // verdict.
    int result;
    std::vector<std::string> errors;
    size_t calls;  // how many of kAllCalls were made
};

TEST_F(SelfCheckTest, KeymasterFaults) {
    // The call count tells how far the run came. 2 means it stopped after the first generateKey
    // RSA, 3 after the first attestKey RSA, and 13 that it went through to the end. A call whose
    // transport fails is still counted, since the keymaster records it: the attestKey transport
    // row expects 3, not 2.
    const FaultCase cases[] = {
        {"generateKey fails", [](sim::SoftKeymasterFaults& f) { f.failGenerateKey = true; }, 0,
         {"RsaAttestation GenerateKey failed!!!"}, 2},
        {"one-certificate chain", [](sim::SoftKeymasterFaults& f) { f.oneCertificateChain = true; }, 0,
         {"RsaAttestation cert_chain size failed! actual size 1"}, 3},
        {"wrong root", [](sim::SoftKeymasterFaults& f) { f.wrongRoot = true; }, 0,
         {"X509_verify 0 not 1 Verification of certificate 2 failed!", "RsaAttestation verify_chain failed!"}, 3},
        {"attests without an application id",
         [](sim::SoftKeymasterFaults& f) { f.attestWithoutApplicationId = true; }, 1,
         {"RsaAttestationRequiresAppId AttestKey!", "EcAttestationRequiresAttestationAppId AttestKey!"}, 13},
        {"attests symmetric keys", [](sim::SoftKeymasterFaults& f) { f.attestSymmetricKeys = true; }, 1,
         {"AesAttestation AttestKey!", "HmacAttestation AttestKey!"}, 13},
        {"transport of attestKey", [](sim::SoftKeymasterFaults& f) { f.transportAttestKey = true; }, 0,
         {"AttestKey <key blob of 16 bytes> unkown", "RsaAttestation AttestKey failed!!!"}, 3},
        {"transport of generateKey", [](sim::SoftKeymasterFaults& f) { f.transportGenerateKey = true; }, 0,
         {"GenerateKey keymaster_ generateKey not ok!", "RsaAttestation GenerateKey failed!!!"}, 2},
        // Only logged: the flags keep what they were.
        {"transport of getHardwareFeatures",
         [](sim::SoftKeymasterFaults& f) { f.transportGetHardwareFeatures = true; }, 1,
         {"keymaster getHardwareFeatures not ok!"}, 13},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        setFaults(c.set);
        // All rows share one keymaster and one log, so both records are emptied before each run.
        // Otherwise the exact comparisons below would see the previous row's calls and lines.
        keymaster->clearCalls();
        log.clear();
        EXPECT_EQ(km::check_AttestationKey(), c.result);
        EXPECT_EQ(errors(), c.errors);
        // Takes the first c.calls entries: for 2 that is getHardwareFeatures and generateKey RSA.
        EXPECT_EQ(keymaster->calls(), std::vector<std::string>(kAllCalls.begin(), kAllCalls.begin() + c.calls));
        EXPECT_EQ(log.count("check_AttestationKey result " + std::to_string(c.result)), 1);
    }
}

TEST_F(SelfCheckTest, AMissingTrustAnchorFailsTheChain) {
    // Undoes the part of SetUp that wrote the anchor; the keymaster itself still works and returns
    // a full chain.
    board.removeFile(km::kAttestationRootsPath);
    EXPECT_EQ(km::check_AttestationKey(), 0);
    std::vector<std::string> e = errors();
    // Has to stop the test on a mismatch, because the lines below index the vector. The first
    // line's text is left unchecked.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1], "key_cert signing_cert not valid!");
    EXPECT_EQ(e[2], "RsaAttestation verify_chain failed!");
}

// Reports other flags than its keymaster's own, as a keymaster that claims
// secure hardware would.
class ClaimsSecureHardware : public km::IKeymasterDevice {
public:
    // Shares ownership of the wrapped keymaster, so the wrapper stays usable for as long as the
    // registry holds it.
    explicit ClaimsSecureHardware(std::shared_ptr<km::IKeymasterDevice> inner) : mInner(std::move(inner)) {}
    km::Return<void> getHardwareFeatures(getHardwareFeatures_cb cb) override {
        cb(true, true, true, true, true, "claims secure hardware", "test");
        return km::Return<void>();
    }
    // Keys and attestation records come from the wrapped keymaster unchanged. Only the feature
    // flags differ, which is what creates the mismatch the check has to find.
    km::Return<void> generateKey(const std::vector<km::KeyParameter>& p, generateKey_cb cb) override {
        return mInner->generateKey(p, cb);
    }
    km::Return<void> attestKey(const std::vector<uint8_t>& k, const std::vector<km::KeyParameter>& p,
                               attestKey_cb cb) override {
        return mInner->attestKey(k, p, cb);
    }

private:
    std::shared_ptr<km::IKeymasterDevice> mInner;
};

TEST_F(SelfCheckTest, EachRunRepeatsEveryCallAndTakesTheNewFlags) {
    EXPECT_EQ(km::check_AttestationKey(), 1);
    EXPECT_EQ(km::check_AttestationKey(), 1);
    // The calls are not cleared between the two runs, so 13 and 13 entries are expected. A run
    // that reused earlier results would leave the list shorter.
    std::vector<std::string> twice = kAllCalls;
    twice.insert(twice.end(), kAllCalls.begin(), kAllCalls.end());
    EXPECT_EQ(keymaster->calls(), twice);

    km::IKeymasterDevice::registerPassthrough("default", std::make_shared<ClaimsSecureHardware>(keymaster));
    log.clear();
    // The flags now claim secure hardware while the record still gives the software level, so the
    // first RSA record is rejected.
    EXPECT_EQ(km::check_AttestationKey(), 0);
    EXPECT_TRUE(km::KeymasterHidlTest::hardwareFeatures().isSecure);
    EXPECT_EQ(km::KeymasterHidlTest::name(), "claims secure hardware");
    // The software keymaster's record says what it is.
    EXPECT_EQ(errors(), (std::vector<std::string>{"att_keymaster_security_level is not right!",
                                                  "RsaAttestation verify_attestation_record failed!"}));

    // Going back to the plain keymaster shows that the static flags and name are taken anew by
    // each run and that the failed run leaves nothing behind.
    km::IKeymasterDevice::registerPassthrough("default", keymaster);
    EXPECT_EQ(km::check_AttestationKey(), 1);
    EXPECT_FALSE(km::KeymasterHidlTest::hardwareFeatures().isSecure);
    EXPECT_EQ(km::KeymasterHidlTest::name(), "orvane software keymaster");
}

TEST_F(SelfCheckTest, ConcurrentChecksRunOneAfterTheOther) {
    int results[2] = {-1, -1};
    std::thread a([&] { results[0] = km::check_AttestationKey(); });
    std::thread b([&] { results[1] = km::check_AttestationKey(); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    // Not interleaved: one whole run that both share (the second came while
    // the first ran), or the second run's calls after the whole first run.
    std::vector<std::string> twice = kAllCalls;
    twice.insert(twice.end(), kAllCalls.begin(), kAllCalls.end());
    std::vector<std::string> calls = keymaster->calls();
    EXPECT_TRUE(calls == kAllCalls || calls == twice) << calls.size() << " calls";
}

}  // namespace
