// The picture-quality operations that do more than forward, on the central
// object with a recording engine in place of the platform's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/OrvaneService.h"
#include "os/Log.h"
#include "platform/DisplayAttributes.h"
#include "platform/VideoEnhancementAttributes.h"
#include "pq/ReferenceEngine.h"
#include "sim/ImageFiles.h"
#include "support/DisplayBoard.h"
#include "support/RecordingEngine.h"

namespace {

using android::OrvaneService;

// Counts its own end, to show who deletes it.
class CountedEngine : public testsupport::RecordingEngine {
public:
    // The counter is written from the destructor, so it has to outlive the engine.
    explicit CountedEngine(int* deleted) : mDeleted(deleted) {}
    ~CountedEngine() override { (*mDeleted)++; }

private:
    int* mDeleted;
};

// Puts a recording engine under a real service, so each test can compare the exact engine calls
// that a service operation causes.
class OrvaneServicePictureQualityTest : public ::testing::Test {
protected:
    OrvaneServicePictureQualityTest() : b(sim::profiles::tv1080p()) {
        engine = new CountedEngine(&deleted);
        // Must come before the service is constructed, because the service takes the process's
        // instance then. Without one it would fall back to the reference engine and nothing would
        // be recorded.
        PictureQualityEngine::SetInstance(engine);
        service = std::make_unique<OrvaneService>(nullptr);
        // Drops whatever the constructor asked of the engine, so tests see only the calls they
        // cause.
        engine->clear();
    }

