// The log check every key test relies on must itself catch a leak in each
// form a careless line could take.
#include "support/SecretLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretLogTest, FindsEightBytesOfASecretInAnyRendering) {
    const std::string secret = "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa";
    testsupport::SecretLog secrets;
    secrets.add(secret);
    struct Case {
        std::string text;
        bool leaks;
    };
    const Case cases[] = {
        {"key " + secret.substr(1, 8), true},
        {"val:1122334455667788", true},
        {"val:2233445566778899AA", true},
        {"11:22:33:44:55:66:77:88", true},
        {"0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99", true},
        {"id f1122334455667788 (a digit before)", true},
        {"11 22 33 44 55 66 77", false},  // seven bytes
        {"read success, read len = 10\n", false},
        {"1122334455667788 but not in order: 8877665544332211", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(secrets.showsSecret(c.text), c.leaks);
    }
}

// A serial number's run of zeros is no key: a dumped EDID is full of them.
TEST(SecretLogTest, ARunOfOneRepeatedByteIsNoEvidence) {
    testsupport::SecretLog secrets;
    secrets.add("ORVSIM0000000001");
    EXPECT_FALSE(secrets.showsSecret("Raw EDID\n9e0000000000000000000000000002\n"));
    EXPECT_FALSE(secrets.showsSecret("00000000000000000000"));
    EXPECT_TRUE(secrets.showsSecret("usid M0000000001"));
    EXPECT_TRUE(secrets.showsSecret("usid ORVSIM00"));
}

}  // namespace
