// The reference engine's construction, its current source and the user
// controls. The factory blocks and the white balance are in
// ReferenceEngineFactory.cpp, the storage items in ReferenceEngineStorage.cpp.
#define LOG_TAG "PQEngine"

#include "pq/ReferenceEngine.h"

#include <unistd.h>

#include "os/Kernel.h"
#include "os/Log.h"
#include "platform/VideoEnhancementAttributes.h"
#include "pq/ReferenceEngineValues.h"

namespace pq {
namespace {

// One row describes one user control. The name is the stem of two storage keys, "user." plus name
// for what the user chose and "factory.mode." plus name for a picture mode's factory value, so
// changing it loses touch with values already stored.
struct ControlInfo {
    const char* name;  // the setting's name in storage
    // Both limits are inclusive: a range of 0 to 100 accepts 0 and 100 and refuses -1 and 101.
    int min;
    int max;
    // The last fallback, returned by current() and factoryModeGet() without a further check, so it
    // must itself lie between min and max.
    int def;
    const char* file;  // the driver file that shows it, if any
    // When true, controlKey() adds the picture mode to the key. The mode control itself must keep
    // this false: its key would otherwise depend on its own value, and current() and controlKey()
    // would call each other without end.
    bool perMode;      // one value per picture mode
};

// Indexed directly by Control, so the rows must stand in the order of that enumeration. Limits
// written as MAX - 1 follow the enumerations in PictureQualityTypes.h when a value is added there.
const ControlInfo kControls[] = {
    {"pq_mode", 0, VPP_PICTURE_MODE_MAX - 1, VPP_PICTURE_MODE_STANDARD, PICTURE_CONTROL_PQ_MODE, false},
    {"color_temperature", 0, VPP_COLOR_TEMPERATURE_MODE_MAX - 1, VPP_COLOR_TEMPERATURE_MODE_STANDARD,
     PICTURE_CONTROL_COLOR_TEMPERATURE, false},
    {"brightness", 0, 100, 50, PICTURE_CONTROL_BRIGHTNESS, true},
    {"contrast", 0, 100, 50, PICTURE_CONTROL_CONTRAST, true},
    {"saturation", 0, 100, 50, PICTURE_CONTROL_SATURATION, true},
    {"hue", 0, 100, 50, PICTURE_CONTROL_HUE, true},
    {"sharpness", 0, 100, 50, PICTURE_CONTROL_SHARPNESS, true},
    {"noise_reduction", 0, VPP_NOISE_REDUCTION_MODE_MAX - 1, VPP_NOISE_REDUCTION_MODE_MID,
     PICTURE_CONTROL_NOISE_REDUCTION, false},
    {"gamma", 0, VPP_GAMMA_CURVE_MAX - 1, VPP_GAMMA_CURVE_DEFAULT, PICTURE_CONTROL_GAMMA, false},
    {"backlight", 0, 100, 100, PICTURE_CONTROL_BACKLIGHT, false},
    {"dynamic_backlight", 0, DYNAMIC_BACKLIGHT_MAX - 1, DYNAMIC_BACKLIGHT_OFF, nullptr, false},
};
// Catches a missing or surplus row at compile time, but not two rows that have changed places.
static_assert(sizeof(kControls) / sizeof(kControls[0]) == ReferenceEngine::CONTROL_COUNT, "one row per control");

// A box plays media until it is told otherwise.
const source_input_param_s kDefaultSource = {SOURCE_MPEG, 0, 0};

// The three source keys live in the global scope, as they say which source is selected. The two
// user keys below are stored in the scope of the source they belong to.
const char* const kSourceInput = "source.input";
const char* const kSourceSigFmt = "source.sig_fmt";
const char* const kSourceTransFmt = "source.trans_fmt";
const char* const kEyeProtection = "user.eye_protection";
const char* const kDisplayMode = "user.display_mode";

}  // namespace

// The store is opened first, then the saved source is read from it, then the driver is written, as
// each step needs the one before. A store that does not open is only logged: construction goes on
// and the engine still serves requests.
ReferenceEngine::ReferenceEngine(const char* dbPath, SettingsStore::Medium medium) : mSource(kDefaultSource) {
    os::MutexLock lock(mLock);
    if (mStore.open(dbPath, medium)) {
        SYS_LOGI("reference picture-quality engine, settings in %s", dbPath);
    } else {
        SYS_LOGW("reference picture-quality engine, settings not kept");
    }
    // What storage holds is checked like any request: an unknown source
    // falls back to the default one.
    source_input_param_s saved = {stored(SettingsStore::kGlobalScope, kSourceInput, kDefaultSource.source_input),
                                  stored(SettingsStore::kGlobalScope, kSourceSigFmt, kDefaultSource.sig_fmt),
                                  stored(SettingsStore::kGlobalScope, kSourceTransFmt, kDefaultSource.trans_fmt)};
    // The three values are taken or dropped together: when the saved input is invalid, the saved
    // signal and transfer formats are discarded with it. Only the input is checked.
    if (validSource(saved.source_input)) mSource = saved;
    // Runs once mSource is final, because the values shown are looked up under the source's scope.
    showAll();
}

ReferenceEngine::~ReferenceEngine() = default;

// ---- values in force and in storage ----

int ReferenceEngine::stored(int scope, const std::string& name, int def) {
    int value = 0;
    return mStore.get(scope, name, &value) ? value : def;
}

// Turns the store's success flag into the engine's result, 0 or -1.
int ReferenceEngine::store(int scope, const std::string& name, int value) {
    return mStore.put(scope, name, value) ? 0 : -1;
}

// Looks in two layers: a value set in this run wins, then the stored one, then def. The map key is
// the pair of scope and name, so the same setting of two sources never collides.
int ReferenceEngine::inForce(int scope, const std::string& name, int def) {
    auto found = mInForce.find({scope, name});
    return found != mInForce.end() ? found->second : stored(scope, name, def);
}

// Builds the key under which the user's value is kept. Noise reduction gives
// "user.noise_reduction" whatever the mode, while brightness gets the current picture mode added,
// so each mode remembers its own level.
std::string ReferenceEngine::controlKey(Control control) {
    const ControlInfo& info = kControls[control];
    std::string key = std::string("user.") + info.name;
    return info.perMode ? indexed(key, current(CONTROL_PQ_MODE)) : key;
}

// Settles the value a control has now for the selected source. For brightness with nothing set by
// the user, a factory value of 60 gives 60. A user value of 130 is out of range and also gives 60;
// if the factory value is out of range too, the table's 50 is returned. The result is therefore
// within the control's limits whatever storage holds.
int ReferenceEngine::current(Control control) {
    const ControlInfo& info = kControls[control];
    int source = mSource.source_input;
    int def = info.def;
    if (info.perMode) {
        // A picture mode's own factory value stands until the user sets one.
        int factory = stored(source, indexed(std::string("factory.mode.") + info.name, current(CONTROL_PQ_MODE)), def);
        // An out-of-range factory value is passed over and the table's default stays as the
        // fallback.
        if (inRange(factory, info.min, info.max)) def = factory;
    }
    int value = inForce(source, controlKey(control), def);
    return inRange(value, info.min, info.max) ? value : def;
}

// Common path of the Set methods: check, put in force, show, then store if asked. A refused value
// changes nothing. When only the storing fails the result is -1, yet the value is already in force
// and shown.
int ReferenceEngine::setControl(Control control, int value, bool save) {
    const ControlInfo& info = kControls[control];
    if (!inRange(value, info.min, info.max)) return -1;
    std::string key = controlKey(control);
    // Must come before the driver is written, since showControl() and showAll() fetch the value
    // again through current().
    mInForce[{mSource.source_input, key}] = value;
    if (control == CONTROL_PQ_MODE) {
        // The mode brings its own brightness, contrast and the rest.
        showAll();
    } else {
        showControl(control);
        // The white balance is kept for each colour temperature, so a new temperature brings
        // another set of gains and offsets to the driver.
        if (control == CONTROL_COLOR_TEMPERATURE) showBalance();
    }
    return save ? store(mSource.source_input, key, value) : 0;
}

// Common path of the Save methods: stores a value for later without showing it. With brightness at
// 50 and nothing set in this run, saving 70 leaves 50 in force and puts 70 in storage; the next
// LoadPQSettings() of this source brings up the 70.
int ReferenceEngine::saveControl(Control control, int value) {
    const ControlInfo& info = kControls[control];
    if (!inRange(value, info.min, info.max)) return -1;
    // What is shown stays until a Set or a load: the value now in force is
    // kept in front of the one stored.
    std::string key = controlKey(control);
    // Has to be read before the store below, otherwise current() could already return the new
    // value.
    int shown = current(control);
    // emplace() leaves an existing entry alone, so a value set earlier in this run is not
    // replaced.
    mInForce.emplace(std::make_pair(mSource.source_input, key), shown);
    return store(mSource.source_input, key, value);
}

// Changes the selection without touching the driver or the values in force; callers that want the
// new source shown do that themselves. An invalid input leaves the old selection standing.
int ReferenceEngine::select(const source_input_param_s& source) {
    if (!validSource(source.source_input)) return -1;
    mSource = source;
    // Kept so that the next start shows this source's settings; the source
    // is selected whether or not the storage could keep it.
    mStore.put(SettingsStore::kGlobalScope, {{kSourceInput, source.source_input},
                                             {kSourceSigFmt, source.sig_fmt},
                                             {kSourceTransFmt, source.trans_fmt}});
    return 0;
}

// ---- the driver ----

void ReferenceEngine::writeDriver(const char* path, const std::string& text) {
    // Only where the board has the control: a box without the driver still
    // keeps its settings.
    if (os::access(path, F_OK) != 0) return;
    mSysWrite.writeSysfs(path, text.c_str());
}

// Writes what current() settles on, so callers change the state first and call this afterwards. A
// control without a driver file, such as the dynamic backlight, is kept in the engine only.
void ReferenceEngine::showControl(Control control) {
    const ControlInfo& info = kControls[control];
    if (info.file == nullptr) return;
    int value = current(control);
    // Only the driver sees the 0. The level in force is untouched, so GetSharpness() still reports
    // it.
    if (control == CONTROL_SHARPNESS && !mSharpnessEnabled) value = 0;
    writeDriver(info.file, std::to_string(value));
}

// The driver takes the whole balance in one write, as decimal values separated by single blanks.
// The loop follows the order of WhiteBalance, which must therefore match the file's: red, green
// and blue gain, then red, green and blue offset.
void ReferenceEngine::showBalance() {
    int source = mSource.source_input;
    int colorTemp = current(CONTROL_COLOR_TEMPERATURE);
    std::string text;
    for (int which = 0; which < WB_COUNT; which++) {
        if (which > 0) text += ' ';
        text += std::to_string(balanceGet(source, colorTemp, static_cast<WhiteBalance>(which)));
    }
    writeDriver(PICTURE_CONTROL_WHITE_BALANCE, text);
}

// Brings the driver in line with the selected source and its picture mode. Each file is still
// looked for on its own in writeDriver(), as a board may have the directory but not every control.
void ReferenceEngine::showAll() {
    // A box without the driver has none of its controls: one look at their
    // directory, not one per control (the start waits for each).
    if (os::access(PICTURE_CONTROL_DIR, F_OK) != 0) return;
    for (int control = 0; control < CONTROL_COUNT; control++) showControl(static_cast<Control>(control));
    showBalance();
}

// ---- the source ----

int ReferenceEngine::LoadPQSettings(source_input_param_s source_input_param) {
    os::MutexLock lock(mLock);
    // The source is checked and selected first, so a refused request drops none of the unsaved
    // values.
    if (select(source_input_param) != 0) return -1;
    // Loading shows what the source has saved: what was set and not saved
    // for it is dropped.
    for (auto it = mInForce.begin(); it != mInForce.end();) {
        // The first half of the map key is the source. Entries of this source go for every picture
        // mode, eye protection and display mode included; other sources keep theirs. erase() hands
        // back the next entry, as the erased iterator can no longer be advanced.
        it = it->first.first == source_input_param.source_input ? mInForce.erase(it) : std::next(it);
    }
    // Whether sharpening is enabled is never stored, so a load starts with it on. It must be set
    // before showAll(), which would otherwise write 0 for a source loaded after sharpening was
    // disabled.
    mSharpnessEnabled = true;
    showAll();
    return 0;
}

// Selects without loading: unlike LoadPQSettings() it keeps unsaved values and writes nothing to
// the driver. The Get methods answer for the new source from here on.
int ReferenceEngine::SetCurrentSourceInputInfo(source_input_param_s source_input_param) {
    os::MutexLock lock(mLock);
    return select(source_input_param);
}

source_input_param_s ReferenceEngine::GetCurrentSourceInputInfo() {
    os::MutexLock lock(mLock);
    return mSource;
}

// This board has no analogue front end whose timing could be programmed:
// the requests are checked and accepted.
int ReferenceEngine::SetPLLValues(source_input_param_s source_input_param) {
    return validSource(source_input_param.source_input) ? 0 : -1;
}

int ReferenceEngine::SetCVD2Values() { return 0; }

// ---- user controls ----

int ReferenceEngine::SetPQMode(int pq_mode, int is_save, int is_autoswitch) {
    // A switch the content asked for is shown like one the user asked for.
    (void)is_autoswitch;
    os::MutexLock lock(mLock);
    // Levels set for the mode being left stay in mInForce under that mode's keys. Brightness set
    // to 70 in one mode and not saved is 70 again when the user returns to it, unless the source
    // was loaded in between.
    return setControl(CONTROL_PQ_MODE, pq_mode, is_save != 0);
}

int ReferenceEngine::GetPQMode() {
    os::MutexLock lock(mLock);
    return current(CONTROL_PQ_MODE);
}

int ReferenceEngine::SavePQMode(int pq_mode) {
    os::MutexLock lock(mLock);
    // The running mode does not change, so the per-mode controls go on using the keys of the mode
    // now in force.
    return saveControl(CONTROL_PQ_MODE, pq_mode);
}

int ReferenceEngine::SetColorTemperature(int temp_mode, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_COLOR_TEMPERATURE, temp_mode, is_save != 0);
}