    testsupport::DisplayBoard b;
    // Declared before the service so that it is destroyed after it: the engine's destructor, run
    // when the service goes, still writes here.
    int deleted = 0;
    CountedEngine* engine;  // owned by the service
    std::unique_ptr<OrvaneService> service;
    os::LogCapture log;
};

using Setter = int (OrvaneService::*)(int, int, int, int, int);

// Source input 3, the rest of the triple 8 and 9 (ignored), colour
// temperature 2.
TEST_F(OrvaneServicePictureQualityTest, WhiteBalanceSettersClampSetAndSave) {
    // Gains are held to 0..2047 and offsets to -1024..1023. The rows sit on, just past and far
    // beyond the limits: 2047 stays, 2048 becomes 2047, -1025 becomes -1024.
    const struct {
        const char* what;
        Setter setter;
        const char* engineName;  // the Rgain in FactorySetColorTemp_Rgain
        int value;
        // What the engine answers to the set call. The save call answers 7 in each row, so the two
        // can be told apart in the setter's result.
        int setResult;
        int clamped;
        bool saved;
        // The save's answer, 7, when the save ran, and -1 when the set was refused. After a set
        // that answered -2 the result is still 7, so that code is not passed on.
        int result;
        // Also null for the blue offset rows that do save: no line is expected from that setter.
        const char* line;  // null: none
    } kRows[] = {
        {"red gain above", &OrvaneService::setwhiteBalanceGainRed, "Rgain", 3000, 0, 2047, true, 7,
         "save the red gain to flash"},
        {"red gain below", &OrvaneService::setwhiteBalanceGainRed, "Rgain", -5, 0, 0, true, 7,
         "save the red gain to flash"},
        {"red gain 0", &OrvaneService::setwhiteBalanceGainRed, "Rgain", 0, 0, 0, true, 7, "save the red gain to flash"},
        {"red gain 2047", &OrvaneService::setwhiteBalanceGainRed, "Rgain", 2047, 0, 2047, true, 7,
         "save the red gain to flash"},
        {"green gain 2048", &OrvaneService::setwhiteBalanceGainGreen, "Ggain", 2048, 0, 2047, true, 7,
         "save the green gain to flash"},
        {"blue gain 1", &OrvaneService::setwhiteBalanceGainBlue, "Bgain", 1, 0, 1, true, 7,
         "save the blue gain to flash"},
        {"red offset below", &OrvaneService::setwhiteBalanceOffsetRed, "Roffset", -1025, 0, -1024, true, 7,
         "save the red offset to flash"},
        {"green offset above", &OrvaneService::setwhiteBalanceOffsetGreen, "Goffset", 1024, 0, 1023, true, 7,
         "save the green offset to flash"},
        {"blue offset -2000", &OrvaneService::setwhiteBalanceOffsetBlue, "Boffset", -2000, 0, -1024, true, 7, nullptr},
        {"blue offset 2000", &OrvaneService::setwhiteBalanceOffsetBlue, "Boffset", 2000, 0, 1023, true, 7, nullptr},
        {"blue offset -1024", &OrvaneService::setwhiteBalanceOffsetBlue, "Boffset", -1024, 0, -1024, true, 7, nullptr},
        {"blue offset 1023", &OrvaneService::setwhiteBalanceOffsetBlue, "Boffset", 1023, 0, 1023, true, 7, nullptr},
        {"refused red gain", &OrvaneService::setwhiteBalanceGainRed, "Rgain", 100, -1, 100, false, -1, nullptr},
        {"refused blue offset", &OrvaneService::setwhiteBalanceOffsetBlue, "Boffset", 5, -1, 5, false, -1, nullptr},
        // Only -1 stops the save.
        {"other failure", &OrvaneService::setwhiteBalanceGainGreen, "Ggain", 100, -2, 100, true, 7,
         "save the green gain to flash"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        engine->clear();
        log.clear();
        std::string set = std::string("FactorySetColorTemp_") + row.engineName;
        std::string save = std::string("FactorySaveColorTemp_") + row.engineName;
        engine->answer(set, row.setResult);
        engine->answer(save, 7);
        // The 8 and 9 are there to be noticed: if either reached the engine, it would show in the
        // recorded arguments. For "red gain above" the set is expected as
        // FactorySetColorTemp_Rgain(3,2,2047).
        EXPECT_EQ(((*service).*row.setter)(3, 8, 9, 2, row.value), row.result);
        std::vector<std::string> calls = {set + "(3,2," + std::to_string(row.clamped) + ")"};
        // The save must receive the clamped value too, or flash would hold something other than
        // what is on screen.
        if (row.saved) calls.push_back(save + "(3,2," + std::to_string(row.clamped) + ")");
        EXPECT_EQ(engine->calls(), calls);
        if (row.line != nullptr) {
            EXPECT_EQ(log.count(row.line), 1);
            EXPECT_EQ(log.lines().back().tag, "OrvaneService");
            EXPECT_EQ(log.lines().back().priority, os::LOG_PRIO_INFO);
        } else {
            // The fragment is common to the expected save lines, so this also catches a line
            // logged for the wrong colour.
            EXPECT_EQ(log.countContaining("to flash"), 0);
        }
    }
}

TEST_F(OrvaneServicePictureQualityTest, SavingTheWhiteBalanceRunsAllSevenUnclampedAndOrsTheResults) {
    // Source input 4 and colour temperature 1 come first, then the value just as it was passed.
    // 3000, 9999 and -2000 lie outside the setters' ranges, so clamping here would change these
    // strings.
    const std::vector<std::string> kCalls = {
        "SaveColorTemperature(1)",
        "FactorySaveColorTemp_Rgain(4,1,3000)",
        "FactorySaveColorTemp_Ggain(4,1,-5)",
        "FactorySaveColorTemp_Bgain(4,1,9999)",
        "FactorySaveColorTemp_Roffset(4,1,-2000)",
        "FactorySaveColorTemp_Goffset(4,1,2000)",
        "FactorySaveColorTemp_Boffset(4,1,-1025)",
    };
    // With the other calls answering 0, the OR equals the one failing answer: -1 stays -1, since
    // all its bits are set, and 4 stays 4.
    const struct {
        const char* failing;  // the call that answers failing, if any
        int failingResult;
        int result;
    } kRows[] = {
        {nullptr, 0, 0},
        {"SaveColorTemperature", -1, -1},
        {"FactorySaveColorTemp_Bgain", -1, -1},
        {"FactorySaveColorTemp_Boffset", 4, 4},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.failing != nullptr ? row.failing : "none");
        engine->clear();
        if (row.failing != nullptr) engine->answer(row.failing, row.failingResult);
        EXPECT_EQ(service->saveWhiteBalancePara(4, 8, 9, 1, 3000, -5, 9999, -2000, 2000, -1025), row.result);
        // The full list is expected in the failing rows as well. Even when SaveColorTemperature,
        // the first call, answers -1, the six after it still run.
        EXPECT_EQ(engine->calls(), kCalls);
        // Puts the answer back to 0 so that the next row starts with no failure left over.
        if (row.failing != nullptr) engine->answer(row.failing, 0);
    }
    // Two separate bits from two calls both show.
    engine->clear();
    engine->answer("FactorySaveColorTemp_Ggain", 1);
    engine->answer("FactorySaveColorTemp_Goffset", 2);
    // 1 | 2 is 3. Returning the first failure would give 1 and returning the last would give 2, so
    // only a real OR passes.
    EXPECT_EQ(service->saveWhiteBalancePara(4, 8, 9, 1, 3000, -5, 9999, -2000, 2000, -1025), 3);
}

TEST_F(OrvaneServicePictureQualityTest, TheEngineIsTakenOnceAndGoesWithTheService) {
    EXPECT_EQ(PictureQualityEngine::GetInstance(), engine) << "the service holds the process's instance";
    EXPECT_EQ(service->getPQmode(), 0);
    // A single recorded call shows that the query goes to the engine once and causes nothing else.
    EXPECT_EQ(engine->calls(), std::vector<std::string>{"GetPQMode()"});
    service.reset();
    // From the reset on, the engine pointer dangles, so only the counter may be read.
    EXPECT_EQ(deleted, 1);
}

// Without a platform engine, the reference engine is taken after the display
// manager has set the boot-time output.
TEST(OrvaneServiceReferenceEngineTest, IsTakenAfterTheDisplayManagerIsUp) {
    testsupport::DisplayBoard b(sim::profiles::tv1080p());
    std::filesystem::create_directories(b.board.realPath(sim::image::kParamPartition));
    os::LogCapture log;
    auto service = std::make_unique<OrvaneService>(nullptr);
    auto trace = b.board.trace();
    auto first = [&trace](sim::TraceEvent::Op op, const char* path) {
        for (size_t i = 0; i < trace.size(); i++) {
            if (trace[i].op == op && trace[i].path == path) return static_cast<long>(i);
        }
        return -1L;
    };
    long modeSet = first(sim::TraceEvent::WRITE, DISPLAY_HDMI_MODE);
    long engineLooks = first(sim::TraceEvent::ACCESS, PICTURE_CONTROL_PQ_MODE);
    ASSERT_GE(modeSet, 0);
    ASSERT_GE(engineLooks, 0);
    EXPECT_LT(modeSet, engineLooks);
    EXPECT_EQ(log.count("using the reference picture-quality engine"), 1);

    // And it serves: a saved picture mode is there after a restart.
    EXPECT_EQ(service->setPQmode(VPP_PICTURE_MODE_GAME, 1, 0), 0);
    service.reset();
    service = std::make_unique<OrvaneService>(nullptr);
    EXPECT_EQ(service->getPQmode(), VPP_PICTURE_MODE_GAME);
}

}  // namespace
