// The keymaster's replies as the self-check's proxy takes them apart: the
// four arrays of a key parameter list (generateKey's characteristics) and
// the two of a certificate chain (attestKey), with any contents and sizes.
// The first byte chooses which, the next two how many entries the arrays
// hold; the rest fills them in order, the byte array taking what is left.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "attestation/KeymasterBinding.h"

namespace km = android::hardware::keymaster::V3_0;

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    template <typename T>
    T take() {
        T value = 0;
        size_t n = mSize - mAt < sizeof(T) ? mSize - mAt : sizeof(T);
        memcpy(&value, mData + mAt, n);
        mAt += n;
        return value;
    }
    // A length that often lands near what the bytes hold, so lists that add
    // up are found as well as those that do not.
    uint32_t takeLength() {
        uint8_t form = take<uint8_t>();
        return form < 200 ? form : take<uint32_t>();
    }
    std::vector<uint8_t> rest() {
        std::vector<uint8_t> out(mData + mAt, mData + mSize);
        mAt = mSize;
        return out;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Input in(data, size);
    bool chain = in.take<uint8_t>() & 1;
    // Up to a little past the bounds, so the bounds themselves are tried.
    size_t count = in.take<uint16_t>() % (km::kMaxWireParams + 8);
    if (chain) {
        km::WireChain wire;
        count %= km::kMaxWireCertificates + 4;
        for (size_t i = 0; i < count; i++) wire.lengths.push_back(in.takeLength());
        wire.bytes = in.rest();
        std::vector<std::vector<uint8_t>> certificates;
        if (km::chainFromWire(wire, certificates) == 0) {
            // What was accepted is exactly what was sent.
            km::WireChain again = km::toWire(certificates);
            if (again.lengths != wire.lengths || again.bytes != wire.bytes) __builtin_trap();
        }
        return 0;
    }
    km::WireParams wire;
    for (size_t i = 0; i < count; i++) {
        wire.tags.push_back(in.take<uint32_t>());
        wire.values.push_back(in.take<uint8_t>() < 128 ? in.take<uint8_t>() : in.take<uint64_t>());
        wire.lengths.push_back(in.take<uint8_t>() < 128 ? 0 : in.takeLength());
    }
    // Now and then one array of another length.
    if (count > 0 && (data[0] & 2)) wire.values.pop_back();
    wire.bytes = in.rest();
    std::vector<km::KeyParameter> params;
    if (km::paramsFromWire(wire, params) == 0) {
        km::WireParams again = km::toWire(params);
        if (again.tags != wire.tags || again.values != wire.values || again.lengths != wire.lengths ||
            again.bytes != wire.bytes) {
            __builtin_trap();
        }
    }
    return 0;
}
