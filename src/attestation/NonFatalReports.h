// Where the non-fatal googletest reports of the attestation record
// extraction go. The daemon runs no test: there the reports are printed on
// standard output with their source location and kept nowhere, so a long
// run of checks does not pile them up in googletest's own result list.
// Inside a running test (the project's suites) they are passed on to that
// test as its own non-fatal failures.
#pragma once

#include <gtest/gtest-spi.h>

#include <memory>

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// Catches the reports made on this thread while it lives.
class NonFatalReports {
public:
    NonFatalReports();
    ~NonFatalReports();
    NonFatalReports(const NonFatalReports&) = delete;
    NonFatalReports& operator=(const NonFatalReports&) = delete;

private:
    ::testing::TestPartResultArray mResults;
    std::unique_ptr<::testing::ScopedFakeTestPartResultReporter> mReporter;
};

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
