// A stand-in for a platform's picture-quality engine library: exports the
// factory under the seam's symbol and hands out a recording engine whose
// GetPQMode answers 4242, which the reference engine never does. Built
// three ways (see tests/CMakeLists.txt): as it should be, reporting another
// interface version (TEST_ENGINE_OTHER_VERSION), and without the factory
// (TEST_ENGINE_NO_FACTORY).
#include "support/RecordingEngine.h"

#ifndef TEST_ENGINE_NO_FACTORY

extern "C" PictureQualityEngine* testEngineCreate(uint32_t* interfaceVersion) __asm__(PQ_ENGINE_FACTORY_SYMBOL);
extern "C" PictureQualityEngine* testEngineCreate(uint32_t* interfaceVersion) {
#ifdef TEST_ENGINE_OTHER_VERSION
    *interfaceVersion = PQ_ENGINE_INTERFACE_VERSION - 1;
    // The daemon never deletes an engine of another version: this one lives
    // with the library.
    static testsupport::RecordingEngine kept;
    testsupport::RecordingEngine* engine = &kept;
#else
    *interfaceVersion = PQ_ENGINE_INTERFACE_VERSION;
    auto* engine = new testsupport::RecordingEngine();
#endif
    engine->answer("GetPQMode", 4242);
    return engine;
}

#endif
