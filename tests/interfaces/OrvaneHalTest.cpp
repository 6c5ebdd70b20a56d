#include "interfaces/OrvaneHal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/OrvaneService.h"
#include "os/Log.h"
#include "platform/HdmiTxAttributes.h"
#include "sim/HdmiTxFiles.h"
#include "sim/Mountwell.h"
#include "support/DisplayBoard.h"
#include "support/SoftKeymasterOnBoard.h"
#include "support/Wait.h"

namespace {

using vendor::brisma::hardware::orvane::V1_0::DroidDisplayInfo;
using vendor::brisma::hardware::orvane::V1_0::IDeathRecipient;
using vendor::brisma::hardware::orvane::V1_0::IOrvaneCallback;
using vendor::brisma::hardware::orvane::V1_0::Result;
using vendor::brisma::hardware::orvane::V1_0::Return;
using vendor::brisma::hardware::orvane::V1_0::Status;
using vendor::brisma::hardware::orvane::V1_1::implementation::IntArray;
using vendor::brisma::hardware::orvane::V1_1::implementation::OrvaneHal;

// A client whose link result, liveness and identity are chosen by the test. It records what the
// hal does to it: the events delivered, the death recipient and cookie handed over, and whether
// the link was taken back.
class FakeCallback : public IOrvaneCallback {
public:
    // LINK_FAILS answers false through a working call, and CLIENT_GONE fails the call itself with
    // a dead object. The hal treats them differently: the first client stays registered, the
    // second loses its slot.
    enum Link { LINKS, LINK_FAILS, CLIENT_GONE };
    // A client id of 0 asks for a fresh one. Passing another callback's id makes this object count
    // as the same client.
    explicit FakeCallback(Link link = LINKS, bool alive = true, uint64_t client = 0)
        : mLink(link), mAlive(alive), mClient(client != 0 ? client : nextClient()) {}
    Return<void> notifyEvent(int32_t event) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (!mAlive) return Status::deadObject("dead client");
            events.push_back(event);
            // Copied under the lock and run after its release, so the hook may call back into the
            // hal, or reach this client again, without deadlocking on mLock.
            hook = onNotify;
        }
        if (hook) hook();
        return Return<void>();
    }
    uint64_t clientId() const override { return mClient; }
    Return<bool> linkToDeath(const std::shared_ptr<IDeathRecipient>& recipient, uint64_t cookie) override {
        // Stored before the outcome is decided, so tests can look at the cookie even when the link
        // fails.
        this->recipient = recipient;
        this->cookie = cookie;
        if (mLink == CLIENT_GONE) return Status::deadObject("gone");
        return mLink == LINKS;
    }
    Return<bool> unlinkToDeath(const std::shared_ptr<IDeathRecipient>&) override {
        unlinked = true;
        return true;
    }
    // What the transport does when the client's process goes away.
    void die() { recipient->serviceDied(cookie); }

    // Guards events and the reading of onNotify, as notifyEvent may run on another thread than the
    // test's.
    std::mutex mLock;
    std::vector<int> events;
    std::shared_ptr<IDeathRecipient> recipient;
    // Starts at a value that the slots used here, 0 and 1, can't be mistaken for.
    uint64_t cookie = 99;
    bool unlinked = false;
    std::function<void()> onNotify;  // runs inside notifyEvent

private:
    // Distinct ids make separate callbacks count as separate clients; the counter is atomic so
    // that they stay distinct across threads.
    static uint64_t nextClient() {
        static std::atomic<uint64_t> next{1000};
        return next++;
    }
    Link mLink;
    bool mAlive;
    uint64_t mClient;
};

class OrvaneHalTest : public ::testing::Test {
protected:
    OrvaneHalTest() : b(sim::profiles::tv1080p()) {
        service = std::make_unique<android::OrvaneService>(nullptr);
        // The hal is given the service's raw pointer and doesn't own it, so the fixture has to
        // keep the service alive as long as calls are made.
        hal = OrvaneHal::create(service.get());
    }
    ~OrvaneHalTest() override {
        // The service goes first, while the hal that carries its events to the clients still
        // exists. Nothing may be called on the hal after this.
        service.reset();
        hal.reset();
    }

