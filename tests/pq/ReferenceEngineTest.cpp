#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/Log.h"
#include "platform/VideoEnhancementAttributes.h"
#include "pq/ReferenceEngine.h"
#include "sim/Board.h"
#include "sim/PictureControls.h"

namespace {

using pq::ReferenceEngine;

const source_input_param_s kMpeg = {SOURCE_MPEG, 0, 0};
const source_input_param_s kHdmi1 = {SOURCE_HDMI1, 3, 0};

class ReferenceEngineTest : public ::testing::Test {
protected:
    ReferenceEngineTest() { std::filesystem::create_directories(board.realPath(PARAM_PARTITION_DIR)); }

    std::unique_ptr<ReferenceEngine> start() { return std::make_unique<ReferenceEngine>(); }
    std::string dbFile() const { return board.realPath(PQ_SETTINGS_DB); }

    sim::Board board;
    sim::PictureControls controls{board};
};

TEST_F(ReferenceEngineTest, SavedSettingsSurviveARestartAndUnsavedOnesDoNot) {
    {
        auto engine = start();
        EXPECT_TRUE(std::filesystem::exists(dbFile()));
        ASSERT_EQ(engine->LoadPQSettings(kHdmi1), 0);
        EXPECT_EQ(engine->SetPQMode(VPP_PICTURE_MODE_MOVIE, 1, 0), 0);
        EXPECT_EQ(engine->SetBrightness(70, 1), 0);
        EXPECT_EQ(engine->SetContrast(30, 0), 0);  // shown, not saved
        EXPECT_EQ(engine->SaveSaturation(65), 0);  // saved, not shown
        EXPECT_EQ(engine->GetSaturation(), 50);
        EXPECT_EQ(engine->SetEyeProtectionMode(SOURCE_HDMI1, 1, 1), 0);
        EXPECT_EQ(engine->SaveDisplayMode(SOURCE_HDMI1, VPP_DISPLAY_MODE_FULL), 0);
        EXPECT_EQ(engine->FactorySetColorTemp_Rgain(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM, 900), 0);
        EXPECT_EQ(engine->FactorySaveColorTemp_Rgain(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM, 900), 0);
        EXPECT_EQ(engine->FactorySetColorTemp_Boffset(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM, -7), 0);
        EXPECT_EQ(engine->FactorySetOverscanParam(kHdmi1, tvin_cutwin_s{1, 2, 3, 65535}), 0);
        EXPECT_EQ(engine->FactorySetNolineParams(kHdmi1, 2, noline_params_s{5, 20, 45, 80, 99}), 0);
        EXPECT_EQ(engine->SSMWriteNTypes(3, 4, 0x12345678, 4), 0);
        EXPECT_EQ(engine->FactorySetDDRSSC(3), 0);
    }
    auto engine = start();
    source_input_param_s source = engine->GetCurrentSourceInputInfo();
    EXPECT_EQ(source.source_input, SOURCE_HDMI1);
    EXPECT_EQ(source.sig_fmt, 3);
    EXPECT_EQ(engine->GetPQMode(), VPP_PICTURE_MODE_MOVIE);
    EXPECT_EQ(engine->GetBrightness(), 70);
    EXPECT_EQ(engine->GetContrast(), 50);
    EXPECT_EQ(engine->GetSaturation(), 65);
    EXPECT_EQ(engine->GetEyeProtectionMode(SOURCE_HDMI1), 1);
    EXPECT_EQ(engine->GetDisplayMode(SOURCE_HDMI1), VPP_DISPLAY_MODE_FULL);
    EXPECT_EQ(engine->FactoryGetColorTemp_Rgain(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM), 900);
    EXPECT_EQ(engine->FactoryGetColorTemp_Boffset(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM), 0);
    tvin_cutwin_s cutwin = engine->FactoryGetOverscanParam(kHdmi1);
    EXPECT_EQ(std::vector<int>({cutwin.w0, cutwin.w1, cutwin.w2, cutwin.w3}), std::vector<int>({1, 2, 3, 65535}));
    noline_params_s noline = engine->FactoryGetNolineParams(kHdmi1, 2);
    EXPECT_EQ(std::vector<int>({noline.osd0, noline.osd25, noline.osd50, noline.osd75, noline.osd100}),
              std::vector<int>({5, 20, 45, 80, 99}));
    // Other curves and sources keep their defaults.
    EXPECT_EQ(engine->FactoryGetNolineParams(kHdmi1, 3).osd75, 75);
    EXPECT_EQ(engine->FactoryGetOverscanParam(kMpeg).w3, 0);
    // Little-endian bytes, read back at any width.
    EXPECT_EQ(engine->SSMReadNTypes(3, 4, 4), 0x12345678);
    EXPECT_EQ(engine->SSMReadNTypes(3, 2, 4), 0x5678);
    EXPECT_EQ(engine->SSMReadNTypes(3, 1, 7), 0x12);
    EXPECT_EQ(engine->SSMReadNTypes(3, 4, 0), 0);
    EXPECT_EQ(engine->FactoryGetDDRSSC(), 3);
    EXPECT_EQ(engine->GetSSMStatus(), 0);
}

TEST_F(ReferenceEngineTest, DriverFilesShowTheValuesInForce) {
    using sim::PictureControls;
    auto engine = start();
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "50");
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_WHITE_BALANCE), "1024 1024 1024 0 0 0");

    engine->SetBrightness(80, 1);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "80");
    // A picture mode brings its own values: the factory's until the user
    // sets one, and the user's own when switching back.
    engine->FactorySetPQMode_Brightness(kMpeg, VPP_PICTURE_MODE_MOVIE, 40);
    engine->SetPQMode(VPP_PICTURE_MODE_MOVIE, 1, 0);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_PQ_MODE), "4");
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "40");
    EXPECT_EQ(engine->GetBrightness(), 40);
    engine->SetPQMode(VPP_PICTURE_MODE_STANDARD, 1, 1);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "80");

    // Disabled sharpening shows 0 and keeps its level.
    engine->SetSharpness(60, 0, 0);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_SHARPNESS), "0");
    EXPECT_EQ(engine->GetSharpness(), 60);
    engine->SetSharpness(60, 1, 0);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_SHARPNESS), "60");

    // The white balance shown is the current source's at the current colour
    // temperature; another temperature's change shows when it is chosen.
    engine->FactorySetColorTemp_Roffset(SOURCE_MPEG, VPP_COLOR_TEMPERATURE_MODE_STANDARD, -20);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_WHITE_BALANCE), "1024 1024 1024 -20 0 0");
    engine->FactorySetColorTemp_Ggain(SOURCE_MPEG, VPP_COLOR_TEMPERATURE_MODE_COLD, 2047);
    engine->FactorySetColorTemp_Ggain(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_STANDARD, 7);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_WHITE_BALANCE), "1024 1024 1024 -20 0 0");
    engine->SetColorTemperature(VPP_COLOR_TEMPERATURE_MODE_COLD, 0);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_COLOR_TEMPERATURE), "2");
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_WHITE_BALANCE), "1024 2047 1024 0 0 0");

    // A restart shows what was saved.
    engine.reset();
    board.setValue(PICTURE_CONTROL_BRIGHTNESS, "0\n");
    engine = start();
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "80");
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_SHARPNESS), "50");
}

