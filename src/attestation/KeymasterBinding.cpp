#include "attestation/KeymasterBinding.h"

#include <errno.h>

#include <utility>

#include "os/ipc/Client.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

const char* const kKeymasterObjectPath = "/";
const char* const kKeymasterInterface = "android.hardware.keymaster.V3_0.IKeymasterDevice";

namespace {

using os::ipc::Arg;
using os::ipc::Call;
using os::ipc::MessageReader;

// One parameter list in D-Bus type codes: tags, values, lengths, bytes. appendParams, readParams
// and the handlers' appends follow this order.
constexpr char kParamsSignature[] = "auatauay";
constexpr char kFailedError[] = "org.freedesktop.DBus.Error.Failed";

bool isBytesTag(Tag tag) { return tagType(tag) == TagType::BYTES || tagType(tag) == TagType::BIGNUM; }

bool isLongTag(Tag tag) {
    TagType t = tagType(tag);
    return t == TagType::ULONG || t == TagType::DATE || t == TagType::ULONG_REP;
}

// Splits concatenated bytes by their lengths; false when they do not add up.
bool split(const std::vector<uint32_t>& lengths, const std::vector<uint8_t>& bytes,
           std::vector<std::vector<uint8_t>>& parts) {
    size_t at = 0;
    parts.clear();
    for (uint32_t length : lengths) {
        // at never exceeds bytes.size(), so the subtraction cannot wrap, whereas at + length could
        // on a 32-bit size_t. With 5 bytes, lengths {3, 0, 2} give three parts, the middle one
        // empty; lengths {4, 2} fail at the second, as 2 > 1. On failure parts may already hold
        // the earlier pieces.
        if (length > bytes.size() - at) return false;
        parts.emplace_back(bytes.begin() + at, bytes.begin() + at + length);
        at += length;
    }
    // Bytes left over that no length accounts for are a failure too.
    return at == bytes.size();
}

void appendParams(std::vector<Arg>& args, const WireParams& w) {
    args.emplace_back(w.tags);
    args.emplace_back(w.values);
    args.emplace_back(w.lengths);
    args.emplace_back(w.bytes);
}

int answerFailed(Call& call, const TransportStatus& status) {
    // The caller's proxy turns this error into a failed status of its own, so the description
    // reaches the far side as text.
    call.setError(kFailedError, status.description().empty() ? "keymaster call failed" : status.description());
    return -EIO;
}

// The proxy: one connection per handle, closed with it.
class RemoteKeymaster : public IKeymasterDevice {
public:
    explicit RemoteKeymaster(std::unique_ptr<os::ipc::Client> client) : mClient(std::move(client)) {}

    Return<void> getHardwareFeatures(getHardwareFeatures_cb cb) override {
        os::ipc::Reply reply = mClient->call(kKeymasterObjectPath, kKeymasterInterface, "getHardwareFeatures", "");
        if (!reply.ok()) return failed(reply);
        bool isSecure = false, ec = false, symmetric = false, attestation = false, allDigests = false;
        std::string name, author;
        // The callback runs only once all seven values have been read, so a caller does not see
        // half an answer.
        if (reply.read(isSecure, ec, symmetric, attestation, allDigests, name, author) < 0) return malformed();
        cb(isSecure, ec, symmetric, attestation, allDigests, name, author);
        return Return<void>();
    }

    Return<void> generateKey(const std::vector<KeyParameter>& keyParams, generateKey_cb cb) override {
        std::vector<Arg> args;
        appendParams(args, toWire(keyParams));
        os::ipc::Reply reply =
            mClient->callWith(kKeymasterObjectPath, kKeymasterInterface, "generateKey", kParamsSignature, args);
        if (!reply.ok()) return failed(reply);
        int32_t error = 0;
        std::vector<uint8_t> keyBlob;
        KeyCharacteristics characteristics;
        // The read order mirrors the service's appends: error, blob, software list, then TEE list.
        // The size bound applies to the blob and to each list separately, not to their sum.
        if (reply.read(error, keyBlob) < 0 || keyBlob.size() > kMaxWireBytes ||
            readParams(reply, characteristics.softwareEnforced) < 0 ||
            readParams(reply, characteristics.teeEnforced) < 0) {
            return malformed();
        }
        // An error reported by the keymaster still goes to the callback with an ok status; the
        // caller has to look at both.
        cb(static_cast<ErrorCode>(error), keyBlob, characteristics);
        return Return<void>();
    }