    testsupport::DisplayBoard b;
    std::unique_ptr<android::OrvaneService> service;
    std::shared_ptr<OrvaneHal> hal;
    os::LogCapture log;
};

TEST_F(OrvaneHalTest, ClientSlotsAreReusedAfterDeath) {
    auto first = std::make_shared<FakeCallback>();
    auto second = std::make_shared<FakeCallback>();
    hal->setCallback(first);
    hal->setCallback(second);
    EXPECT_EQ(first->cookie, 0u);
    EXPECT_EQ(second->cookie, 1u);
    EXPECT_EQ(log.count("setCallback cookie:1, client size:2"), 1);

    // Death empties slot 0 but keeps the table at two entries, so the second client's cookie 1
    // stays valid. The third client then fills the gap and gets cookie 0, with the table still at
    // two.
    first->die();
    EXPECT_EQ(log.count("orvane daemon client died cookie:0"), 1);
    EXPECT_TRUE(first->unlinked);
    EXPECT_EQ(hal->clientSlots(), 2u);
    hal->onEvent(3);
    EXPECT_TRUE(first->events.empty());
    EXPECT_EQ(second->events, std::vector<int>{3});

    auto third = std::make_shared<FakeCallback>();
    hal->setCallback(third);
    EXPECT_EQ(third->cookie, 0u);
    EXPECT_EQ(log.count("setCallback, client index:0 had died, this id give the new client"), 1);
    EXPECT_EQ(hal->clientSlots(), 2u);
    hal->onEvent(2);
    EXPECT_EQ(third->events, std::vector<int>{2});
    EXPECT_EQ(second->events, (std::vector<int>{3, 2}));
}

TEST_F(OrvaneHalTest, NullCallbackAndFailedLinks) {
    // A null callback is dropped before it takes a slot or leaves a log line.
    hal->setCallback(nullptr);
    EXPECT_EQ(hal->clientSlots(), 0u);
    EXPECT_EQ(log.countContaining("setCallback"), 0);
    auto unlinkable = std::make_shared<FakeCallback>(FakeCallback::LINK_FAILS);
    hal->setCallback(unlinkable);
    EXPECT_EQ(log.count("Couldn't link death recipient for cookie: 0"), 1);
    hal->onEvent(5);
    EXPECT_EQ(unlinkable->events, std::vector<int>{5});  // still registered
}

TEST_F(OrvaneHalTest, FailingClientIsSkippedAndARepeatReplacesTheRegistration) {
    // Claims to be linked but answers every event with a dead object. It sits in slot 0, ahead of
    // the live client, so event 4 arrives only if the hal carries on after the failure.
    auto gone = std::make_shared<FakeCallback>(FakeCallback::LINKS, false);
    auto twice = std::make_shared<FakeCallback>();
    hal->setCallback(gone);
    hal->setCallback(twice);
    hal->setCallback(twice);
    EXPECT_EQ(hal->clientSlots(), 2u);
    EXPECT_TRUE(twice->unlinked);  // the first registration's link went with it
    EXPECT_EQ(twice->cookie, 1u);
    hal->onEvent(4);
    // One entry, although the client registered twice: the repeat replaced its slot, where a
    // second slot would have delivered the event again.
    EXPECT_EQ(twice->events, std::vector<int>{4});

    // Another callback object of the same client takes the slot over.
    auto replacement = std::make_shared<FakeCallback>(FakeCallback::LINKS, true, twice->clientId());
    // A hundred repeats must not grow the table. The slot is found by client id, so the new object
    // inherits cookie 1 and the old one gets no further events.
    for (int i = 0; i < 100; i++) hal->setCallback(replacement);
    EXPECT_EQ(hal->clientSlots(), 2u);
    EXPECT_EQ(replacement->cookie, 1u);
    hal->onEvent(5);
    EXPECT_EQ(twice->events, std::vector<int>{4});
    EXPECT_EQ(replacement->events, std::vector<int>{5});
}