TEST_F(ReferenceEngineTest, LoadingASourceShowsItsSavedSettingsAndDropsUnsavedOnes) {
    auto engine = start();
    engine->LoadPQSettings(kHdmi1);
    engine->SetBrightness(90, 1);
    engine->SetBrightness(20, 0);
    engine->LoadPQSettings(kMpeg);
    EXPECT_EQ(engine->GetBrightness(), 50);
    // Knowing the source is not loading it: what is in force stays.
    engine->SetCurrentSourceInputInfo(kHdmi1);
    EXPECT_EQ(engine->GetBrightness(), 20);
    engine->LoadPQSettings(kHdmi1);
    EXPECT_EQ(engine->GetBrightness(), 90);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "90");
}

// Every value outside its range, and each kind of bad span, answers -1.
TEST_F(ReferenceEngineTest, OutOfRangeValuesAreRefusedAndChangeNothing) {
    auto engine = start();
    ReferenceEngine& e = *engine;
    auto state = [&e]() {
        std::string s;
        for (int v : {e.GetPQMode(),
                      e.GetColorTemperature(),
                      e.GetBrightness(),
                      e.GetContrast(),
                      e.GetSaturation(),
                      e.GetHue(),
                      e.GetSharpness(),
                      e.GetNoiseReductionMode(),
                      e.GetGammaValue(),
                      e.GetBacklight(),
                      e.GetDynamicBacklight(),
                      e.GetDisplayMode(SOURCE_MPEG),
                      e.GetEyeProtectionMode(SOURCE_MPEG),
                      e.FactoryGetColorTemp_Rgain(SOURCE_MPEG, 0),
                      e.FactoryGetColorTemp_Roffset(SOURCE_MPEG, 0),
                      e.GetCurrentSourceInputInfo().source_input,
                      e.SSMReadNTypes(15, 4, 1020),
                      e.GetHDRMode(),
                      e.FactoryGetDDRSSC(),
                      e.GetRGBPattern(),
                      e.GetGrayPattern()}) {
            s += std::to_string(v) + " ";
        }
        return s;
    };
    const std::string before = state();
    board.clearTrace();

    tcon_rgb_ogo_s record = {};
    const source_input_param_s kBadSource = {SOURCE_MAX, 0, 0};
    const struct {
        const char* what;
        std::function<int()> call;
    } kRefused[] = {
        {"picture mode past the last", [&] { return e.SetPQMode(VPP_PICTURE_MODE_MAX, 1, 0); }},
        {"negative picture mode", [&] { return e.SavePQMode(-1); }},
        {"colour temperature", [&] { return e.SetColorTemperature(VPP_COLOR_TEMPERATURE_MODE_MAX, 1); }},
        {"brightness 101", [&] { return e.SetBrightness(101, 1); }},
        {"contrast -1", [&] { return e.SaveContrast(-1); }},
        {"sharpness enable 2", [&] { return e.SetSharpness(50, 2, 1); }},
        {"noise reduction", [&] { return e.SetNoiseReductionMode(VPP_NOISE_REDUCTION_MODE_MAX, 1); }},
        {"gamma curve", [&] { return e.SetGammaValue(static_cast<vpp_gamma_curve_e>(VPP_GAMMA_CURVE_MAX), 1); }},
        {"display mode",
         [&] { return e.SetDisplayMode(SOURCE_MPEG, static_cast<vpp_display_mode_e>(VPP_DISPLAY_MODE_MAX), 1); }},
        {"display mode source",
         [&] { return e.SaveDisplayMode(static_cast<tv_source_input_e>(SOURCE_MAX), VPP_DISPLAY_MODE_FULL); }},
        {"eye protection source", [&] { return e.SetEyeProtectionMode(static_cast<tv_source_input_e>(-1), 1, 1); }},
        {"dynamic backlight",
         [&] { return e.SetDynamicBacklight(static_cast<Dynamic_backlight_status_e>(DYNAMIC_BACKLIGHT_MAX), 1); }},
        {"backlight", [&] { return e.SetBacklight(INT_MAX, 1); }},
        {"load an unknown source", [&] { return e.LoadPQSettings(kBadSource); }},
        {"select an unknown source",
         [&] {
             return e.SetCurrentSourceInputInfo({INT_MIN, 0, 0});
         }},
        {"factory brightness mode", [&] { return e.FactorySetPQMode_Brightness(kMpeg, VPP_PICTURE_MODE_MAX, 50); }},
        {"factory hue value", [&] { return e.FactorySetPQMode_Hue(kMpeg, 0, 101); }},
        {"gain 2048", [&] { return e.FactorySetColorTemp_Rgain(SOURCE_MPEG, 0, 2048); }},
        {"gain -1", [&] { return e.FactorySaveColorTemp_Bgain(SOURCE_MPEG, 0, -1); }},
        {"offset -1025", [&] { return e.FactorySetColorTemp_Roffset(SOURCE_MPEG, 0, -1025); }},
        {"offset 1024", [&] { return e.FactorySaveColorTemp_Goffset(SOURCE_MPEG, 0, 1024); }},
        {"white balance temperature", [&] { return e.FactorySetColorTemp_Ggain(SOURCE_MPEG, 4, 1000); }},
        {"white balance source", [&] { return e.FactorySetColorTemp_Ggain(SOURCE_MAX, 0, 1000); }},
        {"colour temperature record",
         [&] { return e.GetColorTemperatureParams(static_cast<vpp_color_temperature_mode_e>(4), &record); }},
        {"null colour temperature record",
         [&] { return e.GetColorTemperatureParams(VPP_COLOR_TEMPERATURE_MODE_WARM, nullptr); }},
        {"noise reduction block mode",
         [&] { return e.FactorySetNoiseReductionParams(kMpeg, static_cast<vpp_noise_reduction_mode_e>(-1), 0, 1); }},
        {"sharpness timing",
         [&] {
             return e.FactorySetSharpnessParams(kMpeg, static_cast<Sharpness_timing_e>(SHARPNESS_TIMING_MAX), 0, 1);
         }},
        {"block type", [&] { return e.FactorySetCTIParams(kMpeg, ReferenceEngine::kBlockTypes, 1); }},
        {"colour block type", [&] { return e.FactorySetRGBCMYFcolorParams(kMpeg, 7, 0, 1); }},
        {"noline curve", [&] { return e.FactorySetNolineParams(kMpeg, ReferenceEngine::kNolineTypes, {}); }},
        {"overscan source",
         [&] {
             return e.FactorySetOverscanParam(kBadSource, {1, 1, 1, 1});
         }},
        {"dnlp level", [&] { return e.SetDnlpMode(kMpeg, 4); }},
        {"test pattern", [&] { return e.SetRGBPattern(0, 256, 0); }},
        {"gray pattern", [&] { return e.SetGrayPattern(-1); }},
        {"factory gamma", [&] { return e.FactorySetGamma(0, 0, 256); }},
        {"spread spectrum", [&] { return e.FactorySetDDRSSC(6); }},
        {"HDR mode", [&] { return e.SetHDRMode(3); }},
        {"PLL source", [&] { return e.SetPLLValues(kBadSource); }},
        {"item id", [&] { return e.SSMWriteNTypes(ReferenceEngine::kSSMItemCount, 1, 1, 0); }},
        {"negative item id", [&] { return e.SSMReadNTypes(-1, 1, 0); }},
        {"no bytes", [&] { return e.SSMWriteNTypes(0, 0, 1, 0); }},
        {"five bytes", [&] { return e.SSMWriteNTypes(15, 5, 1, 0); }},
        {"past the item's end", [&] { return e.SSMWriteNTypes(0, 4, 1, 1); }},
        {"negative offset", [&] { return e.SSMWriteNTypes(15, 1, 1, -1); }},
        {"offset that overflows", [&] { return e.SSMWriteNTypes(15, 4, 1, INT_MAX); }},
        {"address of no item", [&] { return e.GetSSMActualAddr(ReferenceEngine::kSSMItemCount); }},
        {"size of no item", [&] { return e.GetSSMActualSize(-1); }},
        {"eye protection of no source", [&] { return e.GetEyeProtectionMode(static_cast<tv_source_input_e>(99)); }},
        {"white balance of no source", [&] { return e.FactoryGetColorTemp_Rgain(-1, 0); }},
    };
    for (const auto& refused : kRefused) {
        SCOPED_TRACE(refused.what);
        EXPECT_EQ(refused.call(), -1);
    }
    EXPECT_EQ(record.en, 0u) << "a refused record is left alone";
    EXPECT_EQ(board.countOps(sim::TraceEvent::WRITE), 0);
    EXPECT_EQ(state(), before);
    int level = 77;
    EXPECT_EQ(e.GetDnlpMode(kBadSource, &level), -1);
    EXPECT_EQ(level, 77);
}

