// verify_attestation_record: a real software-attested leaf with the lists
// its key reported, and each way a record can disagree with them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include "attestation/AttestationAsn1.h"
#include "attestation/AttestationTestData.h"
#include "attestation/AttestationVerify.h"
#include "os/Log.h"
#include "sim/AttestationCa.h"
#include "sim/SoftAttestation.h"

namespace {

namespace km = android::hardware::keymaster::V3_0;
using km::AuthorizationSet;
using km::HidlBuf;
using km::Tag;

const char kMarlin[] = "ec_software_marlin_sdk29";

// The marlin leaf: attestation version 2 at the software level, keymaster
// version 1 in a trusted environment, challenge "challenge".
class MarlinRecordTest : public ::testing::Test {
public:
    // Public, because the lambdas in the table of disagreements change the members through a
    // MarlinRecordTest reference, which protected access would not allow. One test calls this
    // again for each case, so it has to restore everything a case may change.
    void SetUp() override {
        leaf = testsupport::chainOf(kMarlin)[0];
        nlohmann::json expected = testsupport::expectedOf(kMarlin);
        std::vector<uint8_t> record = testsupport::recordOf(leaf);
        // The application id as the key's owner passed it: the bytes the
        // record parse test checks against upstream's decoding.
        AuthorizationSet sw, hw;
        uint32_t av, kv;
        km::SecurityLevel al, kl;
        HidlBuf challenge, uniqueId;
        ASSERT_EQ(km::parse_attestation_record(record.data(), record.size(), &av, &al, &kv, &kl, &challenge, &sw, &hw,
                                               &uniqueId),
                  km::ErrorCode::OK);
        // The application id is the one parsed value used from here on; the expected lists are
        // written out by hand below, so they do not depend on the parser.
        const km::KeyParameter* id = sw.find(Tag::ATTESTATION_APPLICATION_ID);
        ASSERT_NE(id, nullptr);
        appId.assign(id->blob.begin(), id->blob.end());

        // Emptied first, because on a repeated call the pushes below would add to the previous
        // lists.
        swExpected = AuthorizationSet();
        teeExpected = AuthorizationSet();
        // The application id is left out of this list on purpose: verify_attestation_record takes
        // it as a separate argument.
        swExpected.push_back(Tag::CREATION_DATETIME,
                             static_cast<uint64_t>(std::stoull(expected["softwareEnforced"]["creationDateTime"].get<std::string>())));
        teeExpected.push_back(Tag::PURPOSE, km::KeyPurpose::SIGN)
            .push_back(Tag::ALGORITHM, km::Algorithm::EC)
            .push_back(Tag::KEY_SIZE, 256)
            .push_back(Tag::EC_CURVE, km::EcCurve::P_256)
            .push_back(Tag::NO_AUTH_REQUIRED)
            .push_back(Tag::ORIGIN, km::KeyOrigin::GENERATED)
            .push_back(Tag::ROLLBACK_RESISTANT);
        // These flags let a record with keymaster version 1 pass: isSecure set to false would
        // demand version 3, and supportsAttestation set to true would demand at least 2.
        features = km::HardwareFeatures();
        features.isSecure = true;
        features.supportsSymmetricCryptography = true;
        features.supportsAttestation = false;
    }

    bool verify(const std::string& challenge = "challenge") {
        return km::verify_attestation_record(challenge, appId, swExpected, teeExpected, leaf, features);
    }

