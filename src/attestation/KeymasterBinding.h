// IKeymasterDevice on the platform's IPC: the object a keymaster service
// publishes, and the proxy the self-check calls it through.
//
// A key parameter list travels as four arrays: tags ("au"), values ("at":
// the enumerated, integer, long-integer or date value, 1 for a Boolean),
// byte lengths ("au") and the concatenated bytes ("ay") of byte-string and
// big-number parameters. A certificate chain travels as lengths ("au") and
// the concatenated DER ("ay"). What arrives is checked for consistency and
// size before anything is built from it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "attestation/IKeymasterDevice.h"
#include "os/ipc/Message.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

extern const char* const kKeymasterObjectPath;  // "/"
extern const char* const kKeymasterInterface;   // the D-Bus interface of IKeymasterDevice 3.0

// Bounds on what one call may carry.
constexpr size_t kMaxWireParams = 256;
constexpr size_t kMaxWireBytes = 1 << 20;
constexpr size_t kMaxWireCertificates = 16;

// A parameter list in its wire form.
struct WireParams {
    std::vector<uint32_t> tags;
    std::vector<uint64_t> values;
    std::vector<uint32_t> lengths;
    std::vector<uint8_t> bytes;
};
WireParams toWire(const std::vector<KeyParameter>& params);
// The list the four arrays carry: 0, or -EBADMSG for arrays that do not
// agree, a value its tag cannot hold, or more than the bounds allow.
int paramsFromWire(const WireParams& wire, std::vector<KeyParameter>& params);
// Reads the four arrays, then as paramsFromWire.
int readParams(os::ipc::MessageReader& reader, std::vector<KeyParameter>& params);

struct WireChain {
    std::vector<uint32_t> lengths;
    std::vector<uint8_t> bytes;
};
WireChain toWire(const std::vector<std::vector<uint8_t>>& chain);
// The certificates the two arrays carry: 0, or -EBADMSG for lengths that do
// not add up to the bytes, or more than the bounds allow.
int chainFromWire(const WireChain& wire, std::vector<std::vector<uint8_t>>& chain);
int readChain(os::ipc::MessageReader& reader, std::vector<std::vector<uint8_t>>& chain);

// The methods of IKeymasterDevice, carried out by the device. A call whose
// transport status is not ok answers with an error.
os::ipc::Vtable keymasterVtable(std::shared_ptr<IKeymasterDevice> device);

// A proxy over a new connection to the published service, or null.
std::shared_ptr<IKeymasterDevice> connectKeymaster(const std::string& serviceName);

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
