// The types of the HIDL interface vendor.brisma.hardware.orvane (1.0, 1.1)
// as the daemon sees them, and the transport status every method returns.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_0 {

enum class Result : uint32_t {
    OK = 0,
    FAIL = 1,
};

struct DroidDisplayInfo {
    int32_t type = 0;
    std::string socType;
    std::string defaultUI;
    int32_t fb0w = 0;
    int32_t fb0h = 0;
    int32_t fb0bits = 0;
    int32_t fb0trip = 0;
    int32_t fb1w = 0;
    int32_t fb1h = 0;
    int32_t fb1bits = 0;
    int32_t fb1trip = 0;
};

struct SourceInputParam {
    int32_t sourceInput = 0;
    int32_t sigFmt = 0;
    int32_t transFmt = 0;
};

// The overscan window as the client gives it to factorySetOverscan (its
// arguments 4 to 7, in that order) and gets it back from factoryGetOverscan.
struct OverScanParam {
    int32_t cut0 = 0;
    int32_t cut1 = 0;
    int32_t cut2 = 0;
    int32_t cut3 = 0;
};

// The five points of a nonlinear curve (0, 25, 50, 75 and 100 percent).
struct NolineParam {
    int32_t osd0 = 0;
    int32_t osd25 = 0;
    int32_t osd50 = 0;
    int32_t osd75 = 0;
    int32_t osd100 = 0;
};

// Byte payloads travel as arrays of 32-bit integers, one byte each.
constexpr size_t kByteArraySize = 4096;
constexpr size_t kAttestationArraySize = 10240;

// The transport-level outcome of a call: ok, or an error the transport
// reports to the caller (a method whose component this build lacks).
class Status {
public:
    static Status ok() { return Status(); }
    static Status unsupported(const std::string& what) { return Status(kUnsupported, what + " is not supported"); }
    // The caller check refused the call: it answers with its failure result.
    static Status refused() { return Status(kRefused, "refused by the caller check"); }

    bool isOk() const { return mCode == 0; }
    bool isUnsupported() const { return mCode == kUnsupported; }
    bool isRefused() const { return mCode == kRefused; }
    // The peer is gone.
    static Status deadObject(const std::string& what) { return Status(kDeadObject, what); }
    bool isDeadObject() const { return mCode == kDeadObject; }
    const std::string& description() const { return mDescription; }

private:
    static constexpr int kUnsupported = -1;
    static constexpr int kRefused = -2;
    static constexpr int kDeadObject = -3;
    Status() = default;
    Status(int code, std::string description) : mCode(code), mDescription(std::move(description)) {}

    int mCode = 0;
    std::string mDescription;
};

template <typename T>
struct Return {
    Return(T value) : status(Status::ok()), result(std::move(value)) {}  // NOLINT: HIDL style
    Return(Status failed) : status(std::move(failed)), result() {}       // NOLINT
    bool isOk() const { return status.isOk(); }
    Status status;
    T result;
};

template <>
struct Return<void> {
    Return() : status(Status::ok()) {}
    Return(Status failed) : status(std::move(failed)) {}  // NOLINT
    bool isOk() const { return status.isOk(); }
    Status status;
};

// Told when the process behind a remote object goes away.
class IDeathRecipient {
public:
    virtual ~IDeathRecipient() = default;
    virtual void serviceDied(uint64_t cookie) = 0;
};

// A client's event callback.
class IOrvaneCallback {
public:
    virtual ~IOrvaneCallback() = default;
    virtual Return<void> notifyEvent(int32_t event) = 0;
    // The client behind the callback: callbacks with the same id come from
    // the same client (on the transport, the same connection).
    virtual uint64_t clientId() const = 0;
    virtual Return<bool> linkToDeath(const std::shared_ptr<IDeathRecipient>& recipient, uint64_t cookie) = 0;
    virtual Return<bool> unlinkToDeath(const std::shared_ptr<IDeathRecipient>& recipient) = 0;
};

}  // namespace V1_0
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
