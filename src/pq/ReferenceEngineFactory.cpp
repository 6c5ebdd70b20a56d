// The reference engine's factory side: white balance, the calibration
// blocks, overscan, the nonlinear curves, test patterns and the resets.
#define LOG_TAG "PQEngine"

#include <vector>

#include "os/Log.h"
#include "pq/ReferenceEngine.h"
#include "pq/ReferenceEngineValues.h"

namespace pq {
namespace {

// Indexed by WhiteBalance, so the order must follow that enum. The names end up in the storage
// keys: renaming one would orphan the values already stored under it.
const char* const kBalanceNames[] = {"rgain", "ggain", "bgain", "roffset", "goffset", "boffset"};

// What the white-balance registers hold.
const int kGainMax = 2047;
// Gains fall back to this value when nothing usable is stored; offsets fall back to 0.
const int kGainDefault = 1024;
const int kOffsetMin = -1024;
const int kOffsetMax = 1023;

// The nonlinear curves start straight: each point maps to itself.
const int kNolineDefault[] = {0, 25, 50, 75, 100};
// Same order as kNolineDefault and as the points arrays in the curve setter and getter, which are
// all walked with one index.
const char* const kNolinePoints[] = {"osd0", "osd25", "osd50", "osd75", "osd100"};
const char* const kOverscanEdges[] = {"w0", "w1", "w2", "w3"};

// Dynamic contrast levels: off, low, middle, high.
const int kDnlpLevels = 4;
// Seven colours: red, green, blue, cyan, magenta, yellow and flesh; three
// parameters each: saturation, hue and luma.
const int kColorTypes = 7;
// With seven colours this bounds the colour block to 21 names per source.
const int kColorParamTypes = 3;
const int kSscSteps = 6;
const int kHdrModes = 3;

// Checks neither argument, and which indexes the name table directly, so callers must pass a real
// WhiteBalance value. FactoryResetColorTemp finds these keys by the prefix "wb.", so they must go
// on starting with it.
std::string balanceKey(int colorTemp, int which) { return indexed("wb", colorTemp) + "." + kBalanceNames[which]; }

bool validBlockType(int type) { return inRange(type, 0, ReferenceEngine::kBlockTypes - 1); }

}  // namespace

// ---- white balance ----

int ReferenceEngine::balanceSet(int source, int colorTemp, WhiteBalance which, int value, bool save) {
    // Relies on the enum listing the three gains before the three offsets; balanceGet makes the
    // same test.
    bool gain = which <= WB_BGAIN;
    // All arguments are checked before any state changes. The range depends on the kind: 2047 is
    // accepted as a gain but refused as an offset, which stops at 1023, while -5 is accepted only
    // as an offset.
    if (!validSource(source) || !inRange(colorTemp, 0, VPP_COLOR_TEMPERATURE_MODE_MAX - 1) ||
        !(gain ? inRange(value, 0, kGainMax) : inRange(value, kOffsetMin, kOffsetMax))) {
        return -1;
    }
    std::string key = balanceKey(colorTemp, which);
    if (save) {
        // Saving changes what is stored, not what is shown.
        int shown = balanceGet(source, colorTemp, which);
        // A value never set while running is read through from storage, so the store below would
        // change what Get answers. Pinning the shown value first prevents that: with 1000 stored,
        // saving 1200 leaves 1000 in force and puts 1200 in storage. emplace leaves an existing
        // entry alone, so a value set earlier stays in force.
        mInForce.emplace(std::make_pair(source, key), shown);
        return store(source, key, value);
    }
    // Overwrites the value in force, unlike the emplace above, and leaves storage alone: without a
    // Save call the new value is not kept.
    mInForce[{source, key}] = value;
    // Only the current source and its current colour temperature are on show. A value for another
    // pair waits in mInForce and causes no driver write now.
    if (source == mSource.source_input && colorTemp == current(CONTROL_COLOR_TEMPERATURE)) showBalance();
    return 0;
}

// Answers the value in force, else the stored one, else the default, and -1 for a bad source or
// colour temperature. balanceSet uses it to learn what is shown before saving.
int ReferenceEngine::balanceGet(int source, int colorTemp, WhiteBalance which) {
    if (!validSource(source) || !inRange(colorTemp, 0, VPP_COLOR_TEMPERATURE_MODE_MAX - 1)) return -1;
    bool gain = which <= WB_BGAIN;
    int def = gain ? kGainDefault : 0;
    int value = inForce(source, balanceKey(colorTemp, which), def);
    // Storage may hold anything, so the range is checked again on reading: a stored gain of 3000
    // reads as 1024, a stored offset of -2000 as 0.
    return (gain ? inRange(value, 0, kGainMax) : inRange(value, kOffsetMin, kOffsetMax)) ? value : def;
}

// Generates the Set, Save and Get methods of one white-balance value. They take mLock themselves,
// because balanceSet and balanceGet expect it held; code that already holds the lock must call
// those two directly, as GetColorTemperatureParams does.
#define PQ_BALANCE_METHODS(Name, which)                                                         \
    int ReferenceEngine::FactorySetColorTemp_##Name(int source_input, int colortemp_mode, int value) {  \
        os::MutexLock lock(mLock);                                                \
        return balanceSet(source_input, colortemp_mode, which, value, false);                   \
    }                                                                                           \
    int ReferenceEngine::FactorySaveColorTemp_##Name(int source_input, int colortemp_mode, int value) { \
        os::MutexLock lock(mLock);                                                \
        return balanceSet(source_input, colortemp_mode, which, value, true);                    \
    }                                                                                           \
    int ReferenceEngine::FactoryGetColorTemp_##Name(int source_input, int colortemp_mode) {     \
        os::MutexLock lock(mLock);                                                \
        return balanceGet(source_input, colortemp_mode, which);                                 \
    }