TEST_F(OrvaneHalTest, AClientGoneBeforeItsLinkFreesItsSlotAtOnce) {
    auto gone = std::make_shared<FakeCallback>(FakeCallback::CLIENT_GONE);
    hal->setCallback(gone);
    // The log line is the same as for a link that merely failed. What differs is the slot: the
    // next client gets cookie 0 and the table holds one entry.
    EXPECT_EQ(log.count("Couldn't link death recipient for cookie: 0"), 1);
    hal->onEvent(3);
    EXPECT_TRUE(gone->events.empty());
    auto next = std::make_shared<FakeCallback>();
    hal->setCallback(next);
    EXPECT_EQ(next->cookie, 0u);
    EXPECT_EQ(hal->clientSlots(), 1u);
}

TEST_F(OrvaneHalTest, ClientsAreCalledWithoutTheTableLocked) {
    // A client may register from inside its callback; with the table's lock
    // held around the calls that would never return.
    auto client = std::make_shared<FakeCallback>();
    auto late = std::make_shared<FakeCallback>();
    // Registers a second client in the middle of a delivery, which needs the table's lock while
    // onEvent is still at work.
    client->onNotify = [this, late] { hal->setCallback(late); };
    hal->setCallback(client);
    std::atomic<bool> done{false};
    std::thread event([&] {
        hal->onEvent(2);
        done = true;
    });
    bool returned = testsupport::waitUntil([&] { return done.load(); }, 5000);
    EXPECT_TRUE(returned);
    // Joining a deadlocked thread would hang the whole run, and destroying it while joinable would
    // end the process.
    if (!returned) {
        event.detach();  // stuck for good: the failure is reported
        return;
    }
    event.join();
    EXPECT_EQ(hal->clientSlots(), 2u);
    EXPECT_EQ(late->cookie, 1u);
}

TEST_F(OrvaneHalTest, DisplayEventsReachTheClients) {
    auto client = std::make_shared<FakeCallback>();
    hal->setCallback(client);
    // Goes the full way: the mode switch passes through the hal to the service, whose event 0
    // comes back through the hal to the client.
    hal->setSourceOutputMode("720p60hz");
    std::lock_guard<std::mutex> lock(client->mLock);
    EXPECT_EQ(client->events, std::vector<int>{0});
    EXPECT_EQ(log.count("setSourceOutputMode mode:720p60hz"), 1);
}

