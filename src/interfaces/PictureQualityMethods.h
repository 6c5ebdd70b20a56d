// The names and wire shapes of IOrvane's picture-quality methods.
#pragma once

#include <string>
#include <vector>

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {

struct PictureQualityMethod {
    const char* name;
    const char* signature;         // of the arguments
    const char* result;            // of the reply
    std::vector<const char*> in;   // the arguments' names, one per type of signature
    std::vector<const char*> out;  // the reply's names, one per type of result
};

// In the interface's order (methods 59 to 168).
const std::vector<PictureQualityMethod>& pictureQualityMethods();

}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
