/*
 * Checks how the text of the trust settings is parsed and when a settings file on disk is
 * believed. The parser tests hand text straight to os::parseTrustSettings and look at the object
 * and the reason it gives back. The file tests write a file below the board's sysroot, spoil its
 * owner, mode, path or contents, and call TrustSettings::load(), which then gives the defaults and
 * logs one error line. The last fixture adds a second file on the host, passed to load() by path,
 * which counts only when the vendor file is absent.
 */
#include "os/TrustSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/Log.h"
#include "sim/Board.h"
#include "support/TrustedVendorTree.h"

namespace {

namespace fs = std::filesystem;

// What reservedUids holds when no setting was applied. Seeing both values after a refusal shows
// that the file's own list was dropped.
const std::vector<uid_t> kDefaultUids = {0, 1000};

TEST(TrustSettingsTest, AFileSetsEachSettingAndTheRestKeepTheirDefaults) {
    os::TrustSettings s;
    std::string why;
    // One text covers a comment, a blank line, leading blanks, a tab and carriage return before
    // the line feed, and "=" without blanks around it. The empty item in the list is dropped, so "
    // , ," leaves two paths and not three.
    const std::string text =
        "# the platform's settings\n"
        "\n"
        "  attr_allow = /vendor/etc/pq , ,/data/vendor/pq\t\r\n"
        "pq_engine=/vendor/lib64/libpq.so\n"
        "attestation_roots = /odm/etc/roots.pem\n"
        "reserved_uids = 0";  // no line feed at the end
    ASSERT_TRUE(os::parseTrustSettings(text.data(), text.size(), &s, &why)) << why;
    EXPECT_EQ(s.attrAllow, (std::vector<std::string>{"/vendor/etc/pq", "/data/vendor/pq"}));
    EXPECT_EQ(s.pqEngine, "/vendor/lib64/libpq.so");
    EXPECT_EQ(s.attestationRoots, "/odm/etc/roots.pem");
    EXPECT_EQ(s.reservedUids, std::vector<uid_t>{0});

    os::TrustSettings partial;
    const std::string one = "pq_engine = /vendor/lib/libpq.so\n";
    ASSERT_TRUE(os::parseTrustSettings(one.data(), one.size(), &partial, &why)) << why;
    EXPECT_TRUE(partial.attrAllow.empty());
    EXPECT_EQ(partial.attestationRoots, "");
    EXPECT_EQ(partial.reservedUids, kDefaultUids);

    // An empty value differs from a missing line: "reserved_uids =" empties the list, while
    // leaving the setting out keeps 0 and 1000.
    os::TrustSettings none;
    const std::string empty = "reserved_uids =\n";
    ASSERT_TRUE(os::parseTrustSettings(empty.data(), empty.size(), &none, &why)) << why;
    EXPECT_TRUE(none.reservedUids.empty());
}

TEST(TrustSettingsTest, AMalformedTextIsRefusedWholeAndSaysWhere) {
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"attr_allow = /data\nreserved_uids = 0\nbogus = 1\n", "line 3: an unknown setting"},
        {"attr_allow /data\n", "line 1: a line without \"=\""},
        {"pq_engine = /a.so\npq_engine = /b.so\n", "line 2: pq_engine given twice"},
        {"attr_allow = /data, relative/dir\n", "line 1: attr_allow is malformed"},
        {"pq_engine = libpq.so\n", "line 1: pq_engine is malformed"},
        {"attestation_roots = roots.pem\n", "line 1: attestation_roots is malformed"},
        {"attr_allow = /" + std::string(5000, 'a') + "\n", "line 1: attr_allow is malformed"},
        {"reserved_uids = 0, -1\n", "line 1: reserved_uids is malformed"},
        {"reserved_uids = 0x3e8\n", "line 1: reserved_uids is malformed"},
        {"reserved_uids = 4294967295\n", "line 1: reserved_uids is malformed"},
        {"reserved_uids = 99999999999\n", "line 1: reserved_uids is malformed"},
        {"reserved_uids = 1 2\n", "line 1: reserved_uids is malformed"},
        {"reserved_uids = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n", "line 1: reserved_uids is malformed"},
        {std::string("attr_allow = /data\0/etc\n", 24), "line 1: a control character"},
        {"# ok\nattr_allow = /da\x1bta\n", "line 2: a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        os::TrustSettings s;
        s.pqEngine = "/untouched.so";
        std::string why;
        EXPECT_FALSE(os::parseTrustSettings(c.text.data(), c.text.size(), &s, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(s.pqEngine, "/untouched.so");
        EXPECT_TRUE(s.attrAllow.empty());
        EXPECT_EQ(s.reservedUids, kDefaultUids);
    }
}

// The board supplies the sysroot in which the vendor path is found, and the capture lets a test
// check how much load() logged, including nothing.
class TrustSettingsFileTest : public ::testing::Test {
protected:
    sim::Board board;
    os::LogCapture log;
};

TEST_F(TrustSettingsFileTest, NoFileMeansTheDefaultsWithoutAWord) {
    os::TrustSettings s = os::TrustSettings::load();
    EXPECT_TRUE(s.attrAllow.empty());
    EXPECT_EQ(s.pqEngine, "");
    EXPECT_EQ(s.attestationRoots, "");
    EXPECT_EQ(s.reservedUids, kDefaultUids);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TrustSettingsFileTest, AProtectedFileIsRead) {
    // This also shows that the helper's file passes the owner and mode checks. The table of
    // refusals below depends on that, as its cases start from such a file and then spoil it.
    testsupport::writeTrustSettings(board, "attr_allow = /data\nreserved_uids = 0\n");
    os::TrustSettings s = os::TrustSettings::load();
    EXPECT_EQ(s.attrAllow, std::vector<std::string>{"/data"});
    EXPECT_EQ(s.reservedUids, std::vector<uid_t>{0});
    EXPECT_TRUE(log.lines().empty());
}

// Anyone but root who could change the file, or a directory above it, could
// widen what the daemon reaches: such a file is refused, and the daemon runs
// on the defaults.
TEST_F(TrustSettingsFileTest, AFileOthersCouldChangeIsRefusedWithOneLine) {
    // These are host paths, which chmod, chown and rename need. The reasons in the log name the
    // path as seen inside the sysroot, such as /vendor/etc/orvane.
    const std::string file = board.realPath(os::kTrustSettingsPath);
    const std::string dir = fs::path(file).parent_path().string();
    const std::string vendor = board.realPath("/vendor");
    const struct {
        const char* what;
        std::function<void()> make;
        // True where make() gives a path to uid 4242, which takes privileges; without root the
        // loop passes over the case.
        bool needsRoot;
        const char* why;
    } cases[] = {
        {"owned by another user", [&] { ASSERT_EQ(chown(file.c_str(), 4242, 0), 0); }, true, "(not owned by root)"},
        {"group-writable", [&] { ASSERT_EQ(chmod(file.c_str(), 0664), 0); }, false, "(writable by group or others)"},
        {"writable by others", [&] { ASSERT_EQ(chmod(file.c_str(), 0646), 0); }, false,
         "(writable by group or others)"},
        {"in a directory others may write", [&] { ASSERT_EQ(chmod(dir.c_str(), 0757), 0); }, false,
         "(/vendor/etc/orvane is writable by group or others)"},
        {"below a directory of another user", [&] { ASSERT_EQ(chown(vendor.c_str(), 4242, 0), 0); }, true,
         "(/vendor is not owned by root)"},
        {"a link to a protected file",
         [&] {
             // The link leads to the same protected file under a new name, so the link itself is
             // what gets refused.
             fs::rename(file, dir + "/real.conf");
             fs::create_symlink("real.conf", file);
         },
         false, "(a symbolic link)"},
        // Where a link leads counts, and every directory above that too.
        {"in a directory linked below one others may write",
         [&] {
             const std::string drop = board.realPath("/data/drop");
             fs::remove_all(drop);
             fs::create_directories(drop);
             // With write access taken from /data, the drop directory is the one left open to
             // others, and the expected reason can name it.
             fs::permissions(board.realPath("/data"), fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
             fs::permissions(drop, fs::perms::all);
             fs::rename(dir, drop + "/orvane");
             // The target is relative so that it stays on the board: from /vendor/etc two steps up
             // reach the sysroot, then /data/drop/orvane. An absolute target would be resolved
             // from the host's "/".
             fs::create_symlink("../../data/drop/orvane", dir);
         },
         false, "(/data/drop is writable by group or others)"},
        {"a directory", [&] {
             fs::remove(file);
             fs::create_directory(file);
         },
         false, "(not a regular file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        // The case before may have left a link, a directory or a loose mode here, so the tree is
        // built anew before make() spoils it.
        fs::remove_all(board.realPath("/vendor"));
        // Both values differ from the defaults, so a refused file that was applied even in part
        // would show in the checks below.
        testsupport::writeTrustSettings(board, "attr_allow = /\nreserved_uids = 0\n");
        c.make();
        log.clear();
        os::TrustSettings s = os::TrustSettings::load();
        EXPECT_TRUE(s.attrAllow.empty());
        EXPECT_EQ(s.reservedUids, kDefaultUids);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, os::LOG_PRIO_ERROR);
        EXPECT_EQ(lines[0].text, std::string("trust settings ") + os::kTrustSettingsPath + " refused " + c.why +
                                     ": using the defaults");
    }
}

TEST_F(TrustSettingsFileTest, AMalformedOrOversizedFileIsRefusedWithOneLine) {
    // The first text has a good line before the bad one, and attrAllow must still come out empty.
    // In the second, the filler alone is as long as the limit, so the 15 bytes before it push the
    // text over: 16384 + 15 = 16399.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"attr_allow = /\nreserved_uids = zero\n", "(line 2: reserved_uids is malformed)"},
        {"attr_allow = /\n" + std::string(os::kMaxTrustSettingsSize, '#'), "(longer than 16384 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::writeTrustSettings(board, c.text);
        log.clear();
        os::TrustSettings s = os::TrustSettings::load();
        EXPECT_TRUE(s.attrAllow.empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text,
                  std::string("trust settings ") + os::kTrustSettingsPath + " refused " + c.why + ": using the defaults");
    }
}

// A board, and beside it a directory of the host's own (in the build tree)
// for the package's settings file, which no sysroot moves.
class PackageTrustSettingsTest : public TrustSettingsFileTest {
protected:
    void SetUp() override {
        // The package's file is checked from the host's "/" down, so its
        // directory must lie where only root can write: the build tree when
        // it does (a clone under /tmp does not), else /run.
        std::string base = ORVANE_TEST_HOST_DIR;
        if (!protectedFromTheTop(base)) base = "/run";
        if (!protectedFromTheTop(base)) GTEST_SKIP() << "no directory here that only root can change";
        std::string dir = base + "/orvane-package-etc.XXXXXX";
        // mkdtemp replaces the X's in place, hence the writable string, and makes the directory
        // with mode 0700, which has no write access for group or others.
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        etc = dir;
        package = etc + "/orvane/orvaned.conf";
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped, and etc is then still empty because no
        // directory was made.
        if (!etc.empty()) fs::remove_all(etc);
    }

    // Climbs from the path to the root and wants a real directory at each step, owned by root or
    // the current user and not writable by group or others. lstat does not follow links, so a
    // symbolic link on the way fails. Below a /tmp of the usual mode 1777 the answer is false,
    // since the sticky bit is not considered. A relative path ends in an empty parent, where lstat
    // fails, so the loop ends for it too.
    static bool protectedFromTheTop(const std::string& path) {
        for (fs::path dir = fs::path(path); ; dir = dir.parent_path()) {
            struct stat st;
            if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
            if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
            if (dir == dir.root_path()) return true;
        }
    }

    void writePackage(const std::string& text) {
        fs::create_directories(etc + "/orvane");
        // A umask such as 002 would leave the new directory writable by the group, and load()
        // would refuse the file for a reason the case did not set up. The file is set to 0644
        // below for the same reason.
        fs::permissions(etc + "/orvane", fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
        FILE* f = fopen(package.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        fs::permissions(package, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
    }

    std::string etc;
    std::string package;
};

TEST_F(PackageTrustSettingsTest, ThePackagesFileStandsInOnlyForAnAbsentVendorFile) {
    const std::string refused = "trust settings " + package + " refused ";
    // The order is vendor file, package file, defaults, but a vendor file that is refused does not
    // pass its turn on: with "bogus = 1" there and uid 7 in the package, the result is 0 and 1000.
    const struct {
        const char* what;
        const char* vendor;   // the vendor file; null: none
        const char* inPackage;  // the package's file; null: none
        std::function<void()> make;
        // The uids tell which source was used: 0 alone is the vendor file, 7 the package's file, 0
        // and 1000 the defaults.
        std::vector<uid_t> uids;
        std::string logged;  // the one line; empty: none
    } cases[] = {
        {"the vendor file wins", "reserved_uids = 0\n", "reserved_uids = 7\n", [] {}, {0}, ""},
        {"the package's file stands in", nullptr, "reserved_uids = 7\n", [] {}, {7}, ""},
        {"a refused vendor file means the defaults", "bogus = 1\n", "reserved_uids = 7\n", [] {}, kDefaultUids,
         std::string("trust settings ") + os::kTrustSettingsPath +
             " refused (line 1: an unknown setting): using the defaults"},
        {"the package's file writable by others", nullptr, "reserved_uids = 7\n",
         [&] { ASSERT_EQ(chmod(package.c_str(), 0646), 0); }, kDefaultUids,
         refused + "(writable by group or others): using the defaults"},
        {"below a directory others may write", nullptr, "reserved_uids = 7\n",
         [&] { ASSERT_EQ(chmod((etc + "/orvane").c_str(), 0757), 0); }, kDefaultUids,
         refused + "(" + etc + "/orvane is writable by group or others): using the defaults"},
        {"none there, below a directory others may write", nullptr, nullptr,
         [&] {
             // writePackage() is not called when inPackage is null, so the case makes the
             // directory itself. With no file in it, the loose mode is not worth a log line.
             fs::create_directories(etc + "/orvane");
             ASSERT_EQ(chmod((etc + "/orvane").c_str(), 0757), 0);
         },
         kDefaultUids, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(board.realPath("/vendor"));
        // Removing the whole directory also clears the 0757 mode that a case may have left on it.
        fs::remove_all(etc + "/orvane");
        if (c.vendor != nullptr) testsupport::writeTrustSettings(board, c.vendor);
        if (c.inPackage != nullptr) writePackage(c.inPackage);
        c.make();
        log.clear();
        EXPECT_EQ(os::TrustSettings::load(package.c_str()).reservedUids, c.uids);
        auto lines = log.lines();
        // This has to be an ASSERT, because lines[0] is read next and must exist.
        ASSERT_EQ(lines.size(), c.logged.empty() ? 0u : 1u);
        if (!c.logged.empty()) {
            EXPECT_EQ(lines[0].text, c.logged);
        }
    }
}

}  // namespace
