// IOrvane over the real transport: a published adaptor on a board, reached by
// clients over its socket as orvanectl and applications reach it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/OrvaneService.h"
#include "display/DisplayKeys.h"
#include "interfaces/OrvaneHal.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "os/ipc/Client.h"
#include "os/ipc/Service.h"
#include "attestation/IKeymasterDevice.h"
#include "support/DisplayBoard.h"
#include "support/OrvanectlAs.h"
#include "support/SilentPeer.h"
#include "support/Wait.h"

namespace {

namespace hal = vendor::brisma::hardware::orvane::V1_1;
using hal::implementation::OrvaneHal;
using testsupport::waitUntil;

// A client-side callback endpoint: the constructor exports an object on the given connection and
// registers it with the daemon, and each notifyEvent that arrives is appended to mEvents. The
// handler and events() both take mLock, so a test can poll while events are still being delivered.
class Listener {
public:
    // The object is exported before setCallback names its path, so the path already leads
    // somewhere when the daemon first hears of it. A refused registration is reported here, not
    // later as an event that fails to come.
    explicit Listener(os::ipc::Client& client) {
        os::ipc::Vtable callback;
        callback.method("notifyEvent", "i", "", [this](os::ipc::Call& call) {
            int32_t event = 0;
            call.read(event);
            std::lock_guard<std::mutex> lock(mLock);
            mEvents.push_back(event);
            return 0;
        });
        client.exportObject("/callback", hal::kOrvaneCallbackInterface, callback);
        os::ipc::Reply reply =
            client.call(hal::kOrvaneObjectPath, hal::kOrvaneInterface, "setCallback", "o", std::string("/callback"));
        EXPECT_TRUE(reply.ok()) << reply.errorMessage();
    }
    // Returns a copy made under the lock, so a test compares a stable snapshot while the handler
    // may still be appending.
    std::vector<int> events() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }

private:
    std::mutex mLock;
    std::vector<int> mEvents;
};

// Each test gets its own simulated 4K TV board, service, adaptor and published transport, and then
// talks to them through connections made by connect(). The server side lives in the test's own
// process, which is why tests can also look straight at the adaptor, the board and the log.
class OrvaneHalWireTest : public ::testing::Test {
protected:
    // The object is added before the name is published, so a client that finds the service also
    // finds the object. The members, log among them, exist before this body runs, so messages from
    // the service's start are captured too.
    OrvaneHalWireTest() : b(sim::profiles::tv4k()) {
        service = std::make_unique<android::OrvaneService>(nullptr);
        adaptor = OrvaneHal::create(service.get());
        transport = std::make_unique<os::ipc::Service>();
        EXPECT_EQ(transport->addObject(hal::kOrvaneObjectPath, hal::kOrvaneInterface,
                                       hal::orvaneVtable(adaptor, *transport)),
                  0);
        EXPECT_EQ(transport->publish(hal::kOrvaneServiceName, os::ipc::Access::HIDL), 0);
    }
    // The transport stops first because the adaptor was given a raw pointer to the service: a call
    // served after service.reset() would reach a destroyed object.
    ~OrvaneHalWireTest() override {
        transport->stop();
        service.reset();
    }

    // Every call opens a separate connection, which matters to the tests that count registrations
    // per client. EXPECT is used because a gtest ASSERT cannot return from a function with a
    // result, so the client is handed back even if connecting failed.
    std::unique_ptr<os::ipc::Client> connect() {
        auto client = std::make_unique<os::ipc::Client>();
        EXPECT_EQ(client->connect(hal::kOrvaneServiceName), 0);
        return client;
    }
    // The signature is passed by the test rather than looked up, so a test can also send types the
    // method does not take. It describes the arguments in order: "saii" is a string, an array of
    // int32 and an int32, three arguments in all.
    os::ipc::Reply call(os::ipc::Client& client, const std::string& method, const std::string& signature,
                        const std::vector<os::ipc::Arg>& args = {}) {
        return client.callWith(hal::kOrvaneObjectPath, hal::kOrvaneInterface, method, signature, args);
    }