TEST_F(ReferenceEngineTest, StorageItemsLieOneAfterAnother) {
    auto engine = start();
    EXPECT_EQ(engine->GetSSMActualAddr(0), 0);
    for (int id = 1; id < ReferenceEngine::kSSMItemCount; id++) {
        SCOPED_TRACE(id);
        ASSERT_GT(engine->GetSSMActualSize(id - 1), 0);
        EXPECT_EQ(engine->GetSSMActualAddr(id), engine->GetSSMActualAddr(id - 1) + engine->GetSSMActualSize(id - 1));
    }
    // The last bytes of an item are its own: the next item starts at 0.
    int last = engine->GetSSMActualSize(0) - 1;
    EXPECT_EQ(engine->SSMWriteNTypes(0, 1, 0x1ff, last), 0);
    EXPECT_EQ(engine->SSMReadNTypes(0, 1, last), 0xff);
    EXPECT_EQ(engine->SSMReadNTypes(1, 1, 0), 0);
    EXPECT_EQ(engine->SSMWriteNTypes(15, 4, -2, 8), 0);
    EXPECT_EQ(engine->SSMReadNTypes(15, 4, 8), -2);
    EXPECT_EQ(engine->FcatorySSMRestore(), 0);
    EXPECT_EQ(engine->SSMReadNTypes(0, 1, last), 0);
}