// Each name must be paired with its own constant. A wrong pairing would still compile, and two
// controls would then share one key.
PQ_BALANCE_METHODS(Rgain, WB_RGAIN)
PQ_BALANCE_METHODS(Ggain, WB_GGAIN)
PQ_BALANCE_METHODS(Bgain, WB_BGAIN)
PQ_BALANCE_METHODS(Roffset, WB_ROFFSET)
PQ_BALANCE_METHODS(Goffset, WB_GOFFSET)
PQ_BALANCE_METHODS(Boffset, WB_BOFFSET)

#undef PQ_BALANCE_METHODS

int ReferenceEngine::GetColorTemperatureParams(vpp_color_temperature_mode_e temp_mode, tcon_rgb_ogo_s* params) {
    os::MutexLock lock(mLock);
    // Refused before anything is written, so the caller's structure is untouched when the answer
    // is -1.
    if (params == nullptr || !inRange(temp_mode, 0, VPP_COLOR_TEMPERATURE_MODE_MAX - 1)) return -1;
    // The caller names no source: the values are those of the current one, including any that were
    // set but not saved.
    int source = mSource.source_input;
    *params = tcon_rgb_ogo_s{};
    // The structure was cleared just above, so a field not assigned here reads as zero.
    params->en = 1;
    params->r_gain = static_cast<uint32_t>(balanceGet(source, temp_mode, WB_RGAIN));
    params->g_gain = static_cast<uint32_t>(balanceGet(source, temp_mode, WB_GGAIN));
    params->b_gain = static_cast<uint32_t>(balanceGet(source, temp_mode, WB_BGAIN));
    // Offsets go in without the unsigned cast used for the gains, since they can be as low as
    // -1024.
    params->r_post_offset = balanceGet(source, temp_mode, WB_ROFFSET);
    params->g_post_offset = balanceGet(source, temp_mode, WB_GOFFSET);
    params->b_post_offset = balanceGet(source, temp_mode, WB_BOFFSET);
    return 0;
}

// ---- resets ----