    // Declared first, so it is built before the service that runs on it and destroyed after
    // everything else in the fixture.
    testsupport::DisplayBoard b;
    std::unique_ptr<android::OrvaneService> service;
    std::shared_ptr<OrvaneHal> adaptor;
    std::unique_ptr<os::ipc::Service> transport;
    os::LogCapture log;
};

TEST_F(OrvaneHalWireTest, MethodFamiliesRoundTrip) {
    auto client = connect();
    // Starts at 9, not the 0 expected on success, so a reply that leaves it unread fails the
    // check.
    uint32_t result = 9;
    std::vector<std::string> modes;
    os::ipc::Reply list = call(*client, "getSupportDispModeList", "");
    ASSERT_TRUE(list.ok());
    list.read(result, modes);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(modes, sim::profiles::tv4k().modes);

    EXPECT_TRUE(call(*client, "setProperty", "ss", {std::string("persist.vendor.x"), std::string("0x20")}).ok());
    // The property was stored as the text "0x20" and is read back as a number in its own base: 2 *
    // 16 = 32, which also differs from the 0 passed along with the key.
    os::ipc::Reply number = call(*client, "getPropertyInt", "si", {std::string("persist.vendor.x"), 0});
    int32_t value = 0;
    number.read(result, value);
    EXPECT_EQ(value, 32);

    EXPECT_TRUE(call(*client, "setSourceOutputMode", "s", {std::string("1080p60hz")}).ok());
    os::ipc::Reply active = call(*client, "getActiveDispMode", "");
    std::string mode;
    active.read(result, mode);
    EXPECT_EQ(mode, "1080p60hz");

    // The mode set above must also have reached the boot environment, not just the running display
    // state.
    os::ipc::Reply boot = call(*client, "getBootEnv", "s", {std::string(UBOOTENV_OUTPUTMODE)});
    boot.read(result, mode);
    EXPECT_EQ(mode, "1080p60hz");

    b.board.addAttribute("/sys/test/bin", "");
    // The array is 4096 long but the last argument, 2, limits the write to its first two elements.
    // Each element gives its low byte: 0x141 becomes 0x41, 'A', and 0x42 is 'B', so the node ends
    // up holding "AB".
    std::vector<int32_t> bytes(4096, 0);
    bytes[0] = 0x141;
    bytes[1] = 0x42;
    EXPECT_TRUE(call(*client, "writeSysfsBin", "saii", {std::string("/sys/test/bin"), bytes, 2}).ok());
    EXPECT_EQ(b.board.value("/sys/test/bin"), "AB");

    // Asked for a mode other than the active 1080p60hz, so the answer has to come from the named
    // mode: the full 3840 by 2160 area at the origin.
    os::ipc::Reply position = call(*client, "getPosition", "s", {std::string("2160p60hz")});
    int32_t x = -1, y = -1, w = -1, h = -1;
    position.read(result, x, y, w, h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), (std::vector<int>{0, 0, 3840, 2160}));

    os::ipc::Reply key = call(*client, "resolveResolutionValue", "s", {std::string("1080p60hz")});
    int64_t sortKey = 0;
    key.read(result, sortKey);
    // The parts of the key do not overlap: 1080 sits above bit 32, one flag is bit 28, and 60 *
    // 65536 is 60 shifted left by 16, which stays below bit 22. The LL suffix is needed, as 1080
    // shifted by 32 does not fit an int.
    EXPECT_EQ(sortKey, (1080LL << 32) + (1LL << 28) + 60 * 65536);
}

