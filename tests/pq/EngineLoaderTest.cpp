// The test plug-ins are built into PQ_PLUGIN_DIR (see tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "os/Log.h"
#include "os/Properties.h"
#include "pq/EngineLibrary.h"
#include "pq/ReferenceEngine.h"
#include "sim/Board.h"
#include "sim/ImageFiles.h"
#include "support/RecordingEngine.h"
#include "support/TrustedVendorTree.h"

namespace {

namespace fs = std::filesystem;

// Logged when GetInstance ends up with the reference engine, so the tests check for its absence as
// well as its presence.
const char* const kFallback = "using the reference picture-quality engine";
// The plug-in's engine returns this from GetPQMode, which is how the tests tell it from the
// reference engine.
const int kPluginMark = 4242;

// Puts a built plug-in on the board at a platform path.
void install(sim::Board& board, const std::string& library, const std::string& path, fs::perms perms) {
    fs::path target = board.realPath(path);
    fs::create_directories(target.parent_path());
    fs::copy_file(std::string(PQ_PLUGIN_DIR) + "/" + library, target, fs::copy_options::overwrite_existing);
    // Set after the copy, because copy_file carries over the mode of the built plug-in, and the
    // loader judges the file by its mode bits.
    fs::permissions(target, perms);
}

// Each row gets its own board, names a library in the trust settings and may install a plug-in,
// then asks for the engine. GetInstance does not return null when loading fails: the reference
// engine takes over, and the log holds the reason.
TEST(EngineLoaderTest, TheSettingsChooseTheEngineAndEveryFailureFallsBack) {
    const fs::perms kPlain = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    // Most refusal rows install the good plug-in, so the path or the mode is the one thing left to
    // refuse. The row with "/../../" puts the file at /data/libpq_test.so, where that path really
    // leads, so it is turned down for its form and not because the file is missing.
    const struct {
        const char* what;
        const char* setting;      // pq_engine; null: not set
        const char* library;      // the plug-in installed, if any
        const char* installedAt;  // where; null: at the setting's path
        fs::perms perms;
        bool platform;       // the plug-in's engine is the instance
        const char* logged;  // a line that says why
    } kCases[] = {
        {"no setting", nullptr, nullptr, nullptr, kPlain, false, kFallback},
        {"a good library", "/vendor/lib64/libpq_test.so", "libpq_engine_good.so", nullptr, kPlain, true,
         "picture-quality engine /vendor/lib64/libpq_test.so loaded"},
        {"32-bit directory", "/vendor/lib/libpq_test.so", "libpq_engine_good.so", nullptr, kPlain, true, "loaded"},
        {"a missing library", "/vendor/lib64/libpq_none.so", nullptr, nullptr, kPlain, false,
         "open picture-quality engine /vendor/lib64/libpq_none.so fail: No such file or directory"},
        {"no factory symbol", "/vendor/lib64/libpq_test.so", "libpq_engine_nofactory.so", nullptr, kPlain, false,
         "picture-quality engine /vendor/lib64/libpq_test.so has no orvane_pq_engine_create: "},
        {"another interface version", "/vendor/lib64/libpq_test.so", "libpq_engine_oldversion.so", nullptr, kPlain,
         false, "picture-quality engine /vendor/lib64/libpq_test.so has interface version 0, not 1"},
        {"outside the vendor libraries", "/data/local/libpq_test.so", "libpq_engine_good.so", nullptr, kPlain, false,
         "picture-quality engine /data/local/libpq_test.so refused: not in a vendor library directory"},
        {"stepping out of them", "/vendor/lib64/../../data/libpq_test.so", "libpq_engine_good.so",
         "/data/libpq_test.so", kPlain, false, "refused"},
        {"a relative path", "libpq_test.so", nullptr, nullptr, kPlain, false, "refused"},
        {"writable by its group", "/vendor/lib64/libpq_test.so", "libpq_engine_good.so", nullptr,
         kPlain | fs::perms::group_write, false,
         "picture-quality engine /vendor/lib64/libpq_test.so refused: not a regular file only its owner can change"},
        {"writable by everyone", "/vendor/lib64/libpq_test.so", "libpq_engine_good.so", nullptr,
         kPlain | fs::perms::others_write, false,
         "picture-quality engine /vendor/lib64/libpq_test.so refused: not a regular file only its owner can change"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        sim::Board board;
        fs::create_directories(board.realPath(sim::image::kParamPartition));
        if (c.library != nullptr)
            install(board, c.library, c.installedAt != nullptr ? c.installedAt : c.setting, c.perms);
        if (c.setting != nullptr) testsupport::writeTrustSettings(board, std::string("pq_engine = ") + c.setting + "\n");
        // Capture starts after the setup, so the lines checked below come from GetInstance and the
        // calls after it.
        os::LogCapture log;

        PictureQualityEngine* engine = PictureQualityEngine::GetInstance();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(PictureQualityEngine::GetInstance(), engine) << "one instance";
        // Compares two truth values, so a plug-in loaded where none may be fails the row just as a
        // missing one does.
        EXPECT_EQ(engine->GetPQMode() == kPluginMark, c.platform);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(log.contains(kFallback), !c.platform);
        // Deleting the engine also ends the instance. Without this the next row would get the same
        // engine back and its settings would not be looked at. It happens while the row's board
        // still exists.
        delete engine;
    }
}

// The library the property names, and every directory from the top of the
// sysroot down to the file it resolves to, must be as protected as the
// daemon: a link is followed first, and where it leads counts.
TEST(EngineLoaderTest, EveryDirectoryOnTheWayToTheLibraryIsProtected) {
    // Rows start from a setup that would load and spoil one thing each: the link's target, a
    // directory's mode or an owner. Only the first row, a link that stays among the vendor
    // libraries, ends with the plug-in loaded.
    const fs::perms kPlain = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    static const char* const kPath = "/vendor/lib64/libpq_test.so";
    const std::string kRefused = std::string("picture-quality engine ") + kPath + " refused: ";
    // The settings that name the library lie below /vendor too: a directory
    // above both that others can change refuses the settings first.
    const std::string kSettingsRefused = std::string("trust settings ") + os::kTrustSettingsPath + " refused (";
    // Puts a link where the settings expect the library. A relative target is resolved from
    // /vendor/lib64, so "../../data/local/libpq_real.so" leads to /data/local. The absolute target
    // used below is a path on the host and leaves the board's tree altogether.
    auto linkTo = [](sim::Board& board, const std::string& target) {
        fs::create_directories(board.realPath("/vendor/lib64"));
        fs::create_symlink(target, board.realPath(kPath));
    };
    const struct {
        const char* what;
        std::function<void(sim::Board&)> arrange;
        std::string logged;  // empty: the library is loaded
    } kCases[] = {
        {"a link to a library beside it",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", "/vendor/lib64/libpq_real.so", kPlain);
             linkTo(board, "libpq_real.so");
         },
         ""},
        {"a link into a world-writable directory",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", "/vendor/lib64/drop/libpq_real.so", kPlain);
             // The directory holding the link stays as it was; the refusal has to come from the
             // directory the link leads to.
             fs::permissions(board.realPath("/vendor/lib64/drop"), fs::perms::all);
             linkTo(board, "drop/libpq_real.so");
         },
         kRefused + "directory /vendor/lib64/drop can be changed by others than root"},
        {"a link out of the vendor libraries",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", "/data/local/libpq_real.so", kPlain);
             linkTo(board, "../../data/local/libpq_real.so");
         },
         kRefused + "it resolves to /data/local/libpq_real.so, outside the vendor library directories"},
        {"a link out of the sysroot",
         [&](sim::Board& board) { linkTo(board, std::string(PQ_PLUGIN_DIR) + "/libpq_engine_good.so"); },
         kRefused + "it resolves to " + fs::canonical(std::string(PQ_PLUGIN_DIR) + "/libpq_engine_good.so").string() +
             ", outside the vendor library directories"},
        {"a world-writable library directory",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", kPath, kPlain);
             fs::permissions(board.realPath("/vendor/lib64"), fs::perms::all);
         },
         kRefused + "directory /vendor/lib64 can be changed by others than root"},
        {"a sticky world-writable library directory",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", kPath, kPlain);
             // The sticky bit keeps others from removing or renaming files they do not own, but
             // they can still create new ones, so the directory is refused like a plain
             // world-writable one.
             fs::permissions(board.realPath("/vendor/lib64"), fs::perms::all | fs::perms::sticky_bit);
         },
         kRefused + "directory /vendor/lib64 can be changed by others than root"},
        {"a group-writable vendor directory",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", kPath, kPlain);
             // This directory lies above both the library and the settings file. The settings are
             // refused first, so the library is not reached and the expected line is a different
             // one.
             fs::permissions(board.realPath("/vendor"), kPlain | fs::perms::group_write);
         },
         kSettingsRefused},
        {"a library directory of another user",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", kPath, kPlain);
             // Giving a file to another user needs root rights, so this row fails without them.
             // ASSERT_EQ leaves just the lambda, and the checks after arrange still run.
             ASSERT_EQ(chown(board.realPath("/vendor/lib64").c_str(), 1000, 1000), 0);
         },
         kRefused + "directory /vendor/lib64 can be changed by others than root"},
        {"a world-writable sysroot",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", kPath, kPlain);
             fs::permissions(board.realPath("/"), fs::perms::all);
         },
         kSettingsRefused},
        {"a library of another user",
         [&](sim::Board& board) {
             install(board, "libpq_engine_good.so", kPath, kPlain);
             ASSERT_EQ(chown(board.realPath(kPath).c_str(), 1000, 1000), 0);
         },
         kRefused + "not a regular file only its owner can change"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        sim::Board board;
        fs::create_directories(board.realPath(PARAM_PARTITION_DIR));
        testsupport::writeTrustSettings(board, std::string("pq_engine = ") + kPath + "\n");
        // Arranging comes after the settings are written, so the modes and owners it sets are the
        // ones GetInstance meets.
        c.arrange(board);
        os::LogCapture log;

        PictureQualityEngine* engine = PictureQualityEngine::GetInstance();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->GetPQMode() == kPluginMark, c.logged.empty());
        if (c.logged.empty()) {
            EXPECT_TRUE(log.contains(std::string("picture-quality engine ") + kPath + " loaded"));
        } else {
            // Counts exactly one line, so a refusal is reported once and with its own reason.
            EXPECT_EQ(log.countContaining(c.logged), 1);
        }
        delete engine;
    }
}

