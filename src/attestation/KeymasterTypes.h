// The keymaster 3.0 HAL's types as the attestation self-check and the
// software keymaster use them: tags and their types, the enumerations the
// check sends, error codes, key parameters and characteristics, and the
// transport status every call returns.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// The top four bits of a tag.
enum class TagType : uint32_t {
    INVALID = 0u << 28,
    ENUM = 1u << 28,
    ENUM_REP = 2u << 28,
    UINT = 3u << 28,
    UINT_REP = 4u << 28,
    ULONG = 5u << 28,
    DATE = 6u << 28,
    BOOL = 7u << 28,
    BIGNUM = 8u << 28,
    BYTES = 9u << 28,
    ULONG_REP = 10u << 28,
};

constexpr uint32_t kTagTypeMask = 0xF0000000u;

enum class Tag : uint32_t {
    INVALID = 0,
    PURPOSE = static_cast<uint32_t>(TagType::ENUM_REP) | 1,
    ALGORITHM = static_cast<uint32_t>(TagType::ENUM) | 2,
    KEY_SIZE = static_cast<uint32_t>(TagType::UINT) | 3,
    BLOCK_MODE = static_cast<uint32_t>(TagType::ENUM_REP) | 4,
    DIGEST = static_cast<uint32_t>(TagType::ENUM_REP) | 5,
    PADDING = static_cast<uint32_t>(TagType::ENUM_REP) | 6,
    CALLER_NONCE = static_cast<uint32_t>(TagType::BOOL) | 7,
    MIN_MAC_LENGTH = static_cast<uint32_t>(TagType::UINT) | 8,
    KDF = static_cast<uint32_t>(TagType::ENUM_REP) | 9,
    EC_CURVE = static_cast<uint32_t>(TagType::ENUM) | 10,
    RSA_PUBLIC_EXPONENT = static_cast<uint32_t>(TagType::ULONG) | 200,
    ECIES_SINGLE_HASH_MODE = static_cast<uint32_t>(TagType::BOOL) | 201,
    INCLUDE_UNIQUE_ID = static_cast<uint32_t>(TagType::BOOL) | 202,
    BLOB_USAGE_REQUIREMENTS = static_cast<uint32_t>(TagType::ENUM) | 301,
    BOOTLOADER_ONLY = static_cast<uint32_t>(TagType::BOOL) | 302,
    ACTIVE_DATETIME = static_cast<uint32_t>(TagType::DATE) | 400,
    ORIGINATION_EXPIRE_DATETIME = static_cast<uint32_t>(TagType::DATE) | 401,
    USAGE_EXPIRE_DATETIME = static_cast<uint32_t>(TagType::DATE) | 402,
    MIN_SECONDS_BETWEEN_OPS = static_cast<uint32_t>(TagType::UINT) | 403,
    MAX_USES_PER_BOOT = static_cast<uint32_t>(TagType::UINT) | 404,
    ALL_USERS = static_cast<uint32_t>(TagType::BOOL) | 500,
    USER_ID = static_cast<uint32_t>(TagType::UINT) | 501,
    USER_SECURE_ID = static_cast<uint32_t>(TagType::ULONG_REP) | 502,
    NO_AUTH_REQUIRED = static_cast<uint32_t>(TagType::BOOL) | 503,
    USER_AUTH_TYPE = static_cast<uint32_t>(TagType::ENUM) | 504,
    AUTH_TIMEOUT = static_cast<uint32_t>(TagType::UINT) | 505,
    ALLOW_WHILE_ON_BODY = static_cast<uint32_t>(TagType::BOOL) | 506,
    ALL_APPLICATIONS = static_cast<uint32_t>(TagType::BOOL) | 600,
    APPLICATION_ID = static_cast<uint32_t>(TagType::BYTES) | 601,
    EXPORTABLE = static_cast<uint32_t>(TagType::BOOL) | 602,
    APPLICATION_DATA = static_cast<uint32_t>(TagType::BYTES) | 700,
    CREATION_DATETIME = static_cast<uint32_t>(TagType::DATE) | 701,
    ORIGIN = static_cast<uint32_t>(TagType::ENUM) | 702,
    ROLLBACK_RESISTANT = static_cast<uint32_t>(TagType::BOOL) | 703,
    ROOT_OF_TRUST = static_cast<uint32_t>(TagType::BYTES) | 704,
    OS_VERSION = static_cast<uint32_t>(TagType::UINT) | 705,
    OS_PATCHLEVEL = static_cast<uint32_t>(TagType::UINT) | 706,
    UNIQUE_ID = static_cast<uint32_t>(TagType::BYTES) | 707,
    ATTESTATION_CHALLENGE = static_cast<uint32_t>(TagType::BYTES) | 708,
    ATTESTATION_APPLICATION_ID = static_cast<uint32_t>(TagType::BYTES) | 709,
    ASSOCIATED_DATA = static_cast<uint32_t>(TagType::BYTES) | 1000,
    NONCE = static_cast<uint32_t>(TagType::BYTES) | 1001,
    AUTH_TOKEN = static_cast<uint32_t>(TagType::BYTES) | 1002,
    MAC_LENGTH = static_cast<uint32_t>(TagType::UINT) | 1003,
    RESET_SINCE_ID_ROTATION = static_cast<uint32_t>(TagType::BOOL) | 1004,
};