    HidlBuf leaf;
    std::string appId;
    AuthorizationSet swExpected, teeExpected;
    km::HardwareFeatures features;
    os::LogCapture log;
};

TEST_F(MarlinRecordTest, MatchesTheListsItsKeyReported) {
    EXPECT_TRUE(verify());
    EXPECT_EQ(log.lines().size(), 0u);
}

TEST_F(MarlinRecordTest, OrderAndTheFourFilteredTagsDoNotMatter) {
    AuthorizationSet shuffled;
    // Counts down from size() and uses i - 1, so the unsigned index never goes below zero. The
    // result is the reversed list without its curve.
    for (size_t i = teeExpected.size(); i > 0; i--) {
        if (teeExpected[i - 1].tag != Tag::EC_CURVE) shuffled.push_back(teeExpected[i - 1]);
    }
    // The record has none of these three, and together with the dropped curve they are the four
    // tags that the comparison ignores.
    shuffled.push_back(Tag::USER_ID, 10).push_back(Tag::INCLUDE_UNIQUE_ID).push_back(Tag::BLOB_USAGE_REQUIREMENTS, 0);
    teeExpected = shuffled;
    // The software list is filtered too: the record is of a P-256 key, yet a P_384 entry here does
    // no harm.
    swExpected.push_back(Tag::USER_ID, 0).push_back(Tag::EC_CURVE, km::EcCurve::P_384);
    EXPECT_TRUE(verify());
}

TEST_F(MarlinRecordTest, EachDisagreementFailsWithItsOwnLine) {
    struct Case {
        const char* what;
        std::function<void(MarlinRecordTest&)> change;
        std::string challenge;
        const char* line;
    };
    const Case cases[] = {
        {"one challenge byte", [](MarlinRecordTest&) {}, "challengf", "memcmp challenge att_challenge not ok!"},
        {"challenge length", [](MarlinRecordTest&) {}, "challenge!", "challenge's length 10 not equal att_challenge's 9!"},
        {"a shorter challenge", [](MarlinRecordTest&) {}, "challeng", "challenge's length 8 not equal att_challenge's 9!"},
        {"a hardware parameter the record lacks",
         [](MarlinRecordTest& t) { t.teeExpected.push_back(Tag::DIGEST, km::Digest::SHA_2_256); }, "challenge",
         "expected_tee_enforced not equal att_tee_enforced Possibly b/38394619!"},
        {"another value", [](MarlinRecordTest& t) { t.teeExpected = AuthorizationSet(); }, "challenge",
         "expected_tee_enforced not equal att_tee_enforced Possibly b/38394619!"},
        {"another application id", [](MarlinRecordTest& t) { t.appId = "foo"; }, "challenge",
         "expected_sw_enforced not equal att_sw_enforced Possibly b/38394619!"},
        {"a software keymaster must be version 3", [](MarlinRecordTest& t) { t.features.isSecure = false; },
         "challenge", "att_keymaster_version 1 is not 3!"},
        {"attestation needs keymaster 2", [](MarlinRecordTest& t) { t.features.supportsAttestation = true; },
         "challenge", "att_keymaster_version 1 is less than 2!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        log.clear();
        c.change(*this);
        EXPECT_FALSE(verify(c.challenge));
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(RecordVerifyTest, AttestationVersion3IsRefused) {
    HidlBuf leaf = testsupport::chainOf("rsa_tee_factory_blueline_sdk28")[0];
    os::LogCapture log;
    // The empty application id and lists are not meant to match; the line checked below shows that
    // the version was the reason for the refusal.
    EXPECT_FALSE(km::verify_attestation_record("challenge", "", AuthorizationSet(), AuthorizationSet(), leaf,
                                               km::HardwareFeatures()));
    EXPECT_EQ(log.count("att_attestation_version 3 is not 1 or 2!"), 1);
}

TEST(RecordVerifyTest, ACertificateWithoutTheExtensionIsNotValid) {
    // The marlin intermediate carries no attestation record.
    HidlBuf intermediate = testsupport::chainOf(kMarlin)[1];
    os::LogCapture log;
    // Starts as true, so the check after the macro passes only if the call really ran and returned
    // false.
    bool verified = true;
    // The extraction's googletest report says what was missing.
    EXPECT_NONFATAL_FAILURE(verified = km::verify_attestation_record("challenge", "foo", AuthorizationSet(),
                                                                     AuthorizationSet(), intermediate,
                                                                     km::HardwareFeatures()),
                            "location");
    EXPECT_FALSE(verified);
    // The certificate itself is readable here, yet one without a record gets the same line as
    // bytes that are no certificate.
    EXPECT_EQ(log.count("cert not valid!"), 1);

    log.clear();
    // This call stands outside the macro that expects a failure, so a googletest failure raised
    // during it would fail the test.
    EXPECT_FALSE(km::verify_attestation_record("challenge", "foo", AuthorizationSet(), AuthorizationSet(),
                                               HidlBuf(std::string("not a certificate")), km::HardwareFeatures()));
    EXPECT_EQ(log.count("cert not valid!"), 1);
}

// Records made by the software keymaster's encoder, on leaves of its own
// authority.
class MadeRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ca = sim::AttestationCa::createStranger();
        ASSERT_TRUE(ca);
        key = sim::generateEcP256();
        // A minimal list that serves both as the attested parameters and as the expected ones.
        characteristics.push_back(Tag::ALGORITHM, km::Algorithm::EC).push_back(Tag::KEY_SIZE, 256).push_back(Tag::NO_AUTH_REQUIRED);
    }

    // Takes the record as plain bytes, so a test can also put one that does not parse into a
    // properly signed leaf.
    HidlBuf leafWith(const std::vector<uint8_t>& record) {
        sim::X509Ptr cert = sim::issueAttestationCertificate(key.get(), record, *ca, 1700000000000ull);
        return HidlBuf(sim::certificateDer(cert.get()));
    }

    std::unique_ptr<sim::AttestationCa> ca;
    sim::PkeyPtr key;
    AuthorizationSet characteristics;
    os::LogCapture log;
};

TEST_F(MadeRecordTest, ASoftwareListWithoutTheApplicationIdFails) {
    // The record must hold the id, while the caller passes the list without it and "foo" as its
    // own argument; the two agree once the id is joined to the expected list.
    AuthorizationSet withId = characteristics;
    withId.push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("foo"));
    HidlBuf good = leafWith(sim::encodeAttestationRecord(HidlBuf("challenge"), {}, withId, AuthorizationSet()));
    EXPECT_TRUE(km::verify_attestation_record("challenge", "foo", characteristics, AuthorizationSet(), good,
                                              km::HardwareFeatures()));

    // The same call with the same arguments, but the record now lacks the id, so the software
    // lists differ by that one entry.
    HidlBuf without = leafWith(sim::encodeAttestationRecord(HidlBuf("challenge"), {}, characteristics, AuthorizationSet()));
    EXPECT_FALSE(km::verify_attestation_record("challenge", "foo", characteristics, AuthorizationSet(), without,
                                               km::HardwareFeatures()));
    EXPECT_EQ(log.count("expected_sw_enforced not equal att_sw_enforced Possibly b/38394619!"), 1);
}

// The record with one change made to its decoded form.
std::vector<uint8_t> withRecordChange(const std::vector<uint8_t>& record,
                                      const std::function<void(km::KM_KEY_DESCRIPTION*)>& change) {
    const uint8_t* p = record.data();
    km::KM_KEY_DESCRIPTION* desc = km::d2i_KM_KEY_DESCRIPTION(nullptr, &p, static_cast<long>(record.size()));
    if (desc == nullptr) return {};
    change(desc);
    unsigned char* der = nullptr;
    int length = km::i2d_KM_KEY_DESCRIPTION(desc, &der);
    std::vector<uint8_t> out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    km::KM_KEY_DESCRIPTION_free(desc);
    return out;
}

// The same record with another keymaster version.
std::vector<uint8_t> withKeymasterVersion(const std::vector<uint8_t>& record, long version) {
    return withRecordChange(record, [version](km::KM_KEY_DESCRIPTION* desc) {
        ASN1_INTEGER_set(desc->keymaster_version, version);
    });
}

// A software keymaster is version 3 exactly; one that offers symmetric keys
// is at least version 1.
TEST_F(MadeRecordTest, TheKeymasterVersionMustFitTheHardware) {
    AuthorizationSet attested = characteristics;
    attested.push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("foo"));
    std::vector<uint8_t> record = sim::encodeAttestationRecord(HidlBuf("challenge"), {}, attested, AuthorizationSet());
    ASSERT_FALSE(record.empty());
    km::HardwareFeatures software;
    km::HardwareFeatures secureSymmetric;
    secureSymmetric.isSecure = true;
    secureSymmetric.supportsSymmetricCryptography = true;
    struct Case {
        long version;
        const km::HardwareFeatures& features;
        bool verified;
        const char* line;
    };
    const Case cases[] = {
        {3, software, true, nullptr},
        {2, software, false, "att_keymaster_version 2 is not 3!"},
        {4, software, false, "att_keymaster_version 4 is not 3!"},
        {0, secureSymmetric, false, "att_keymaster_version 0 is less than 1!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        log.clear();
        HidlBuf leaf = leafWith(withKeymasterVersion(record, c.version));
        EXPECT_EQ(km::verify_attestation_record("challenge", "foo", characteristics, AuthorizationSet(), leaf,
                                                c.features),
                  c.verified);
        if (c.line != nullptr) {
            EXPECT_EQ(log.count(c.line), 1);
            EXPECT_EQ(log.lines().size(), 1u);
        }
    }
}

// Two records in one certificate could show two verifiers two keys: such a
// certificate has no record at all.
TEST_F(MadeRecordTest, ACertificateWithTwoRecordsIsNotValid) {
    AuthorizationSet attested = characteristics;
    attested.push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("foo"));
    std::vector<uint8_t> record = sim::encodeAttestationRecord(HidlBuf("challenge"), {}, attested, AuthorizationSet());
    sim::X509Ptr cert = sim::issueAttestationCertificate(key.get(), record, *ca, 1700000000000ull);
    ASSERT_TRUE(cert);
    ASSERT_TRUE(km::verify_attestation_record("challenge", "foo", characteristics, AuthorizationSet(),
                                              HidlBuf(sim::certificateDer(cert.get())), km::HardwareFeatures()));
    ASN1_OBJECT* oid = OBJ_txt2obj(km::kAttestationRecordOid, 1);
    ASSERT_NE(oid, nullptr);
    int at = X509_get_ext_by_OBJ(cert.get(), oid, -1);
    ASN1_OBJECT_free(oid);
    ASSERT_GE(at, 0);
    ASSERT_EQ(X509_add_ext(cert.get(), X509_get_ext(cert.get(), at), -1), 1);
    HidlBuf twice(sim::certificateDer(cert.get()));
    log.clear();
    bool verified = true;
    EXPECT_NONFATAL_FAILURE(verified = km::verify_attestation_record("challenge", "foo", characteristics,
                                                                     AuthorizationSet(), twice, km::HardwareFeatures()),
                            "second");
    EXPECT_FALSE(verified);
    EXPECT_EQ(log.count("cert not valid!"), 1);
}