int ReferenceEngine::GetColorTemperature() {
    os::MutexLock lock(mLock);
    return current(CONTROL_COLOR_TEMPERATURE);
}

int ReferenceEngine::SaveColorTemperature(int temp_mode) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_COLOR_TEMPERATURE, temp_mode);
}

int ReferenceEngine::SetBrightness(int value, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_BRIGHTNESS, value, is_save != 0);
}

int ReferenceEngine::GetBrightness() {
    os::MutexLock lock(mLock);
    return current(CONTROL_BRIGHTNESS);
}

int ReferenceEngine::SaveBrightness(int value) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_BRIGHTNESS, value);
}

int ReferenceEngine::SetContrast(int value, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_CONTRAST, value, is_save != 0);
}

int ReferenceEngine::GetContrast() {
    os::MutexLock lock(mLock);
    return current(CONTROL_CONTRAST);
}

int ReferenceEngine::SaveContrast(int value) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_CONTRAST, value);
}

int ReferenceEngine::SetSaturation(int value, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_SATURATION, value, is_save != 0);
}

int ReferenceEngine::GetSaturation() {
    os::MutexLock lock(mLock);
    return current(CONTROL_SATURATION);
}

int ReferenceEngine::SaveSaturation(int value) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_SATURATION, value);
}

