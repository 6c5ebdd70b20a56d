// IOrvane on the wire: the D-Bus object through which clients reach
// OrvaneHal, with the interface's methods in their order and typed
// arguments, and the proxy through which OrvaneHal calls a client back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interfaces/OrvaneHal.h"
#include "os/ipc/Service.h"

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {

// The published service's name, and where the object and its interfaces live.
extern const char* const kOrvaneServiceName;  // "vendor.brisma.hardware.orvane@1.1::IOrvane/default"
extern const char* const kOrvaneObjectPath;   // "/"
extern const char* const kOrvaneInterface;    // the D-Bus interface of IOrvane 1.0 and 1.1
extern const char* const kOrvaneCallbackInterface;
// The base interface every HIDL service has, beside IOrvane on its object.
extern const char* const kBaseInterface;  // "android.hidl.base.V1_0.IBase"

// The methods of IOrvane, bound to the adaptor; calls answer through the
// service's connection they came on.
os::ipc::Vtable orvaneVtable(const std::shared_ptr<implementation::OrvaneHal>& hal, os::ipc::Service& service);

// The base interface's methods: debug (the dump command's text).
os::ipc::Vtable baseVtable(const std::shared_ptr<implementation::OrvaneHal>& hal);

// Adds the picture-quality methods (59 to 168) to v, in their order.
void addPictureQualityMethods(os::ipc::Vtable& v, const std::shared_ptr<implementation::OrvaneHal>& hal);
// Where the picture-quality handlers and the method table disagree: a method
// without a handler, a handler without a method, or a handler that reads
// another number of integers than the method's signature holds. Such a
// method answers as unsupported. Empty when they agree.
std::vector<std::string> pictureQualityBindingFaults(const std::shared_ptr<implementation::OrvaneHal>& hal);

}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
