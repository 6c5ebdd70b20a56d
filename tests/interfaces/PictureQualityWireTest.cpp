// The picture-quality methods of IOrvane over the real transport, down to
// the engine: a recording engine stands in for the platform's, and each
// method's arguments must arrive as the engine call the interface promises.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/OrvaneService.h"
#include "interfaces/OrvaneHal.h"
#include "interfaces/OrvaneHalBinding.h"
#include "interfaces/PictureQualityMethods.h"
#include "os/ipc/Client.h"
#include "os/ipc/Service.h"
#include "support/DisplayBoard.h"
#include "support/RecordingEngine.h"

namespace {

namespace hal = vendor::brisma::hardware::orvane::V1_1;
using hal::implementation::OrvaneHal;

// What every int method of the recording engine answers.
const int kEngineResult = 31;

// Runs the service on an engine that records its calls as text and answers with preset values. A
// test sends a method through call(), then compares both the reply and engine->calls(), so it sees
// the two ends of the path from the client's arguments to the engine.
class PictureQualityWireTest : public ::testing::Test {
protected:
    PictureQualityWireTest() : b(sim::profiles::tv1080p()) {
        // The service takes the process's instance and owns it from then on.
        engine = new testsupport::RecordingEngine(kEngineResult);
        // The preset answers are distinct and differ from kEngineResult, so a reply shows which
        // engine field it was taken from, and in what order.
        engine->noline = {1, 2, 3, 4, 5};
        engine->cutwin = {100, 200, 300, 400};
        engine->currentSource = {5, 6, 7};
        engine->dnlpLevel = 9;
        // Has to come before the service is created, because the service picks up the instance
        // that is set at that moment.
        PictureQualityEngine::SetInstance(engine);
        service = std::make_unique<android::OrvaneService>(nullptr);
        adaptor = OrvaneHal::create(service.get());
        transport = std::make_unique<os::ipc::Service>();
        EXPECT_EQ(
            transport->addObject(hal::kOrvaneObjectPath, hal::kOrvaneInterface, hal::orvaneVtable(adaptor, *transport)),
            0);
        // Published only after the object is in place, and the client connects only after that,
        // since connecting looks the name up.
        EXPECT_EQ(transport->publish(hal::kOrvaneServiceName, os::ipc::Access::HIDL), 0);
        EXPECT_EQ(client.connect(hal::kOrvaneServiceName), 0);
        // Drops whatever the engine recorded while the service started, so a test's first
        // comparison holds its own calls only.
        engine->clear();
    }
    // Taken down from the outside in: the client lets go, the transport stops serving, and only
    // then does the service go. The service takes the engine with it, so the engine pointer must
    // not be used after the reset.
    ~PictureQualityWireTest() override {
        client.close();
        transport->stop();
        service.reset();
    }

    // Calls a method with the interface's signature for it and reads every
    // value of the reply as a number (a Result first, for the records).
    std::vector<int64_t> call(const std::string& method, const std::vector<int32_t>& ints) {
        // The signature and the reply's shape come from the interface's own method table, found by
        // name. A test row therefore needs only numbers, and a signature changed in the table is
        // used here at once.
        const hal::PictureQualityMethod* shape = nullptr;
        for (const auto& m : hal::pictureQualityMethods()) {
            if (method == m.name) shape = &m;
        }
        EXPECT_NE(shape, nullptr) << method;
        // A gtest ASSERT cannot be used in a function that returns a value, so the missing method
        // is reported by the EXPECT and this return keeps the null shape from being dereferenced.
        if (shape == nullptr) return {};
        // Each int32 becomes one argument, in order. The count is not compared with the signature
        // here; HandlersAndNamesAgreeWithTheMethodTable deals with the table's own consistency.
        std::vector<os::ipc::Arg> args(ints.begin(), ints.end());
        os::ipc::Reply reply =
            client.callWith(hal::kOrvaneObjectPath, hal::kOrvaneInterface, method, shape->signature, args);
        EXPECT_TRUE(reply.ok()) << method << ": " << reply.errorName() << " " << reply.errorMessage();
        std::vector<int64_t> values;
        if (!reply.ok()) return values;
        // One character of the result string stands for one value: 'u' is read as unsigned and any
        // other as a signed int32. Both are widened to int64_t, so a signed -1 stays -1 and an
        // unsigned 4294967295 is not mistaken for it. A method that answers a record gives its
        // Result first, as in {0, 5, 6, 7} for the current source.
        for (const char* type = shape->result; *type != '\0'; type++) {
            if (*type == 'u') {
                uint32_t v = 0;
                reply.read(v);
                values.push_back(v);
            } else {
                int32_t v = 0;
                reply.read(v);
                values.push_back(v);
            }
        }
        // Having read everything the table promises, the reply must be used up; a surplus value
        // would otherwise go unnoticed.
        EXPECT_TRUE(reply.atEnd()) << method;
        return values;
    }