    Return<void> attestKey(const std::vector<uint8_t>& keyToAttest, const std::vector<KeyParameter>& attestParams,
                           attestKey_cb cb) override {
        std::vector<Arg> args;
        args.emplace_back(keyToAttest);
        appendParams(args, toWire(attestParams));
        os::ipc::Reply reply = mClient->callWith(kKeymasterObjectPath, kKeymasterInterface, "attestKey",
                                                 std::string("ay") + kParamsSignature, args);
        if (!reply.ok()) return failed(reply);
        int32_t error = 0;
        std::vector<std::vector<uint8_t>> chain;
        if (reply.read(error) < 0 || readChain(reply, chain) < 0) return malformed();
        cb(static_cast<ErrorCode>(error), chain);
        return Return<void>();
    }

private:
    static TransportStatus failed(const os::ipc::Reply& reply) {
        // An empty error name means there is no error reply to quote, so a fixed text stands in
        // for it.
        return TransportStatus::failed(reply.errorName().empty() ? "no answer from the keymaster"
                                                                 : reply.errorName() + ": " + reply.errorMessage());
    }
    // An answer that does not fit the interface is as good as none.
    static TransportStatus malformed() { return TransportStatus::failed("malformed answer from the keymaster"); }

    std::unique_ptr<os::ipc::Client> mClient;
};

}  // namespace

WireParams toWire(const std::vector<KeyParameter>& params) {
    WireParams w;
    for (const KeyParameter& p : params) {
        w.tags.push_back(static_cast<uint32_t>(p.tag));
        // Each parameter adds one entry to tags, values and lengths, with a zero in whichever of
        // the last two does not apply, so the same index means the same parameter throughout. An
        // integer 256 followed by a 3-byte blob gives values {256, 0}, lengths {0, 3} and 3 bytes.
        if (isBytesTag(p.tag)) {
            w.values.push_back(0);
            w.lengths.push_back(static_cast<uint32_t>(p.blob.size()));
            w.bytes.insert(w.bytes.end(), p.blob.begin(), p.blob.end());
        } else {
            w.values.push_back(isLongTag(p.tag)                 ? p.longInteger
                               : tagType(p.tag) == TagType::BOOL ? (p.boolValue ? 1 : 0)
                                                                 : p.integer);
            w.lengths.push_back(0);
        }
    }
    return w;
}

int readParams(MessageReader& reader, std::vector<KeyParameter>& params) {
    WireParams w;
    int r = reader.read(w.tags, w.values, w.lengths, w.bytes);
    return r < 0 ? r : paramsFromWire(w, params);
}

int paramsFromWire(const WireParams& w, std::vector<KeyParameter>& params) {
    if (w.tags.size() > kMaxWireParams || w.values.size() != w.tags.size() || w.lengths.size() != w.tags.size() ||
        w.bytes.size() > kMaxWireBytes) {
        return -EBADMSG;
    }
    std::vector<std::vector<uint8_t>> blobs;
    if (!split(w.lengths, w.bytes, blobs)) return -EBADMSG;
    params.clear();
    for (size_t i = 0; i < w.tags.size(); i++) {
        KeyParameter p;
        p.tag = static_cast<Tag>(w.tags[i]);
        if (isBytesTag(p.tag)) {
            if (w.values[i] != 0) return -EBADMSG;
            p.blob = std::move(blobs[i]);
        } else if (!blobs[i].empty()) {
            return -EBADMSG;
        } else if (isLongTag(p.tag)) {
            p.longInteger = w.values[i];
        } else if (tagType(p.tag) == TagType::BOOL) {
            if (w.values[i] > 1) return -EBADMSG;
            p.boolValue = w.values[i] == 1;
        } else {
            if (w.values[i] > UINT32_MAX) return -EBADMSG;
            p.integer = static_cast<uint32_t>(w.values[i]);
        }
        params.push_back(std::move(p));
    }
    return 0;
}