inline TagType tagType(Tag tag) { return static_cast<TagType>(static_cast<uint32_t>(tag) & kTagTypeMask); }
// The tag's number without its type: the context tag of the attestation record.
inline uint32_t tagNumber(Tag tag) { return static_cast<uint32_t>(tag) & ~kTagTypeMask; }

enum class Algorithm : uint32_t { RSA = 1, EC = 3, AES = 32, HMAC = 128 };
enum class KeyPurpose : uint32_t { ENCRYPT = 0, DECRYPT = 1, SIGN = 2, VERIFY = 3, DERIVE_KEY = 4, WRAP_KEY = 5 };
enum class Digest : uint32_t { NONE = 0, MD5 = 1, SHA1 = 2, SHA_2_224 = 3, SHA_2_256 = 4, SHA_2_384 = 5, SHA_2_512 = 6 };
enum class PaddingMode : uint32_t { NONE = 1, RSA_OAEP = 2, RSA_PSS = 3, RSA_PKCS1_1_5_ENCRYPT = 4, RSA_PKCS1_1_5_SIGN = 5, PKCS7 = 64 };
enum class BlockMode : uint32_t { ECB = 1, CBC = 2, CTR = 3, GCM = 32 };
enum class EcCurve : uint32_t { P_224 = 0, P_256 = 1, P_384 = 2, P_521 = 3 };
enum class KeyOrigin : uint32_t { GENERATED = 0, DERIVED = 1, IMPORTED = 2, UNKNOWN = 3 };

enum class SecurityLevel : uint32_t { SOFTWARE = 0, TRUSTED_ENVIRONMENT = 1 };

// The error codes this system sends, receives or answers.
enum class ErrorCode : int32_t {
    OK = 0,
    UNSUPPORTED_PURPOSE = -2,
    UNSUPPORTED_ALGORITHM = -4,
    INCOMPATIBLE_ALGORITHM = -5,
    UNSUPPORTED_KEY_SIZE = -6,
    UNSUPPORTED_DIGEST = -12,
    INVALID_INPUT_LENGTH = -21,
    INVALID_KEY_BLOB = -33,
    INVALID_ARGUMENT = -38,
    MEMORY_ALLOCATION_FAILED = -41,
    MISSING_MIN_MAC_LENGTH = -58,
    UNSUPPORTED_MIN_MAC_LENGTH = -59,
    UNSUPPORTED_EC_CURVE = -61,
    ATTESTATION_CHALLENGE_MISSING = -63,
    KEYMASTER_NOT_CONFIGURED = -64,
    ATTESTATION_APPLICATION_ID_MISSING = -65,
    UNIMPLEMENTED = -100,
    UNKNOWN_ERROR = -1000,
};

// One key parameter. Which value is meant follows from the tag's type:
// integer for enumerated and 32-bit tags, longInteger for 64-bit and date
// tags, boolValue for Boolean tags, blob for byte and big-number tags.
struct KeyParameter {
    Tag tag = Tag::INVALID;
    uint32_t integer = 0;
    uint64_t longInteger = 0;
    bool boolValue = false;
    std::vector<uint8_t> blob;
};

struct KeyCharacteristics {
    std::vector<KeyParameter> softwareEnforced;
    std::vector<KeyParameter> teeEnforced;
};

// An owned byte buffer; built from text, it holds the characters without a
// terminator.
class HidlBuf : public std::vector<uint8_t> {
public:
    HidlBuf() = default;
    HidlBuf(const std::vector<uint8_t>& bytes) : std::vector<uint8_t>(bytes) {}  // NOLINT: a buffer is its bytes
    explicit HidlBuf(const std::string& text) : std::vector<uint8_t>(text.begin(), text.end()) {}
    explicit HidlBuf(const char* text) : HidlBuf(std::string(text)) {}
};

// The transport-level outcome of a keymaster call: ok, or the transport
// failed and the call's answer (if any) is not to be believed.
class TransportStatus {
public:
    static TransportStatus ok() { return TransportStatus(); }
    static TransportStatus failed(std::string description) { return TransportStatus(std::move(description)); }

    bool isOk() const { return mOk; }
    const std::string& description() const { return mDescription; }

private:
    TransportStatus() = default;
    explicit TransportStatus(std::string description) : mOk(false), mDescription(std::move(description)) {}

    bool mOk = true;
    std::string mDescription;
};

template <typename T>
struct Return {
    Return(T value) : status(TransportStatus::ok()), result(std::move(value)) {}  // NOLINT: HIDL style
    Return(TransportStatus failed) : status(std::move(failed)), result() {}      // NOLINT
    bool isOk() const { return status.isOk(); }
    TransportStatus status;
    T result;
};

template <>
struct Return<void> {
    Return() : status(TransportStatus::ok()) {}
    Return(TransportStatus failed) : status(std::move(failed)) {}  // NOLINT
    bool isOk() const { return status.isOk(); }
    TransportStatus status;
};

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