TEST_F(OrvaneHalWireTest, ThreeDMethodsReachTheVideoDriverAndTheSink) {
    auto client = connect();
    uint32_t result = 9;
    int32_t format = -9;
    // The player's state is set before the query, since the format the daemon answers is detected
    // from the playing video.
    b.video.play3d(sim::VideoPlayer::VIDEO_3D_TOP_BOTTOM);
    os::ipc::Reply detected = call(*client, "getVideo3DFormat", "");
    ASSERT_TRUE(detected.ok());
    detected.read(result, format);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(format, 3);

    EXPECT_TRUE(call(*client, "setDisplay3DTo2DFormat", "i", {4}).ok());
    // The driver sees 17 for the request's 4, while the getter below still answers 4: callers keep
    // the interface's numbering and the driver has its own.
    EXPECT_EQ(b.video.conversion(), 17);
    call(*client, "getDisplay3DTo2DFormat", "").read(result, format);
    EXPECT_EQ(format, 4);
    EXPECT_TRUE(call(*client, "switch3DTo2D", "i", {1}).ok());
    EXPECT_EQ(b.video.conversion(), 3);

    // This TV has no 3D: the request is logged and refused, the mode stays.
    EXPECT_TRUE(call(*client, "set3DMode", "s", {std::string("3dtb")}).ok());
    // The reply's Result is not read here, so the two log lines are what shows that the request
    // arrived and was refused.
    EXPECT_EQ(log.count("set3DMode mode:3dtb"), 1);
    EXPECT_EQ(log.count("[set3DMode]3d is not support.\n"), 1);
    EXPECT_TRUE(call(*client, "setDisplay3DFormat", "i", {3}).ok());
    call(*client, "getDisplay3DFormat", "").read(result, format);
    EXPECT_EQ(format, 3);
    // The log is not cleared between the calls, so the count is cumulative: one refusal from
    // set3DMode and one from setDisplay3DFormat, whose format 3 is nevertheless what the getter
    // reports.
    EXPECT_EQ(log.count("[set3DMode]3d is not support.\n"), 2);
}

TEST_F(OrvaneHalWireTest, RefusedAndMalformedCallsAnswerAndServingGoesOn) {
    auto client = connect();
    // A one-byte receiver key: a reply whose Result is FAIL, not an error.
    os::ipc::Reply refused = call(*client, "writeHdcpRX22Key", "aii", {std::vector<int32_t>{0}, 1});
    // ok() tells only that a normal reply came back; the refusal itself is in the Result read from
    // it.
    ASSERT_TRUE(refused.ok());
    uint32_t result = 9;
    refused.read(result);
    EXPECT_EQ(result, static_cast<uint32_t>(vendor::brisma::hardware::orvane::V1_0::Result::FAIL));
    // Two strings do not match the method's signature, so this one must come back as an error
    // reply instead of a Result.
    os::ipc::Reply wrongTypes = call(*client, "setPosition", "ss", {std::string("a"), std::string("b")});
    EXPECT_FALSE(wrongTypes.ok());
    os::ipc::Reply unknown = call(*client, "noSuchMethod", "");
    EXPECT_EQ(unknown.errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
    // Sent on the same connection as the refused and malformed calls, so it also shows that those
    // did not cost the client its connection.
    os::ipc::Reply still = call(*client, "getActiveDispMode", "");
    EXPECT_TRUE(still.ok());
}

// Any client of the socket: the daemon's own settings are not its to set,
// what it sets widens nothing, and an "ro." property is set once.
TEST_F(OrvaneHalWireTest, AClientCannotWidenWhatTheDaemonReaches) {
    b.board.writeFile("/etc/shadow", "root:secret\n");
    auto client = connect();
    const uint32_t kFail = static_cast<uint32_t>(vendor::brisma::hardware::orvane::V1_0::Result::FAIL);
    // An error reply leaves r at 9, so it cannot pass for the 0 of a successful call.
    auto result = [](os::ipc::Reply reply) {
        uint32_t r = 9;
        if (reply.ok()) reply.read(r);
        return r;
    };
    const char* const keys[] = {"ro.vendor.orvane.attr_allow", "ro.vendor.orvane.pq_engine",
                                "ro.vendor.orvane.attestation_roots"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(result(call(*client, "setProperty", "ss", {std::string(key), std::string("/")})), kFail);
        char value[os::PROPERTY_VALUE_MAX];
        // The fallback text is returned when the property has no value, so reading "(unset)"
        // proves the refused call stored nothing.
        os::propertyGet(key, value, "(unset)");
        EXPECT_STREQ(value, "(unset)");
    }
    // One denial for each of the three keys; only the common prefix is matched because the rest of
    // the line differs by key.
    EXPECT_EQ(log.countContaining("Permission Denial: setProperty refused for key ro.vendor.orvane."), 3);
    EXPECT_EQ(result(call(*client, "readSysfs", "s", {std::string("/etc/shadow")})), kFail);
    EXPECT_EQ(result(call(*client, "writeSysfs", "ss", {std::string("/etc/shadow"), std::string("x")})), kFail);
    EXPECT_EQ(b.board.readFile("/etc/shadow"), "root:secret\n");

    // A key outside the daemon's own prefix may be set while it has no value. The second call is
    // refused, and the value read afterwards is still the first one, "a".
    EXPECT_EQ(result(call(*client, "setProperty", "ss", {std::string("ro.vendor.platform.flag"), std::string("a")})),
              0u);
    EXPECT_EQ(result(call(*client, "setProperty", "ss", {std::string("ro.vendor.platform.flag"), std::string("b")})),
              kFail);
    char value[os::PROPERTY_VALUE_MAX];
    os::propertyGet("ro.vendor.platform.flag", value, "");
    EXPECT_STREQ(value, "a");
}

// A refusal names the client, from its connection's credentials, not the
// daemon itself.
TEST_F(OrvaneHalWireTest, ARefusalNamesTheCallingProcess) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
    // The client's account reaches the socket by the group the socket has.
    chmod(b.board.root().c_str(), 0755);
    // 1013 is the uid that must appear in the denials below, and 1 is the result expected from the
    // tool when the daemon refuses.
    EXPECT_EQ(testsupport::runOrvanectlAs(b.board.root(), 1013, 0, {"readSysfs", "/etc/shadow"}), 1);
    EXPECT_EQ(testsupport::runOrvanectlAs(b.board.root(), 1013, 0, {"setProperty", "ro.vendor.orvane.x", "1"}), 1);
    EXPECT_EQ(log.countContaining("Permission Denial: readSysfs refused for path /etc/shadow from pid="), 1);
    EXPECT_EQ(log.countContaining("Permission Denial: setProperty refused for key ro.vendor.orvane.x from pid="), 1);
    EXPECT_EQ(log.countContaining(", uid=1013"), 2);
    // The daemon runs inside this process, so naming itself would log this pid. The comma closes
    // the number, so pid 12 does not match a logged pid 123.
    EXPECT_EQ(log.countContaining("from pid=" + std::to_string(getpid()) + ","), 0);
}

