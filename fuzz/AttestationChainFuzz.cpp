// A certificate chain as a keymaster returns it, and the trust anchors it is
// judged against: elements of two length bytes (big-endian) and that many
// bytes, the last one the anchor, the others the chain in order. The corpus
// in fuzz/corpus/attestation_chain holds the real chains so framed.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "attestation/AttestationVerify.h"

namespace km = android::hardware::keymaster::V3_0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<km::HidlBuf> elements;
    size_t pos = 0;
    while (pos + 2 <= size && elements.size() < 16) {
        size_t length = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (length > size - pos) length = size - pos;
        // A copy of exactly the element, so the sanitizer sees any read past it.
        elements.emplace_back(std::vector<uint8_t>(data + pos, data + pos + length));
        pos += length;
    }
    std::vector<km::HidlBuf> anchors;
    if (elements.size() > 1) {
        anchors.push_back(elements.back());
        elements.pop_back();
    }
    km::verify_chain(elements, anchors);
    return 0;
}
