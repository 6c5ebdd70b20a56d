// A stand-in for the vendor's optimization plug-in: exports the two entry
// points under the platform's symbol names and records how it was called.
#include <string>
#include <vector>

namespace {
int gInitCalls = 0;
int gAppCalls = 0;
std::string gLast;
}  // namespace

extern "C" void pluginInitConfig() __asm__("_ZN7android10initConfigEv");
extern "C" void pluginInitConfig() { gInitCalls++; }

extern "C" void pluginAppOptimization(const char*, const char*, const std::vector<std::string>&) __asm__(
    "_ZN7android15appOptimizationEPKcS1_RKNSt3__16vectorINS2_12basic_stringIcNS2_11char_traitsIcEENS2_9allocatorIcEEE"
    "ENS7_IS9_EEEE");
extern "C" void pluginAppOptimization(const char* pkg, const char* cls, const std::vector<std::string>& procs) {
    gAppCalls++;
    gLast = std::string(pkg) + "|" + cls;
    for (const std::string& proc : procs) gLast += "|" + proc;
}

extern "C" int pluginInitCalls() { return gInitCalls; }
extern "C" int pluginAppCalls() { return gAppCalls; }
extern "C" const char* pluginLastCall() { return gLast.c_str(); }
