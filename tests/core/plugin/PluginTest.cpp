// Runs with the test plug-in on the library path (see tests/CMakeLists.txt).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "core/OrvaneService.h"
#include "os/Log.h"
#include "sim/Board.h"

namespace {

// RTLD_NOLOAD gives a handle only for a library already in the process, so this lookup cannot load
// the plug-in itself. A null result therefore tells the test that the service did not load it.
template <typename Fn>
Fn pluginSymbol(const char* name) {
    void* handle = dlopen("liboptimization.so", RTLD_NOW | RTLD_NOLOAD);
    return handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

TEST(PluginTest, PresentPlugInIsInitialisedOnceAndReceivesAppInfo) {
    sim::Board board;
    board.setClockScale(0.001);
    os::LogCapture log;
    android::OrvaneService service(nullptr);
    EXPECT_EQ(log.countContaining("liboptimization.so"), 0);
    EXPECT_EQ(log.lines().back().text, "OrvaneService instantiate done");

    auto initCalls = pluginSymbol<int (*)()>("pluginInitCalls");
    auto appCalls = pluginSymbol<int (*)()>("pluginAppCalls");
    auto lastCall = pluginSymbol<const char* (*)()>("pluginLastCall");
    ASSERT_NE(initCalls, nullptr) << "the plug-in was not loaded";
    // Nothing in the test calls the initialiser, so the one call counted here came from the
    // service's construction.
    EXPECT_EQ(initCalls(), 1);
    ASSERT_NE(android::gAppOptimization, nullptr);

    service.setAppInfo("com.example.tv", "MainActivity", {"com.example.tv", "com.example.tv:remote"});
    EXPECT_EQ(appCalls(), 1);
    // The plug-in joins package, class and process names with '|' in the order given, so one
    // string comparison checks the arguments and their order.
    EXPECT_STREQ(lastCall(), "com.example.tv|MainActivity|com.example.tv|com.example.tv:remote");
}

}  // namespace