// Follows the registration slots through a client's death: the first listener gets index 0, its
// slot is freed when its connection closes, and the third listener takes it over, so the count
// stays at 2.
TEST_F(OrvaneHalWireTest, EventsReachListenersAndADeadClientFreesItsSlot) {
    auto first = connect();
    auto second = connect();
    Listener one(*first);
    Listener two(*second);
    EXPECT_EQ(adaptor->clientSlots(), 2u);
    b.hdmi.unplug();
    ASSERT_TRUE(waitUntil([&] { return one.events().size() == 2 && two.events().size() == 2; }));
    EXPECT_EQ(one.events(), (std::vector<int>{2, 0}));

    first->close();
    // The third client may register only after the death has been noticed; otherwise slot 0 would
    // still be taken and a third slot would be added.
    ASSERT_TRUE(waitUntil([&] { return log.count("orvane daemon client died cookie:0") == 1; }));
    auto third = connect();
    Listener three(*third);
    EXPECT_EQ(log.count("setCallback, client index:0 had died, this id give the new client"), 1);
    EXPECT_EQ(adaptor->clientSlots(), 2u);
    b.hdmi.plug(sim::profiles::tv1080p());
    // The second listener has now heard both changes, two events each, hence 4. The third joined
    // after the unplug and must have only the two of the plug.
    ASSERT_TRUE(waitUntil([&] { return three.events().size() == 2 && two.events().size() == 4; }));
    EXPECT_EQ(three.events(), (std::vector<int>{3, 0}));
}

// Registers the same callback 50 more times on one connection. If each counted, the single unplug
// would deliver 51 * 2 = 102 events instead of 2.
TEST_F(OrvaneHalWireTest, AConnectionHoldsOneRegistration) {
    auto client = connect();
    Listener listener(*client);
    for (int i = 0; i < 50; i++) {
        ASSERT_TRUE(call(*client, "setCallback", "o", {std::string("/callback")}).ok());
    }
    EXPECT_EQ(adaptor->clientSlots(), 1u);
    b.hdmi.unplug();
    ASSERT_TRUE(waitUntil([&] { return listener.events().size() >= 2; }));
    // Heard once per event, not once per registration.
    EXPECT_FALSE(waitUntil([&] { return listener.events().size() > 2; }, 200));
    EXPECT_EQ(listener.events(), (std::vector<int>{2, 0}));
    // The second connection registers the same path, "/callback", and still gets its own slot, so
    // the path alone does not identify a registration.
    auto other = connect();
    Listener second(*other);
    EXPECT_EQ(adaptor->clientSlots(), 2u);
}

