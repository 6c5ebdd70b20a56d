// The trust anchors come from the configured file, read at each check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attestation/AttestationRoots.h"
#include "attestation/AttestationTestData.h"
#include "attestation/AttestationVerify.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "sim/Board.h"
#include "support/TrustedVendorTree.h"

namespace {

namespace km = android::hardware::keymaster::V3_0;
using km::HidlBuf;

const char kBluelineRoot[] = "google_hw_root_rsa4096_2016_e8fa196314d2fa18.pem";
const char kEcRoot[] = "google_hw_root_ecp384_2025_key_attestation_ca1.pem";

std::string rootPem(const char* file) { return testsupport::readText(testsupport::attestationDataDir() + "/roots/" + file); }

class AttestationRootsTest : public ::testing::Test {
protected:
    sim::Board board;
    std::vector<HidlBuf> chain = testsupport::chainOf("rsa_tee_factory_blueline_sdk28");
    os::LogCapture log;
};

TEST_F(AttestationRootsTest, AFileOfSeveralPemRootsAnchorsChainsOfAnyOfThem) {
    board.writeFile(km::kAttestationRootsPath,
                    rootPem(kEcRoot) + "# a comment between blocks\n" + rootPem(kBluelineRoot));
    EXPECT_EQ(km::loadAttestationRoots().size(), 2u);
    EXPECT_TRUE(km::verify_chain(chain));
    EXPECT_TRUE(km::verify_chain(testsupport::chainOf("ec_tee_rkp_2025root_tegu_sdk36")));
    EXPECT_FALSE(km::verify_chain(testsupport::chainOf("ec_software_marlin_sdk29")));
}

TEST_F(AttestationRootsTest, ASingleDerRootIsReadToo) {
    HidlBuf der = testsupport::rootOf(kBluelineRoot);
    board.writeFile(km::kAttestationRootsPath, std::string(der.begin(), der.end()));
    std::vector<HidlBuf> roots = km::loadAttestationRoots();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], der);
    EXPECT_TRUE(km::verify_chain(chain));
}

TEST_F(AttestationRootsTest, AMissingOrUselessFileAnchorsNothing) {
    HidlBuf der = testsupport::rootOf(kBluelineRoot);
    const std::string useless[] = {"", "not a certificate", std::string(der.begin(), der.end()) + "trailing",
                                   std::string(der.begin(), der.begin() + der.size() / 2),
                                   "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"};
    for (const std::string& contents : useless) {
        SCOPED_TRACE(contents.size());
        board.writeFile(km::kAttestationRootsPath, contents);
        log.clear();
        EXPECT_TRUE(km::loadAttestationRoots().empty());
        EXPECT_FALSE(km::verify_chain(chain));
        EXPECT_EQ(log.count("key_cert signing_cert not valid!"), 1);
    }
    board.removeFile(km::kAttestationRootsPath);
    log.clear();
    EXPECT_FALSE(km::verify_chain(chain));
    EXPECT_EQ(log.count(std::string("attestation roots ") + km::kAttestationRootsPath + " not readable"), 1);
}

TEST(AttestationRootsPathTest, TheSettingsMayNameAnotherFileOnASystemPartitionOnly) {
    struct Case {
        const char* value;
        std::string path;
    };
    const Case cases[] = {
        {"/vendor/etc/other_roots.pem", "/vendor/etc/other_roots.pem"},
        {"/odm/etc/roots.der", "/odm/etc/roots.der"},
        {"/data/local/tmp/roots.pem", km::kAttestationRootsPath},
        {"/vendor/../data/local/tmp/roots.pem", km::kAttestationRootsPath},
        {"/vendor/etc/..", km::kAttestationRootsPath},
        {"vendor/etc/other_roots.pem", km::kAttestationRootsPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sim::Board board;
        testsupport::writeTrustSettings(board, std::string("attestation_roots = ") + c.value + "\n");
        EXPECT_EQ(km::attestationRootsPath(), c.path);
    }
    sim::Board board;
    board.writeFile("/vendor/etc/other_roots.pem", rootPem(kBluelineRoot));
    // A property a client could set moves nothing.
    ASSERT_EQ(os::propertySet("ro.vendor.orvane.attestation_roots", "/vendor/etc/other_roots.pem"), 0);
    EXPECT_EQ(km::attestationRootsPath(), km::kAttestationRootsPath);
    testsupport::writeTrustSettings(board, "attestation_roots = /vendor/etc/other_roots.pem\n");
    EXPECT_TRUE(km::verify_chain(testsupport::chainOf("rsa_tee_factory_blueline_sdk28")));
}

}  // namespace