// Every parameter a record's list carries comes back under its own tag with
// its own value.
TEST_F(MadeRecordTest, EveryParameterOfTheListReadsBackUnderItsTag) {
    AuthorizationSet all;
    all.push_back(Tag::PURPOSE, km::KeyPurpose::SIGN)
        .push_back(Tag::ALGORITHM, km::Algorithm::RSA)
        .push_back(Tag::KEY_SIZE, 2048)
        .push_back(Tag::DIGEST, km::Digest::SHA_2_256)
        .push_back(Tag::PADDING, km::PaddingMode::RSA_PSS)
        .push_back(Tag::EC_CURVE, km::EcCurve::P_384)
        .push_back(Tag::RSA_PUBLIC_EXPONENT, 65537)
        .push_back(Tag::ACTIVE_DATETIME, 1000001)
        .push_back(Tag::ORIGINATION_EXPIRE_DATETIME, 1000002)
        .push_back(Tag::USAGE_EXPIRE_DATETIME, 1000003)
        .push_back(Tag::NO_AUTH_REQUIRED)
        .push_back(Tag::USER_AUTH_TYPE, 2)
        .push_back(Tag::AUTH_TIMEOUT, 300)
        .push_back(Tag::ALL_APPLICATIONS)
        .push_back(Tag::CREATION_DATETIME, 1000004)
        .push_back(Tag::ORIGIN, km::KeyOrigin::IMPORTED)
        .push_back(Tag::ROLLBACK_RESISTANT)
        .push_back(Tag::OS_VERSION, 80000)
        .push_back(Tag::OS_PATCHLEVEL, 201801)
        .push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("app"));
    for (bool inTee : {false, true}) {
        SCOPED_TRACE(inTee ? "hardware list" : "software list");
        std::vector<uint8_t> record = sim::encodeAttestationRecord(HidlBuf("challenge"), {}, inTee ? AuthorizationSet() : all,
                                                                   inTee ? all : AuthorizationSet());
        ASSERT_FALSE(record.empty());
        AuthorizationSet sw, hw;
        uint32_t av, kv;
        km::SecurityLevel al, kl;
        HidlBuf challenge, uniqueId;
        ASSERT_EQ(km::parse_attestation_record(record.data(), record.size(), &av, &al, &kv, &kl, &challenge, &sw, &hw,
                                               &uniqueId),
                  km::ErrorCode::OK);
        AuthorizationSet read = inTee ? hw : sw;
        AuthorizationSet want = all;
        read.Sort();
        want.Sort();
        EXPECT_TRUE(read == want);
        EXPECT_EQ(read.size(), all.size());
        EXPECT_EQ((inTee ? sw : hw).size(), 0u);
    }
}