int ReferenceEngine::reset(std::initializer_list<const char*> prefixes) {
    // Drops every value whose name starts with one of the prefixes, both from storage and from the
    // values in force. Clearing storage alone would leave values set during this run still
    // showing.
    int result = 0;
    for (const char* prefix : prefixes) {
        // A failed erase is remembered for the answer but does not stop the loop, so the remaining
        // prefixes are still cleared.
        if (!mStore.erase(prefix)) result = -1;
        std::string wanted = prefix;
        for (auto it = mInForce.begin(); it != mInForce.end();) {
            // Only the name is compared, not the scope, so the value goes for every source at
            // once. "wb." matches any name beginning with those three characters and leaves
            // "user." names alone. erase returns the next element, which keeps the iterator valid
            // while the map shrinks.
            it = it->first.second.compare(0, wanted.size(), wanted) == 0 ? mInForce.erase(it) : std::next(it);
        }
    }
    // Runs once, after all prefixes are gone, so the driver gets the final state and not a
    // half-reset one. It runs even if an erase failed.
    showAll();
    return result;
}

int ReferenceEngine::FactoryResetPQMode() {
    os::MutexLock lock(mLock);
    // The narrow prefix matters: gamma, spread spectrum and HDR mode also live under "factory."
    // and must survive this reset.
    return reset({"factory.mode."});
}

int ReferenceEngine::FactoryResetColorTemp() {
    os::MutexLock lock(mLock);
    return reset({"wb."});
}

int ReferenceEngine::FactorySetParamsDefault() {
    os::MutexLock lock(mLock);
    // This flag has no key for the prefixes to match, so it is restored by hand, and before reset
    // so that the closing showAll already finds it true.
    mSharpnessEnabled = true;
    // "factory." takes in the "factory.mode." values as well, and "block." takes in overscan.
    // Settings stored under a new prefix must be added here, or they will outlive a full reset.
    return reset({"user.", "factory.", "wb.", "noline.", "block."});
}

int ReferenceEngine::FactoryResetNonlinear() {
    os::MutexLock lock(mLock);
    return reset({"noline."});
}

// ---- nonlinear curves and overscan ----

int ReferenceEngine::FactorySetNolineParams(source_input_param_s source_input_param, int type,
                                            noline_params_s noline_params) {
    os::MutexLock lock(mLock);
    if (!validSource(source_input_param.source_input) || !inRange(type, 0, kNolineTypes - 1)) return -1;
    // The order must match kNolinePoints, since the loop below pairs names and values by index.
    const int points[] = {noline_params.osd0, noline_params.osd25, noline_params.osd50, noline_params.osd75,
                          noline_params.osd100};
    std::vector<std::pair<std::string, int>> values;
    for (int i = 0; i < 5; i++) values.emplace_back(indexed("noline", type) + "." + kNolinePoints[i], points[i]);
    // All five points go down in one put, giving one result for the whole curve. The getter reads
    // storage directly, so nothing is placed in mInForce.
    return mStore.put(source_input_param.source_input, values) ? 0 : -1;
}

noline_params_s ReferenceEngine::FactoryGetNolineParams(source_input_param_s source_input_param, int type) {
    os::MutexLock lock(mLock);
    // There is no error code to return, so a bad source or type answers five zeros. A valid curve
    // that was never stored answers 0, 25, 50, 75, 100 instead.
    noline_params_s params = {0, 0, 0, 0, 0};
    if (!validSource(source_input_param.source_input) || !inRange(type, 0, kNolineTypes - 1)) return params;
    int points[5];
    for (int i = 0; i < 5; i++) {
        // Each point falls back by itself: if only osd50 is stored, as 60, the curve reads 0, 25,
        // 60, 75, 100.
        points[i] = stored(source_input_param.source_input, indexed("noline", type) + "." + kNolinePoints[i],
                           kNolineDefault[i]);
    }
    params = {points[0], points[1], points[2], points[3], points[4]};
    return params;
}

