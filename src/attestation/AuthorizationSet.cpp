/*
 * Builds key parameter lists and defines how they compare. The typed push_back forms store a
 * number or byte string in the field the tag's type selects; ordering finds it again through that
 * same type, while equality goes by its own list of tags. List equality works position by
 * position, so two lists that may hold the same parameters in different orders have to go through
 * Sort before they are compared.
 */
#include "attestation/AuthorizationSet.h"

#include <string.h>

#include <algorithm>

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {
namespace {

// Shorter strings first on a common prefix, so an empty string comes before
// any other.
bool blobLess(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t common = std::min(a.size(), b.size());
    // data() of an empty vector may be null, which memcmp must not be given even for zero bytes. A
    // differing byte decides before length does: {1, 255} comes before {2}.
    int c = common == 0 ? 0 : memcmp(a.data(), b.data(), common);
    if (c != 0) return c < 0;
    return a.size() < b.size();
}

}  // namespace

bool operator==(const KeyParameter& a, const KeyParameter& b) {
    if (a.tag != b.tag) return false;
    switch (a.tag) {
        case Tag::INVALID:
        case Tag::CALLER_NONCE:
        case Tag::INCLUDE_UNIQUE_ID:
        case Tag::ECIES_SINGLE_HASH_MODE:
        case Tag::BOOTLOADER_ONLY:
        case Tag::NO_AUTH_REQUIRED:
        case Tag::ALLOW_WHILE_ON_BODY:
        case Tag::ALL_APPLICATIONS:
        case Tag::EXPORTABLE:
        case Tag::ROLLBACK_RESISTANT:
        case Tag::RESET_SINCE_ID_ROTATION:
            // For these tags presence is the whole value: boolValue is not looked at.
            return true;

        case Tag::PURPOSE:
        case Tag::BLOCK_MODE:
        case Tag::DIGEST:
        case Tag::PADDING:
        case Tag::ALGORITHM:
        case Tag::EC_CURVE:
        case Tag::BLOB_USAGE_REQUIREMENTS:
        case Tag::USER_AUTH_TYPE:
        case Tag::ORIGIN:
        case Tag::KEY_SIZE:
        case Tag::MIN_MAC_LENGTH:
        case Tag::MIN_SECONDS_BETWEEN_OPS:
        case Tag::MAX_USES_PER_BOOT:
        case Tag::ALL_USERS:
        case Tag::USER_ID:
        case Tag::AUTH_TIMEOUT:
        case Tag::OS_VERSION:
        case Tag::OS_PATCHLEVEL:
        case Tag::MAC_LENGTH:
            return a.integer == b.integer;

        case Tag::RSA_PUBLIC_EXPONENT:
        case Tag::USER_SECURE_ID:
        case Tag::ACTIVE_DATETIME:
        case Tag::ORIGINATION_EXPIRE_DATETIME:
        case Tag::USAGE_EXPIRE_DATETIME:
        case Tag::CREATION_DATETIME:
            return a.longInteger == b.longInteger;

        // A key derivation function never matches, not even itself: a list
        // naming one cannot be confirmed by its attestation.
        case Tag::KDF:
            return false;

        // Tags not listed above compare by their bytes alone. A new tag that holds a number has to
        // join one of the groups above, or its number plays no part in equality.
        default:
            return a.blob == b.blob;
    }
}

bool keyParamLess(const KeyParameter& a, const KeyParameter& b) {
    // Compared as unsigned, so a tag with its top bit set sorts after those without it, whatever
    // the enum's underlying type.
    uint32_t ta = static_cast<uint32_t>(a.tag), tb = static_cast<uint32_t>(b.tag);
    if (ta != tb) return ta < tb;
    switch (tagType(a.tag)) {
        case TagType::ENUM:
        case TagType::ENUM_REP:
        case TagType::UINT:
        case TagType::UINT_REP:
            return a.integer < b.integer;
        case TagType::ULONG:
        case TagType::DATE:
        case TagType::ULONG_REP:
            return a.longInteger < b.longInteger;
        case TagType::BYTES:
        case TagType::BIGNUM:
            return blobLess(a.blob, b.blob);
        // False in both directions makes the two equivalent, and the stable sort then keeps them
        // in the order they were added.
        default:
            return false;
    }
}

AuthorizationSet& AuthorizationSet::push_back(Tag tag) {
    KeyParameter p;
    p.tag = tag;
    p.boolValue = true;
    mParams.push_back(std::move(p));
    return *this;
}

AuthorizationSet& AuthorizationSet::push_back(Tag tag, uint64_t value) {
    KeyParameter p;
    p.tag = tag;
    switch (tagType(tag)) {
        case TagType::ULONG:
        case TagType::DATE:
        case TagType::ULONG_REP:
            p.longInteger = value;
            break;
        case TagType::BOOL:
            p.boolValue = value != 0;
            break;
        // Enumerated and integer tags hold 32 bits, so only the low half of value is kept.
        default:
            p.integer = static_cast<uint32_t>(value);
            break;
    }
    mParams.push_back(std::move(p));
    return *this;
}

AuthorizationSet& AuthorizationSet::push_back(Tag tag, const std::vector<uint8_t>& bytes) {
    KeyParameter p;
    p.tag = tag;
    p.blob = bytes;
    mParams.push_back(std::move(p));
    return *this;
}

AuthorizationSet& AuthorizationSet::push_back(Tag tag, const uint8_t* bytes, size_t length) {
    // With length 0 the pointer is not read, so it may be null.
    return push_back(tag, length == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + length));
}

AuthorizationSet& AuthorizationSet::push_back(const KeyParameter& param) {
    mParams.push_back(param);
    return *this;
}

// Brings repeated tags together, ordered by value: digests added as 4 then 2 come out as 2, 4.
// Duplicates are kept, so they still count towards size().
void AuthorizationSet::Sort() { std::stable_sort(mParams.begin(), mParams.end(), keyParamLess); }

bool AuthorizationSet::contains(Tag tag) const { return find(tag) != nullptr; }

const KeyParameter* AuthorizationSet::find(Tag tag) const {
    for (const KeyParameter& p : mParams) {
        // The pointer refers into mParams, so a later push_back or Sort can invalidate it or leave
        // it on another parameter.
        if (p.tag == tag) return &p;
    }
    return nullptr;
}

bool operator==(const AuthorizationSet& a, const AuthorizationSet& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
