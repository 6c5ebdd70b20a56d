// The trust anchors come from the configured file, read at each check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

namespace fs = std::filesystem;
namespace km = android::hardware::keymaster::V3_0;
using km::HidlBuf;

// The two roots that the tests put in the roots file. The first anchors the RSA chain held by the
// fixture, the second the 2025 EC chain; a chain under another root has to be refused with both in
// place.
const char kBluelineRoot[] = "google_hw_root_rsa4096_2016_e8fa196314d2fa18.pem";
const char kEcRoot[] = "google_hw_root_ecp384_2025_key_attestation_ca1.pem";

// Gives the PEM text as it stands, so several roots can be joined into one file by adding strings;
// testsupport::rootOf is used where the DER bytes are wanted.
std::string rootPem(const char* file) { return testsupport::readText(testsupport::attestationDataDir() + "/roots/" + file); }

// Each test gets its own board, writes a roots file on it and then asks verify_chain or
// loadAttestationRoots. No reload is needed between a write and a check, because the file is read
// each time. The log capture is the last member, so it is built after the board and the chain.
class AttestationRootsTest : public ::testing::Test {
protected:
    sim::Board board;
    std::vector<HidlBuf> chain = testsupport::chainOf("rsa_tee_factory_blueline_sdk28");
    os::LogCapture log;
};

TEST_F(AttestationRootsTest, AFileOfSeveralPemRootsAnchorsChainsOfAnyOfThem) {
    // The RSA root stands behind the comment line, so its chain passes only if reading goes on
    // past text that belongs to no PEM block.
    board.writeFile(km::kAttestationRootsPath,
                    rootPem(kEcRoot) + "# a comment between blocks\n" + rootPem(kBluelineRoot));
    EXPECT_EQ(km::loadAttestationRoots().size(), 2u);
    EXPECT_TRUE(km::verify_chain(chain));
    EXPECT_TRUE(km::verify_chain(testsupport::chainOf("ec_tee_rkp_2025root_tegu_sdk36")));
    // This chain ends in the software root, which the file lacks.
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
    // An empty file, plain text, a whole DER certificate with bytes after it, the first half of
    // one, and PEM markers around a body that is no certificate. The third shows that a good
    // beginning is not enough.
    const std::string useless[] = {"", "not a certificate", std::string(der.begin(), der.end()) + "trailing",
                                   std::string(der.begin(), der.begin() + der.size() / 2),
                                   "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"};
    for (const std::string& contents : useless) {
        // The size tells the cases apart in a failure message without printing raw DER.
        SCOPED_TRACE(contents.size());
        board.writeFile(km::kAttestationRootsPath, contents);
        // The capture runs on through the loop: without this the second case would count the first
        // one's line too.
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

// Whoever could change the roots could have any chain pass: such a file is
// refused with one line, and anchors nothing, as a missing one.
TEST_F(AttestationRootsTest, ARootsFileOthersCouldChangeAnchorsNothing) {
    const std::string other = "/vendor/etc/other_roots.pem";
    const struct {
        const char* what;
        std::string path;  // the roots file the check reads
        // Runs after the sound file is written and spoils one thing about it, so the refusal has a
        // single cause. It gets the file's real path, not the path on the board.
        std::function<void(const std::string& real)> make;
        // Only root may give a file to another owner; for other users the row is skipped.
        bool needsRoot;
        std::string why;
    } cases[] = {
        {"writable by others", km::kAttestationRootsPath,
         [](const std::string& real) { ASSERT_EQ(chmod(real.c_str(), 0646), 0); }, false,
         "(writable by group or others)"},
        {"below a directory others may write", km::kAttestationRootsPath,
         [&](const std::string&) { ASSERT_EQ(chmod(board.realPath("/vendor/etc").c_str(), 0757), 0); }, false,
         "(/vendor/etc is writable by group or others)"},
        {"of another owner", km::kAttestationRootsPath,
         [](const std::string& real) { ASSERT_EQ(chown(real.c_str(), 4242, 0), 0); }, true, "(not owned by root)"},
        {"a link to a protected file", km::kAttestationRootsPath,
         [](const std::string& real) {
             // The target keeps its contents and mode, so only the link itself can be the reason.
             // Its name is relative, which keeps it in the same directory of the board's tree.
             fs::rename(real, real + ".real");
             fs::create_symlink(fs::path(real).filename().string() + ".real", real);
         },
         false, "(a symbolic link)"},
        {"the settings' file, writable by others", other,
         [&](const std::string& real) {
             // Names the other file as the roots file, so the same rule is shown to hold for a
             // path taken from the settings.
             testsupport::writeTrustSettings(board, "attestation_roots = " + other + "\n");
             ASSERT_EQ(chmod(real.c_str(), 0646), 0);
         },
         false, "(writable by group or others)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        // Clears what the last case changed: a directory left at mode 0757 would have the next
        // file refused for the wrong reason.
        fs::remove_all(board.realPath("/vendor"));
        board.writeFile(c.path, rootPem(kBluelineRoot));
        c.make(board.realPath(c.path));
        log.clear();
        EXPECT_TRUE(km::loadAttestationRoots().empty());
        // Fatal, as the next line reads the first entry.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text, "attestation roots " + c.path + " refused " + c.why);
        // Comes after the log checks, since this call reads the file again and may add lines.
        EXPECT_FALSE(km::verify_chain(chain));
    }
}

// A path under /vendor or /odm is taken; one elsewhere, one with ".." in it or one without a
// leading slash gives the default path. "/vendor/../data/local/tmp/roots.pem" begins like a good
// path but leads to /data.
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
        // A new board for each value, so no setting carries over from the last.
        sim::Board board;
        testsupport::writeTrustSettings(board, std::string("attestation_roots = ") + c.value + "\n");
        EXPECT_EQ(km::attestationRootsPath(), c.path);
    }
    sim::Board board;
    // A sound root, so that nothing but the way it is named decides whether it is used.
    board.writeFile("/vendor/etc/other_roots.pem", rootPem(kBluelineRoot));
    // A property a client could set moves nothing.
    ASSERT_EQ(os::propertySet("ro.vendor.orvane.attestation_roots", "/vendor/etc/other_roots.pem"), 0);
    EXPECT_EQ(km::attestationRootsPath(), km::kAttestationRootsPath);
    testsupport::writeTrustSettings(board, "attestation_roots = /vendor/etc/other_roots.pem\n");
    // The default file was not written on this board: the chain can pass only through the file the
    // settings name.
    EXPECT_TRUE(km::verify_chain(testsupport::chainOf("rsa_tee_factory_blueline_sdk28")));
}

}  // namespace
