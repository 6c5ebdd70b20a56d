// The vendor volume service, as the daemon uses it over HIDL: instance
// "default" of vendor.brisma.hardware.mountwell@1.0::IMountwell. Only two of
// its operations are called here, mount (its fourth) and unmount (its
// fifth), besides the death notice every HIDL interface offers.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

namespace vendor {
namespace brisma {
namespace hardware {
namespace mountwell {
namespace V1_0 {

// The interface's descriptor; an instance is published as
// "<descriptor>/<instance>" ("vendor.brisma.hardware.mountwell@1.0::IMountwell/default").
extern const char* const kMountwellDescriptor;  // "vendor.brisma.hardware.mountwell@1.0::IMountwell"
extern const char* const kMountwellDefaultInstance;  // "default"
std::string mountwellServiceName(const std::string& instance);
// Where the object lives on the transport.
extern const char* const kMountwellObjectPath;   // "/"
extern const char* const kMountwellInterface;    // the D-Bus interface of IMountwell 1.0
// The two operations' method names on the wire: "mount" (path, two 32-bit
// integers) and "unmount" (path), neither with a value in the answer.
extern const char* const kMountwellMount;
extern const char* const kMountwellUnmount;

// Told when the volume service's process goes away.
class IDeathRecipient {
public:
    virtual ~IDeathRecipient() = default;
    virtual void serviceDied(uint64_t cookie) = 0;
};

class IMountwell {
public:
    virtual ~IMountwell() = default;

    // The published instance, or null when there is none.
    static std::shared_ptr<IMountwell> getService(const std::string& instance = kMountwellDefaultInstance);

    // The recipient (held weakly, as HIDL does) hears of the service's death
    // once, with the cookie. False when the service is gone already.
    virtual bool linkToDeath(const std::shared_ptr<IDeathRecipient>& recipient, uint64_t cookie) = 0;

    // 0 once the service answered, or a negative errno of the transport.
    virtual int mount(const std::string& path, int32_t a, int32_t b) = 0;
    virtual int unmount(const std::string& path) = 0;
};

}  // namespace V1_0
}  // namespace mountwell
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