int ReferenceEngine::SetHue(int value, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_HUE, value, is_save != 0);
}

int ReferenceEngine::GetHue() {
    os::MutexLock lock(mLock);
    return current(CONTROL_HUE);
}

int ReferenceEngine::SaveHue(int value) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_HUE, value);
}

int ReferenceEngine::SetSharpness(int value, int is_enable, int is_save) {
    os::MutexLock lock(mLock);
    // The value is checked here as well as in setControl(), so that a refused request cannot
    // change the enable flag on its way.
    if (!inRange(is_enable, 0, 1) || !inRange(value, kControls[CONTROL_SHARPNESS].min, kControls[CONTROL_SHARPNESS].max)) {
        return -1;
    }
    // Disabled sharpening shows 0 and keeps the level for when it returns.
    mSharpnessEnabled = is_enable != 0;
    // showControl() reads the flag set above. SetSharpness(70, 0, 1) thus stores 70, writes 0 to
    // the driver, and GetSharpness() returns 70.
    return setControl(CONTROL_SHARPNESS, value, is_save != 0);
}

int ReferenceEngine::GetSharpness() {
    os::MutexLock lock(mLock);
    return current(CONTROL_SHARPNESS);
}

int ReferenceEngine::SaveSharpness(int value) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_SHARPNESS, value);
}