TEST_F(OrvaneHalTest, ArrayConversions) {
    IntArray array(4096, 0);
    // Each element gives its low byte: 0x141 is cut to 0x41, so both elements write the letter A
    // and the attribute reads AA.
    array[0] = 0x141;
    array[1] = 0x41;
    b.board.addAttribute("/sys/test/bin", "");
    EXPECT_EQ(hal->writeSysfsBin("/sys/test/bin", array, 2).result, Result::OK);
    EXPECT_EQ(b.board.value("/sys/test/bin"), "AA");
    // A count beyond the array is cut to it.
    EXPECT_EQ(hal->writeSysfsBin("/sys/test/bin", array, 100000).result, Result::OK);
    EXPECT_EQ(b.board.value("/sys/test/bin").size(), 4096u);

    const char bytes[] = {'\x01', '\xff', '\x7f'};
    IntArray back = OrvaneHal::toArray(bytes, 3, 8);
    // Bytes widen as unsigned, so 0xff becomes 255 and not -1, and the array is filled with zeros
    // up to the size asked for, here 8. A negative length, as below, counts as no bytes.
    EXPECT_EQ(back, (IntArray{1, 255, 127, 0, 0, 0, 0, 0}));
    EXPECT_EQ(OrvaneHal::toArray(bytes, -1, 4), (IntArray{0, 0, 0, 0}));

    int calls = 0;
    // With no key to return the answer is still OK, with a size of 0; the array has its fixed 4096
    // elements whatever size was asked for. The count checked afterwards proves that the callback
    // ran, and just once.
    hal->readHdcpRX22Key(32, [&](Result result, const IntArray& key, int32_t size) {
        calls++;
        EXPECT_EQ(result, Result::OK);
        EXPECT_EQ(key, IntArray(4096, 0));
        EXPECT_EQ(size, 0);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.count("readHdcpRX22Key size :32"), 1);
}

// Status 1 is the only success: a transmitter busy stopping a run reports
// -1, which is no authenticated link either.
TEST_F(OrvaneHalTest, HdcpStatusOtherThanOneIsAFailure) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return b.hdmi.authenticated(); }));
    // The next run stops in its first driver read until released.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Shared, not on this stack: the show stays installed after the test, and
    // the authentication thread reads the file again until the board goes.
    auto held = std::make_shared<std::atomic<bool>>(false);
    b.board.attribute(sim::hdmitx::kHdcpLstore)->setShow([held, released] {
        *held = true;
        released.wait();
        return std::string("14\n");
    });
    hal->setSourceOutputMode("720p60hz");
    ASSERT_TRUE(testsupport::waitUntil([&] { return held->load(); }));
    // The next switch waits for that run to end, holding the transmitter.
    std::thread second([&] { hal->setSourceOutputMode("1080p60hz"); });
    int status = 0;
    bool busy = testsupport::waitUntil([&] {
        service->isHDCPTxAuthSuccess(status);
        return status == -1;
    });
    EXPECT_TRUE(busy);
    if (busy) {
        EXPECT_EQ(hal->isHDCPTxAuthSuccess().result, Result::FAIL);
    }
    release.set_value();
    second.join();
}

TEST_F(OrvaneHalTest, ResultsAndCallbackAnswers) {
    // The 1080p TV authenticates 1.4 once the boot animation has ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return b.hdmi.authenticated(); }));
    EXPECT_EQ(hal->isHDCPTxAuthSuccess().result, Result::OK);
    b.hdmi.unplug();
    // The unplug is handled in the background, and this log line marks its end. Asking for the
    // status sooner could still find the old link.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("set output mode:none done\n") == 1; }));
    EXPECT_EQ(hal->isHDCPTxAuthSuccess().result, Result::FAIL);

    // The hal answers OK with a blank structure: no strings, and numbers that add up to zero.
    hal->getDroidDisplayInfo([](Result result, const DroidDisplayInfo& info) {
        EXPECT_EQ(result, Result::OK);
        EXPECT_TRUE(info.socType.empty());
        EXPECT_TRUE(info.defaultUI.empty());
        EXPECT_EQ(info.type + info.fb0w + info.fb0h + info.fb0bits + info.fb0trip + info.fb1w + info.fb1h +
                      info.fb1bits + info.fb1trip,
                  0);
    });
    hal->sinkSupportDolbyVision([](Result result, const std::string& mode, bool supported) {
        EXPECT_EQ(result, Result::OK);
        EXPECT_EQ(mode, "");
        EXPECT_FALSE(supported);
    });
    // A missing key is reported as OK with an empty value. The binder front end answers false for
    // the same key, so clients of the hal can't tell missing from empty.
    hal->getBootEnv("ubootenv.var.absent", [](Result result, const std::string& value) {
        EXPECT_EQ(result, Result::OK);
        EXPECT_EQ(value, "");
    });
    hal->setProperty("persist.vendor.test", "7");
    // Stored as the text 7 and converted on reading; the default of 0 would show that the key
    // wasn't found.
    hal->getPropertyInt("persist.vendor.test", 0, [](Result, int32_t value) { EXPECT_EQ(value, 7); });
    // An unknown mode is no error: it gets the full 1920 by 1080 frame at the origin.
    hal->getPosition("bogus", [](Result, int32_t x, int32_t y, int32_t w, int32_t h) {
        EXPECT_EQ(std::vector<int>({x, y, w, h}), (std::vector<int>{0, 0, 1920, 1080}));
    });
}

