// The software keymaster answers as a keymaster 3.0 does: the keys it makes,
// the error codes it refuses with, and an authority that outlives it.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "attestation/AttestationTestData.h"
#include "attestation/AttestationVerify.h"
#include "sim/Board.h"
#include "sim/SoftKeymaster.h"

namespace {

namespace km = android::hardware::keymaster::V3_0;
using km::AuthorizationSet;
using km::ErrorCode;
using km::HidlBuf;
using km::Tag;

// Drives the keymaster directly, without the self-check. generate() and attest() turn its callback
// interface into plain return values.
class SoftKeymasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        keymaster = sim::SoftKeymaster::create(caDir());
        ASSERT_TRUE(keymaster);
    }
    // The same directory each time, which lets a second create() find the authority that the first
    // one stored.
    std::string caDir() const { return board.realPath("/data/vendor/keymaster"); }

    // Returns the error code and fills the outputs that were asked for. The callback writes
    // through references to this frame, so it has to run before generateKey returns. The outputs
    // are copied whatever the code is, so they mean something only after OK.
    ErrorCode generate(const AuthorizationSet& desc, HidlBuf* blob = nullptr, km::KeyCharacteristics* chars = nullptr) {
        // UNIMPLEMENTED is not expected by any test here, so a callback that was never called
        // cannot pass for OK or for an expected refusal.
        ErrorCode error = ErrorCode::UNIMPLEMENTED;
        keymaster->generateKey(desc.hidl_data(), [&](ErrorCode e, const std::vector<uint8_t>& b, const km::KeyCharacteristics& c) {
            error = e;
            if (blob != nullptr) *blob = b;
            if (chars != nullptr) *chars = c;
        });
        return error;
    }

    // The counterpart of generate(), with the same starting value for the same reason. A chain
    // passed in is replaced, not appended to.
    ErrorCode attest(const HidlBuf& blob, const AuthorizationSet& params, std::vector<HidlBuf>* chain = nullptr) {
        ErrorCode error = ErrorCode::UNIMPLEMENTED;
        keymaster->attestKey(blob, params.hidl_data(), [&](ErrorCode e, const std::vector<std::vector<uint8_t>>& c) {
            error = e;
            if (chain != nullptr) chain->assign(c.begin(), c.end());
        });
        return error;
    }

    static AuthorizationSet rsa(uint32_t bits, uint64_t exponent) {
        AuthorizationSet d;
        d.push_back(Tag::ALGORITHM, km::Algorithm::RSA).push_back(Tag::KEY_SIZE, bits).push_back(Tag::RSA_PUBLIC_EXPONENT, exponent);
        return d;
    }
    // Sets the algorithm and size alone. That is enough for AES and EC, but HMAC also wants a
    // digest and a minimum MAC length, which the tests add themselves.
    static AuthorizationSet sized(km::Algorithm a, uint32_t bits) {
        AuthorizationSet d;
        d.push_back(Tag::ALGORITHM, a).push_back(Tag::KEY_SIZE, bits);
        return d;
    }
    // The smallest parameter set that attestKey accepts for an RSA key. The values "challenge" and
    // "foo" are the ones later looked for in the record.
    static AuthorizationSet challengeAndId() {
        AuthorizationSet p;
        p.push_back(Tag::ATTESTATION_CHALLENGE, HidlBuf("challenge")).push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("foo"));
        return p;
    }

    sim::Board board;
    std::shared_ptr<sim::SoftKeymaster> keymaster;
};