int ReferenceEngine::SetNoiseReductionMode(int nr_mode, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_NOISE_REDUCTION, nr_mode, is_save != 0);
}

int ReferenceEngine::GetNoiseReductionMode() {
    os::MutexLock lock(mLock);
    return current(CONTROL_NOISE_REDUCTION);
}

int ReferenceEngine::SaveNoiseReductionMode(int nr_mode) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_NOISE_REDUCTION, nr_mode);
}

// Works on the source named in the call, which need not be the selected one. The flag is kept for
// clients to read back; no driver file is written for it.
int ReferenceEngine::SetEyeProtectionMode(tv_source_input_e source_input, int enable, int is_save) {
    os::MutexLock lock(mLock);
    if (!validSource(source_input) || !inRange(enable, 0, 1)) return -1;
    mInForce[{source_input, kEyeProtection}] = enable;
    return is_save != 0 ? store(source_input, kEyeProtection, enable) : 0;
}

int ReferenceEngine::GetEyeProtectionMode(tv_source_input_e source_input) {
    os::MutexLock lock(mLock);
    if (!validSource(source_input)) return -1;
    int value = inForce(source_input, kEyeProtection, 0);
    // -1 is kept for an invalid source; an unusable stored value reads as off.
    return inRange(value, 0, 1) ? value : 0;
}

