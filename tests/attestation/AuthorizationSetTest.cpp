// The keymaster's order and equality of parameters, which decide whether two
// lists compare equal after sorting, and the 64-bit conversion of records.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>
#include <vector>

#include "attestation/AttestationRecord.h"
#include "attestation/AuthorizationSet.h"

namespace {

namespace km = android::hardware::keymaster::V3_0;
using km::AuthorizationSet;
using km::HidlBuf;
using km::KeyParameter;
using km::Tag;

// push_back decides which field of the parameter holds the value, so tests needn't know it. The
// element is copied out before the temporary set is destroyed.
KeyParameter bytes(Tag tag, const std::string& s) { return AuthorizationSet().push_back(tag, HidlBuf(s))[0]; }
KeyParameter number(Tag tag, uint64_t v) { return AuthorizationSet().push_back(tag, v)[0]; }

TEST(AuthorizationSetTest, OrderByTagThenByTheValueTheTagHolds) {
    struct Case {
        KeyParameter a, b;
        bool less;
    };
    // 1 << 33 has zero in its low 32 bits, so comparing those alone would wrongly put it before 3.
    // For bytes, content decides first and length breaks ties: "ab" comes before "abc", but "b"
    // doesn't come before "ab". The two NO_AUTH_REQUIRED rows are both false, so neither value
    // sorts before the other.
    const Case cases[] = {
        {number(Tag::PURPOSE, 3), number(Tag::ALGORITHM, 1), false},  // ENUM_REP tags come after ENUM ones
        {number(Tag::ALGORITHM, 3), number(Tag::PURPOSE, 1), true},
        {number(Tag::PURPOSE, 2), number(Tag::PURPOSE, 3), true},
        {number(Tag::RSA_PUBLIC_EXPONENT, 1ull << 33), number(Tag::RSA_PUBLIC_EXPONENT, 3), false},
        {bytes(Tag::APPLICATION_ID, ""), bytes(Tag::APPLICATION_ID, "a"), true},
        {bytes(Tag::APPLICATION_ID, "ab"), bytes(Tag::APPLICATION_ID, "abc"), true},
        {bytes(Tag::APPLICATION_ID, "abc"), bytes(Tag::APPLICATION_ID, "ab"), false},
        {bytes(Tag::APPLICATION_ID, "b"), bytes(Tag::APPLICATION_ID, "ab"), false},
        {number(Tag::NO_AUTH_REQUIRED, 1), number(Tag::NO_AUTH_REQUIRED, 0), false},
        {number(Tag::NO_AUTH_REQUIRED, 0), number(Tag::NO_AUTH_REQUIRED, 1), false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(km::keyParamLess(cases[i].a, cases[i].b), cases[i].less);
    }
}

TEST(AuthorizationSetTest, EqualityComparesWhatEachTagMeans) {
    // b starts as an exact copy, so the change to an unused field is the one difference that
    // equality has to ignore.
    KeyParameter a = number(Tag::KEY_SIZE, 256), b = a;
    b.longInteger = 99;  // not the field a 32-bit tag holds
    EXPECT_EQ(a, b);
    KeyParameter c = number(Tag::CREATION_DATETIME, 5), d = c;
    // The reverse case: a date is a 64-bit value, so the 32-bit field doesn't count.
    d.integer = 7;
    EXPECT_EQ(c, d);
    EXPECT_NE(number(Tag::CREATION_DATETIME, 5), number(Tag::CREATION_DATETIME, 6));
    // The tag's presence is what counts, which agrees with the ordering, where neither value is
    // less.
    EXPECT_EQ(number(Tag::NO_AUTH_REQUIRED, 0), number(Tag::NO_AUTH_REQUIRED, 1));
    EXPECT_NE(bytes(Tag::APPLICATION_ID, "foo"), bytes(Tag::APPLICATION_ID, "fo"));
    // Two KDF parameters compare unequal even with the same value, so equality doesn't hold for
    // every tag.
    EXPECT_NE(number(Tag::KDF, 1), number(Tag::KDF, 1));
    EXPECT_NE(number(Tag::KEY_SIZE, 1), number(Tag::MIN_MAC_LENGTH, 1));
}

TEST(AuthorizationSetTest, SortedListsInAnyOrderCompareEqual) {
    AuthorizationSet x, y;
    x.push_back(Tag::PURPOSE, 3).push_back(Tag::DIGEST, 4).push_back(Tag::PURPOSE, 2).push_back(Tag::NO_AUTH_REQUIRED);
    y.push_back(Tag::NO_AUTH_REQUIRED).push_back(Tag::PURPOSE, 2).push_back(Tag::DIGEST, 4).push_back(Tag::PURPOSE, 3);
    // Equality goes position by position, so the same four parameters in another order differ
    // until both lists are sorted.
    EXPECT_NE(x, y);
    // PURPOSE occurs twice, so the order by value matters here: by tag alone, x could keep 3, 2
    // and y 2, 3.
    x.Sort();
    y.Sort();
    EXPECT_EQ(x, y);
}

TEST(AuthorizationSetTest, BignumToUint64KeepsBothHalves) {
    // The values sit on both sides of the 32-bit boundary: 0xFFFFFFFF fills the low half and
    // 0x100000000 needs the high one. In 0x0123456789ABCDEF the halves differ, so swapping them
    // would show.
    const uint64_t values[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, 0x0123456789ABCDEFull, ~0ull};
    for (uint64_t v : values) {
        SCOPED_TRACE(v);
        BIGNUM* bn = BN_new();
        // BN_set_word takes one machine word, so the larger values need a build where that word
        // has 64 bits.
        ASSERT_EQ(BN_set_word(bn, v), 1);
        EXPECT_EQ(km::BignumToUint64(bn), v);
        BN_free(bn);
    }
}

}  // namespace