TEST_F(SoftKeymasterTest, GenerateKeyAnswersWhatItCannotMake) {
    // The HMAC descriptions build on each other, so each one gets past the previous check and
    // meets the next: no digest, then no minimum length, then a length that is too large.
    AuthorizationSet hmacNoMinMac = sized(km::Algorithm::HMAC, 128);
    hmacNoMinMac.push_back(Tag::DIGEST, km::Digest::SHA_2_256);
    AuthorizationSet hmacLongMinMac = hmacNoMinMac;
    // SHA-256 yields 256 bits, so a MAC of at least 512 bits cannot be made from it.
    hmacLongMinMac.push_back(Tag::MIN_MAC_LENGTH, 512);
    // Names the curve where the "EC 384" row names the size, because the two are refused with
    // different codes.
    AuthorizationSet ecP384;
    ecP384.push_back(Tag::ALGORITHM, km::Algorithm::EC).push_back(Tag::EC_CURVE, km::EcCurve::P_384);
    AuthorizationSet noAlgorithm;
    noAlgorithm.push_back(Tag::KEY_SIZE, 128);
    AuthorizationSet unknownAlgorithm;
    // A raw number that the keymaster does not know as an algorithm. It is answered like a missing
    // algorithm.
    unknownAlgorithm.push_back(Tag::ALGORITHM, 7);
    struct Case {
        const char* what;
        AuthorizationSet desc;
        ErrorCode error;
    };
    // The OK rows show that the descriptions are otherwise sound: RSA 1024 passes with exponent 3
    // and fails with 4, so the refusal is due to the exponent. An even exponent has no inverse
    // modulo the even totient, so no private key exists for it.
    const Case cases[] = {
        {"RSA 1024, e=3", rsa(1024, 3), ErrorCode::OK},
        {"RSA 512", rsa(512, 65537), ErrorCode::UNSUPPORTED_KEY_SIZE},
        {"RSA even exponent", rsa(1024, 4), ErrorCode::INVALID_ARGUMENT},
        {"EC 256", sized(km::Algorithm::EC, 256), ErrorCode::OK},
        {"EC 384", sized(km::Algorithm::EC, 384), ErrorCode::UNSUPPORTED_KEY_SIZE},
        {"EC P-384", ecP384, ErrorCode::UNSUPPORTED_EC_CURVE},
        {"AES 100", sized(km::Algorithm::AES, 100), ErrorCode::UNSUPPORTED_KEY_SIZE},
        {"HMAC without a digest", sized(km::Algorithm::HMAC, 128), ErrorCode::UNSUPPORTED_DIGEST},
        {"HMAC without a minimum MAC length", hmacNoMinMac, ErrorCode::MISSING_MIN_MAC_LENGTH},
        {"HMAC minimum MAC longer than the digest", hmacLongMinMac, ErrorCode::UNSUPPORTED_MIN_MAC_LENGTH},
        {"no algorithm", noAlgorithm, ErrorCode::UNSUPPORTED_ALGORITHM},
        {"unknown algorithm", unknownAlgorithm, ErrorCode::UNSUPPORTED_ALGORITHM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(generate(c.desc), c.error);
    }
}

TEST_F(SoftKeymasterTest, AttestKeyRefusesAsAKeymasterMust) {
    HidlBuf rsaKey, aesKey;
    ASSERT_EQ(generate(rsa(1024, 3), &rsaKey), ErrorCode::OK);
    // Making the AES key succeeds, so the later INCOMPATIBLE_ALGORITHM is about the kind of key
    // and not about a bad blob.
    ASSERT_EQ(generate(sized(km::Algorithm::AES, 128), &aesKey), ErrorCode::OK);
    AuthorizationSet challengeOnly, idOnly, longChallenge;
    challengeOnly.push_back(Tag::ATTESTATION_CHALLENGE, HidlBuf("challenge"));
    idOnly.push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("foo"));
    // 129 bytes is one more than the 128 that keymaster 3.0 allows for a challenge. The
    // application id is present, so length is the only thing wrong.
    longChallenge.push_back(Tag::ATTESTATION_CHALLENGE, HidlBuf(std::string(129, 'c')))
        .push_back(Tag::ATTESTATION_APPLICATION_ID, HidlBuf("foo"));
    EXPECT_EQ(attest(rsaKey, challengeOnly), ErrorCode::ATTESTATION_APPLICATION_ID_MISSING);
    EXPECT_EQ(attest(rsaKey, idOnly), ErrorCode::ATTESTATION_CHALLENGE_MISSING);
    EXPECT_EQ(attest(rsaKey, longChallenge), ErrorCode::INVALID_INPUT_LENGTH);
    EXPECT_EQ(attest(aesKey, challengeAndId()), ErrorCode::INCOMPATIBLE_ALGORITHM);
    EXPECT_EQ(attest(HidlBuf("no such key"), challengeAndId()), ErrorCode::INVALID_KEY_BLOB);
    // The same RSA key is accepted once both parameters are right, so the refusals above came from
    // the parameters and did no harm to the key.
    EXPECT_EQ(attest(rsaKey, challengeAndId()), ErrorCode::OK);
}

