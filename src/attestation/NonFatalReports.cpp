#include "attestation/NonFatalReports.h"

#include <stdio.h>

#include <gtest/gtest.h>

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

NonFatalReports::NonFatalReports()
    : mReporter(std::make_unique<::testing::ScopedFakeTestPartResultReporter>(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &mResults)) {}

NonFatalReports::~NonFatalReports() {
    // The previous reporter comes back first, so a report passed on below
    // reaches it and not this one.
    mReporter.reset();
    bool inTest = ::testing::UnitTest::GetInstance()->current_test_info() != nullptr;
    for (int i = 0; i < mResults.size(); i++) {
        const ::testing::TestPartResult& r = mResults.GetTestPartResult(i);
        const char* file = r.file_name() != nullptr ? r.file_name() : "unknown file";
        if (inTest) {
            ADD_FAILURE_AT(file, r.line_number()) << r.message();
        } else {
            printf("%s:%d: Failure\n%s\n", file, r.line_number(), r.message());
        }
    }
    if (!inTest && mResults.size() > 0) fflush(stdout);
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