TEST_F(ReferenceEngineTest, ResetsForgetTheirOwnSettingsOnly) {
    auto engine = start();
    engine->SetBrightness(70, 1);
    engine->FactorySetPQMode_Contrast(kMpeg, VPP_PICTURE_MODE_STANDARD, 20);
    engine->FactorySaveColorTemp_Rgain(SOURCE_MPEG, 0, 100);
    engine->FactorySetColorTemp_Ggain(SOURCE_MPEG, 0, 200);
    engine->FactorySetNolineParams(kMpeg, 0, {1, 2, 3, 4, 5});
    engine->FactorySetCTIParams(kMpeg, 2, 9);
    engine->SSMWriteNTypes(2, 1, 5, 0);

    EXPECT_EQ(engine->FactoryResetColorTemp(), 0);
    EXPECT_EQ(engine->FactoryGetColorTemp_Rgain(SOURCE_MPEG, 0), 1024);
    EXPECT_EQ(engine->FactoryGetColorTemp_Ggain(SOURCE_MPEG, 0), 1024);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_WHITE_BALANCE), "1024 1024 1024 0 0 0");
    EXPECT_EQ(engine->GetBrightness(), 70);

    EXPECT_EQ(engine->FactoryResetPQMode(), 0);
    EXPECT_EQ(engine->GetContrast(), 50);
    EXPECT_EQ(engine->FactoryResetNonlinear(), 0);
    EXPECT_EQ(engine->FactoryGetNolineParams(kMpeg, 0).osd100, 100);
    EXPECT_EQ(engine->FactoryGetCTIParams(kMpeg, 2), 9);

    EXPECT_EQ(engine->FactorySetParamsDefault(), 0);
    EXPECT_EQ(engine->GetBrightness(), 50);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "50");
    EXPECT_EQ(engine->FactoryGetCTIParams(kMpeg, 2), 0);
    EXPECT_EQ(engine->SSMReadNTypes(2, 1, 0), 5) << "the storage items are not picture settings";
}

