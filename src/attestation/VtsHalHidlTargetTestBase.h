// The base of HAL test fixtures: a googletest test object that finds the HAL
// service it exercises. The self-check constructs such fixtures directly; no
// test is registered or run through googletest's runner.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing {

class VtsHalHidlTargetTestBase : public ::testing::Test {
public:
    // The named instance of a HAL interface, or null.
    template <class T>
    static std::shared_ptr<T> getService(const std::string& instance = "default") {
        return T::getService(instance);
    }
};

}  // namespace testing
