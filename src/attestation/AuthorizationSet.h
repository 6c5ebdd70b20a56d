// An ordered list of key parameters with typed appends, the keymaster's sort
// order and element-wise equality: how key descriptions are built and how
// the lists a keymaster reports are compared with those it attested.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <type_traits>
#include <vector>

#include "attestation/KeymasterTypes.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// Equality by tag, then by the value the tag's kind compares on.
bool operator==(const KeyParameter& a, const KeyParameter& b);
inline bool operator!=(const KeyParameter& a, const KeyParameter& b) { return !(a == b); }

// The strict weak order of AuthorizationSet::Sort: by tag as an unsigned
// number, then by value; Boolean parameters are not ordered among themselves.
bool keyParamLess(const KeyParameter& a, const KeyParameter& b);

class AuthorizationSet {
public:
    AuthorizationSet() = default;
    AuthorizationSet(const std::vector<KeyParameter>& params) : mParams(params) {}  // NOLINT: a set is its list

    // A Boolean tag, present.
    AuthorizationSet& push_back(Tag tag);
    // An enumerated, integer, long-integer or date tag with its value; the
    // tag's type decides which field holds it.
    AuthorizationSet& push_back(Tag tag, uint64_t value);
    template <typename E, typename std::enable_if<std::is_enum<E>::value, int>::type = 0>
    AuthorizationSet& push_back(Tag tag, E value) {
        return push_back(tag, static_cast<uint64_t>(value));
    }
    // A byte-string or big-number tag.
    AuthorizationSet& push_back(Tag tag, const std::vector<uint8_t>& bytes);
    AuthorizationSet& push_back(Tag tag, const uint8_t* bytes, size_t length);
    AuthorizationSet& push_back(const KeyParameter& param);

    void Sort();

    size_t size() const { return mParams.size(); }
    bool empty() const { return mParams.empty(); }
    const KeyParameter& operator[](size_t i) const { return mParams[i]; }
    std::vector<KeyParameter>::const_iterator begin() const { return mParams.begin(); }
    std::vector<KeyParameter>::const_iterator end() const { return mParams.end(); }
    const std::vector<KeyParameter>& hidl_data() const { return mParams; }

    // Whether a parameter with this tag is present, and the first one's value.
    bool contains(Tag tag) const;
    const KeyParameter* find(Tag tag) const;

private:
    std::vector<KeyParameter> mParams;
};

// Same size and each pair equal, in order.
bool operator==(const AuthorizationSet& a, const AuthorizationSet& b);
inline bool operator!=(const AuthorizationSet& a, const AuthorizationSet& b) { return !(a == b); }

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