int ReferenceEngine::FactorySetOverscanParam(source_input_param_s source_input_param, tvin_cutwin_s cutwin) {
    os::MutexLock lock(mLock);
    if (!validSource(source_input_param.source_input)) return -1;
    const uint16_t edges[] = {cutwin.w0, cutwin.w1, cutwin.w2, cutwin.w3};
    std::vector<std::pair<std::string, int>> values;
    // The "block." prefix is what lets FactorySetParamsDefault clear overscan. Each edge is a
    // 16-bit value and fits the stored int unchanged.
    for (int i = 0; i < 4; i++) values.emplace_back(std::string("block.overscan.") + kOverscanEdges[i], edges[i]);
    return mStore.put(source_input_param.source_input, values) ? 0 : -1;
}

tvin_cutwin_s ReferenceEngine::FactoryGetOverscanParam(source_input_param_s source_input_param) {
    os::MutexLock lock(mLock);
    tvin_cutwin_s cutwin = {0, 0, 0, 0};
    if (!validSource(source_input_param.source_input)) return cutwin;
    uint16_t edges[4];
    for (int i = 0; i < 4; i++) {
        int value = stored(source_input_param.source_input, std::string("block.overscan.") + kOverscanEdges[i], 0);
        // Storage keeps a full int. Without the check a stored 65537 would be cut to 1 by the
        // cast; here it reads as 0.
        edges[i] = inRange(value, 0, UINT16_MAX) ? static_cast<uint16_t>(value) : 0;
    }
    cutwin = {edges[0], edges[1], edges[2], edges[3]};
    return cutwin;
}

int ReferenceEngine::FactorySetGamma(int gamma_r, int gamma_g, int gamma_b) {
    os::MutexLock lock(mLock);
    // All three are checked first, so one bad channel means none is stored. Gamma is kept in the
    // global scope, one set for all sources.
    if (!inRange(gamma_r, 0, 255) || !inRange(gamma_g, 0, 255) || !inRange(gamma_b, 0, 255)) return -1;
    return mStore.put(SettingsStore::kGlobalScope,
                      {{"factory.gamma.r", gamma_r}, {"factory.gamma.g", gamma_g}, {"factory.gamma.b", gamma_b}})
               ? 0
               : -1;
}

// ---- test patterns, spread spectrum, HDR ----

int ReferenceEngine::GetRGBPattern() {
    os::MutexLock lock(mLock);
    return mRgbPattern;
}

// A test pattern lasts until the next one: it is not a setting to keep.
int ReferenceEngine::SetRGBPattern(int r, int g, int b) {
    os::MutexLock lock(mLock);
    // The range keeps each channel within eight bits; a larger value would spill into its
    // neighbour in the packed word.
    if (!inRange(r, 0, 255) || !inRange(g, 0, 255) || !inRange(b, 0, 255)) return -1;
    // Red sits in the top byte, then green, then blue: 255, 128, 1 becomes 0xFF8001. The largest
    // result, 0xFFFFFF, still fits a positive int.
    mRgbPattern = (r << 16) | (g << 8) | b;
    return 0;
}

int ReferenceEngine::SetGrayPattern(int value) {
    os::MutexLock lock(mLock);
    if (!inRange(value, 0, 255)) return -1;
    // Kept apart from the RGB pattern: setting one does not clear the other.
    mGrayPattern = value;
    return 0;
}

int ReferenceEngine::GetGrayPattern() {
    os::MutexLock lock(mLock);
    return mGrayPattern;
}

int ReferenceEngine::FactorySetDDRSSC(int step) {
    os::MutexLock lock(mLock);
    if (!inRange(step, 0, kSscSteps - 1)) return -1;
    // Global scope: the step belongs to the board, not to a source.
    return store(SettingsStore::kGlobalScope, "factory.ddr_ssc", step);
}

int ReferenceEngine::FactoryGetDDRSSC() {
    os::MutexLock lock(mLock);
    int step = stored(SettingsStore::kGlobalScope, "factory.ddr_ssc", 0);
    // Steps run from 0 to 5; a stored 9 reads as 0, the same as when nothing is stored.
    return inRange(step, 0, kSscSteps - 1) ? step : 0;
}