TEST_F(SoftKeymasterTest, TheAttestedRsaKeyIsTheOneAskedFor) {
    HidlBuf blob;
    km::KeyCharacteristics characteristics;
    ASSERT_EQ(generate(rsa(1024, 3), &blob, &characteristics), ErrorCode::OK);
    std::vector<HidlBuf> chain;
    ASSERT_EQ(attest(blob, challengeAndId(), &chain), ErrorCode::OK);
    // Stops here on any other length, since the code below reads the leaf at the front and the
    // root at the back.
    ASSERT_EQ(chain.size(), 3u);

    testsupport::X509Ptr leaf = testsupport::parseDer(chain[0]);
    ASSERT_TRUE(leaf);
    // A get0 call lends the key: it belongs to the leaf, must not be freed here and is valid only
    // while the leaf lives.
    EVP_PKEY* key = X509_get0_pubkey(leaf.get());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 1024);
    // Has to start as null so that OpenSSL allocates the number itself. The test then owns it and
    // frees it below.
    BIGNUM* e = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e), 1);
    EXPECT_TRUE(BN_is_word(e, 3));
    BN_free(e);

    // Its own chain, its own record: what the self-check will find.
    EXPECT_TRUE(km::verify_chain(chain, {chain.back()}));
    // The record is compared with the characteristics that generateKey returned for this very key,
    // which ties the two calls together.
    EXPECT_TRUE(km::verify_attestation_record("challenge", "foo", characteristics.softwareEnforced,
                                              characteristics.teeEnforced, chain[0], km::HardwareFeatures()));
}

TEST_F(SoftKeymasterTest, TheAuthorityIsKeptForTheNextStartWithItsKeysPrivate) {
    // Taken before the second create(), as the value to compare both later authorities with.
    std::string root = keymaster->rootPem();
    auto again = sim::SoftKeymaster::create(caDir());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rootPem(), root);
    struct stat st;
    ASSERT_EQ(::stat((caDir() + "/root.key").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 leaves reading and writing
    // to the owner and nothing to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A damaged store is replaced by a new authority.
    board.writeFile("/data/vendor/keymaster/root.pem", "damaged");
    // Damage is not an error to the caller: create() still succeeds, but with a different root, so
    // chains made earlier no longer lead to the current one.
    auto fresh = sim::SoftKeymaster::create(caDir());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->rootPem(), root);
}

TEST_F(SoftKeymasterTest, KeepsABoundedNumberOfKeys) {
    HidlBuf first, last;
    ASSERT_EQ(generate(sized(km::Algorithm::AES, 128), &first), ErrorCode::OK);
    // Together with the first key this makes kMaxKeys + 1, one more than fits. With a bound of 4,
    // say, the fifth key would push out the first.
    for (size_t i = 0; i < sim::SoftKeymaster::kMaxKeys; i++) {
        ASSERT_EQ(generate(sized(km::Algorithm::AES, 128), &last), ErrorCode::OK);
    }
    EXPECT_EQ(attest(first, challengeAndId()), ErrorCode::INVALID_KEY_BLOB);
    // Being refused for its algorithm proves the last key is still known; a dropped one gets
    // INVALID_KEY_BLOB, as the first does above.
    EXPECT_EQ(attest(last, challengeAndId()), ErrorCode::INCOMPATIBLE_ALGORITHM);
}

}  // namespace
