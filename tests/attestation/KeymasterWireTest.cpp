// IKeymasterDevice over the transport: every parameter kind arrives as it
// was sent, and what does not fit the interface is refused on both sides.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "attestation/AuthorizationSet.h"
#include "attestation/KeymasterBinding.h"
#include "os/ipc/Client.h"
#include "os/ipc/Service.h"
#include "sim/Board.h"

namespace {

namespace km = android::hardware::keymaster::V3_0;
using km::AuthorizationSet;
using km::ErrorCode;
using km::Tag;

// Answers with what it was given, and remembers it.
class EchoKeymaster : public km::IKeymasterDevice {
public:
    km::Return<void> getHardwareFeatures(getHardwareFeatures_cb cb) override {
        cb(true, false, true, false, true, "echo", "test");
        return km::Return<void>();
    }
    // The answer pairs a failure code with a full result, so a transport that dropped the blob or
    // the lists on any code but OK would be noticed.
    km::Return<void> generateKey(const std::vector<km::KeyParameter>& params, generateKey_cb cb) override {
        {
            // The lock covers just the push, so the callback below runs without it.
            std::lock_guard<std::mutex> lock(mLock);
            mGenerated.push_back(params);
        }
        km::KeyCharacteristics c;
        c.softwareEnforced = params;
        // front() needs at least one parameter; a caller that sends an empty list here has
        // undefined behaviour.
        c.teeEnforced = {params.front()};
        cb(ErrorCode::INVALID_ARGUMENT, {1, 2, 3}, c);
        return km::Return<void>();
    }
    km::Return<void> attestKey(const std::vector<uint8_t>& key, const std::vector<km::KeyParameter>&, attestKey_cb cb) override {
        // The chain puts an empty entry between two filled ones, so an entry lost or merged on the
        // way back shifts what the test compares.
        cb(ErrorCode::OK, {key, {}, {9, 8}});
        return km::Return<void>();
    }
    size_t generated() {
        std::lock_guard<std::mutex> lock(mLock);
        return mGenerated.size();
    }

private:
    std::mutex mLock;
    std::vector<std::vector<km::KeyParameter>> mGenerated;  // guarded by mLock
};

// Members are destroyed in reverse order: the proxy goes first, then the service, then the
// fixture's hold on the echo object, and the board last.
class KeymasterWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The object is added before the service is published, and getService comes last because
        // it looks the published name up.
        ASSERT_EQ(service.addObject(km::kKeymasterObjectPath, km::kKeymasterInterface, km::keymasterVtable(echo)), 0);
        ASSERT_EQ(service.publish(km::keymasterServiceName("default"), os::ipc::Access::HIDL), 0);
        proxy = km::IKeymasterDevice::getService("default");
        ASSERT_TRUE(proxy);
    }

    sim::Board board;
    std::shared_ptr<EchoKeymaster> echo = std::make_shared<EchoKeymaster>();
    os::ipc::Service service;
    std::shared_ptr<km::IKeymasterDevice> proxy;
};