TEST_F(OrvaneHalWireTest, SixteenClientsInParallel) {
    std::vector<std::thread> threads;
    // The threads count their failures here and the main thread checks the total after joining
    // them all.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 16; t++) {
        threads.emplace_back([this, t, &wrong] {
            auto client = connect();
            for (int i = 0; i < 20; i++) {
                // Each thread has a key of its own, so no other thread can change the value
                // between its set and its get, and a mismatch means that replies or requests were
                // mixed up.
                std::string key = "vendor.client" + std::to_string(t);
                std::string value = std::to_string(i);
                if (!call(*client, "setProperty", "ss", {key, value}).ok()) wrong++;
                os::ipc::Reply reply = call(*client, "getProperty", "s", {key});
                uint32_t result = 1;
                std::string got;
                if (!reply.ok() || reply.read(result, got) < 0 || got != value) wrong++;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Twenty self-checks against a keymaster that hangs: each answers FAIL once
// the keymaster's bound is over, and the pool goes on serving.
TEST_F(OrvaneHalWireTest, AHungKeymasterFailsTheChecksAndServingGoesOn) {
    testsupport::SilentPeer hung(testsupport::SilentPeer::pathOf(
        android::hardware::keymaster::V3_0::keymasterServiceName("default")));
    // Without the silent peer in the keymaster's place, the checks would fail for some other
    // reason than a missing answer.
    ASSERT_TRUE(hung.listening());
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < 20; t++) {
        threads.emplace_back([this, &failed] {
            auto client = connect();
            os::ipc::Reply reply = call(*client, "checkAttestationKey", "");
            // Starts at 0, the success value, so a reply that could not be read is not counted as
            // a FAIL.
            uint32_t result = 0;
            if (reply.ok() && reply.read(result) >= 0 && result == static_cast<uint32_t>(vendor::brisma::hardware::orvane::V1_0::Result::FAIL)) failed++;
        });
    }
    // Asked before the checking threads are joined, so it has to be served while checks may still
    // be waiting for the keymaster.
    auto other = connect();
    os::ipc::Reply active = call(*other, "getActiveDispMode", "");
    EXPECT_TRUE(active.ok()) << active.status();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 20);
    EXPECT_TRUE(log.contains("no answer to getHardwareFeatures"));
}

TEST_F(OrvaneHalWireTest, InterfaceListsItsMethodsInOrder) {
    auto client = connect();
    os::ipc::Reply reply = client->call(hal::kOrvaneObjectPath, "org.freedesktop.DBus.Introspectable", "Introspect", "");
    std::string xml;
    ASSERT_TRUE(reply.ok());
    reply.read(xml);
    // The search begins at this interface because the document may describe others, and the loop
    // below stops at its closing tag so that their methods are not counted.
    size_t at = xml.find(std::string("<interface name=\"") + hal::kOrvaneInterface + "\"");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> names;
    size_t end = xml.find("</interface>", at);
    while ((at = xml.find("<method name=\"", at)) != std::string::npos && at < end) {
        // 14 is the length of the searched text <method name=" including its quote, so at now
        // points to the first letter of the name, which runs up to the next quote.
        at += 14;
        names.push_back(xml.substr(at, xml.find('"', at) - at));
    }
    ASSERT_EQ(names.size(), 169u);  // 1.0's 168 methods, then 1.1's one
    // The sampled positions pin the order: a method inserted or removed in the middle shifts every
    // index after it, even if the total were kept at 169.
    EXPECT_EQ(names[0], "getSupportDispModeList");
    EXPECT_EQ(names[45], "setCallback");
    EXPECT_EQ(names[57], "autoDetect3DForMbox");
    EXPECT_EQ(names[58], "loadPQSettings");
    EXPECT_EQ(names[167], "factoryGetSharpnessParams");
    EXPECT_EQ(names[168], "checkAttestationKey");
}

}  // namespace
