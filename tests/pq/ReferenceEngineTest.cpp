/*
 * Runs the picture settings engine on a simulated board and checks its settings from three sides:
 * the engine's own getters, the driver files as the board shows them, and the SQLite database on
 * the settings partition. The fixture gives each test a fresh board with an empty partition, and
 * engines started one after the other on that board stand for restarts, so the first one has to be
 * destroyed before the next starts. The later tests bring about failures: damaged databases, a
 * read-only directory, a writer killed in mid-work and callers on several threads. A file system
 * wrapper placed under SQLite follows which files still wait for a sync.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/Log.h"
#include "pq/ReferenceEngine.h"
#include "sim/Board.h"
#include "sim/ImageFiles.h"
#include "sim/PictureControls.h"
#include "sim/VideoEnhancementFiles.h"

namespace {

using pq::ReferenceEngine;

// MPEG is the source in force on a fresh engine, so tests can change its settings and look at the
// driver files without loading it first. HDMI1 carries signal format 3, so a format lost over a
// restart does not pass for the default 0.
const source_input_param_s kMpeg = {SOURCE_MPEG, 0, 0};
const source_input_param_s kHdmi1 = {SOURCE_HDMI1, 3, 0};

// GoogleTest builds a new fixture for every test, so no settings or driver values pass from one
// test to the next.
class ReferenceEngineTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the board can resolve the path. The
    // engine finds no storage without this directory, which is what
    // WithoutStorageTheEngineWorksAndKeepsNothing relies on when it removes it again.
    ReferenceEngineTest() { std::filesystem::create_directories(board.realPath(sim::image::kParamPartition)); }

    // Each call builds a new engine on the same board, and the caller owns it. Assigning the
    // result over a live engine would build the new one before the old one is destroyed; reset the
    // pointer first for a true restart.
    std::unique_ptr<ReferenceEngine> start() { return std::make_unique<ReferenceEngine>(); }
    // The engine uses the device's path, PQ_SETTINGS_DB; tests that touch the file themselves need
    // the place the board maps it to.
    std::string dbFile() const { return board.realPath(PQ_SETTINGS_DB); }

    // Declared before the controls, which are built from it: members are constructed in this order
    // and destroyed in the reverse one.
    sim::Board board;
    sim::PictureControls controls{board};
};

// Mixes calls that show, save or do both under one engine, then reads everything back through a
// second one.
TEST_F(ReferenceEngineTest, SavedSettingsSurviveARestartAndUnsavedOnesDoNot) {
    {
        // The block ends the first engine, so the values checked below come from storage and not
        // from its memory.
        auto engine = start();
        EXPECT_TRUE(std::filesystem::exists(dbFile()));
        // The picture calls that follow name no source and act on the current one, so HDMI1 has to
        // be loaded before them.
        ASSERT_EQ(engine->LoadPQSettings(kHdmi1), 0);
        // Chosen before the levels because each picture mode has its own: the 70 below belongs to
        // the movie mode of HDMI1 and is found again because that mode is saved too.
        EXPECT_EQ(engine->SetPQMode(VPP_PICTURE_MODE_MOVIE, 1, 0), 0);
        EXPECT_EQ(engine->SetBrightness(70, 1), 0);
        EXPECT_EQ(engine->SetContrast(30, 0), 0);  // shown, not saved
        EXPECT_EQ(engine->SaveSaturation(65), 0);  // saved, not shown
        EXPECT_EQ(engine->GetSaturation(), 50);
        EXPECT_EQ(engine->SetEyeProtectionMode(SOURCE_HDMI1, 1, 1), 0);
        EXPECT_EQ(engine->SaveDisplayMode(SOURCE_HDMI1, VPP_DISPLAY_MODE_FULL), 0);
        EXPECT_EQ(engine->FactorySetColorTemp_Rgain(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM, 900), 0);
        // The set above puts 900 in force and this save keeps it. The red offset's counterpart in
        // blue, -7, is set without a save and is back at 0 after the restart.
        EXPECT_EQ(engine->FactorySaveColorTemp_Rgain(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM, 900), 0);
        EXPECT_EQ(engine->FactorySetColorTemp_Boffset(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_WARM, -7), 0);
        // 65535 is the largest 16-bit number, so a store that narrowed the value or took it as
        // signed would give back something else.
        EXPECT_EQ(engine->FactorySetOverscanParam(kHdmi1, tvin_cutwin_s{1, 2, 3, 65535}), 0);
        EXPECT_EQ(engine->FactorySetNolineParams(kHdmi1, 2, noline_params_s{5, 20, 45, 80, 99}), 0);
        // The arguments are item, byte count, value and offset: the four bytes land at offsets 4
        // to 7 of item 3.
        EXPECT_EQ(engine->SSMWriteNTypes(3, 4, 0x12345678, 4), 0);
        EXPECT_EQ(engine->FactorySetDDRSSC(3), 0);
    }
    auto engine = start();
    // Nothing is loaded here: the new engine comes up on the source that was current when the
    // first one ended, with its signal format.
    source_input_param_s source = engine->GetCurrentSourceInputInfo();
    EXPECT_EQ(source.source_input, SOURCE_HDMI1);
    EXPECT_EQ(source.sig_fmt, 3);
    EXPECT_EQ(engine->GetPQMode(), VPP_PICTURE_MODE_MOVIE);
    EXPECT_EQ(engine->GetBrightness(), 70);
    // The 30 was shown without being saved, so the default 50 is back, while the saturation of 65
    // that was saved without being shown now comes into force.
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
    // The value lies as 78 56 34 12 at offsets 4 to 7, so two bytes from offset 4 give 0x5678 and
    // the single byte at offset 7 gives 0x12.
    EXPECT_EQ(engine->SSMReadNTypes(3, 2, 4), 0x5678);
    EXPECT_EQ(engine->SSMReadNTypes(3, 1, 7), 0x12);
    // Offsets 0 to 3 lie before the written bytes and still read as zero.
    EXPECT_EQ(engine->SSMReadNTypes(3, 4, 0), 0);
    EXPECT_EQ(engine->FactoryGetDDRSSC(), 3);
    EXPECT_EQ(engine->GetSSMStatus(), 0);
}

// Follows the driver files through changes of level, picture mode, sharpness, white balance and a
// restart, comparing them with the getters where the two may differ.
TEST_F(ReferenceEngineTest, DriverFilesShowTheValuesInForce) {
    using sim::PictureControls;
    auto engine = start();
    // No setter has been called yet: starting the engine is enough to put the defaults in the
    // driver files.
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "50");
    // Three gains come first and three offsets after them, each in the order red, green, blue.
    // 1024 is the neutral gain the engine starts with, 0 the offset.
    EXPECT_EQ(controls.shown(sim::vecm::kWhiteBalance), "1024 1024 1024 0 0 0");

    // Saved under the standard mode of the current source, which is why 80 comes back after the
    // visit to the movie mode below.
    engine->SetBrightness(80, 1);
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "80");
    // A picture mode brings its own values: the factory's until the user
    // sets one, and the user's own when switching back.
    engine->FactorySetPQMode_Brightness(kMpeg, VPP_PICTURE_MODE_MOVIE, 40);
    engine->SetPQMode(VPP_PICTURE_MODE_MOVIE, 1, 0);
    EXPECT_EQ(controls.shown(sim::vecm::kPqMode), "4");
    // The user has set no brightness in the movie mode, so the factory value of 40 applies and not
    // the 80 of the standard mode.
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "40");
    EXPECT_EQ(engine->GetBrightness(), 40);
    engine->SetPQMode(VPP_PICTURE_MODE_STANDARD, 1, 1);
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "80");

    // Disabled sharpening shows 0 and keeps its level.
    engine->SetSharpness(60, 0, 0);
    EXPECT_EQ(controls.shown(sim::vecm::kSharpness), "0");
    EXPECT_EQ(engine->GetSharpness(), 60);
    engine->SetSharpness(60, 1, 0);
    EXPECT_EQ(controls.shown(sim::vecm::kSharpness), "60");

    // The white balance shown is the current source's at the current colour
    // temperature; another temperature's change shows when it is chosen.
    engine->FactorySetColorTemp_Roffset(SOURCE_MPEG, VPP_COLOR_TEMPERATURE_MODE_STANDARD, -20);
    EXPECT_EQ(controls.shown(sim::vecm::kWhiteBalance), "1024 1024 1024 -20 0 0");
    // Neither this change nor the next one is on display: one is for the cold temperature, the
    // other for a source that is not current. The shown line has to stay the same through both.
    engine->FactorySetColorTemp_Ggain(SOURCE_MPEG, VPP_COLOR_TEMPERATURE_MODE_COLD, 2047);
    engine->FactorySetColorTemp_Ggain(SOURCE_HDMI1, VPP_COLOR_TEMPERATURE_MODE_STANDARD, 7);
    EXPECT_EQ(controls.shown(sim::vecm::kWhiteBalance), "1024 1024 1024 -20 0 0");
    engine->SetColorTemperature(VPP_COLOR_TEMPERATURE_MODE_COLD, 0);
    EXPECT_EQ(controls.shown(sim::vecm::kColorTemperature), "2");
    // Choosing cold brings in its green gain of 2047 and drops the red offset of -20, which
    // belongs to the standard temperature.
    EXPECT_EQ(controls.shown(sim::vecm::kWhiteBalance), "1024 2047 1024 0 0 0");

    // A restart shows what was saved.
    engine.reset();
    // Overwrites the driver file while no engine runs, so that the 80 below can only have been
    // written by the new engine and is not left over from the old one.
    board.setValue(sim::vecm::kBrightness, "0\n");
    engine = start();
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "80");
    EXPECT_EQ(controls.shown(sim::vecm::kSharpness), "50");
}

// Each control lands in its own driver file, by the driver's name for it.
TEST_F(ReferenceEngineTest, EachControlReachesItsOwnDriverFile) {
    auto engine = start();
    // The levels run from 61 to 66, all different and none a default, so a value that lands in a
    // neighbour's file is noticed. The closures hold the engine by reference and run while it is
    // alive.
    const struct {
        const char* file;
        std::function<int()> set;
        const char* shown;
    } cases[] = {
        {sim::vecm::kBrightness, [&] { return engine->SetBrightness(61, 0); }, "61"},
        {sim::vecm::kContrast, [&] { return engine->SetContrast(62, 0); }, "62"},
        {sim::vecm::kSaturation, [&] { return engine->SetSaturation(63, 0); }, "63"},
        {sim::vecm::kHue, [&] { return engine->SetHue(64, 0); }, "64"},
        {sim::vecm::kSharpness, [&] { return engine->SetSharpness(65, 1, 0); }, "65"},
        {sim::vecm::kBacklight, [&] { return engine->SetBacklight(66, 0); }, "66"},
        {sim::vecm::kGamma, [&] { return engine->SetGammaValue(VPP_GAMMA_CURVE_3, 0); }, "3"},
        {sim::vecm::kNoiseReduction, [&] { return engine->SetNoiseReductionMode(1, 0); }, "1"},
        {sim::vecm::kColorTemperature, [&] { return engine->SetColorTemperature(VPP_COLOR_TEMPERATURE_MODE_WARM, 0); },
         "1"},
        {sim::vecm::kPqMode, [&] { return engine->SetPQMode(VPP_PICTURE_MODE_MOVIE, 1, 0); }, "4"},
    };
    for (const auto& c : cases) {
        // Names the driver file in a failure message, as all cases share the same two checks.
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.set(), 0);
        EXPECT_EQ(controls.shown(c.file), c.shown);
    }
}

// Follows one saved and one unsaved brightness of HDMI1 through a change of source and back.
TEST_F(ReferenceEngineTest, LoadingASourceShowsItsSavedSettingsAndDropsUnsavedOnes) {
    auto engine = start();
    engine->LoadPQSettings(kHdmi1);
    engine->SetBrightness(90, 1);
    // Now HDMI1 has 90 in storage and 20 in force. Its unsaved value is remembered for that
    // source, not for the screen as a whole.
    engine->SetBrightness(20, 0);
    engine->LoadPQSettings(kMpeg);
    // MPEG has its own brightness, still at the default, so neither number of HDMI1 appears.
    EXPECT_EQ(engine->GetBrightness(), 50);
    // Knowing the source is not loading it: what is in force stays.
    engine->SetCurrentSourceInputInfo(kHdmi1);
    // Selecting HDMI1 finds the unsaved 20 still held for it. The load that follows reads storage
    // again and replaces it with 90.
    EXPECT_EQ(engine->GetBrightness(), 20);
    engine->LoadPQSettings(kHdmi1);
    EXPECT_EQ(engine->GetBrightness(), 90);
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "90");
}

// Every value outside its range, and each kind of bad span, answers -1.
TEST_F(ReferenceEngineTest, OutOfRangeValuesAreRefusedAndChangeNothing) {
    auto engine = start();
    ReferenceEngine& e = *engine;
    // Joins a wide range of getters into one string, so a single comparison covers them and a
    // failure shows both states side by side.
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
    // Taken before the first refused call and compared after the last, so one value that slipped
    // through any of them shows up.
    const std::string before = state();
    // Starting the engine writes the driver files. Without clearing the trace those writes would
    // be counted in the check for zero writes below.
    board.clearTrace();

    // Zeroed here so that a refused call that filled the record in anyway would be seen in its en
    // field.
    tcon_rgb_ogo_s record = {};
    // SOURCE_MAX is one past the last source, the smallest value that is too large.
    const source_input_param_s kBadSource = {SOURCE_MAX, 0, 0};
    // Most rows that take a save flag set it, so a value let through by mistake would reach
    // storage as well as the driver. Each row has one wrong argument and otherwise plausible ones,
    // which ties the refusal to that argument.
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
             // A check against the last source alone would let this negative number through, so
             // the lower end needs its own.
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
             // The cast is needed because the parameter is an enum and this value lies just past
             // its last member.
             return e.FactorySetSharpnessParams(kMpeg, static_cast<Sharpness_timing_e>(SHARPNESS_TIMING_MAX), 0, 1);
         }},
        {"block type", [&] { return e.FactorySetCTIParams(kMpeg, ReferenceEngine::kBlockTypes, 1); }},
        {"colour block type", [&] { return e.FactorySetRGBCMYFcolorParams(kMpeg, 7, 0, 1); }},
        {"noline curve", [&] { return e.FactorySetNolineParams(kMpeg, ReferenceEngine::kNolineTypes, {}); }},
        {"overscan source",
         [&] {
             // The cut values themselves are acceptable; the source is what makes this call fail.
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
    // The calls run in sequence on one engine, each under its own name in the failure message.
    for (const auto& refused : kRefused) {
        SCOPED_TRACE(refused.what);
        EXPECT_EQ(refused.call(), -1);
    }
    EXPECT_EQ(record.en, 0u) << "a refused record is left alone";
    EXPECT_EQ(board.countOps(sim::TraceEvent::WRITE), 0);
    EXPECT_EQ(state(), before);
    // An arbitrary mark: the refused read answers -1 and must leave the caller's variable at 77.
    int level = 77;
    EXPECT_EQ(e.GetDnlpMode(kBadSource, &level), -1);
    EXPECT_EQ(level, 77);
}

// Checks the layout of the storage items by their addresses, then by writing at the edge between
// two of them.
TEST_F(ReferenceEngineTest, StorageItemsLieOneAfterAnother) {
    auto engine = start();
    EXPECT_EQ(engine->GetSSMActualAddr(0), 0);
    for (int id = 1; id < ReferenceEngine::kSSMItemCount; id++) {
        SCOPED_TRACE(id);
        // Sizes have to be positive, or two items would share an address. With that, each address
        // is the sum of all sizes before it, counted from 0.
        ASSERT_GT(engine->GetSSMActualSize(id - 1), 0);
        EXPECT_EQ(engine->GetSSMActualAddr(id), engine->GetSSMActualAddr(id - 1) + engine->GetSSMActualSize(id - 1));
    }
    // The last bytes of an item are its own: the next item starts at 0.
    int last = engine->GetSSMActualSize(0) - 1;
    // One byte is written, so 0x1ff is cut to its low eight bits, 0xff. It reads back as 255 and
    // not as -1: single bytes come back unsigned.
    EXPECT_EQ(engine->SSMWriteNTypes(0, 1, 0x1ff, last), 0);
    EXPECT_EQ(engine->SSMReadNTypes(0, 1, last), 0xff);
    EXPECT_EQ(engine->SSMReadNTypes(1, 1, 0), 0);
    // With four bytes the sign survives: -2 is stored as 0xfffffffe and fills the whole int again
    // when read.
    EXPECT_EQ(engine->SSMWriteNTypes(15, 4, -2, 8), 0);
    EXPECT_EQ(engine->SSMReadNTypes(15, 4, 8), -2);
    // Restoring puts the items back to zero, as the byte that held 0xff shows.
    EXPECT_EQ(engine->FcatorySSMRestore(), 0);
    EXPECT_EQ(engine->SSMReadNTypes(0, 1, last), 0);
}

// Sets one value of each kind first, then runs the resets from the narrowest to the widest,
// checking after each one what went and what stayed.
TEST_F(ReferenceEngineTest, ResetsForgetTheirOwnSettingsOnly) {
    auto engine = start();
    engine->SetBrightness(70, 1);
    engine->FactorySetPQMode_Contrast(kMpeg, VPP_PICTURE_MODE_STANDARD, 20);
    // One gain is saved and the next one only set, so the colour temperature reset has to clear
    // both storage and memory.
    engine->FactorySaveColorTemp_Rgain(SOURCE_MPEG, 0, 100);
    engine->FactorySetColorTemp_Ggain(SOURCE_MPEG, 0, 200);
    engine->FactorySetNolineParams(kMpeg, 0, {1, 2, 3, 4, 5});
    engine->FactorySetCTIParams(kMpeg, 2, 9);
    engine->SSMWriteNTypes(2, 1, 5, 0);

    EXPECT_EQ(engine->FactoryResetColorTemp(), 0);
    EXPECT_EQ(engine->FactoryGetColorTemp_Rgain(SOURCE_MPEG, 0), 1024);
    EXPECT_EQ(engine->FactoryGetColorTemp_Ggain(SOURCE_MPEG, 0), 1024);
    // The reset reaches the driver file too: the green gain of 200 was on display until now.
    EXPECT_EQ(controls.shown(sim::vecm::kWhiteBalance), "1024 1024 1024 0 0 0");
    EXPECT_EQ(engine->GetBrightness(), 70);

    EXPECT_EQ(engine->FactoryResetPQMode(), 0);
    // The factory contrast of 20 would be in force here, as the user set none of their own; the
    // reset brings back the built-in 50.
    EXPECT_EQ(engine->GetContrast(), 50);
    EXPECT_EQ(engine->FactoryResetNonlinear(), 0);
    // The curve's last point goes from 5 back to 100, while the block setting of 9 checked next is
    // outside this reset.
    EXPECT_EQ(engine->FactoryGetNolineParams(kMpeg, 0).osd100, 100);
    EXPECT_EQ(engine->FactoryGetCTIParams(kMpeg, 2), 9);

    EXPECT_EQ(engine->FactorySetParamsDefault(), 0);
    // The user's 70 outlived the colour temperature reset, but the full reset takes it back to 50.
    EXPECT_EQ(engine->GetBrightness(), 50);
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "50");
    EXPECT_EQ(engine->FactoryGetCTIParams(kMpeg, 2), 0);
    EXPECT_EQ(engine->SSMReadNTypes(2, 1, 0), 5) << "the storage items are not picture settings";
}

// A stored display mode the engine does not know (written by another
// build, or damaged) reads as 16:9; the last one it knows reads as itself.
TEST_F(ReferenceEngineTest, AStoredDisplayModeOutOfRangeReadsAsTheDefault) {
    // The cases sit on both sides of the upper limit, with -1 for the lower one.
    const struct {
        int stored;
        int read;
    } cases[] = {{VPP_DISPLAY_MODE_MAX - 1, VPP_DISPLAY_MODE_MAX - 1}, {VPP_DISPLAY_MODE_MAX, VPP_DISPLAY_MODE_169},
                 {-1, VPP_DISPLAY_MODE_169}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            // Saving any mode creates the row that the UPDATE changes. The block then closes the
            // engine before the file is edited from outside.
            auto engine = start();
            ASSERT_EQ(engine->SaveDisplayMode(SOURCE_MPEG, VPP_DISPLAY_MODE_MOVIE), 0);
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbFile().c_str(), &db), SQLITE_OK);
        // Goes straight to the database because SaveDisplayMode refuses values out of range.
        std::string sql = "UPDATE settings SET value = " + std::to_string(c.stored) + " WHERE name = 'user.display_mode'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // An UPDATE that matches no row also returns SQLITE_OK. One changed row proves that the
        // setting is stored under this name.
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
        EXPECT_EQ(start()->GetDisplayMode(SOURCE_MPEG), c.read);
    }
}

TEST_F(ReferenceEngineTest, WithoutStorageTheEngineWorksAndKeepsNothing) {
    // Undoes what the fixture's constructor prepared, before the engine first looks for the
    // directory.
    std::filesystem::remove_all(board.realPath(sim::image::kParamPartition));
    // Has to exist before the engine starts, as the expected line is logged during the start.
    os::LogCapture log;
    auto engine = start();
    EXPECT_TRUE(log.contains("settings storage " PQ_SETTINGS_DB " unavailable"));
    EXPECT_EQ(engine->SetBrightness(70, 0), 0);
    EXPECT_EQ(engine->GetBrightness(), 70);
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "70");
    // Without storage a call that is asked to save answers -1, while the same call without the
    // save succeeded above.
    EXPECT_EQ(engine->SetBrightness(71, 1), -1);
    EXPECT_EQ(engine->SaveBrightness(72), -1);
    EXPECT_EQ(engine->SSMWriteNTypes(0, 1, 1, 0), -1);
    EXPECT_EQ(engine->SSMReadNTypes(0, 1, 0), -1);
    EXPECT_EQ(engine->GetSSMStatus(), -1);

    // Once the storage is there, recovery opens it.
    std::filesystem::create_directories(board.realPath(sim::image::kParamPartition));
    // The engine stays the same object; it does not need to be restarted to gain its storage, and
    // the save that failed above now works.
    EXPECT_EQ(engine->SSMRecovery(), 0);
    EXPECT_EQ(engine->GetSSMStatus(), 0);
    EXPECT_EQ(engine->SaveBrightness(72), 0);
}

// Settings in memory are shared by the engines of the process while a store
// keeps them open, and never reach the settings partition.
TEST_F(ReferenceEngineTest, InMemorySettingsAreSharedAndNeverStored) {
    constexpr auto kMemory = pq::SettingsStore::Medium::kMemory;
    // Holds the shared memory settings open. Each engine below is a temporary that ends with its
    // statement, so without this store the 70 would be gone before the second engine asks for it.
    pq::SettingsStore keeper;
    ASSERT_TRUE(keeper.open(PQ_SETTINGS_DB, kMemory));
    EXPECT_EQ(ReferenceEngine(PQ_SETTINGS_DB, kMemory).SetBrightness(70, 1), 0);
    EXPECT_EQ(ReferenceEngine(PQ_SETTINGS_DB, kMemory).GetBrightness(), 70);
    EXPECT_FALSE(std::filesystem::exists(dbFile()));
}

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so callers
// that expect contents compare with known bytes.
std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A database that fails its check at start is kept aside, one error line
// says so, and the engine starts on a new one: saves work from the start.
TEST_F(ReferenceEngineTest, ADamagedDatabaseIsKeptAsideAtStart) {
    // The first kind is not recognisable as a database at all; the second still has a sound first
    // page, so the damage shows only when the content is checked.
    const struct {
        const char* what;
        std::function<void(const std::string&)> damage;
    } kCases[] = {
        {"not a database", [](const std::string& db) { std::ofstream(db, std::ios::binary) << std::string(4096, 'x'); }},
        {"a damaged page",
         [](const std::string& db) {
             // Past the first page, which names the layout: the table's own
             // pages are overwritten.
             std::string bytes = contents(db);
             // Makes sure that the second page exists in full, so the bytes written below replace
             // stored data and do not lengthen the file.
             ASSERT_GT(bytes.size(), 4096u * 2);
             // Opening for both reading and writing keeps the existing bytes; an output stream
             // alone would empty the file.
             std::fstream out(db, std::ios::binary | std::ios::in | std::ios::out);
             // With pages of 4096 bytes this is 8 bytes into the second one. The 2048 bytes
             // written cover offsets 4104 to 6151 and stay within that page.
             out.seekp(4096 + 8);
             out << std::string(2048, '\xa5');
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, journals and kept copies included. A .broken file
        // still in place would send this case's copy to another name.
        for (const char* suffix : {"", "-wal", "-shm", ".broken", ".broken-wal", ".broken-shm"}) {
            std::filesystem::remove(dbFile() + suffix);
        }
        // The temporary engine is gone at the end of this statement, so its database is closed
        // before it is damaged.
        start()->SaveBrightness(60);
        c.damage(dbFile());
        // Read before the next start, which moves the file away; it is compared with the kept copy
        // further down.
        const std::string damaged = contents(dbFile());

        os::LogCapture log;
        auto engine = start();
        EXPECT_EQ(log.count("settings storage " PQ_SETTINGS_DB " failed its check, kept as " PQ_SETTINGS_DB ".broken"),
                  1);
        // The count above proves that the expected line is there once; this one proves that no
        // other error was logged with it.
        int errors = 0;
        for (const auto& line : log.lines()) errors += line.priority == os::LOG_PRIO_ERROR;
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(engine->GetSSMStatus(), 0);
        // The 60 saved earlier went aside with the damaged file, so the new database begins at the
        // default.
        EXPECT_EQ(engine->GetBrightness(), 50);
        EXPECT_EQ(engine->SaveBrightness(65), 0);
        // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
        EXPECT_TRUE(contents(dbFile() + ".broken") == damaged) << "nothing that was stored is thrown away";
        // A healthy storage is left as it is.
        EXPECT_EQ(engine->SSMRecovery(), 0);
        engine.reset();
        // The 65 is still there after the recovery call and a restart, so recovery did not replace
        // the database.
        EXPECT_EQ(start()->GetBrightness(), 65);
    }
    // A second damaged database does not take the place of the first one kept.
    const std::string first = contents(dbFile() + ".broken");
    // The stream is a temporary that is flushed and closed with the statement, so the engine
    // started next sees the full 4096 bytes.
    std::ofstream(dbFile(), std::ios::binary) << std::string(4096, 'y');
    EXPECT_EQ(start()->GetSSMStatus(), 0);
    EXPECT_TRUE(contents(dbFile() + ".broken") == first);
    EXPECT_TRUE(contents(dbFile() + ".broken.1") == std::string(4096, 'y'));

    // Ten copies at most: a medium that keeps failing cannot fill itself.
    for (int n = 2; n < 10; n++) std::ofstream(dbFile() + ".broken." + std::to_string(n)) << "kept";
    // The names .broken, .broken.1 and .broken.2 to .broken.9 are now taken, ten in all, so there
    // is no name left for this one.
    std::ofstream(dbFile(), std::ios::binary) << std::string(4096, 'z');
    os::LogCapture log;
    // The engine is dropped at once; what counts is the line it logs while starting and the files
    // it leaves.
    start();
    EXPECT_EQ(log.count("settings storage " PQ_SETTINGS_DB " failed its check and cannot be moved aside"), 1);
    EXPECT_FALSE(std::filesystem::exists(dbFile() + ".broken.10"));
    // A database that cannot be moved aside stays where it is, byte for byte.
    EXPECT_TRUE(contents(dbFile()) == std::string(4096, 'z'));
}

// Runs f on a thread of its own without the powers that let root past file
// permissions, as the daemon meets a read-only settings directory.
void withoutPermissionOverride(const std::function<void()>& f) {
    std::thread thread([&f] {
        // Process id 0 means the calling thread. Version 3 of this interface splits the
        // capabilities over two 32-bit words, hence the array of two below.
        struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        struct __user_cap_data_struct data[2] = {};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            // The quotient picks the word and the remainder the bit: capability 1,
            // CAP_DAC_OVERRIDE, is bit 1 of word 0. Only the effective set is changed, which is
            // the one the kernel checks.
            data[cap / 32].effective &= ~(1u << (cap % 32));
        }
        // Capabilities belong to the thread that sets them.
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        f();
    });
    // The reduced capabilities end with the thread, so nothing has to be restored for the caller.
    thread.join();
}

// Saved settings stay readable when their directory is not writable: they
// are served, and every save fails with its line.
TEST_F(ReferenceEngineTest, AReadOnlySettingsDirectoryServesWhatIsSaved) {
    const struct {
        const char* what;
        bool closed;  // the last engine ended normally; otherwise it was killed with its journal open
        bool filesToo;  // the files in it are read-only as well
    } kCases[] = {{"closed cleanly", true, true},
                  {"closed cleanly, its file writable", true, false},
                  {"stopped with its journal open", false, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string dir = board.realPath(sim::image::kParamPartition);
        // The directory must be writable before its files can be removed for a new round.
        std::filesystem::permissions(dir, std::filesystem::perms::all);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (c.closed) {
            // Leaving this block destroys the engine, which closes its database in the normal way.
            auto engine = start();
            ASSERT_EQ(engine->SetBrightness(70, 1), 0);
            ASSERT_EQ(engine->SSMWriteNTypes(3, 2, 0x1234, 0), 0);
        } else {
            // A child process is needed to leave the journal behind: an engine destroyed in this
            // process would close its database, and SQLite clears the journal away when the last
            // connection closes.
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ReferenceEngine engine;
                bool saved = engine.SetBrightness(70, 1) == 0 && engine.SSMWriteNTypes(3, 2, 0x1234, 0) == 0;
                // Ends the child at once without running destructors, so the engine is never
                // closed. The exit code tells the parent whether both saves worked.
                _exit(saved ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            // Confirms the starting point of this case: without the journal it would be the same
            // as a clean close.
            ASSERT_TRUE(std::filesystem::exists(dbFile() + "-wal"));
        }
        // Reading and entering stay allowed but nothing can be created, renamed or deleted here,
        // which also rules out new journal files.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                              std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            // Leaves the files writable for the case where the directory alone is protected.
            if (!c.filesToo) break;
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
        }
        // Declared outside the helper so that the engine outlives the thread it is started on.
        std::unique_ptr<ReferenceEngine> engine;
        // File permissions are checked when a file is opened, so the start has to run without
        // root's override. The later calls come from the test's own thread.
        withoutPermissionOverride([&] { engine = start(); });
        // Stops here if the helper could not drop its capabilities and never ran the start.
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->GetBrightness(), 70);
        // Storage that cannot be written does not keep the saved value from reaching the driver.
        EXPECT_EQ(controls.shown(sim::vecm::kBrightness), "70");
        EXPECT_EQ(engine->SSMReadNTypes(3, 2, 0), 0x1234);

        os::LogCapture log;
        EXPECT_EQ(engine->SaveBrightness(40), -1);
        EXPECT_EQ(engine->SSMWriteNTypes(3, 1, 1, 0), -1);
        EXPECT_EQ(engine->FactorySetGamma(1, 2, 3), -1);
        // Three failed calls give three lines. FactorySetGamma stores three values but fails as
        // one change and so adds a single line.
        EXPECT_EQ(log.countContaining("settings storage: attempt to write a readonly database"), 3);
        // The refused save of 40 has not touched the value in force.
        EXPECT_EQ(engine->GetBrightness(), 70);
        engine.reset();
        // Gives write permission back, as the directory would otherwise stay locked after the
        // test.
        std::filesystem::permissions(dir, std::filesystem::perms::all);
    }
}

// A disk that keeps only what was synced: every write to a database or its
// journal is pending until the file is synced. Wraps SQLite's default file
// system for as long as it lives.
class SyncWatchingVfs {
public:
    SyncWatchingVfs() {
        // SQLite calls plain function pointers that carry no object, so this has to be set before
        // the first file is opened.
        sInstance = this;
        mBase = sqlite3_vfs_find(nullptr);
        // The copy keeps the default functions for everything but opening, such as deleting files
        // and telling the time.
        mVfs = *mBase;
        mVfs.zName = "sync-watching";
        // SQLite allocates this many bytes for each open file. The block holds our File first and
        // the default system's own file object right behind it.
        mVfs.szOsFile = static_cast<int>(sizeof(File)) + mBase->szOsFile;
        mVfs.xOpen = &SyncWatchingVfs::open;
        // The 1 makes this the default, so databases opened from now on without naming a file
        // system go through it.
        sqlite3_vfs_register(&mVfs, 1);
    }
    ~SyncWatchingVfs() {
        // Unregistering comes first, then the original is made the default again; SQLite would
        // otherwise keep a pointer into a destroyed object.
        sqlite3_vfs_unregister(&mVfs);
        sqlite3_vfs_register(mBase, 1);
        sInstance = nullptr;
    }
    // The files written and not synced since.
    std::set<std::string> pending() {
        // Returns a copy made under the lock, so the caller can look through it while other
        // threads go on writing.
        std::lock_guard<std::mutex> lock(mLock);
        return mPending;
    }

private:
    // SQLite hands over raw memory and runs no constructor, so the members are plain: the name is
    // a pointer, allocated in open and deleted in xClose. The base must stay the first member, as
    // SQLite sees the block as an sqlite3_file.
    struct File {
        sqlite3_file base;
        std::string* name;
        // Steps over one File to the bytes behind it, which szOsFile reserved for the default
        // system's object.
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

    // Opens the real file first, then puts the watching methods in front of it.
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        File* w = file(f);
        // SQLite calls xClose after a failed open if the methods are set. Leaving them null on
        // failure keeps xClose from using a name that was never allocated.
        w->base.pMethods = nullptr;
        int rc = sInstance->mBase->xOpen(sInstance->mBase, name, w->real(), flags, outFlags);
        if (rc != SQLITE_OK) return rc;
        // Temporary files come with a null name and are all followed under the empty one.
        w->name = new std::string(name != nullptr ? name : "");
        const sqlite3_io_methods* real = w->real()->pMethods;
        // One table serves all open files and is filled in again at each open. That works because
        // every callback looks up the real methods of its own file. A method left as copied would
        // receive our File where it expects the default system's object.
        sInstance->mMethods = *real;
        // Closing does not clear the pending mark: a file closed without a sync is still not on
        // storage.
        sInstance->mMethods.xClose = [](sqlite3_file* f) {
            int rc = file(f)->real()->pMethods->xClose(file(f)->real());
            delete file(f)->name;
            return rc;
        };
        // Marked before the write is passed on, so a write that fails halfway counts as pending
        // too.
        sInstance->mMethods.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
            sInstance->mark(*file(f)->name, true);
            return file(f)->real()->pMethods->xWrite(file(f)->real(), data, amount, offset);
        };
        // A changed length can be lost in a power cut just like written bytes, so it needs a sync
        // as well.
        sInstance->mMethods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            sInstance->mark(*file(f)->name, true);
            return file(f)->real()->pMethods->xTruncate(file(f)->real(), size);
        };
        sInstance->mMethods.xSync = [](sqlite3_file* f, int flags) {
            int rc = file(f)->real()->pMethods->xSync(file(f)->real(), flags);
            // The mark goes only when the real sync has succeeded; after a failed one the file
            // stays pending.
            if (rc == SQLITE_OK) sInstance->mark(*file(f)->name, false);
            return rc;
        };
        // From here on the methods only pass the call to the real file, as they change nothing
        // that a sync has to keep.
        sInstance->mMethods.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
            return file(f)->real()->pMethods->xRead(file(f)->real(), d, n, o);
        };
        sInstance->mMethods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return file(f)->real()->pMethods->xFileSize(file(f)->real(), size);
        };
        sInstance->mMethods.xLock = [](sqlite3_file* f, int l) { return file(f)->real()->pMethods->xLock(file(f)->real(), l); };
        sInstance->mMethods.xUnlock = [](sqlite3_file* f, int l) {
            return file(f)->real()->pMethods->xUnlock(file(f)->real(), l);
        };
        sInstance->mMethods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return file(f)->real()->pMethods->xCheckReservedLock(file(f)->real(), out);
        };
        sInstance->mMethods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return file(f)->real()->pMethods->xFileControl(file(f)->real(), op, arg);
        };
        sInstance->mMethods.xSectorSize = [](sqlite3_file* f) {
            return file(f)->real()->pMethods->xSectorSize(file(f)->real());
        };
        sInstance->mMethods.xDeviceCharacteristics = [](sqlite3_file* f) {
            return file(f)->real()->pMethods->xDeviceCharacteristics(file(f)->real());
        };
        // The shared memory of the write-ahead journal is left out of the marks: SQLite can
        // rebuild that index from the journal itself.
        sInstance->mMethods.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return file(f)->real()->pMethods->xShmMap(file(f)->real(), region, size, extend, out);
        };
        sInstance->mMethods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return file(f)->real()->pMethods->xShmLock(file(f)->real(), offset, n, flags);
        };
        sInstance->mMethods.xShmBarrier = [](sqlite3_file* f) { file(f)->real()->pMethods->xShmBarrier(file(f)->real()); };
        sInstance->mMethods.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
            return file(f)->real()->pMethods->xShmUnmap(file(f)->real(), deleteFlag);
        };
        sInstance->mMethods.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
            return file(f)->real()->pMethods->xFetch(file(f)->real(), offset, amount, out);
        };
        sInstance->mMethods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* p) {
            return file(f)->real()->pMethods->xUnfetch(file(f)->real(), offset, p);
        };
        // Set last, once the real file is open and the name exists, because from now on SQLite may
        // call the methods.
        w->base.pMethods = &sInstance->mMethods;
        return SQLITE_OK;
    }

    // Keeps names and not counts, so one successful sync settles any number of earlier writes to
    // that file.
    void mark(const std::string& name, bool pending) {
        std::lock_guard<std::mutex> lock(mLock);
        if (pending) {
            mPending.insert(name);
        } else {
            mPending.erase(name);
        }
    }

    // The one live instance, null outside its lifetime.
    static SyncWatchingVfs* sInstance;
    // Belongs to SQLite and is not freed here; it does the real work behind every call.
    sqlite3_vfs* mBase;
    sqlite3_vfs mVfs;
    // Open files point at this table, so it has to live as long as they do.
    sqlite3_io_methods mMethods;
    std::mutex mLock;
    std::set<std::string> mPending;  // guarded by mLock
};
SyncWatchingVfs* SyncWatchingVfs::sInstance = nullptr;

// Every change that answered is on storage: nothing written for it waits for
// a sync that may never come (power lost right after the answer).
TEST_F(ReferenceEngineTest, EveryAnsweredChangeIsSynced) {
    // Declared before the engine, so the engine is destroyed first and closes its files while the
    // wrapper is still registered.
    SyncWatchingVfs disk;
    auto engine = start();
    // The rows cover the different ways of reaching storage: one control, raw bytes, a group of
    // values and the choice of source.
    const struct {
        const char* what;
        std::function<int()> change;
    } kChanges[] = {
        {"a saved control", [&] { return engine->SetBrightness(70, 1); }},
        {"a storage item", [&] { return engine->SSMWriteNTypes(15, 4, 7, 0); }},
        {"several values at once", [&] { return engine->FactorySetGamma(1, 2, 3); }},
        {"a source selected", [&] { return engine->LoadPQSettings(kHdmi1); }},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.change(), 0);
        // Nothing empties the set between rows, so a write left unsynced by the start would show
        // up as well. The name is read only on failure, when the set has at least one.
        EXPECT_TRUE(disk.pending().empty()) << *disk.pending().begin();
    }
}

// Each white-balance value at its stops and one past them, on the set and
// the save: the stops are kept, the values past them refused.
TEST_F(ReferenceEngineTest, WhiteBalanceValuesStopAtTheirRegisterLimits) {
    auto engine = start();
    ReferenceEngine& e = *engine;
    using Set = int (ReferenceEngine::*)(int, int, int);
    using Get = int (ReferenceEngine::*)(int, int);
    // Pairs each value's set, save and get as member pointers with its limits, so one loop tests
    // all six values. Gains run from 0 to 2047 and offsets from -1024 to 1023, which is 2048 steps
    // each.
    const struct {
        const char* what;
        Set set, save;
        Get get;
        int min, max;
    } kValues[] = {
        {"red gain", &ReferenceEngine::FactorySetColorTemp_Rgain, &ReferenceEngine::FactorySaveColorTemp_Rgain,
         &ReferenceEngine::FactoryGetColorTemp_Rgain, 0, 2047},
        {"green gain", &ReferenceEngine::FactorySetColorTemp_Ggain, &ReferenceEngine::FactorySaveColorTemp_Ggain,
         &ReferenceEngine::FactoryGetColorTemp_Ggain, 0, 2047},
        {"blue gain", &ReferenceEngine::FactorySetColorTemp_Bgain, &ReferenceEngine::FactorySaveColorTemp_Bgain,
         &ReferenceEngine::FactoryGetColorTemp_Bgain, 0, 2047},
        {"red offset", &ReferenceEngine::FactorySetColorTemp_Roffset, &ReferenceEngine::FactorySaveColorTemp_Roffset,
         &ReferenceEngine::FactoryGetColorTemp_Roffset, -1024, 1023},
        {"green offset", &ReferenceEngine::FactorySetColorTemp_Goffset, &ReferenceEngine::FactorySaveColorTemp_Goffset,
         &ReferenceEngine::FactoryGetColorTemp_Goffset, -1024, 1023},
        {"blue offset", &ReferenceEngine::FactorySetColorTemp_Boffset, &ReferenceEngine::FactorySaveColorTemp_Boffset,
         &ReferenceEngine::FactoryGetColorTemp_Boffset, -1024, 1023},
    };
    for (const auto& v : kValues) {
        SCOPED_TRACE(v.what);
        // The lower stop comes first, so the upper one is what remains in force and in storage for
        // the checks further down.
        for (int stop : {v.min, v.max}) {
            EXPECT_EQ((e.*v.set)(SOURCE_MPEG, 1, stop), 0);
            EXPECT_EQ((e.*v.get)(SOURCE_MPEG, 1), stop);
            // Saved for HDMI1 while the set above went to MPEG, so the reading after the restart
            // cannot come from the set.
            EXPECT_EQ((e.*v.save)(SOURCE_HDMI1, 1, stop), 0);
        }
        // For a gain these are -1 and 2048, for an offset -1025 and 1024.
        for (int past : {v.min - 1, v.max + 1}) {
            EXPECT_EQ((e.*v.set)(SOURCE_MPEG, 1, past), -1);
            EXPECT_EQ((e.*v.save)(SOURCE_HDMI1, 1, past), -1);
        }
        // Still the upper stop: the two refused values were neither taken nor cut to the nearest
        // limit.
        EXPECT_EQ((e.*v.get)(SOURCE_MPEG, 1), v.max);
    }
    // The reference e is invalid from here on, which is why the last loop goes through the
    // pointer.
    engine.reset();
    engine = start();
    for (const auto& v : kValues) {
        SCOPED_TRACE(v.what);
        EXPECT_EQ((engine.get()->*v.get)(SOURCE_HDMI1, 1), v.max) << "the saved stop";
    }
}

// A writer killed at an arbitrary moment: every value read back afterwards
// is whole, and is at least the last one the writer saw stored.
TEST_F(ReferenceEngineTest, AWriterKilledMidWayLeavesEveryValueWhole) {
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child only writes reports, so it gives up the reading end.
        close(acks[0]);
        // Built after the fork, as SQLite connections must not be carried from one process into
        // another.
        ReferenceEngine engine;
        for (int i = 1;; i++) {
            // All four bytes of the item carry the same count, so a torn
            // write would show as bytes that differ.
            int pattern = static_cast<int>((i & 0xff) * 0x01010101u);
            // Count 5 is stored as 0x05050505; count 300 keeps its low byte 44 and is stored as
            // 0x2c2c2c2c. The backlight takes the remainder by 101 to stay between 0 and 100.
            if (engine.SSMWriteNTypes(15, 4, pattern, 100) != 0 || engine.SaveBacklight(i % 101) != 0) _exit(1);
            // Sent after both saves have answered, so each number in the pipe stands for a pair
            // that has to survive the kill.
            if (write(acks[1], &i, sizeof(i)) != sizeof(i)) _exit(1);
        }
    }
    // As long as the parent held a writing end itself, its reads would wait forever after the
    // child's death and not report the end of the pipe.
    close(acks[1]);
    int last = 0;
    bool acknowledged = true;
    while (acknowledged && last < 40) acknowledged = read(acks[0], &last, sizeof(last)) == sizeof(last);
    // Killed whatever happened, so a failing writer never outlives the test.
    kill(child, SIGKILL);
    int status = 0;
    // After this the child is gone, so storage and pipe change no more.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Death by signal is the expected end. A normal exit would mean that a save or a report
    // failed.
    ASSERT_TRUE(acknowledged && WIFSIGNALED(status)) << "the writer stopped on its own";
    // The child may have sent more reports between the 40th and the kill. Reading the pipe to its
    // end finds the true last one.
    int next = 0;
    while (read(acks[0], &next, sizeof(next)) == sizeof(next)) last = next;
    close(acks[0]);

    // Opens the database as the killed writer left it, with no clean close in between.
    auto engine = start();
    EXPECT_EQ(engine->GetSSMStatus(), 0);
    uint32_t value = static_cast<uint32_t>(engine->SSMReadNTypes(15, 4, 100));
    uint32_t count = value & 0xff;
    // Multiplying the low byte by 0x01010101 repeats it in all four places, so any mix of old and
    // new bytes differs from the product.
    EXPECT_EQ(value, count * 0x01010101u) << std::hex << value;
    // The last acknowledged pair, or the one in flight when the kill came.
    EXPECT_TRUE(count == (static_cast<uint32_t>(last) & 0xff) || count == (static_cast<uint32_t>(last + 1) & 0xff))
        << "count " << count << ", last acknowledged " << last;
    // Saved after the item in each round, so it may be one count behind it. With 150 as the last
    // report it is 49 or 50, while the item holds 150 or 151.
    int backlight = engine->GetBacklight();
    EXPECT_TRUE(backlight == last % 101 || backlight == (last + 1) % 101) << backlight;
}

// Eight threads change the same two settings at once, with no order between them.
TEST_F(ReferenceEngineTest, ConcurrentCallersLeaveTheShownValueInStep) {
    auto engine = start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // The engine is shared by reference, but t is copied because the loop changes it while the
        // threads run.
        threads.emplace_back([&engine, t] {
            for (int i = 0; i < 50; i++) {
                // The remainder keeps the level within 0 to 100: thread 7 in round 49 gives 119,
                // which becomes 18. Every second round also saves.
                engine->SetBrightness((t * 10 + i) % 101, i % 2);
                engine->GetBrightness();
                // The largest gain is 7 * 100 + 49 = 749, well within the limit of 2047, so no
                // call is refused for its value.
                engine->FactorySetColorTemp_Rgain(SOURCE_MPEG, 0, t * 100 + i);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Which thread came last is open. What must hold is that the driver file shows the very value
    // the engine reports, so a change and its showing may not be split by another caller.
    EXPECT_EQ(controls.shown(sim::vecm::kBrightness), std::to_string(engine->GetBrightness()));
    std::string redGain = std::to_string(engine->FactoryGetColorTemp_Rgain(SOURCE_MPEG, 0));
    EXPECT_EQ(controls.shown(sim::vecm::kWhiteBalance), redGain + " 1024 1024 0 0 0");
}

// What a box shows before anyone chose: full backlight, 16:9, no eye
// protection; eye protection is on or off, nothing else.
TEST_F(ReferenceEngineTest, AFreshEngineShowsItsDefaults) {
    auto engine = start();
    EXPECT_EQ(engine->GetBacklight(), 100);
    EXPECT_EQ(engine->GetDisplayMode(SOURCE_MPEG), VPP_DISPLAY_MODE_169);
    EXPECT_EQ(engine->GetEyeProtectionMode(SOURCE_MPEG), 0);
    // With 2 as the switch the call is refused, even though source and save flag are fine.
    EXPECT_EQ(engine->SetEyeProtectionMode(SOURCE_MPEG, 2, 1), -1);
    EXPECT_EQ(engine->GetEyeProtectionMode(SOURCE_MPEG), 0);
}

}  // namespace
