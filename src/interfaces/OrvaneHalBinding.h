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

// The adaptor a table's methods call. A table may be made before its
// adaptor exists (the daemon makes it while the central object is being
// built): it then holds an empty reference, which set() fills before the
// table is published, so no method runs without one. Copies share the one
// adaptor; set() happens before publishing, which orders it before every
// call.
class AdaptorRef {
public:
    AdaptorRef() : mSlot(std::make_shared<Slot>()) {}
    // Implicit: a table bound to an adaptor that exists.
    AdaptorRef(std::shared_ptr<implementation::OrvaneHal> hal) : AdaptorRef() { mSlot->hal = std::move(hal); }
    void set(std::shared_ptr<implementation::OrvaneHal> hal) const { mSlot->hal = std::move(hal); }
    implementation::OrvaneHal* operator->() const { return mSlot->hal.get(); }
    implementation::OrvaneHal& operator*() const { return *mSlot->hal; }

private:
    struct Slot {
        std::shared_ptr<implementation::OrvaneHal> hal;
    };
    std::shared_ptr<Slot> mSlot;
};

// The methods of IOrvane, bound to the adaptor; calls answer through the
// service's connection they came on.
os::ipc::Vtable orvaneVtable(const AdaptorRef& hal, os::ipc::Service& service);

// The base interface's methods: debug (the dump command's text).
os::ipc::Vtable baseVtable(const AdaptorRef& hal);

// Adds the picture-quality methods (59 to 168) to v, in their order.
void addPictureQualityMethods(os::ipc::Vtable& v, const AdaptorRef& hal);
// Where the picture-quality handlers and the method table disagree: a method
// without a handler, a handler without a method, or a handler that reads
// another number of integers than the method's signature holds. Such a
// method answers as unsupported. Empty when they agree.
std::vector<std::string> pictureQualityBindingFaults(const AdaptorRef& hal);

}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