int ReferenceEngine::SetGammaValue(vpp_gamma_curve_e gamma_curve, int is_save) {
    os::MutexLock lock(mLock);
    // The parameter's type does not limit it to the named curves, as the enumeration can hold any
    // 32-bit integer; setControl() refuses what is outside the range.
    return setControl(CONTROL_GAMMA, gamma_curve, is_save != 0);
}

int ReferenceEngine::GetGammaValue() {
    os::MutexLock lock(mLock);
    return current(CONTROL_GAMMA);
}

// Like eye protection, kept for the named source and not written to the driver here.
int ReferenceEngine::SetDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode, int is_save) {
    os::MutexLock lock(mLock);
    if (!validSource(source_input) || !inRange(display_mode, 0, VPP_DISPLAY_MODE_MAX - 1)) return -1;
    mInForce[{source_input, kDisplayMode}] = display_mode;
    return is_save != 0 ? store(source_input, kDisplayMode, display_mode) : 0;
}

int ReferenceEngine::GetDisplayMode(tv_source_input_e source_input) {
    os::MutexLock lock(mLock);
    if (!validSource(source_input)) return -1;
    int value = inForce(source_input, kDisplayMode, VPP_DISPLAY_MODE_169);
    return inRange(value, 0, VPP_DISPLAY_MODE_MAX - 1) ? value : VPP_DISPLAY_MODE_169;
}

int ReferenceEngine::SaveDisplayMode(tv_source_input_e source_input, vpp_display_mode_e display_mode) {
    os::MutexLock lock(mLock);
    if (!validSource(source_input) || !inRange(display_mode, 0, VPP_DISPLAY_MODE_MAX - 1)) return -1;
    // The same rule as in saveControl(): the mode in force is pinned before the new one is stored,
    // so GetDisplayMode() keeps its answer until the mode is set or the source is loaded.
    mInForce.emplace(std::make_pair(static_cast<int>(source_input), std::string(kDisplayMode)),
                     inForce(source_input, kDisplayMode, VPP_DISPLAY_MODE_169));
    return store(source_input, kDisplayMode, display_mode);
}

int ReferenceEngine::SetBacklight(int value, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_BACKLIGHT, value, is_save != 0);
}

int ReferenceEngine::GetBacklight() {
    os::MutexLock lock(mLock);
    return current(CONTROL_BACKLIGHT);
}

int ReferenceEngine::SaveBacklight(int value) {
    os::MutexLock lock(mLock);
    return saveControl(CONTROL_BACKLIGHT, value);
}

int ReferenceEngine::SetDynamicBacklight(Dynamic_backlight_status_e mode, int is_save) {
    os::MutexLock lock(mLock);
    return setControl(CONTROL_DYNAMIC_BACKLIGHT, mode, is_save != 0);
}

int ReferenceEngine::GetDynamicBacklight() {
    os::MutexLock lock(mLock);
    return current(CONTROL_DYNAMIC_BACKLIGHT);
}

