/*
 * Feeds frame rate hints to FrameRateAutoAdaption on a simulated board and checks which output
 * modes it asks for. The first two tests pass uevents straight to onTxUeventReceived and collect
 * the answers through the callback; the last one plays a video and follows the switch through the
 * log and the mode attribute. Policy, sink list and current mode live on the board, so a test sets
 * them before the hint arrives.
 */
#include "display/FrameRateAutoAdaption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/VideoAttributes.h"
#include "sim/DisplayFiles.h"
#include "support/DisplayBoard.h"
#include "support/Wait.h"

namespace {

using testsupport::DisplayBoard;
using testsupport::waitUntil;

class RecordingCallback : public FrameRateAutoAdaption::Callbak {
public:
    // Mode and state are joined so that one comparison checks both and their order: 1080p24hz with
    // state 3 is kept as "1080p24hz/3".
    void onDispModeSyncEvent(const char* outputmode, int state) override {
        calls.push_back(std::string(outputmode) + "/" + std::to_string(state));
    }
    std::vector<std::string> calls;
};

// The struct is zeroed and at most size minus one bytes are copied, so switchName stays terminated
// even when the name is too long for it.
uevent_data hint(const char* name) {
    uevent_data data;
    memset(&data, 0, sizeof(data));
    strncpy(data.switchName, name, sizeof(data.switchName) - 1);
    return data;
}

struct HintCase {
    const char* name;
    const char* policy;
    const char* current;
    const char* hint;
    std::vector<std::string> calls;
};

TEST(FrameRateAutoAdaptionTest, PoliciesHintsAndCurrentModes) {
    const HintCase cases[] = {
        {"force: 23.976 on 1080p60 with 1080p24 listed", "2", "1080p60hz", "4004", {"1080p24hz/3"}},
        {"force: 24 without 1080p24 is already at the second rate", "2", "1080p60hz", "4000", {}},
        {"force: 25 on 2160p60 with 2160p25 listed", "2", "2160p60hz", "3840", {"2160p25hz/2"}},
        {"force: at the first rate already", "2", "1080p50hz", "1920", {}},
        // Neither candidate listed: a fractional hint keeps its pulldown only
        // on a 24, 30 or 60 Hz mode.
        {"force: nothing listed keeps the pulldown at 30 Hz", "2", "1080p30hz", "4004", {"1080p30hz/3"}},
        {"force: nothing listed clears the pulldown at 50 Hz", "2", "1080p50hz", "4004", {}},
        {"force: unknown duration", "2", "1080p60hz", "1234", {}},
        {"force: smpte is never adapted", "2", "smpte24hz", "4004", {}},
        {"pulldown: 59.94 re-sets the current mode", "1", "1080p60hz", "1601", {"1080p60hz/3"}},
        {"pulldown: whole 60 does nothing", "1", "1080p60hz", "1600", {}},
        {"pulldown: 23.976 re-sets a 24 Hz mode", "1", "1080p24hz", "4004", {"1080p24hz/3"}},
        {"pulldown: 50 Hz modes have no pulldown", "1", "1080p50hz", "4004", {}},
        // The stem before the rate is cut at nine characters: a longer one
        // names no mode of the sink, whatever the sink lists.
        {"force: a long stem is cut", "2", "0000001080p60hz", "4004", {"0000001080p60hz/3"}},
        {"off", "0", "1080p60hz", "4004", {}},
        {"cvbs", "2", "576cvbs", "4004", {}},
        {"not a number", "2", "1080p60hz", "abc", {}},
        {"unknown policy", "3", "1080p60hz", "4004", {}},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Sink sink = sim::profiles::tv1080p();
        // The case name selects the changes to the sink, so renaming a case can change what it
        // tests.
        if (strstr(c.name, "without 1080p24") != nullptr || strstr(c.name, "nothing listed") != nullptr) {
            sink.modes.erase(std::remove(sink.modes.begin(), sink.modes.end(), "1080p24hz"), sink.modes.end());
        }
        if (strstr(c.name, "nothing listed") != nullptr) {
            sink.modes.erase(std::remove(sink.modes.begin(), sink.modes.end(), "1080p60hz"), sink.modes.end());
        }
        // This replaces the whole sink and drops the erasures above, while the long stem's mode is
        // added after it and survives.
        if (strstr(c.current, "2160") != nullptr) sink = sim::profiles::tv4k();
        if (strstr(c.name, "long stem") != nullptr) sink.modes.push_back("0000001080p24hz");
        DisplayBoard b(sink);
        b.start();
        b.hdmi.setDisplayMode(std::string(c.current) + "\n");
        b.video.setPolicy(atoi(c.policy));
        // The raw write comes after setPolicy, so the attribute holds 3 when the hint arrives.
        if (!strcmp(c.policy, "3")) b.board.setValue(sim::video::kFrameRatePolicy, "3\n");
        RecordingCallback callback;
        FrameRateAutoAdaption adaption(&callback);
        uevent_data data = hint(c.hint);
        adaption.onTxUeventReceived(&data);
        EXPECT_EQ(callback.calls, c.calls);

        // The end hint restores the mode shown before, once.
        uevent_data end = hint("end_hint");
        adaption.onTxUeventReceived(&end);
        adaption.onTxUeventReceived(&end);
        std::vector<std::string> expected = c.calls;
        // A hint that changed nothing leaves nothing to restore. For 1080p60hz with 4004 the full
        // list is "1080p24hz/3", then "1080p60hz/5", and the second end hint adds no entry.
        if (!expected.empty()) expected.push_back(std::string(c.current) + "/5");
        EXPECT_EQ(callback.calls, expected);
    }
}

TEST(FrameRateAutoAdaptionTest, EmptySinkListEndsTheForceSwitch) {
    sim::Sink sink = sim::profiles::tv1080p();
    DisplayBoard b(sink);
    b.start();
    b.hdmi.setDisplayMode("1080p50hz\n");
    b.video.setPolicy(2);
    // With slow reads the sink list comes back as "null edid". The force policy then makes no
    // callback, not even one for the current mode.
    b.hdmi.setSlowReads(100);
    RecordingCallback callback;
    FrameRateAutoAdaption adaption(&callback);
    char edid[MAX_STR_LEN];
    adaption.readSinkEdid(edid);
    EXPECT_STREQ(edid, "null edid");
    uevent_data data = hint("3200");
    adaption.onTxUeventReceived(&data);
    EXPECT_TRUE(callback.calls.empty());
}

TEST(FrameRateAutoAdaptionTest, VideoOnA1080p60TvEndToEnd) {
    DisplayBoard b(sim::profiles::tv1080p());
    b.start();
    ASSERT_EQ(b.board.value(sim::display::kMode), "1080p60hz");
    b.video.setPolicy(2);
    // The capture starts before playback, so the line of a quick switch cannot be missed.
    os::LogCapture log;
    b.video.play(23.976);
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:1080p24hz done\n") == 1; }));
    EXPECT_EQ(log.count("onDispModeSyncEvent outputmode:1080p24hz state: 3\n"), 1);
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p24hz");
    b.video.stop();
    ASSERT_TRUE(waitUntil([&] { return log.count("set output mode:1080p60hz done\n") == 1; }));
    EXPECT_EQ(log.count("onDispModeSyncEvent outputmode:1080p60hz state: 5\n"), 1);
    EXPECT_EQ(b.board.value(sim::display::kMode), "1080p60hz");
    // One mode set for the switch to 24 Hz and one for the way back; the mode set at start is not
    // counted.
    EXPECT_EQ(b.listener->modeSet.load(), 2);
}

}  // namespace