    testsupport::DisplayBoard b;
    // A plain pointer kept beside the owner, so that tests can preset answers and read the
    // recorded calls. It stays valid through a test body because the service is reset only in the
    // destructor.
    testsupport::RecordingEngine* engine;  // owned by the service
    std::unique_ptr<android::OrvaneService> service;
    std::shared_ptr<OrvaneHal> adaptor;
    std::unique_ptr<os::ipc::Service> transport;
    os::ipc::Client client;
};

// Arguments are distinct numbers, so an argument dropped, swapped or sent to
// the wrong engine call fails its row. The recording engine reports
// overscan (100, 200, 300, 400), the curve (1, 2, 3, 4, 5), the source
// (5, 6, 7) and DNLP level 9.
TEST_F(PictureQualityWireTest, EveryOperationMakesItsEngineCall) {
    // One row per method, in the interface's order. Most rows send 11, 12, 13 and so on and expect
    // the engine's 31 back; the others show where a handler does more than pass its arguments
    // through.
    const struct {
        // The name is also the key by which call() finds the signature, so it must be spelled
        // exactly as in the interface, odd spellings such as
        // factoryfactoryGetColorTemperatureParams included.
        const char* method;
        // The first three numbers are often one source record, which the engine call shows in
        // braces. The overscan values after it change places in pairs: 14, 15, 16, 17 arrive as
        // {15,14,17,16}.
        std::vector<int32_t> args;
        // The exact calls in their order, and an empty list means the engine must not be touched,
        // as for opening and closing the gray pattern. A white balance setter makes two calls, set
        // then save, and passes on 11, 14 and 15 but not 12 and 13. saveWhiteBalancePara makes
        // seven: the colour temperature mode 14, then six saves for the values 15 to 20.
        std::vector<std::string> engineCalls;
        // Usually the engine's own 31. Exceptions are the records, which begin with Result 0, the
        // DNLP level 9, the 1 of checkLdimExist, and the 0 of the two methods that make no engine
        // call. Overscan comes back with its pairs swapped: the engine's 100, 200, 300, 400 read
        // as 200, 100, 400, 300.
        std::vector<int64_t> reply;
    } kRows[] = {
        {"loadPQSettings", {11, 12, 13}, {"LoadPQSettings({11,12,13})"}, {31}},
        {"setPQmode", {11, 12, 13}, {"SetPQMode(11,12,13)"}, {31}},
        {"getPQmode", {}, {"GetPQMode()"}, {31}},
        {"savePQmode", {11}, {"SavePQMode(11)"}, {31}},
        {"setColorTemperature", {11, 12}, {"SetColorTemperature(11,12)"}, {31}},
        {"getColorTemperature", {}, {"GetColorTemperature()"}, {31}},
        {"saveColorTemperature", {11}, {"SaveColorTemperature(11)"}, {31}},
        {"setBrightness", {11, 12}, {"SetBrightness(11,12)"}, {31}},
        {"getBrightness", {}, {"GetBrightness()"}, {31}},
        {"saveBrightness", {11}, {"SaveBrightness(11)"}, {31}},
        {"setContrast", {11, 12}, {"SetContrast(11,12)"}, {31}},
        {"getContrast", {}, {"GetContrast()"}, {31}},
        {"saveContrast", {11}, {"SaveContrast(11)"}, {31}},
        {"setSaturation", {11, 12}, {"SetSaturation(11,12)"}, {31}},
        {"getSaturation", {}, {"GetSaturation()"}, {31}},
        {"saveSaturation", {11}, {"SaveSaturation(11)"}, {31}},
        {"setHue", {11, 12}, {"SetHue(11,12)"}, {31}},
        {"getHue", {}, {"GetHue()"}, {31}},
        {"saveHue", {11}, {"SaveHue(11)"}, {31}},
        {"setSharpness", {11, 12, 13}, {"SetSharpness(11,12,13)"}, {31}},
        {"getSharpness", {}, {"GetSharpness()"}, {31}},
        {"saveSharpness", {11}, {"SaveSharpness(11)"}, {31}},
        {"setNoiseReductionMode", {11, 12}, {"SetNoiseReductionMode(11,12)"}, {31}},
        {"getNoiseReductionMode", {}, {"GetNoiseReductionMode()"}, {31}},
        {"saveNoiseReductionMode", {11}, {"SaveNoiseReductionMode(11)"}, {31}},
        {"setEyeProtectionMode", {11, 12, 13}, {"SetEyeProtectionMode(11,12,13)"}, {31}},
        {"getEyeProtectionMode", {11}, {"GetEyeProtectionMode(11)"}, {31}},
        {"setGammaValue", {11, 12}, {"SetGammaValue(11,12)"}, {31}},
        {"getGammaValue", {}, {"GetGammaValue()"}, {31}},
        {"setDisplayMode", {11, 12, 13}, {"SetDisplayMode(11,12,13)"}, {31}},
        {"getDisplayMode", {11}, {"GetDisplayMode(11)"}, {31}},
        {"saveDisplayMode", {11, 12}, {"SaveDisplayMode(11,12)"}, {31}},
        {"setBacklight", {11, 12}, {"SetBacklight(11,12)"}, {31}},
        {"getBacklight", {}, {"GetBacklight()"}, {31}},
        {"saveBacklight", {11}, {"SaveBacklight(11)"}, {31}},
        {"setDynamicBacklight", {11, 12}, {"SetDynamicBacklight(11,12)"}, {31}},
        {"getDynamicBacklight", {}, {"GetDynamicBacklight()"}, {31}},
        {"checkLdimExist", {}, {"isFileExist(/dev/brs_ldim)"}, {1}},
        {"factorySetPQMode_Brightness", {11, 12, 13, 14, 15}, {"FactorySetPQMode_Brightness({11,12,13},14,15)"}, {31}},
        {"factoryGetPQMode_Brightness", {11, 12, 13, 14}, {"FactoryGetPQMode_Brightness({11,12,13},14)"}, {31}},
        {"factorySetPQMode_Contrast", {11, 12, 13, 14, 15}, {"FactorySetPQMode_Contrast({11,12,13},14,15)"}, {31}},
        {"factoryGetPQMode_Contrast", {11, 12, 13, 14}, {"FactoryGetPQMode_Contrast({11,12,13},14)"}, {31}},
        {"factorySetPQMode_Saturation", {11, 12, 13, 14, 15}, {"FactorySetPQMode_Saturation({11,12,13},14,15)"}, {31}},
        {"factoryGetPQMode_Saturation", {11, 12, 13, 14}, {"FactoryGetPQMode_Saturation({11,12,13},14)"}, {31}},
        {"factorySetPQMode_Hue", {11, 12, 13, 14, 15}, {"FactorySetPQMode_Hue({11,12,13},14,15)"}, {31}},
        {"factoryGetPQMode_Hue", {11, 12, 13, 14}, {"FactoryGetPQMode_Hue({11,12,13},14)"}, {31}},
        {"factorySetPQMode_Sharpness", {11, 12, 13, 14, 15}, {"FactorySetPQMode_Sharpness({11,12,13},14,15)"}, {31}},
        {"factoryGetPQMode_Sharpness", {11, 12, 13, 14}, {"FactoryGetPQMode_Sharpness({11,12,13},14)"}, {31}},
        {"factoryResetPQMode", {}, {"FactoryResetPQMode()"}, {31}},
        {"factoryResetColorTemp", {}, {"FactoryResetColorTemp()"}, {31}},
        {"factorySetParamsDefault", {}, {"FactorySetParamsDefault()"}, {31}},
        {"factorySetNolineParams",
         {11, 12, 13, 14, 15, 16, 17, 18, 19},
         {"FactorySetNolineParams({11,12,13},14,{15,16,17,18,19})"},
         {31}},
        {"factoryGetNolineParams", {11, 12, 13, 14}, {"FactoryGetNolineParams({11,12,13},14)"}, {0, 1, 2, 3, 4, 5}},
        {"factoryfactoryGetColorTemperatureParams", {11}, {"GetColorTemperatureParams(11,{0})"}, {31}},
        {"factorySetOverscan",
         {11, 12, 13, 14, 15, 16, 17},
         {"FactorySetOverscanParam({11,12,13},{15,14,17,16})"},
         {31}},
        {"factoryGetOverscan", {11, 12, 13}, {"FactoryGetOverscanParam({11,12,13})"}, {0, 200, 100, 400, 300}},
        {"factorySSMRestore", {}, {"FcatorySSMRestore()"}, {31}},
        {"factoryResetNonlinear", {}, {"FactoryResetNonlinear()"}, {31}},
        {"factorySetGamma", {11, 12, 13}, {"FactorySetGamma(11,12,13)"}, {31}},
        {"sysSSMReadNTypes", {11, 12, 13}, {"SSMReadNTypes(11,12,13)"}, {31}},
        {"sysSSMWriteNTypes", {11, 12, 13, 14}, {"SSMWriteNTypes(11,12,13,14)"}, {31}},
        {"getActualAddr", {11}, {"GetSSMActualAddr(11)"}, {31}},
        {"getActualSize", {11}, {"GetSSMActualSize(11)"}, {31}},
        {"SSMRecovery", {}, {"SSMRecovery()"}, {31}},
        {"setPLLValues", {11, 12, 13}, {"SetPLLValues({11,12,13})"}, {31}},
        {"setCVD2Values", {}, {"SetCVD2Values()"}, {31}},
        {"getSSMStatus", {}, {"GetSSMStatus()"}, {31}},
        {"setCurrentSourceInfo", {11, 12, 13}, {"SetCurrentSourceInputInfo({11,12,13})"}, {31}},
        {"getCurrentSourceInfo", {}, {"GetCurrentSourceInputInfo()"}, {0, 5, 6, 7}},
        {"setwhiteBalanceGainRed",
         {11, 12, 13, 14, 15},
         {"FactorySetColorTemp_Rgain(11,14,15)", "FactorySaveColorTemp_Rgain(11,14,15)"},
         {31}},
        {"setwhiteBalanceGainGreen",
         {11, 12, 13, 14, 15},
         {"FactorySetColorTemp_Ggain(11,14,15)", "FactorySaveColorTemp_Ggain(11,14,15)"},
         {31}},
        {"setwhiteBalanceGainBlue",
         {11, 12, 13, 14, 15},
         {"FactorySetColorTemp_Bgain(11,14,15)", "FactorySaveColorTemp_Bgain(11,14,15)"},
         {31}},
        {"setwhiteBalanceOffsetRed",
         {11, 12, 13, 14, 15},
         {"FactorySetColorTemp_Roffset(11,14,15)", "FactorySaveColorTemp_Roffset(11,14,15)"},
         {31}},
        {"setwhiteBalanceOffsetGreen",
         {11, 12, 13, 14, 15},
         {"FactorySetColorTemp_Goffset(11,14,15)", "FactorySaveColorTemp_Goffset(11,14,15)"},
         {31}},
        {"setwhiteBalanceOffsetBlue",
         {11, 12, 13, 14, 15},
         {"FactorySetColorTemp_Boffset(11,14,15)", "FactorySaveColorTemp_Boffset(11,14,15)"},
         {31}},
        {"getwhiteBalanceGainRed", {11, 12, 13, 14}, {"FactoryGetColorTemp_Rgain(11,14)"}, {31}},
        {"getwhiteBalanceGainGreen", {11, 12, 13, 14}, {"FactoryGetColorTemp_Ggain(11,14)"}, {31}},
        {"getwhiteBalanceGainBlue", {11, 12, 13, 14}, {"FactoryGetColorTemp_Bgain(11,14)"}, {31}},
        {"getwhiteBalanceOffsetRed", {11, 12, 13, 14}, {"FactoryGetColorTemp_Roffset(11,14)"}, {31}},
        {"getwhiteBalanceOffsetGreen", {11, 12, 13, 14}, {"FactoryGetColorTemp_Goffset(11,14)"}, {31}},
        {"getwhiteBalanceOffsetBlue", {11, 12, 13, 14}, {"FactoryGetColorTemp_Boffset(11,14)"}, {31}},
        {"saveWhiteBalancePara",
         {11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         {"SaveColorTemperature(14)", "FactorySaveColorTemp_Rgain(11,14,15)", "FactorySaveColorTemp_Ggain(11,14,16)",
          "FactorySaveColorTemp_Bgain(11,14,17)", "FactorySaveColorTemp_Roffset(11,14,18)",
          "FactorySaveColorTemp_Goffset(11,14,19)", "FactorySaveColorTemp_Boffset(11,14,20)"},
         {31}},
        {"getRGBPattern", {}, {"GetRGBPattern()"}, {31}},
        {"setRGBPattern", {11, 12, 13}, {"SetRGBPattern(11,12,13)"}, {31}},
        {"factorySetDDRSSC", {11}, {"FactorySetDDRSSC(11)"}, {31}},
        {"factoryGetDDRSSC", {}, {"FactoryGetDDRSSC()"}, {31}},
        {"factorySetLVDSSSC", {11}, {"FactorySetLVDSSSC(11)"}, {31}},
        {"factoryGetLVDSSSC", {}, {"FactoryGetLVDSSSC()"}, {31}},
        {"whiteBalanceGrayPatternOpen", {}, {}, {0}},
        {"whiteBalanceGrayPatternClose", {}, {}, {0}},
        {"whiteBalanceGrayPatternSet", {11}, {"SetGrayPattern(11)"}, {31}},
        {"whiteBalanceGrayPatternGet", {}, {"GetGrayPattern()"}, {31}},
        {"factorySetHdrMode", {11}, {"SetHDRMode(11)"}, {31}},
        {"factoryGetHdrMode", {}, {"GetHDRMode()"}, {31}},
        {"setDnlpParams", {11, 12, 13, 14}, {"SetDnlpMode({11,12,13},14)"}, {31}},
        {"getDnlpParams", {11, 12, 13}, {"GetDnlpMode({11,12,13},&)"}, {9}},
        {"factorySetDnlpParams", {11, 12, 13, 14, 15}, {"FactorySetDNLPCurveParams({11,12,13},14,15)"}, {31}},
        {"factoryGetDnlpParams", {11, 12, 13, 14}, {"FactoryGetDNLPCurveParams({11,12,13},14)"}, {31}},
        {"factorySetBlackExtRegParams", {11, 12, 13, 14}, {"FactorySetBlackExtRegParams({11,12,13},14)"}, {31}},
        {"factoryGetBlackExtRegParams", {11, 12, 13}, {"FactoryGetBlackExtRegParams({11,12,13})"}, {31}},
        {"factorySetColorParams",
         {11, 12, 13, 14, 15, 16},
         {"FactorySetRGBCMYFcolorParams({11,12,13},14,15,16)"},
         {31}},
        {"factoryGetColorParams", {11, 12, 13, 14, 15}, {"FactoryGetRGBCMYFcolorParams({11,12,13},14,15)"}, {31}},
        {"factorySetNoiseReductionParams",
         {11, 12, 13, 14, 15, 16},
         {"FactorySetNoiseReductionParams({11,12,13},14,15,16)"},
         {31}},
        {"factoryGetNoiseReductionParams",
         {11, 12, 13, 14, 15},
         {"FactoryGetNoiseReductionParams({11,12,13},14,15)"},
         {31}},
        {"factorySetCTIParams", {11, 12, 13, 14, 15}, {"FactorySetCTIParams({11,12,13},14,15)"}, {31}},
        {"factoryGetCTIParams", {11, 12, 13, 14}, {"FactoryGetCTIParams({11,12,13},14)"}, {31}},
        {"factorySetDecodeLumaParams", {11, 12, 13, 14, 15}, {"FactorySetDecodeLumaParams({11,12,13},14,15)"}, {31}},
        {"factoryGetDecodeLumaParams", {11, 12, 13, 14}, {"FactoryGetDecodeLumaParams({11,12,13},14)"}, {31}},
        {"factorySetSharpnessParams",
         {11, 12, 13, 14, 15, 16},
         {"FactorySetSharpnessParams({11,12,13},14,15,16)"},
         {31}},
        {"factoryGetSharpnessParams", {11, 12, 13, 14, 15}, {"FactoryGetSharpnessParams({11,12,13},14,15)"}, {31}},

    };
    // Fails when a method is added to the interface without a row here. It has to be an ASSERT, as
    // the loop indexes the method table by row and would run past its end if there were more rows
    // than methods.
    ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), hal::pictureQualityMethods().size());
    size_t index = 0;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.method);
        // Rows and methods are compared position by position, so a row in the wrong place is
        // reported even though call() would still find its method by name.
        EXPECT_STREQ(row.method, hal::pictureQualityMethods()[index++].name) << "the table follows the interface";
        // The recorder accumulates, so it is emptied before each row; otherwise the calls of
        // earlier rows would appear in this one's list.
        engine->clear();
        // Must run before the next check, since this call is what makes the engine record
        // anything.
        EXPECT_EQ(call(row.method, row.args), row.reply);
        EXPECT_EQ(engine->calls(), row.engineCalls);
    }
}