WireChain toWire(const std::vector<std::vector<uint8_t>>& chain) {
    WireChain w;
    for (const std::vector<uint8_t>& cert : chain) {
        w.lengths.push_back(static_cast<uint32_t>(cert.size()));
        w.bytes.insert(w.bytes.end(), cert.begin(), cert.end());
    }
    return w;
}

int readChain(MessageReader& reader, std::vector<std::vector<uint8_t>>& chain) {
    WireChain w;
    int r = reader.read(w.lengths, w.bytes);
    return r < 0 ? r : chainFromWire(w, chain);
}

int chainFromWire(const WireChain& w, std::vector<std::vector<uint8_t>>& chain) {
    if (w.lengths.size() > kMaxWireCertificates || w.bytes.size() > kMaxWireBytes) return -EBADMSG;
    return split(w.lengths, w.bytes, chain) ? 0 : -EBADMSG;
}

os::ipc::Vtable keymasterVtable(std::shared_ptr<IKeymasterDevice> device) {
    os::ipc::Vtable v;
    // Each handler captures its own copy of the shared pointer, so the device lives as long as the
    // vtable does. The inner callbacks hold the call by reference and therefore have to run before
    // the device's method returns.
    v.method("getHardwareFeatures", "", "bbbbbss", [device](Call& c) {
        Return<void> ret = device->getHardwareFeatures([&](bool isSecure, bool ec, bool symmetric, bool attestation,
                                                           bool allDigests, const std::string& name,
                                                           const std::string& author) {
            c.append(isSecure, ec, symmetric, attestation, allDigests, name, author);
        });
        return ret.isOk() ? 0 : answerFailed(c, ret.status);
    });
    v.method("generateKey", kParamsSignature, std::string("iay") + kParamsSignature + kParamsSignature, [device](Call& c) {
        std::vector<KeyParameter> params;
        // The device is not called when its arguments do not decode.
        if (readParams(c, params) < 0) return -EINVAL;
        Return<void> ret = device->generateKey(
            params, [&](ErrorCode error, const std::vector<uint8_t>& blob, const KeyCharacteristics& characteristics) {
                WireParams sw = toWire(characteristics.softwareEnforced);
                WireParams hw = toWire(characteristics.teeEnforced);
                // Ten values in signature order: the error, the blob and four arrays for each of
                // the two lists.
                c.append(static_cast<int32_t>(error), blob, sw.tags, sw.values, sw.lengths, sw.bytes, hw.tags,
                         hw.values, hw.lengths, hw.bytes);
            });
        return ret.isOk() ? 0 : answerFailed(c, ret.status);
    });
    v.method("attestKey", std::string("ay") + kParamsSignature, "iauay", [device](Call& c) {
        std::vector<uint8_t> blob;
        std::vector<KeyParameter> params;
        // The key blob comes first on the wire, so it has to be read before the parameters.
        if (c.read(blob) < 0 || blob.size() > kMaxWireBytes || readParams(c, params) < 0) return -EINVAL;
        Return<void> ret =
            device->attestKey(blob, params, [&](ErrorCode error, const std::vector<std::vector<uint8_t>>& chain) {
                WireChain w = toWire(chain);
                c.append(static_cast<int32_t>(error), w.lengths, w.bytes);
            });
        return ret.isOk() ? 0 : answerFailed(c, ret.status);
    });
    return v;
}

std::shared_ptr<IKeymasterDevice> connectKeymaster(const std::string& serviceName) {
    auto client = std::make_unique<os::ipc::Client>(os::ipc::kPeerReplyBoundUs);
    if (client->connect(serviceName) < 0) return nullptr;
    return std::make_shared<RemoteKeymaster>(std::move(client));
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