TEST_F(OrvaneHalTest, LoopMountTakesTheVolumeServiceRoad) {
    sim::Mountwell mountwell;
    ASSERT_EQ(mountwell.start(), 0);
    EXPECT_TRUE(hal->loopMountUnmount(1, "/data/a.img").isOk());
    EXPECT_TRUE(hal->loopMountUnmount(2, "/data/a.img").isOk());
    // Operation 1 becomes a mount and 2 an unmount, in the order of the calls and with the path
    // unquoted.
    EXPECT_EQ(mountwell.received(), (std::vector<std::string>{"mount /data/a.img 15 0", "unmount /data/a.img"}));
    EXPECT_EQ(log.count("loopMountUnmount isMount :1, path:/data/a.img"), 1);
    EXPECT_EQ(log.count("loopMountUnmount isMount :2, path:/data/a.img"), 1);
}

TEST_F(OrvaneHalTest, RefusedAttributePathsAnswerFail) {
    b.board.writeFile("/etc/shadow", "root:secret\n");
    b.board.addAttribute("/sys/test/attr", "v\n");
    int calls = 0;
    // The callback is called for a refused path too, with FAIL and an empty value, so a client
    // waiting for its answer gets one. The count of 2 below confirms both.
    hal->readSysfs("/etc/shadow", [&](Result result, const std::string& value) {
        EXPECT_EQ(result, Result::FAIL);
        EXPECT_EQ(value, "");
        calls++;
    });
    hal->readSysfs("/sys/test/attr", [&](Result result, const std::string& value) {
        EXPECT_EQ(result, Result::OK);
        // The attribute holds a trailing newline, which the read drops.
        EXPECT_EQ(value, "v");
        calls++;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(hal->writeSysfs("/sys/../etc/shadow", "x").result, Result::FAIL);
    // The array variant converts its data first but ends at the same path check. The unchanged
    // file then confirms that neither write got through.
    EXPECT_EQ(hal->writeSysfsBin("/etc/shadow", IntArray(4096, 0x41), 2).result, Result::FAIL);
    EXPECT_EQ(b.board.readFile("/etc/shadow"), "root:secret\n");
    EXPECT_EQ(hal->writeSysfs("/sys/test/attr", "w").result, Result::OK);
    EXPECT_EQ(b.board.value("/sys/test/attr"), "w");
}

TEST_F(OrvaneHalTest, CheckAttestationKeyAnswersOkForAPassAndFailOtherwise) {
    {
        testsupport::SoftKeymasterOnBoard km(b.board);
        ASSERT_TRUE(km.keymaster);
        Return<Result> passed = hal->checkAttestationKey();
        // Two separate answers: isOk tells that the call itself went through, and result holds the
        // verdict. A failed attestation further down is therefore still an OK call.
        EXPECT_TRUE(passed.isOk());
        EXPECT_EQ(passed.result, Result::OK);
        // The three lines follow one call down through the hal and the service to the result. They
        // are counted before the second call, which would add to them.
        EXPECT_EQ(log.count("OrvaneHal checkAttestationKey"), 1);
        EXPECT_EQ(log.count("OrvaneService checkAttestationKey \n"), 1);
        EXPECT_EQ(log.count("check_AttestationKey result 1"), 1);

        km.setWrongRoot(true);
        Return<Result> failed = hal->checkAttestationKey();
        EXPECT_TRUE(failed.isOk());
        EXPECT_EQ(failed.result, Result::FAIL);
    }
    // No keymaster at all.
    EXPECT_EQ(hal->checkAttestationKey().result, Result::FAIL);
    EXPECT_EQ(log.count("keymaster NULL!"), 1);
}

}  // namespace
