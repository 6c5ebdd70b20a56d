// The reference picture-quality engine over stored settings it did not
// write: the settings storage (and with it what a tampered or damaged
// settings partition could hold) is filled with rows made from the input,
// then the engine starts on it and answers every getter. Values out of
// their ranges must fall back to defaults without a crash. The first bytes
// double as a library path for the engine loader's check.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "os/Sysroot.h"
#include "platform/ParamPartition.h"
#include "pq/EngineLibrary.h"
#include "pq/ReferenceEngine.h"
#include "pq/SettingsStore.h"

namespace {

// Names the engine reads, so that fuzzed values land where they are used.
const char* const kNames[] = {
    "user.pq_mode",      "user.color_temperature", "user.brightness.0", "user.contrast.3",   "user.sharpness.7",
    "user.noise_reduction", "user.gamma",          "user.backlight",    "user.dynamic_backlight",
    "user.eye_protection", "user.display_mode",    "factory.mode.hue.0", "wb.0.rgain",       "wb.2.boffset",
    "noline.1.osd50",    "block.overscan.w2",      "block.dnlp",        "factory.ddr_ssc",   "factory.hdr_mode",
    "source.input",      "source.sig_fmt",
};

int32_t take(const uint8_t*& data, size_t& size) {
    int32_t value = 0;
    size_t n = size < 4 ? size : 4;
    memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A sysroot of its own, so the engine's driver writes find nothing of
    // the host's; the settings themselves stay in memory.
    static const bool rooted = [] {
        os::setSysroot("/nonexistent/orvane-pq-fuzz");
        return true;
    }();
    (void)rooted;
    std::string path(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    pq::isEngineLibraryPath(path.c_str());

    // The database lives while this store keeps it open, and the engine
    // below opens the same one; each input starts it empty.
    constexpr auto kMemory = pq::SettingsStore::Medium::kMemory;
    static pq::SettingsStore* store = [] {
        auto* made = new pq::SettingsStore();
        made->open(PQ_SETTINGS_DB, kMemory);
        return made;
    }();
    if (!store->isOpen() || !store->erase("") || !store->clearItems()) return 0;
    {
        // One transaction per scope: a row each would spend the run on
        // commits. Rows keep their order, so a later one of a name wins.
        std::map<int, std::vector<std::pair<std::string, int>>> rows;
        while (size >= 9) {
            uint8_t which = *data++;
            size--;
            int scope = take(data, size) % 20 - 1;
            int value = take(data, size);
            rows[scope].emplace_back(kNames[which % (sizeof(kNames) / sizeof(kNames[0]))], value);
        }
        for (const auto& scope : rows) store->put(scope.first, scope.second);
    }
    pq::ReferenceEngine engine(PQ_SETTINGS_DB, kMemory);
    source_input_param_s source = engine.GetCurrentSourceInputInfo();
    int level = 0;
    engine.GetPQMode();
    engine.GetBrightness();
    engine.GetContrast();
    engine.GetSharpness();
    engine.GetBacklight();
    engine.GetEyeProtectionMode(static_cast<tv_source_input_e>(source.source_input));
    engine.GetDisplayMode(static_cast<tv_source_input_e>(source.source_input));
    engine.FactoryGetColorTemp_Rgain(source.source_input, 0);
    engine.FactoryGetNolineParams(source, 1);
    engine.FactoryGetOverscanParam(source);
    engine.GetDnlpMode(source, &level);
    engine.FactoryGetDDRSSC();
    engine.GetHDRMode();
    tcon_rgb_ogo_s params;
    engine.GetColorTemperatureParams(VPP_COLOR_TEMPERATURE_MODE_COLD, &params);
    return 0;
}
