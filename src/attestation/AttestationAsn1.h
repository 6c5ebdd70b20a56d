// The DER schema of the key attestation record, as OpenSSL ASN.1 templates:
// the key description, its two authorisation lists and the root of trust.
// Decoding goes through these templates only, so a record that does not
// match them is refused by the library, never walked by hand.
//
// The authorisation list holds every field keymasters have defined, in tag
// order (DER keeps the fields of a SEQUENCE in template order): records of
// later keymasters carry fields the 3.0 HAL does not know, and they must
// still decode. Only the fields of the 3.0 HAL become key parameters.
#pragma once

#include <openssl/asn1.h>
#include <openssl/asn1t.h>

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// The object identifier of the certificate extension holding the record.
constexpr char kAttestationRecordOid[] = "1.3.6.1.4.1.11129.2.1.17";

// The context tags of the authorisation list: the keymaster tag numbers.
enum AuthListTag : long {
    KM_TAG_PURPOSE = 1,
    KM_TAG_ALGORITHM = 2,
    KM_TAG_KEY_SIZE = 3,
    KM_TAG_DIGEST = 5,
    KM_TAG_PADDING = 6,
    KM_TAG_KDF = 9,
    KM_TAG_EC_CURVE = 10,
    KM_TAG_RSA_PUBLIC_EXPONENT = 200,
    KM_TAG_MGF_DIGEST = 203,
    KM_TAG_ROLLBACK_RESISTANCE = 303,
    KM_TAG_EARLY_BOOT_ONLY = 305,
    KM_TAG_ACTIVE_DATETIME = 400,
    KM_TAG_ORIGINATION_EXPIRE_DATETIME = 401,
    KM_TAG_USAGE_EXPIRE_DATETIME = 402,
    KM_TAG_USAGE_COUNT_LIMIT = 405,
    KM_TAG_NO_AUTH_REQUIRED = 503,
    KM_TAG_USER_AUTH_TYPE = 504,
    KM_TAG_AUTH_TIMEOUT = 505,
    KM_TAG_ALLOW_WHILE_ON_BODY = 506,
    KM_TAG_TRUSTED_USER_PRESENCE_REQUIRED = 507,
    KM_TAG_TRUSTED_CONFIRMATION_REQUIRED = 508,
    KM_TAG_UNLOCKED_DEVICE_REQUIRED = 509,
    KM_TAG_ALL_APPLICATIONS = 600,
    KM_TAG_APPLICATION_ID = 601,
    KM_TAG_CREATION_DATETIME = 701,
    KM_TAG_ORIGIN = 702,
    KM_TAG_ROLLBACK_RESISTANT = 703,
    KM_TAG_ROOT_OF_TRUST = 704,
    KM_TAG_OS_VERSION = 705,
    KM_TAG_OS_PATCHLEVEL = 706,
    KM_TAG_ATTESTATION_APPLICATION_ID = 709,
    KM_TAG_ATTESTATION_ID_BRAND = 710,
    KM_TAG_ATTESTATION_ID_DEVICE = 711,
    KM_TAG_ATTESTATION_ID_PRODUCT = 712,
    KM_TAG_ATTESTATION_ID_SERIAL = 713,
    KM_TAG_ATTESTATION_ID_IMEI = 714,
    KM_TAG_ATTESTATION_ID_MEID = 715,
    KM_TAG_ATTESTATION_ID_MANUFACTURER = 716,
    KM_TAG_ATTESTATION_ID_MODEL = 717,
    KM_TAG_VENDOR_PATCHLEVEL = 718,
    KM_TAG_BOOT_PATCHLEVEL = 719,
    KM_TAG_DEVICE_UNIQUE_ATTESTATION = 720,
    KM_TAG_ATTESTATION_ID_SECOND_IMEI = 723,
    KM_TAG_MODULE_HASH = 724,
};

typedef struct km_root_of_trust {
    ASN1_OCTET_STRING* verified_boot_key;
    ASN1_BOOLEAN device_locked;
    ASN1_ENUMERATED* verified_boot_state;
    ASN1_OCTET_STRING* verified_boot_hash;  // records of version 3 and later
} KM_ROOT_OF_TRUST;

typedef struct km_auth_list {
    STACK_OF(ASN1_INTEGER) * purpose;
    ASN1_INTEGER* algorithm;
    ASN1_INTEGER* key_size;
    STACK_OF(ASN1_INTEGER) * digest;
    STACK_OF(ASN1_INTEGER) * padding;
    STACK_OF(ASN1_INTEGER) * kdf;
    ASN1_INTEGER* ec_curve;
    ASN1_INTEGER* rsa_public_exponent;
    STACK_OF(ASN1_INTEGER) * mgf_digest;
    ASN1_NULL* rollback_resistance;
    ASN1_NULL* early_boot_only;
    ASN1_INTEGER* active_date_time;
    ASN1_INTEGER* origination_expire_date_time;
    ASN1_INTEGER* usage_expire_date_time;
    ASN1_INTEGER* usage_count_limit;
    ASN1_NULL* no_auth_required;
    ASN1_INTEGER* user_auth_type;
    ASN1_INTEGER* auth_timeout;
    ASN1_NULL* allow_while_on_body;
    ASN1_NULL* trusted_user_presence_required;
    ASN1_NULL* trusted_confirmation_required;
    ASN1_NULL* unlocked_device_required;
    ASN1_NULL* all_applications;
    ASN1_OCTET_STRING* application_id;
    ASN1_INTEGER* creation_date_time;
    ASN1_INTEGER* origin;
    ASN1_NULL* rollback_resistant;
    KM_ROOT_OF_TRUST* root_of_trust;
    ASN1_INTEGER* os_version;
    ASN1_INTEGER* os_patchlevel;
    ASN1_OCTET_STRING* attestation_application_id;
    ASN1_OCTET_STRING* attestation_id_brand;
    ASN1_OCTET_STRING* attestation_id_device;
    ASN1_OCTET_STRING* attestation_id_product;
    ASN1_OCTET_STRING* attestation_id_serial;
    ASN1_OCTET_STRING* attestation_id_imei;
    ASN1_OCTET_STRING* attestation_id_meid;
    ASN1_OCTET_STRING* attestation_id_manufacturer;
    ASN1_OCTET_STRING* attestation_id_model;
    ASN1_INTEGER* vendor_patchlevel;
    ASN1_INTEGER* boot_patchlevel;
    ASN1_NULL* device_unique_attestation;
    ASN1_OCTET_STRING* attestation_id_second_imei;
    ASN1_OCTET_STRING* module_hash;
} KM_AUTH_LIST;

typedef struct km_key_description {
    ASN1_INTEGER* attestation_version;
    ASN1_ENUMERATED* attestation_security_level;
    ASN1_INTEGER* keymaster_version;
    ASN1_ENUMERATED* keymaster_security_level;
    ASN1_OCTET_STRING* attestation_challenge;
    ASN1_OCTET_STRING* unique_id;
    KM_AUTH_LIST* software_enforced;
    KM_AUTH_LIST* tee_enforced;
} KM_KEY_DESCRIPTION;

DECLARE_ASN1_FUNCTIONS(KM_ROOT_OF_TRUST)
DECLARE_ASN1_FUNCTIONS(KM_AUTH_LIST)
DECLARE_ASN1_FUNCTIONS(KM_KEY_DESCRIPTION)

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