TEST_F(MadeRecordTest, AMalformedOrOutOfRangeRecordDoesNotParse) {
    const std::vector<uint8_t> truncated = {0x30, 0x03, 0x02, 0x01};
    AuthorizationSet huge;
    huge.push_back(Tag::CREATION_DATETIME, ~0ull);
    AuthorizationSet attested = huge;
    attested.push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("foo"));
    std::vector<uint8_t> valid = sim::encodeAttestationRecord(HidlBuf("challenge"), {}, attested, AuthorizationSet());
    ASSERT_FALSE(valid.empty());
    // The same record with a key size of 2^40: a value the parameter cannot hold.
    std::vector<uint8_t> oversized;
    {
        const uint8_t* p = valid.data();
        km::KM_KEY_DESCRIPTION* desc = km::d2i_KM_KEY_DESCRIPTION(nullptr, &p, static_cast<long>(valid.size()));
        ASSERT_NE(desc, nullptr);
        desc->tee_enforced->key_size = ASN1_INTEGER_new();
        ASN1_INTEGER_set_int64(desc->tee_enforced->key_size, 1ll << 40);
        unsigned char* der = nullptr;
        int length = km::i2d_KM_KEY_DESCRIPTION(desc, &der);
        oversized.assign(der, der + length);
        OPENSSL_free(der);
        km::KM_KEY_DESCRIPTION_free(desc);
    }
    // A key size below what a 32-bit parameter holds, and a date of 65 bits.
    std::vector<uint8_t> negative = withRecordChange(valid, [](km::KM_KEY_DESCRIPTION* desc) {
        desc->tee_enforced->key_size = ASN1_INTEGER_new();
        ASN1_INTEGER_set_int64(desc->tee_enforced->key_size, static_cast<int64_t>(INT32_MIN) - 1);
    });
    std::vector<uint8_t> longDate = withRecordChange(valid, [](km::KM_KEY_DESCRIPTION* desc) {
        BIGNUM* bn = BN_new();
        BN_set_bit(bn, 64);
        BN_to_ASN1_INTEGER(bn, desc->software_enforced->creation_date_time);
        BN_free(bn);
    });
    const std::vector<uint8_t>* malformed[] = {&truncated, &oversized, &negative, &longDate};
    for (const std::vector<uint8_t>* record : malformed) {
        log.clear();
        EXPECT_FALSE(km::verify_attestation_record("challenge", "foo", huge, AuthorizationSet(), leafWith(*record),
                                                   km::HardwareFeatures()));
        EXPECT_EQ(log.count("parse_attestation_record not ok!"), 1);
    }
    // Unmodified, the 64-bit maximum comes through whole.
    EXPECT_TRUE(km::verify_attestation_record("challenge", "foo", huge, AuthorizationSet(), leafWith(valid),
                                              km::HardwareFeatures()));
}

}  // namespace