TEST_F(ReferenceEngineTest, WithoutStorageTheEngineWorksAndKeepsNothing) {
    std::filesystem::remove_all(board.realPath(PARAM_PARTITION_DIR));
    os::LogCapture log;
    auto engine = start();
    EXPECT_TRUE(log.contains("settings storage " PQ_SETTINGS_DB " unavailable"));
    EXPECT_EQ(engine->SetBrightness(70, 0), 0);
    EXPECT_EQ(engine->GetBrightness(), 70);
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), "70");
    EXPECT_EQ(engine->SetBrightness(71, 1), -1);
    EXPECT_EQ(engine->SaveBrightness(72), -1);
    EXPECT_EQ(engine->SSMWriteNTypes(0, 1, 1, 0), -1);
    EXPECT_EQ(engine->SSMReadNTypes(0, 1, 0), -1);
    EXPECT_EQ(engine->GetSSMStatus(), -1);

    // Once the storage is there, recovery opens it.
    std::filesystem::create_directories(board.realPath(PARAM_PARTITION_DIR));
    EXPECT_EQ(engine->SSMRecovery(), 0);
    EXPECT_EQ(engine->GetSSMStatus(), 0);
    EXPECT_EQ(engine->SaveBrightness(72), 0);
}

TEST_F(ReferenceEngineTest, RecoveryMovesAnUnreadableDatabaseAside) {
    const std::string garbage(4096, 'x');
    std::ofstream(dbFile(), std::ios::binary) << garbage;
    auto engine = start();
    EXPECT_EQ(engine->GetSSMStatus(), -1);
    EXPECT_EQ(engine->SaveBrightness(60), -1);
    EXPECT_EQ(engine->SSMRecovery(), 0);
    EXPECT_EQ(engine->GetSSMStatus(), 0);
    EXPECT_EQ(engine->SaveBrightness(60), 0);
    std::ifstream broken(dbFile() + ".broken", std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(broken)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, garbage) << "nothing that was stored is thrown away";
    // A healthy storage is left as it is.
    EXPECT_EQ(engine->SSMRecovery(), 0);
    EXPECT_EQ(engine->GetBrightness(), 50);
    EXPECT_EQ(start()->GetBrightness(), 60);
}

