// The test plug-ins are built into PQ_PLUGIN_DIR (see tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "os/Log.h"
#include "os/Properties.h"
#include "pq/EngineLibrary.h"
#include "pq/ReferenceEngine.h"
#include "sim/Board.h"
#include "sim/ImageFiles.h"
#include "support/RecordingEngine.h"

namespace {

namespace fs = std::filesystem;

const char* const kFallback = "using the reference picture-quality engine";
const int kPluginMark = 4242;

// Puts a built plug-in on the board at a platform path.
void install(sim::Board& board, const std::string& library, const std::string& path, fs::perms perms) {
    fs::path target = board.realPath(path);
    fs::create_directories(target.parent_path());
    fs::copy_file(std::string(PQ_PLUGIN_DIR) + "/" + library, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, perms);
}

TEST(EngineLoaderTest, ThePropertyChoosesTheEngineAndEveryFailureFallsBack) {
    const fs::perms kPlain = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    const struct {
        const char* what;
        const char* property;     // null: unset
        const char* library;      // the plug-in installed, if any
        const char* installedAt;  // where; null: at the property's path
        fs::perms perms;
        bool platform;       // the plug-in's engine is the instance
        const char* logged;  // a line that says why
    } kCases[] = {
        {"no property", nullptr, nullptr, nullptr, kPlain, false, kFallback},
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
        {"writable by others", "/vendor/lib64/libpq_test.so", "libpq_engine_good.so", nullptr,
         kPlain | fs::perms::group_write, false,
         "picture-quality engine /vendor/lib64/libpq_test.so refused: not a regular file only its owner can change"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        sim::Board board;
        fs::create_directories(board.realPath(sim::image::kParamPartition));
        if (c.library != nullptr)
            install(board, c.library, c.installedAt != nullptr ? c.installedAt : c.property, c.perms);
        if (c.property != nullptr) {
            ASSERT_EQ(os::propertySet(PQ_ENGINE_PROPERTY, c.property), 0);
        }
        os::LogCapture log;

        PictureQualityEngine* engine = PictureQualityEngine::GetInstance();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(PictureQualityEngine::GetInstance(), engine) << "one instance";
        EXPECT_EQ(engine->GetPQMode() == kPluginMark, c.platform);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(log.contains(kFallback), !c.platform);
        delete engine;
    }
}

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
    PictureQualityEngine::SetInstance(recording);
    EXPECT_EQ(PictureQualityEngine::GetInstance(), recording);
    delete recording;
    PictureQualityEngine* third = PictureQualityEngine::GetInstance();
    EXPECT_NE(third->GetPQMode(), 7);
    delete third;
}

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
    EXPECT_FALSE(pq::isEngineLibraryPath(nullptr));
}

}  // namespace