TEST_F(KeymasterWireTest, EveryKindOfParameterArrivesAndReturnsUnchanged) {
    AuthorizationSet sent;
    // Each value sits at an edge of its kind: all 32 bits set, a 64-bit value with the top bit
    // set, a blob with a zero byte inside and an empty blob. The explicit length 3 keeps the
    // string from ending at that zero byte as "a".
    sent.push_back(Tag::ALGORITHM, km::Algorithm::HMAC)
        .push_back(Tag::KEY_SIZE, 0xFFFFFFFFu)
        .push_back(Tag::RSA_PUBLIC_EXPONENT, 0xFEDCBA9876543210ull)
        .push_back(Tag::CREATION_DATETIME, 1700000000123ull)
        .push_back(Tag::NO_AUTH_REQUIRED)
        .push_back(Tag::APPLICATION_ID, km::HidlBuf(std::string("a\0b", 3)))
        .push_back(Tag::ATTESTATION_CHALLENGE, km::HidlBuf(""))
        .push_back(Tag::PURPOSE, km::KeyPurpose::SIGN);
    // The checks inside the callback prove nothing if it never runs, so this flag is checked after
    // the call.
    bool called = false;
    km::Return<void> ret = proxy->generateKey(sent.hidl_data(), [&](ErrorCode e, const std::vector<uint8_t>& blob,
                                                                     const km::KeyCharacteristics& c) {
        called = true;
        EXPECT_EQ(e, ErrorCode::INVALID_ARGUMENT);
        EXPECT_EQ(blob, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(AuthorizationSet(c.softwareEnforced), sent);
        EXPECT_EQ(AuthorizationSet(c.teeEnforced), AuthorizationSet(std::vector<km::KeyParameter>{sent[0]}));
        // ASSERT leaves just the lambda; it guards the indexing below, where 2 is the RSA exponent
        // and 4 is NO_AUTH_REQUIRED, counted in push order.
        ASSERT_EQ(c.softwareEnforced.size(), sent.size());
        EXPECT_EQ(c.softwareEnforced[2].longInteger, 0xFEDCBA9876543210ull);
        EXPECT_TRUE(c.softwareEnforced[4].boolValue);
    });
    EXPECT_TRUE(ret.isOk());
    EXPECT_TRUE(called);

    std::vector<std::vector<uint8_t>> chain;
    EXPECT_TRUE(proxy->attestKey({7, 7}, {}, [&](ErrorCode, const std::vector<std::vector<uint8_t>>& c) { chain = c; }).isOk());
    EXPECT_EQ(chain, (std::vector<std::vector<uint8_t>>{{7, 7}, {}, {9, 8}}));
}

TEST_F(KeymasterWireTest, ParameterArraysThatDoNotAgreeAreRefusedBeforeTheKeymaster) {
    // The raw client sends the four arrays as they are, which allows combinations that a typed
    // parameter list cannot express.
    os::ipc::Client client;
    ASSERT_EQ(client.connect(km::keymasterServiceName("default")), 0);
    const uint32_t bytesTag = static_cast<uint32_t>(Tag::APPLICATION_ID);
    const uint32_t boolTag = static_cast<uint32_t>(Tag::NO_AUTH_REQUIRED);
    const uint32_t intTag = static_cast<uint32_t>(Tag::KEY_SIZE);
    struct Case {
        const char* what;
        std::vector<uint32_t> tags;
        std::vector<uint64_t> values;
        std::vector<uint32_t> lengths;
        std::vector<uint8_t> bytes;
    };
    // Entry i of tags, values and lengths describes one parameter, and the lengths together must
    // use up bytes exactly: {1} against two bytes leaves one over. 1ull << 32 is the smallest
    // value that no longer fits 32 bits. In the last case the arrays agree and each Boolean is a
    // valid 1, so just the count is wrong.
    const Case cases[] = {
        {"fewer values than tags", {intTag, intTag}, {1}, {0, 0}, {}},
        {"lengths past the bytes", {bytesTag}, {0}, {5}, {1, 2}},
        {"bytes left over", {bytesTag}, {0}, {1}, {1, 2}},
        {"bytes for an integer tag", {intTag}, {1}, {1}, {1}},
        {"a 32-bit value over 32 bits", {intTag}, {1ull << 32}, {0}, {}},
        {"a Boolean of 2", {boolTag}, {2}, {0}, {}},
        {"too many parameters", std::vector<uint32_t>(km::kMaxWireParams + 1, boolTag),
         std::vector<uint64_t>(km::kMaxWireParams + 1, 1), std::vector<uint32_t>(km::kMaxWireParams + 1, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The signature gives the argument types in order: uint32, uint64, uint32 and byte arrays.
        os::ipc::Reply reply = client.call(km::kKeymasterObjectPath, km::kKeymasterInterface, "generateKey", "auatauay",
                                           c.tags, c.values, c.lengths, c.bytes);
        EXPECT_FALSE(reply.ok());
    }
    // A failed reply could also come from the keymaster itself; the count of zero shows that no
    // call got that far.
    EXPECT_EQ(echo->generated(), 0u);
}

TEST_F(KeymasterWireTest, AFailedTransportIsNoAnswer) {
    // The proxy was obtained in SetUp, so the call below fails on a connection that had worked.
    service.stop();
    bool called = false;
    km::Return<void> ret = proxy->getHardwareFeatures([&](bool, bool, bool, bool, bool, const std::string&,
                                                          const std::string&) { called = true; });
    // The failure shows in the Return object, and no made-up features reach the callback.
    EXPECT_FALSE(ret.isOk());
    EXPECT_FALSE(called);
    EXPECT_FALSE(km::IKeymasterDevice::getService("default"));
    // Instance names never become paths.
    EXPECT_FALSE(km::IKeymasterDevice::getService("../default"));
}

}  // namespace