// A writer killed at an arbitrary moment: every value read back afterwards
// is whole, and is at least the last one the writer saw stored.
TEST_F(ReferenceEngineTest, AWriterKilledMidWayLeavesEveryValueWhole) {
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        ReferenceEngine engine;
        for (int i = 1;; i++) {
            // All four bytes of the item carry the same count, so a torn
            // write would show as bytes that differ.
            int pattern = static_cast<int>((i & 0xff) * 0x01010101u);
            if (engine.SSMWriteNTypes(15, 4, pattern, 100) != 0 || engine.SaveBacklight(i % 101) != 0) _exit(1);
            if (write(acks[1], &i, sizeof(i)) != sizeof(i)) _exit(1);
        }
    }
    close(acks[1]);
    int last = 0;
    bool acknowledged = true;
    while (acknowledged && last < 40) acknowledged = read(acks[0], &last, sizeof(last)) == sizeof(last);
    // Killed whatever happened, so a failing writer never outlives the test.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(acknowledged && WIFSIGNALED(status)) << "the writer stopped on its own";
    int next = 0;
    while (read(acks[0], &next, sizeof(next)) == sizeof(next)) last = next;
    close(acks[0]);

    auto engine = start();
    EXPECT_EQ(engine->GetSSMStatus(), 0);
    uint32_t value = static_cast<uint32_t>(engine->SSMReadNTypes(15, 4, 100));
    uint32_t count = value & 0xff;
    EXPECT_EQ(value, count * 0x01010101u) << std::hex << value;
    // The last acknowledged pair, or the one in flight when the kill came.
    EXPECT_TRUE(count == (static_cast<uint32_t>(last) & 0xff) || count == (static_cast<uint32_t>(last + 1) & 0xff))
        << "count " << count << ", last acknowledged " << last;
    int backlight = engine->GetBacklight();
    EXPECT_TRUE(backlight == last % 101 || backlight == (last + 1) % 101) << backlight;
}

TEST_F(ReferenceEngineTest, ConcurrentCallersLeaveTheShownValueInStep) {
    auto engine = start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&engine, t] {
            for (int i = 0; i < 50; i++) {
                engine->SetBrightness((t * 10 + i) % 101, i % 2);
                engine->GetBrightness();
                engine->FactorySetColorTemp_Rgain(SOURCE_MPEG, 0, t * 100 + i);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_BRIGHTNESS), std::to_string(engine->GetBrightness()));
    std::string redGain = std::to_string(engine->FactoryGetColorTemp_Rgain(SOURCE_MPEG, 0));
    EXPECT_EQ(controls.shown(PICTURE_CONTROL_WHITE_BALANCE), redGain + " 1024 1024 0 0 0");
}

// What a box shows before anyone chose: full backlight, 16:9, no eye
// protection; eye protection is on or off, nothing else.
TEST_F(ReferenceEngineTest, AFreshEngineShowsItsDefaults) {
    auto engine = start();
    EXPECT_EQ(engine->GetBacklight(), 100);
    EXPECT_EQ(engine->GetDisplayMode(SOURCE_MPEG), VPP_DISPLAY_MODE_169);
    EXPECT_EQ(engine->GetEyeProtectionMode(SOURCE_MPEG), 0);
    EXPECT_EQ(engine->SetEyeProtectionMode(SOURCE_MPEG, 2, 1), -1);
    EXPECT_EQ(engine->GetEyeProtectionMode(SOURCE_MPEG), 0);
}

}  // namespace