int ReferenceEngine::FactorySetLVDSSSC(int step) {
    os::MutexLock lock(mLock);
    if (!inRange(step, 0, kSscSteps - 1)) return -1;
    return store(SettingsStore::kGlobalScope, "factory.lvds_ssc", step);
}

int ReferenceEngine::FactoryGetLVDSSSC() {
    os::MutexLock lock(mLock);
    int step = stored(SettingsStore::kGlobalScope, "factory.lvds_ssc", 0);
    return inRange(step, 0, kSscSteps - 1) ? step : 0;
}

int ReferenceEngine::SetHDRMode(int mode) {
    os::MutexLock lock(mLock);
    if (!inRange(mode, 0, kHdrModes - 1)) return -1;
    // Stored under "factory." in the global scope, so switching sources does not change it and
    // FactorySetParamsDefault clears it.
    return store(SettingsStore::kGlobalScope, "factory.hdr_mode", mode);
}

int ReferenceEngine::GetHDRMode() {
    os::MutexLock lock(mLock);
    int mode = stored(SettingsStore::kGlobalScope, "factory.hdr_mode", 0);
    return inRange(mode, 0, kHdrModes - 1) ? mode : 0;
}

// ---- curves and enhancement blocks ----

int ReferenceEngine::blockSet(const source_input_param_s& source, const std::string& name, int value) {
    // Checks only the source. Callers must check their selectors before building the name, and any
    // limit on the value is theirs to apply too.
    if (!validSource(source.source_input)) return -1;
    return store(source.source_input, "block." + name, value);
}

int ReferenceEngine::blockGet(const source_input_param_s& source, const std::string& name) {
    if (!validSource(source.source_input)) return -1;
    // A block value never stored reads as 0. It comes back as stored, so a caller whose value has
    // a range must check it again, as GetDnlpMode does.
    return stored(source.source_input, "block." + name, 0);
}

int ReferenceEngine::SetDnlpMode(source_input_param_s source_input_param, int level) {
    os::MutexLock lock(mLock);
    // Here the level is the value itself, so it is checked before blockSet, whereas in
    // FactorySetDNLPCurveParams it selects which curve is written.
    if (!inRange(level, 0, kDnlpLevels - 1)) return -1;
    return blockSet(source_input_param, "dnlp", level);
}

int ReferenceEngine::GetDnlpMode(source_input_param_s source_input_param, int* level) {
    os::MutexLock lock(mLock);
    // blockGet checks the source too, but its -1 would be turned into level 0 below and reported
    // as success.
    if (!validSource(source_input_param.source_input)) return -1;
    int value = blockGet(source_input_param, "dnlp");
    // A null pointer is accepted and the call still answers 0. On a refused source the caller's
    // level is left as it was.
    if (level != nullptr) *level = inRange(value, 0, kDnlpLevels - 1) ? value : 0;
    return 0;
}

int ReferenceEngine::FactorySetDNLPCurveParams(source_input_param_s source_input_param, int level, int final_gain) {
    os::MutexLock lock(mLock);
    if (!inRange(level, 0, kDnlpLevels - 1)) return -1;
    return blockSet(source_input_param, indexed("dnlp_curve", level), final_gain);
}

int ReferenceEngine::FactoryGetDNLPCurveParams(source_input_param_s source_input_param, int level) {
    os::MutexLock lock(mLock);
    if (!inRange(level, 0, kDnlpLevels - 1)) return -1;
    return blockGet(source_input_param, indexed("dnlp_curve", level));
}

int ReferenceEngine::FactorySetBlackExtRegParams(source_input_param_s source_input_param, int val) {
    os::MutexLock lock(mLock);
    return blockSet(source_input_param, "black_ext", val);
}

int ReferenceEngine::FactoryGetBlackExtRegParams(source_input_param_s source_input_param) {
    os::MutexLock lock(mLock);
    return blockGet(source_input_param, "black_ext");
}