// The one table of the methods is what the handlers are bound by and what
// orvanectl names the arguments and answers by: a method, a handler or a
// count of arguments changed in one place only shows here.
TEST_F(PictureQualityWireTest, HandlersAndNamesAgreeWithTheMethodTable) {
    // Comparing with an empty list instead of testing for emptiness makes a failure print the
    // faults themselves.
    EXPECT_EQ(hal::pictureQualityBindingFaults(adaptor), std::vector<std::string>{});
    std::set<std::string> names;
    for (const auto& m : hal::pictureQualityMethods()) {
        SCOPED_TRACE(m.name);
        // insert() reports false in second when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(m.name).second) << "each method once";
        // Every argument of these methods is described by a single character, so the length of the
        // signature is the number of arguments: the seven numbers of factorySetOverscan need seven
        // names.
        EXPECT_EQ(m.in.size(), strlen(m.signature)) << "a name for each argument";
        // The same rule for the reply: factoryGetOverscan answers a Result and four values, so
        // five names are needed.
        EXPECT_EQ(m.out.size(), strlen(m.result)) << "a name for each value of the reply";
    }
}

// The interface and the engine order the four overscan values differently, swapping within each
// pair. The swap must be made on the way in and undone on the way out, so that a client reads back
// the order it wrote.
TEST_F(PictureQualityWireTest, OverscanRoundTripsThroughTheEnginesOrder) {
    // After the source {1,0,0}, the values 10, 20, 30, 40 reach the engine as {20,10,40,30}.
    EXPECT_EQ(call("factorySetOverscan", {1, 0, 0, 10, 20, 30, 40}), std::vector<int64_t>{kEngineResult});
    EXPECT_EQ(engine->calls(), std::vector<std::string>{"FactorySetOverscanParam({1,0,0},{20,10,40,30})"});
    // The engine reports back what it was given.
    engine->cutwin = {20, 10, 40, 30};
    // The engine's 20, 10, 40, 30 are swapped back to 10, 20, 30, 40, behind the Result 0.
    EXPECT_EQ(call("factoryGetOverscan", {1, 0, 0}), (std::vector<int64_t>{0, 10, 20, 30, 40}));

    // Each value keeps its low 16 bits, and comes back zero-extended.
    engine->clear();
    // Worked through: 70000 - 65536 = 4464, -1 becomes 65535, 65535 stays as it is and 65536
    // becomes 0. With the pairs swapped the engine sees {65535,4464,0,65535}.
    call("factorySetOverscan", {1, 0, 0, 70000, -1, 65535, 65536});
    EXPECT_EQ(engine->calls(), std::vector<std::string>{"FactorySetOverscanParam({1,0,0},{65535,4464,0,65535})"});
    engine->cutwin = {65535, 4464, 0, 65535};
    // The read-back has 65535 where -1 was sent: the sign is lost in the 16 bits, and the value is
    // widened without extending it.
    EXPECT_EQ(call("factoryGetOverscan", {1, 0, 0}), (std::vector<int64_t>{0, 4464, 65535, 65535, 0}));
}

// The reply carries one number, and the engine offers two candidates for it: the return value of
// GetDnlpMode and the level it writes through its output argument. The two cases set them apart to
// show which one is sent.
TEST_F(PictureQualityWireTest, DnlpAnswersTheLevelNotTheEnginesResult) {
    engine->dnlpLevel = -1;  // the engine leaves the level alone
    // The engine's result is now -1 and no level is written, so the expected 0 can be neither of
    // the engine's numbers: it is what the level holds when nobody fills it in.
    engine->answer("GetDnlpMode", -1);
    EXPECT_EQ(call("getDnlpParams", {1, 0, 0}), std::vector<int64_t>{0});
    // Here the result is 0 and the level 3, so a handler that passed on the engine's result would
    // answer 0 and fail.
    engine->answer("GetDnlpMode", 0);
    engine->dnlpLevel = 3;
    EXPECT_EQ(call("getDnlpParams", {1, 0, 0}), std::vector<int64_t>{3});
}

}  // namespace