// Asks only whether the path exists, not whether it can be read or written. A null name counts as
// absent.
bool ReferenceEngine::isFileExist(const char* file_name) {
    return file_name != nullptr && os::access(file_name, F_OK) == 0;
}

// ---- factory values of the picture modes ----

int ReferenceEngine::factoryModeSet(const source_input_param_s& source, Control control, int pqMode, int value) {
    const ControlInfo& info = kControls[control];
    if (!validSource(source.source_input) || !inRange(pqMode, 0, VPP_PICTURE_MODE_MAX - 1) ||
        !inRange(value, info.min, info.max)) {
        return -1;
    }
    // A value that could not be stored is not shown either: current() reads factory values from
    // storage only.
    if (store(source.source_input, indexed(std::string("factory.mode.") + info.name, pqMode), value) != 0) return -1;
    // The driver is touched only when the changed source and mode are the ones on screen.
    // showControl() writes the settled value: with a user brightness of 40, a new factory value of
    // 60 still writes 40.
    if (source.source_input == mSource.source_input && pqMode == current(CONTROL_PQ_MODE)) showControl(control);
    return 0;
}

// Reports the factory value alone, whatever the user has set for the mode. A missing or
// out-of-range stored value reads as the table's default, and -1 means an invalid source or mode.
int ReferenceEngine::factoryModeGet(const source_input_param_s& source, Control control, int pqMode) {
    const ControlInfo& info = kControls[control];
    if (!validSource(source.source_input) || !inRange(pqMode, 0, VPP_PICTURE_MODE_MAX - 1)) return -1;
    int value = stored(source.source_input, indexed(std::string("factory.mode.") + info.name, pqMode), info.def);
    return inRange(value, info.min, info.max) ? value : info.def;
}

int ReferenceEngine::FactorySetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode, int value) {
    os::MutexLock lock(mLock);
    return factoryModeSet(source_input_param, CONTROL_BRIGHTNESS, pq_mode, value);
}

int ReferenceEngine::FactoryGetPQMode_Brightness(source_input_param_s source_input_param, int pq_mode) {
    os::MutexLock lock(mLock);
    return factoryModeGet(source_input_param, CONTROL_BRIGHTNESS, pq_mode);
}

int ReferenceEngine::FactorySetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode, int value) {
    os::MutexLock lock(mLock);
    return factoryModeSet(source_input_param, CONTROL_CONTRAST, pq_mode, value);
}

int ReferenceEngine::FactoryGetPQMode_Contrast(source_input_param_s source_input_param, int pq_mode) {
    os::MutexLock lock(mLock);
    return factoryModeGet(source_input_param, CONTROL_CONTRAST, pq_mode);
}

int ReferenceEngine::FactorySetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode, int value) {
    os::MutexLock lock(mLock);
    return factoryModeSet(source_input_param, CONTROL_SATURATION, pq_mode, value);
}

int ReferenceEngine::FactoryGetPQMode_Saturation(source_input_param_s source_input_param, int pq_mode) {
    os::MutexLock lock(mLock);
    return factoryModeGet(source_input_param, CONTROL_SATURATION, pq_mode);
}

int ReferenceEngine::FactorySetPQMode_Hue(source_input_param_s source_input_param, int pq_mode, int value) {
    os::MutexLock lock(mLock);
    return factoryModeSet(source_input_param, CONTROL_HUE, pq_mode, value);
}

int ReferenceEngine::FactoryGetPQMode_Hue(source_input_param_s source_input_param, int pq_mode) {
    os::MutexLock lock(mLock);
    return factoryModeGet(source_input_param, CONTROL_HUE, pq_mode);
}

int ReferenceEngine::FactorySetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode, int value) {
    os::MutexLock lock(mLock);
    // While sharpening is disabled, a new factory level for the mode on screen is stored but the
    // driver still gets 0.
    return factoryModeSet(source_input_param, CONTROL_SHARPNESS, pq_mode, value);
}

int ReferenceEngine::FactoryGetPQMode_Sharpness(source_input_param_s source_input_param, int pq_mode) {
    os::MutexLock lock(mLock);
    return factoryModeGet(source_input_param, CONTROL_SHARPNESS, pq_mode);
}

}  // namespace pq