int ReferenceEngine::FactorySetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type,
                                                  int color_param_type, int val) {
    os::MutexLock lock(mLock);
    if (!inRange(color_type, 0, kColorTypes - 1) || !inRange(color_param_type, 0, kColorParamTypes - 1)) return -1;
    // Both selectors go into the name, colour first, so colour 2 with parameter 1 is a different
    // entry from colour 1 with parameter 2. The getter must nest them in the same order to find
    // the value.
    return blockSet(source_input_param, indexed(indexed("color", color_type), color_param_type), val);
}

int ReferenceEngine::FactoryGetRGBCMYFcolorParams(source_input_param_s source_input_param, int color_type,
                                                  int color_param_type) {
    os::MutexLock lock(mLock);
    if (!inRange(color_type, 0, kColorTypes - 1) || !inRange(color_param_type, 0, kColorParamTypes - 1)) return -1;
    return blockGet(source_input_param, indexed(indexed("color", color_type), color_param_type));
}

int ReferenceEngine::FactorySetNoiseReductionParams(source_input_param_s source_input_param,
                                                    vpp_noise_reduction_mode_e nr_mode, int type, int val) {
    os::MutexLock lock(mLock);
    // An enum argument can carry a number outside its named values, so the mode is checked like a
    // plain int before it becomes part of a name.
    if (!inRange(nr_mode, 0, VPP_NOISE_REDUCTION_MODE_MAX - 1) || !validBlockType(type)) return -1;
    return blockSet(source_input_param, indexed(indexed("nr", nr_mode), type), val);
}

int ReferenceEngine::FactoryGetNoiseReductionParams(source_input_param_s source_input_param,
                                                    vpp_noise_reduction_mode_e nr_mode, int type) {
    os::MutexLock lock(mLock);
    if (!inRange(nr_mode, 0, VPP_NOISE_REDUCTION_MODE_MAX - 1) || !validBlockType(type)) return -1;
    return blockGet(source_input_param, indexed(indexed("nr", nr_mode), type));
}

int ReferenceEngine::FactorySetCTIParams(source_input_param_s source_input_param, int type, int val) {
    os::MutexLock lock(mLock);
    if (!validBlockType(type)) return -1;
    return blockSet(source_input_param, indexed("cti", type), val);
}

int ReferenceEngine::FactoryGetCTIParams(source_input_param_s source_input_param, int type) {
    os::MutexLock lock(mLock);
    if (!validBlockType(type)) return -1;
    // Uses the same name and the same type limit, 0 to 15, as the setter; the two must change
    // together.
    return blockGet(source_input_param, indexed("cti", type));
}

int ReferenceEngine::FactorySetDecodeLumaParams(source_input_param_s source_input_param, int type, int val) {
    os::MutexLock lock(mLock);
    if (!validBlockType(type)) return -1;
    return blockSet(source_input_param, indexed("decode_luma", type), val);
}

int ReferenceEngine::FactoryGetDecodeLumaParams(source_input_param_s source_input_param, int type) {
    os::MutexLock lock(mLock);
    if (!validBlockType(type)) return -1;
    return blockGet(source_input_param, indexed("decode_luma", type));
}

int ReferenceEngine::FactorySetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing,
                                               int type, int val) {
    os::MutexLock lock(mLock);
    // Both selectors are bounded, which also bounds how many sharpness entries a source can
    // collect in storage.
    if (!inRange(timing, 0, SHARPNESS_TIMING_MAX - 1) || !validBlockType(type)) return -1;
    return blockSet(source_input_param, indexed(indexed("sharpness", timing), type), val);
}

int ReferenceEngine::FactoryGetSharpnessParams(source_input_param_s source_input_param, Sharpness_timing_e timing,
                                               int type) {
    os::MutexLock lock(mLock);
    if (!inRange(timing, 0, SHARPNESS_TIMING_MAX - 1) || !validBlockType(type)) return -1;
    return blockGet(source_input_param, indexed(indexed("sharpness", timing), type));
}

}  // namespace pq
