// verify_chain and the record parser on real chains from four devices (RSA
// and EC; TEE, StrongBox and software attestation; factory and remotely
// provisioned keys), with upstream's own parse of each leaf as the oracle;
// and the naming and authority rules of a link, on chains made here.
#include <gtest/gtest.h>
#include <openssl/asn1t.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attestation/AttestationRecord.h"
#include "attestation/AttestationVerify.h"
#include "attestation/AttestationTestData.h"
#include "os/Log.h"
#include "sim/AttestationCa.h"
#include "sim/SoftAttestation.h"

namespace {

namespace km = android::hardware::keymaster::V3_0;
using km::AuthorizationSet;
using km::HidlBuf;
using km::Tag;
using testsupport::base64;

// What the attestation application id holds: the calling packages and the
// digests of their signing certificates.
typedef struct {
    // TEST_PACKAGE_INFO_new allocates both members, so the encoder below fills them in place.
    ASN1_OCTET_STRING* package_name;
    ASN1_INTEGER* version;
} TEST_PACKAGE_INFO;
// Defines the typed stack functions, such as sk_TEST_PACKAGE_INFO_push, that STACK_OF needs for a
// type of one's own.
DEFINE_STACK_OF(TEST_PACKAGE_INFO)
DEFINE_STACK_OF(ASN1_OCTET_STRING)
typedef struct {
    // Both lists are encoded as SET OF, whose elements DER sorts by their bytes. The order in
    // which the JSON lists packages or digests therefore does not change the result.
    STACK_OF(TEST_PACKAGE_INFO) * package_infos;
    STACK_OF(ASN1_OCTET_STRING) * signature_digests;
} TEST_APPLICATION_ID;

// The templates, not the structs, fix the encoding: fields are written in the order given here.
// Swapping two lines would still compile but give other bytes, and the comparison with the record
// would fail.
ASN1_SEQUENCE(TEST_PACKAGE_INFO) = {
    ASN1_SIMPLE(TEST_PACKAGE_INFO, package_name, ASN1_OCTET_STRING),
    ASN1_SIMPLE(TEST_PACKAGE_INFO, version, ASN1_INTEGER),
} ASN1_SEQUENCE_END(TEST_PACKAGE_INFO)
ASN1_SEQUENCE(TEST_APPLICATION_ID) = {
    ASN1_SET_OF(TEST_APPLICATION_ID, package_infos, TEST_PACKAGE_INFO),
    ASN1_SET_OF(TEST_APPLICATION_ID, signature_digests, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(TEST_APPLICATION_ID)
// Only what the encoder below uses: the rest would be unused statics here.
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(TEST_PACKAGE_INFO)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(TEST_APPLICATION_ID)

// The DER application id built from the JSON, to compare with the record's
// bytes: byte equality shows the parser handed over the field exactly.
std::vector<uint8_t> encodeApplicationId(const nlohmann::json& id) {
    // Owns the whole tree: what is pushed on its stacks is released with it by the one free at the
    // end.
    TEST_APPLICATION_ID* app = TEST_APPLICATION_ID_new();
    for (const auto& package : id["packages"]) {
        TEST_PACKAGE_INFO* info = TEST_PACKAGE_INFO_new();
        std::string name = package["name"];
        ASN1_OCTET_STRING_set(info->package_name, reinterpret_cast<const unsigned char*>(name.data()),
                              static_cast<int>(name.size()));
        // The JSON keeps the version as decimal text, so it is converted before it is stored.
        ASN1_INTEGER_set_int64(info->version, std::stoll(package["version"].get<std::string>()));
        // A failed push does not take the element over, so it is freed here.
        if (!sk_TEST_PACKAGE_INFO_push(app->package_infos, info)) TEST_PACKAGE_INFO_free(info);
    }
    for (const auto& signature : id["signatures"]) {
        std::vector<uint8_t> digest = base64(signature);
        ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(s, digest.data(), static_cast<int>(digest.size()));
        sk_ASN1_OCTET_STRING_push(app->signature_digests, s);
    }
    // Null makes ASN1_item_i2d allocate the buffer itself, which is why OPENSSL_free releases it.
    unsigned char* der = nullptr;
    int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(app), &der, ASN1_ITEM_rptr(TEST_APPLICATION_ID));
    // A failed encoding gives a length of 0 or less. The clamp turns that into an empty range, and
    // the caller's comparison then fails instead of reading a wild range.
    std::vector<uint8_t> out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    TEST_APPLICATION_ID_free(app);
    return out;
}

// Turns the JSON's name for a level into the number the parser gives. An unknown name is a test
// failure, and 99 matches none of the three levels, so the comparison fails as well.
uint32_t securityLevel(const std::string& name) {
    if (name == "SOFTWARE") return 0;
    if (name == "TRUSTED_ENVIRONMENT") return 1;
    if (name == "STRONG_BOX") return 2;
    ADD_FAILURE() << "unknown security level " << name;
    return 99;
}

// Numbers stand in the JSON as text; text that is no number makes these throw. Values such as a
// creation time in milliseconds need u64: 1700000000000 is far above the 32-bit limit of
// 4294967295.
uint32_t u32(const nlohmann::json& v) { return static_cast<uint32_t>(std::stoul(v.get<std::string>())); }
uint64_t u64(const nlohmann::json& v) { return std::stoull(v.get<std::string>()); }

// Collects every value of a tag in the set's order. An absent tag gives an empty vector, so
// comparing with a vector of one value shows that the tag occurs exactly once. It reads the 32-bit
// member; tags with 64-bit values are read through find and longInteger instead.
std::vector<uint32_t> values(const AuthorizationSet& set, Tag tag) {
    std::vector<uint32_t> out;
    for (const km::KeyParameter& p : set) {
        if (p.tag == tag) out.push_back(p.integer);
    }
    return out;
}

struct ChainCase {
    // Selects the chain and its expected JSON, and becomes the test's suffix, so it may hold only
    // letters, digits and underscores.
    const char* name;
    const char* root;
    const char* wrongRoot;  // a root of another key
    // Certificates in the chain, the root at its end included.
    size_t length;
};

// The chain's name in test listings, rather than its bytes.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const char kRsa2016[] = "google_hw_root_rsa4096_2016_e8fa196314d2fa18.pem";
const char kRsa2019[] = "google_hw_root_rsa4096_2019_d50ff25ba3f2d6b3.pem";
// No chain below ends in this root: it is the wrong root of one case and one more candidate when
// all roots are given at once.
const char kRsa2022[] = "google_hw_root_rsa4096_2022_f1c172a699eaf51d.pem";
const char kEc2025[] = "google_hw_root_ecp384_2025_key_attestation_ca1.pem";
const char kSoftware[] = "android_sw_attestation_root_ec_a2059ed10e435b57.pem";

// A row added here runs through every RealChainTest. The length guards against a chain that loads
// short, over which the loops would check less than they seem to.
const ChainCase kChains[] = {
    {"rsa_tee_factory_blueline_sdk28", kRsa2016, kEc2025, 4},
    {"ec_strongbox_rkp_caiman_sdk36", kRsa2019, kEc2025, 5},
    {"ec_tee_rkp_2025root_tegu_sdk36", kEc2025, kRsa2022, 5},
    {"ec_software_marlin_sdk29", kSoftware, kRsa2016, 3},
};

// Loads one row's chain and root before each test. Six tests over four rows make 24 runs, each
// with its own log capture, so counts start from zero.
class RealChainTest : public ::testing::TestWithParam<ChainCase> {
protected:
    void SetUp() override {
        chain = testsupport::chainOf(GetParam().name);
        root = testsupport::rootOf(GetParam().root);
        // A fatal failure in SetUp keeps the test body from running, where chain[0] would be read
        // from an empty vector.
        ASSERT_EQ(chain.size(), GetParam().length);
        ASSERT_FALSE(root.empty());
    }

    // How many log lines blame the certificate at this index, counted from 0 at the leaf.
    int failuresAt(size_t index) {
        return log.countContaining("Verification of certificate " + std::to_string(index) + " failed!");
    }

    std::vector<HidlBuf> chain;
    HidlBuf root;
    os::LogCapture log;
};

TEST_P(RealChainTest, VerifiesAgainstItsRootWithOrWithoutTheRootInTheChain) {
    EXPECT_TRUE(km::verify_chain(chain, {root}));
    // Leaves out the root, so the last certificate left has to be checked against the anchor
    // directly. Of a chain of 4, certificates 0 to 2 remain.
    std::vector<HidlBuf> withoutRoot(chain.begin(), chain.end() - 1);
    EXPECT_TRUE(km::verify_chain(withoutRoot, {root}));
    // Among all the roots at once, as a file of several roots gives them.
    std::vector<HidlBuf> all;
    // The software root comes last of the five, so its chain passes only if the search goes on
    // past anchors that do not fit.
    for (const char* file : {kRsa2016, kRsa2019, kRsa2022, kEc2025, kSoftware}) all.push_back(testsupport::rootOf(file));
    EXPECT_TRUE(km::verify_chain(chain, all));
    // Covers all three calls above, as the log was not cleared between them: an accepted chain
    // logs nothing.
    EXPECT_EQ(log.lines().size(), 0u);
}

TEST_P(RealChainTest, FailsAgainstARootOfAnotherKeyAtTheLastCertificate) {
    EXPECT_FALSE(km::verify_chain(chain, {testsupport::rootOf(GetParam().wrongRoot)}));
    // The links inside the chain still hold, so the blame falls on the certificate that meets the
    // anchor: index 3 for a chain of 4.
    EXPECT_EQ(failuresAt(chain.size() - 1), 1);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_P(RealChainTest, FailsWithAnyOneSignatureByteFlipped) {
    for (size_t i = 0; i < chain.size(); i++) {
        SCOPED_TRACE(i);
        log.clear();
        std::vector<HidlBuf> damaged = chain;
        // A certificate ends with its signature, so the flipped byte leaves names and key as they
        // were. The link below still verifies with that key, and only certificate i fails. The
        // last round damages the chain's copy of the root, while the anchor stays whole.
        damaged[i] = testsupport::withLastByteFlipped(damaged[i]);
        EXPECT_FALSE(km::verify_chain(damaged, {root}));
        EXPECT_EQ(failuresAt(i), 1);
    }
}

TEST_P(RealChainTest, FailsReversedOrWithTheLeafAlone) {
    // Puts the root at index 0, where the next certificate's key did not sign it.
    std::vector<HidlBuf> reversed(chain.rbegin(), chain.rend());
    EXPECT_FALSE(km::verify_chain(reversed, {root}));
    EXPECT_EQ(failuresAt(0), 1);

    log.clear();
    // Each chain has at least 3 certificates, so the root did not sign the leaf itself; without
    // the certificates between them the first link fails.
    EXPECT_FALSE(km::verify_chain({chain[0]}, {root}));
    EXPECT_EQ(failuresAt(0), 1);
}

// Takes the record out of the leaf, parses it and compares it field by field with the JSON. A
// field the JSON lacks must be absent from the parsed sets too, so the test catches values made up
// as well as values lost.
TEST_P(RealChainTest, RecordReadsAsTheIndependentParseSays) {
    nlohmann::json expected = testsupport::expectedOf(GetParam().name);
    std::vector<uint8_t> record = testsupport::recordOf(chain[0]);
    ASSERT_FALSE(record.empty());

    uint32_t attestationVersion = 0, keymasterVersion = 0;
    km::SecurityLevel attestationLevel, keymasterLevel;
    HidlBuf challenge, uniqueId;
    AuthorizationSet sw, hw;
    // Fatal, because the two security levels have no value before the parser sets them.
    ASSERT_EQ(km::parse_attestation_record(record.data(), record.size(), &attestationVersion, &attestationLevel,
                                           &keymasterVersion, &keymasterLevel, &challenge, &sw, &hw, &uniqueId),
              km::ErrorCode::OK);

    EXPECT_EQ(attestationVersion, u32(expected["attestationVersion"]));
    EXPECT_EQ(keymasterVersion, u32(expected["keyMintVersion"]));
    EXPECT_EQ(static_cast<uint32_t>(attestationLevel), securityLevel(expected["attestationSecurityLevel"]));
    EXPECT_EQ(static_cast<uint32_t>(keymasterLevel), securityLevel(expected["keyMintSecurityLevel"]));
    EXPECT_EQ(std::vector<uint8_t>(challenge), base64(expected["attestationChallenge"]));
    EXPECT_EQ(std::vector<uint8_t>(uniqueId), base64(expected["uniqueId"]));

    const nlohmann::json& swExpected = expected["softwareEnforced"];
    // find returns null for an absent tag, so it is checked before the next line follows the
    // pointer.
    ASSERT_NE(sw.find(Tag::CREATION_DATETIME), nullptr);
    EXPECT_EQ(sw.find(Tag::CREATION_DATETIME)->longInteger, u64(swExpected["creationDateTime"]));
    ASSERT_NE(sw.find(Tag::ATTESTATION_APPLICATION_ID), nullptr);
    EXPECT_EQ(sw.find(Tag::ATTESTATION_APPLICATION_ID)->blob, encodeApplicationId(swExpected["attestationApplicationId"]));

    const nlohmann::json& hwExpected = expected["hardwareEnforced"];
    std::vector<uint32_t> purposes;
    // The order counts here: the parser has to keep purposes in the order the JSON lists them.
    for (const auto& p : hwExpected["purposes"]) purposes.push_back(u32(p));
    EXPECT_EQ(values(hw, Tag::PURPOSE), purposes);
    EXPECT_EQ(values(hw, Tag::ALGORITHM), std::vector<uint32_t>{u32(hwExpected["algorithms"])});
    EXPECT_EQ(values(hw, Tag::KEY_SIZE), std::vector<uint32_t>{u32(hwExpected["keySize"])});
    std::vector<uint32_t> digests, paddings;
    // A missing list reads as an empty one, which then demands that the record carry no digest;
    // paddings work the same way.
    for (const auto& d : hwExpected.value("digests", nlohmann::json::array())) digests.push_back(u32(d));
    for (const auto& p : hwExpected.value("paddings", nlohmann::json::array())) paddings.push_back(u32(p));
    EXPECT_EQ(values(hw, Tag::DIGEST), digests);
    EXPECT_EQ(values(hw, Tag::PADDING), paddings);
    if (hwExpected.contains("ecCurve")) {
        EXPECT_EQ(values(hw, Tag::EC_CURVE), std::vector<uint32_t>{u32(hwExpected["ecCurve"])});
    } else {
        EXPECT_FALSE(hw.contains(Tag::EC_CURVE));
    }
    if (hwExpected.contains("rsaPublicExponent")) {
        ASSERT_NE(hw.find(Tag::RSA_PUBLIC_EXPONENT), nullptr);
        EXPECT_EQ(hw.find(Tag::RSA_PUBLIC_EXPONENT)->longInteger, u64(hwExpected["rsaPublicExponent"]));
    }
    // These tags carry no value of interest: being present means true. A key missing from the JSON
    // counts as false.
    EXPECT_EQ(hw.contains(Tag::NO_AUTH_REQUIRED), hwExpected.value("noAuthRequired", false));
    EXPECT_EQ(hw.contains(Tag::ROLLBACK_RESISTANT), hwExpected.value("rollbackResistant", false));
    // Ties the JSON's word to the 0 expected on the next line; a chain with another origin would
    // need a mapping first.
    ASSERT_EQ(hwExpected["origin"], "GENERATED");
    EXPECT_EQ(values(hw, Tag::ORIGIN), std::vector<uint32_t>{0});
    // Holds one value or none, so a single comparison covers both a field that must match and one
    // that must be absent.
    std::vector<uint32_t> osVersion, osPatch;
    if (hwExpected.contains("osVersion")) osVersion.push_back(u32(hwExpected["osVersion"]));
    if (hwExpected.contains("osPatchLevel")) osPatch.push_back(u32(hwExpected["osPatchLevel"]));
    EXPECT_EQ(values(hw, Tag::OS_VERSION), osVersion);
    EXPECT_EQ(values(hw, Tag::OS_PATCHLEVEL), osPatch);
    // Later keymasters' fields (patch levels of vendor and boot, device ids,
    // module hash) decode but are no parameters of this keymaster version.
    for (const km::KeyParameter& p : hw) EXPECT_LE(km::tagNumber(p.tag), 709u);
}

TEST_P(RealChainTest, EveryTruncationOrExtraByteOfTheRecordIsRefused) {
    std::vector<uint8_t> record = testsupport::recordOf(chain[0]);
    ASSERT_FALSE(record.empty());
    // Parses into new outputs at each call, so nothing left by one length can affect the next.
    // Only the return code matters here.
    auto parse = [](const std::vector<uint8_t>& bytes) {
        uint32_t av = 0, kv = 0;
        km::SecurityLevel al, kl;
        HidlBuf challenge, uniqueId;
        AuthorizationSet sw, hw;
        // A copy of exactly the given length, so the sanitizer sees any read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        return km::parse_attestation_record(exact.get(), bytes.size(), &av, &al, &kv, &kl, &challenge, &sw, &hw,
                                            &uniqueId);
    };
    // Runs from 0 bytes to one short of the whole. The assertion is fatal so that a fault stops at
    // the first bad length instead of repeating for each one after it.
    for (size_t length = 0; length < record.size(); length++) {
        std::vector<uint8_t> cut(record.begin(), record.begin() + length);
        ASSERT_EQ(parse(cut), km::ErrorCode::UNKNOWN_ERROR) << "cut at " << length;
    }
    std::vector<uint8_t> longer = record;
    // The record before this byte is complete, so the refusal shows that the parser demands that
    // the input end where the record does.
    longer.push_back(0);
    EXPECT_EQ(parse(longer), km::ErrorCode::UNKNOWN_ERROR);
    // The control: the whole record passes through the same helper, so the refusals above come
    // from the length alone.
    EXPECT_EQ(parse(record), km::ErrorCode::OK);
}

// Names each run after its chain, as in
// Devices/RealChainTest.RecordReadsAsTheIndependentParseSays/ec_software_marlin_sdk29, instead of
// by a number.
INSTANTIATE_TEST_SUITE_P(Devices, RealChainTest, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Links that are signed but named wrongly, on chains of the software
// keymaster's own authority.
class ChainLinkTest : public ::testing::Test {
protected:
    // Builds a sound chain of three: a leaf for a new key, the intermediate that signed it and the
    // root. A test may call this again to start over with a new authority, leaf and anchors, but
    // the captured log stays.
    void SetUp() override {
        ca = sim::AttestationCa::createStranger();
        ASSERT_TRUE(ca);
        key = sim::generateEcP256();
        std::vector<uint8_t> record = sim::encodeAttestationRecord(HidlBuf("challenge"), {}, AuthorizationSet(), AuthorizationSet());
        leaf = sim::issueAttestationCertificate(key.get(), record, *ca, 1700000000000ull);
        ASSERT_TRUE(leaf);
        std::vector<std::vector<uint8_t>> tail = ca->chainTail();
        intermediate = tail[0];
        root = tail[1];
    }

    // The leaf with one name changed, signed again by the intermediate.
    HidlBuf resigned(bool issuer, const char* commonName) {
        // The new name has a CN alone and replaces the whole old one. The change is made on the
        // fixture's own leaf, so a second call would build on the first unless SetUp runs between
        // them.
        X509_NAME* name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        // Both setters copy the name, so it can be freed right after.
        issuer ? X509_set_issuer_name(leaf.get(), name) : X509_set_subject_name(leaf.get(), name);
        X509_NAME_free(name);
        // Has to follow the change of name, which the signature covers. With the old signature the
        // chain would fail as badly signed, and the name rule would not be reached.
        X509_sign(leaf.get(), ca->intermediateKey(), EVP_sha256());
        return HidlBuf(sim::certificateDer(leaf.get()));
    }

    std::unique_ptr<sim::AttestationCa> ca;
    sim::PkeyPtr key;
    sim::X509Ptr leaf;
    HidlBuf intermediate, root;
    os::LogCapture log;
};

TEST_F(ChainLinkTest, NamesMustLinkUpAndTheFirstCertificateIsTheKeys) {
    // The unchanged chain passes, so each refusal below is due to the one name changed.
    EXPECT_TRUE(km::verify_chain({HidlBuf(sim::certificateDer(leaf.get())), intermediate, root}, {root}));

    EXPECT_FALSE(km::verify_chain({resigned(true, "Someone Else"), intermediate}, {root}));
    EXPECT_EQ(log.count("Cert 0 has wrong issuer.  (Possibly b/38394614)"), 1);

    // The leaf now carries the wrong issuer; a new one makes the subject the only thing at odds in
    // the next check.
    SetUp();
    log.clear();
    // The first certificate must have the subject that keystore keys are given, even where
    // signature and issuer are right.
    EXPECT_FALSE(km::verify_chain({resigned(false, "Not A Keystore Key"), intermediate}, {root}));
    EXPECT_EQ(log.count("Cert 0 has wrong subject.  (Possibly b/38394614)"), 1);
}

TEST_F(ChainLinkTest, WhatIsNoCertificateIsNotValid) {
    // With no certificates there is no link to fail, so an empty chain passes even without
    // anchors. A true result therefore does not tell a caller that there was a certificate.
    EXPECT_TRUE(km::verify_chain({}, {}));
    HidlBuf der(sim::certificateDer(leaf.get()));
    HidlBuf trailing = der;
    trailing.push_back(0);
    // A leaf that is no certificate, an empty second entry, a leaf with one byte after its DER,
    // and a sound chain.
    const std::vector<std::vector<HidlBuf>> chains = {
        {HidlBuf("junk"), intermediate}, {der, HidlBuf()}, {trailing, intermediate}, {der, intermediate, root}};
    // Paired with the chains by index, so both lists must stay equally long. The last entry is
    // empty: there the chain is sound and only the anchor is lacking.
    const std::vector<std::vector<HidlBuf>> anchors = {{root}, {root}, {root}, {}};
    for (size_t i = 0; i < chains.size(); i++) {
        SCOPED_TRACE(i);
        log.clear();
        EXPECT_FALSE(km::verify_chain(chains[i], anchors[i]));
        EXPECT_EQ(log.count("key_cert signing_cert not valid!"), 1);
    }
}

}  // namespace

namespace {

// A certificate for key under commonName, issued by issuer (null: by
// itself) and signed with signerKey, carrying the extensions given in
// OpenSSL's configuration form.
sim::X509Ptr issue(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* signerKey,
                   const std::vector<std::pair<int, const char*>>& extensions) {
    sim::X509Ptr cert(X509_new());
    // The field counts from 0, so 2 means X.509 version 3, the version that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // One hour from now, long enough for a test run.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself. Its subject has to be set before this point,
    // because the issuer's name is copied from it next.
    X509* issuerCert = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    for (const auto& extension : extensions) {
        X509V3_CTX ctx;
        // No configuration database stands behind the values, so each must be complete in itself
        // and cannot refer to a section.
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuerCert, cert.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, extension.first, extension.second);
        // Not fatal, as gtest's fatal assertions work only in functions that return nothing; hence
        // the null check that follows.
        EXPECT_NE(ext, nullptr) << extension.second;
        // Adds a copy, so the original is freed in any case; freeing null does nothing.
        if (ext != nullptr) X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Comes last, since the signature covers all that was set above. Nothing here compares
    // signerKey with the issuer's key: the caller has to pass the two as a pair.
    EXPECT_GT(X509_sign(cert.get(), signerKey, EVP_sha256()), 0);
    return cert;
}

HidlBuf der(const sim::X509Ptr& cert) { return HidlBuf(sim::certificateDer(cert.get())); }

using Extensions = std::vector<std::pair<int, const char*>>;
// The extensions of a full authority. Basic constraints are required, while key usage may be left
// out, as the table's second row shows; if present, it must allow signing certificates.
const Extensions kCa = {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign"}};

// Only an authority may sign a link: a root, middle and, where a case
// wants one, lower authority built here, each as the case makes it, above
// an attested key's certificate.
TEST(ChainAuthorityTest, EverySignerIsACaWithinItsPathLength) {
    // The keys are shared by all cases; the certificates are made anew in each, as their
    // extensions differ.
    sim::PkeyPtr rootKey = sim::generateEcP256(), midKey = sim::generateEcP256(), lowKey = sim::generateEcP256(),
                 leafKey = sim::generateEcP256();
    const struct {
        const char* what;
        // A path length limits the authorities below a signer, and the attested key's certificate
        // is not counted. With a lower authority the chain is key 0, lower 1, middle 2. The middle
        // one signs cert 1 and has one authority below it, so pathlen:0 is refused and pathlen:1
        // accepted.
        Extensions root, mid;
        bool low;  // a lower authority between the middle one and the key
        // Whether the chain repeats the anchor at its end. In the last row the anchor then has the
        // middle one and its own copy below it; leaving out the copy gives 1, which pathlen:1
        // allows.
        bool rootInChain;
        // The whole log line expected. The number in it is the index of the certificate that was
        // signed, not of its signer.
        const char* refusal;  // null: accepted
    } kCases[] = {
        {"authorities as they should be", kCa, kCa, true, true, nullptr},
        {"a middle one without a key usage", kCa, {{NID_basic_constraints, "critical,CA:TRUE"}}, false, false,
         nullptr},
        {"a middle one marked no CA", kCa,
         {{NID_basic_constraints, "critical,CA:FALSE"}, {NID_key_usage, "critical,keyCertSign"}}, false, false,
         "Signer of cert 0 is not a CA"},
        {"a middle one without basic constraints", kCa, {{NID_key_usage, "critical,keyCertSign"}}, false, false,
         "Signer of cert 0 is not a CA"},
        {"a middle one whose key may not sign certificates", kCa,
         {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,digitalSignature"}}, false, false,
         "Signer of cert 0 is not a CA"},
        {"a root that is no CA", {{NID_key_usage, "critical,keyCertSign"}}, kCa, false, false,
         "Signer of cert 1 is not a CA"},
        {"a middle path length of 0 with a lower authority", kCa,
         {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"}}, true, false,
         "Signer of cert 1 allows 0 certificates below it, not 1"},
        {"a middle path length of 1 with a lower authority", kCa,
         {{NID_basic_constraints, "critical,CA:TRUE,pathlen:1"}}, true, false, nullptr},
        {"a root path length of 0 above a middle one", {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"}}, kCa,
         false, false, "Signer of cert 1 allows 0 certificates below it, not 1"},
        // The root repeated in the chain issued itself: it does not count.
        {"a root path length of 1, the root in the chain", {{NID_basic_constraints, "critical,CA:TRUE,pathlen:1"}},
         kCa, false, true, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        sim::X509Ptr root = issue(rootKey.get(), "Root", nullptr, rootKey.get(), c.root);
        sim::X509Ptr mid = issue(midKey.get(), "Middle", root.get(), rootKey.get(), c.mid);
        // Built in every case but put in the chain only where the case asks for it; otherwise the
        // middle authority issues the leaf.
        sim::X509Ptr low = issue(lowKey.get(), "Lower", mid.get(), midKey.get(), kCa);
        X509* leafIssuer = c.low ? low.get() : mid.get();
        sim::X509Ptr leaf = issue(leafKey.get(), "Android Keystore Key", leafIssuer, c.low ? lowKey.get() : midKey.get(),
                                  {{NID_key_usage, "critical,digitalSignature"}});
        // The order verify_chain expects: the key's certificate first, then each signer above it.
        std::vector<HidlBuf> chain = {der(leaf)};
        if (c.low) chain.push_back(der(low));
        chain.push_back(der(mid));
        if (c.rootInChain) chain.push_back(der(root));
        os::LogCapture log;
        // The anchor is the root of this very case, so a rule on the root is tested even when the
        // chain leaves the root out.
        EXPECT_EQ(km::verify_chain(chain, {der(root)}), c.refusal == nullptr);
        if (c.refusal != nullptr) {
            EXPECT_EQ(log.count(c.refusal), 1);
            // The refusal is the only line: checking ends at the first bad link.
            EXPECT_EQ(log.lines().size(), 1u);
        }
    }
}

// The holder of an attested key's private key signs a record of its own
// choosing under it: the attested certificate is no authority, so the
// chain is refused wherever the attested certificate stands in it.
TEST(ChainAuthorityTest, AnAttestedKeyCannotVouchForAnother) {
    std::unique_ptr<sim::AttestationCa> ca = sim::AttestationCa::createStranger();
    ASSERT_TRUE(ca);
    sim::PkeyPtr attestedKey = sim::generateEcP256(), forgedKey = sim::generateEcP256();
    std::vector<uint8_t> record =
        sim::encodeAttestationRecord(HidlBuf("challenge"), {}, AuthorizationSet(), AuthorizationSet());
    sim::X509Ptr attested = sim::issueAttestationCertificate(attestedKey.get(), record, *ca, 1700000000000ull);
    ASSERT_TRUE(attested);
    // Signature and issuer name both fit the attested certificate, and the subject is the one a
    // key's certificate needs. What remains to refuse it is that its signer is no authority.
    sim::X509Ptr forged = issue(forgedKey.get(), "Android Keystore Key", attested.get(), attestedKey.get(), {});
    std::vector<std::vector<uint8_t>> tail = ca->chainTail();
    HidlBuf intermediate(tail[0]), root(tail[1]);

    os::LogCapture log;
    // Fatal: if the true chain did not pass, the refusals below would prove nothing.
    ASSERT_TRUE(km::verify_chain({der(attested), intermediate, root}, {root})) << "the chain it was issued in";
    EXPECT_FALSE(km::verify_chain({der(forged), der(attested), intermediate, root}, {root}));
    EXPECT_EQ(log.count("Signer of cert 0 is not a CA"), 1);
    log.clear();
    // Here the attested certificate is the anchor itself. Being an anchor does not exempt it: it
    // has to be a CA like any other signer, and the refusal reads the same.
    EXPECT_FALSE(km::verify_chain({der(forged)}, {der(attested)}));
    EXPECT_EQ(log.count("Signer of cert 0 is not a CA"), 1);
}

}  // namespace