// The property is accepted and names a good library with a mode that others cannot write to, yet
// the reference engine is used: the path has to come from the trust settings, and a property does
// not stand in for them.
TEST(EngineLoaderTest, APropertyAClientCouldSetLoadsNoLibrary) {
    sim::Board board;
    fs::create_directories(board.realPath(PARAM_PARTITION_DIR));
    install(board, "libpq_engine_good.so", "/vendor/lib64/libpq_test.so",
            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(os::propertySet("ro.vendor.orvane.pq_engine", "/vendor/lib64/libpq_test.so"), 0);
    os::LogCapture log;
    PictureQualityEngine* engine = PictureQualityEngine::GetInstance();
    EXPECT_NE(engine->GetPQMode(), kPluginMark);
    EXPECT_TRUE(log.contains(kFallback));
    delete engine;
}

// Engines are deleted through the pointer GetInstance returned, and the next call then makes a new
// one. Brightness shows it: the first engine was set to 70, and the second reports 50 again.
TEST(EngineLoaderTest, DeletingTheInstanceEndsItAndAnInstalledOneIsUsed) {
    sim::Board board;
    fs::create_directories(board.realPath(sim::image::kParamPartition));
    PictureQualityEngine* first = PictureQualityEngine::GetInstance();
    first->SetBrightness(70, 0);
    delete first;
    PictureQualityEngine* second = PictureQualityEngine::GetInstance();
    EXPECT_EQ(second->GetBrightness(), 50) << "a new engine, without the first one's unsaved value";
    delete second;

    auto* recording = new testsupport::RecordingEngine(7);
    // SetInstance replaces the engine GetInstance would otherwise create. Deleting the installed
    // engine must clear the instance too, or the call after it would hand out a dangling pointer.
    PictureQualityEngine::SetInstance(recording);
    EXPECT_EQ(PictureQualityEngine::GetInstance(), recording);
    delete recording;
    PictureQualityEngine* third = PictureQualityEngine::GetInstance();
    EXPECT_NE(third->GetPQMode(), 7);
    delete third;
}

// No board is set up, so this checks the text of the path and not whether a file exists.
// "/vendor/lib64x/" shows that the directory name must match up to its slash, and
// "/vendor/lib64/../lib64/" is refused although it leads back inside. A bare directory, a doubled
// slash, a "." step and a relative path are refused as well.
TEST(EngineLoaderTest, LibraryPathsStayInTheVendorLibraries) {
    const struct {
        const char* path;
        bool accepted;
    } kPaths[] = {
        {"/vendor/lib64/libpq.so", true},    {"/vendor/lib/hw/libpq.so", true},
        {"/vendor/lib64/", false},           {"/vendor/lib64", false},
        {"/vendor/lib64x/libpq.so", false},  {"/vendor/lib64/../lib64/libpq.so", false},
        {"/vendor/lib64/./libpq.so", false}, {"/vendor/lib64//libpq.so", false},
        {"/vendor/lib64/hw/..", false},      {"/system/lib64/libpq.so", false},
        {"vendor/lib64/libpq.so", false},    {"", false},
    };
    for (const auto& p : kPaths) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(pq::isEngineLibraryPath(p.path), p.accepted);
    }
    // A null path is answered with false, so a caller need not test for it first.
    EXPECT_FALSE(pq::isEngineLibraryPath(nullptr));
}

}  // namespace
