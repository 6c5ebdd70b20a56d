#include "os/Properties.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "os/Sysroot.h"
#include "sim/Board.h"

namespace {

class PropertiesTest : public ::testing::Test {
protected:
    // Wraps the buffer interface for comparisons; a default that is not a possible stored value,
    // such as "gone", tells an unset property from a set one.
    std::string get(const char* key, const char* def = "") {
        char value[os::PROPERTY_VALUE_MAX];
        os::propertyGet(key, value, def);
        return value;
    }

    sim::Board board;
};

TEST_F(PropertiesTest, SetThenGetWithLengthAndDefault) {
    char value[os::PROPERTY_VALUE_MAX];
    // The return value is the length of what was put in the buffer, default included: 4 for
    // "dflt", 2 for "on", 0 when there is neither value nor default.
    EXPECT_EQ(os::propertyGet("vendor.test", value, "dflt"), 4);
    EXPECT_STREQ(value, "dflt");
    EXPECT_EQ(os::propertySet("vendor.test", "on"), 0);
    EXPECT_EQ(os::propertyGet("vendor.test", value, "dflt"), 2);
    EXPECT_STREQ(value, "on");
    EXPECT_EQ(os::propertyGet("unset.no.default", value, nullptr), 0);
    EXPECT_STREQ(value, "");
}

TEST_F(PropertiesTest, PersistentPropertiesLiveUnderData) {
    ASSERT_EQ(os::propertySet("persist.vendor.orvane.treble", "false"), 0);
    ASSERT_EQ(os::propertySet("sys.volatile", "1"), 0);
    EXPECT_EQ(board.readFile("/data/property/persist.vendor.orvane.treble"), "false");
    EXPECT_EQ(board.readFile("/dev/__properties__/sys.volatile"), "1");
}

// The store's directory is made when a set finds it missing, the first time
// and again after it was wiped, and a set into a place that cannot hold a
// directory fails without leaving anything.
TEST_F(PropertiesTest, MissingStoreDirectoryIsMadeOnTheSet) {
    // The real path is needed because std::filesystem works on the host's tree, not on the
    // board's.
    std::string data = board.realPath("/data/property");
    ASSERT_EQ(os::propertySet("persist.vendor.first", "1"), 0);
    std::filesystem::remove_all(data);
    ASSERT_EQ(os::propertySet("persist.vendor.second", "2"), 0);
    EXPECT_EQ(board.readFile("/data/property/persist.vendor.second"), "2");
    // The wipe took the first property with it, so the new directory holds just the second.
    EXPECT_EQ(get("persist.vendor.first", "gone"), "gone");

    std::string dev = board.realPath("/dev/__properties__");
    std::filesystem::remove_all(dev);
    // The parent must exist for the stream to create a plain file where the store wants its
    // directory.
    std::filesystem::create_directories(board.realPath("/dev"));
    std::ofstream(dev) << "not a directory";
    EXPECT_LT(os::propertySet("sys.blocked", "1"), 0);
    EXPECT_EQ(get("sys.blocked", "unset"), "unset");
}

// A board being removed (its directory gone) must not be made again by a
// thread that sets a property on its way out.
TEST_F(PropertiesTest, ARootThatIsGoneIsNotMadeAgain) {
    std::string root = board.root(), away = root + ".away";
    // Moving the root aside instead of deleting it lets the test put the board back as it was.
    ASSERT_EQ(::rename(root.c_str(), away.c_str()), 0);
    int err = os::propertySet("sys.volatile", "1");
    bool remade = ::access(root.c_str(), F_OK) == 0;
    // A remade root has to go before the rename back, which cannot replace a directory that has
    // contents. The checks on err and remade wait until the root is restored.
    if (remade) std::filesystem::remove_all(root);
    ASSERT_EQ(::rename(away.c_str(), root.c_str()), 0);
    EXPECT_EQ(err, -ENOENT);
    EXPECT_FALSE(remade);
}

struct BadKey {
    std::string key;
    const char* why;
};

TEST_F(PropertiesTest, BadKeysAreRefusedAndChangeNothing) {
    const BadKey cases[] = {
        {"", "empty"},
        {std::string(256, 'a'), "too long"},
        {"..", "parent directory"},
        {"a..b", "empty segment"},
        {".hidden", "leading dot"},
        {"a/b", "slash"},
        {"../../etc/passwd", "path"},
        {"sys.prop name", "blank"},
        {"sys.prop\n", "line feed"},
        {"sys.prop*", "star"},
    };
    for (const BadKey& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(os::propertySet(c.key.c_str(), "1"), -EINVAL);
        EXPECT_FALSE(os::isValidPropertyKey(c.key.c_str()));
        // Reading with a bad key is no error for the caller: it yields the default, as for an
        // unset property.
        EXPECT_EQ(get(c.key.c_str(), "dflt"), "dflt");
    }
    EXPECT_EQ(os::propertySet(nullptr, "1"), -EINVAL);
    EXPECT_FALSE(board.fileExists("/etc/passwd"));
    // None of the refused sets got as far as being recorded by the board.
    EXPECT_EQ(board.countOps(sim::TraceEvent::PROPERTY_SET), 0);

    // 255 characters is the longest key accepted; the table above holds the shortest one refused
    // for length, 256.
    std::string longest(255, 'a');
    EXPECT_EQ(os::propertySet(longest.c_str(), "1"), 0);
    EXPECT_EQ(os::propertySet("A-Z_a.z:0@9", "1"), 0);
}

TEST_F(PropertiesTest, ValueOverNinetyOneBytesIsRefused) {
    EXPECT_EQ(os::propertySet("sys.len", "old"), 0);
    // The limit is tested from both sides: 92 bytes are refused and leave "old" in place, 91 are
    // stored whole.
    EXPECT_EQ(os::propertySet("sys.len", std::string(92, 'v').c_str()), -E2BIG);
    EXPECT_EQ(get("sys.len"), "old");
    EXPECT_EQ(os::propertySet("sys.len", std::string(91, 'v').c_str()), 0);
    EXPECT_EQ(get("sys.len"), std::string(91, 'v'));
}

TEST_F(PropertiesTest, ReadOnlyPropertiesAreSetOnce) {
    EXPECT_EQ(os::propertySet("ro.product.model", "stb"), 0);
    // The second set differs in value, so the read below shows which one was kept.
    EXPECT_EQ(os::propertySet("ro.product.model", "other"), -EROFS);
    EXPECT_EQ(get("ro.product.model"), "stb");
}

TEST_F(PropertiesTest, AcceptedSetsReachTheKernelBackend) {
    os::propertySet("sys.one", "1");
    os::propertySet("sys.bad", std::string(100, 'x').c_str());
    // The 100-byte value is over the limit, so just the first of the two sets is counted.
    ASSERT_EQ(board.countOps(sim::TraceEvent::PROPERTY_SET), 1);
}

// Reads come from memory once a value is known; whatever changes the store
// afterwards is seen by the next read: a set by another process (which then
// reads, with the descriptors it inherited), a file written or removed by
// hand, a store directory that is wiped and made again, a set by another
// thread, and more keys than the memory keeps.
TEST_F(PropertiesTest, EveryChangeToTheStoreIsSeenByTheNextRead) {
    ASSERT_EQ(os::propertySet("vendor.shared", "1"), 0);
    ASSERT_EQ(os::propertySet("persist.vendor.kept", "a"), 0);
    EXPECT_EQ(get("vendor.shared"), "1");
    EXPECT_EQ(get("persist.vendor.kept"), "a");
    EXPECT_EQ(get("vendor.unset", "none"), "none");

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int err = os::propertySet("vendor.shared", "2") | os::propertySet("vendor.unset", "now");
        char value[os::PROPERTY_VALUE_MAX];
        os::propertyGet("vendor.shared", value, "");
        _exit(err == 0 && strcmp(value, "2") == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(get("vendor.shared"), "2");
    EXPECT_EQ(get("vendor.unset", "none"), "now");

    std::ofstream(board.realPath("/dev/__properties__/vendor.shared")) << "3";
    EXPECT_EQ(get("vendor.shared"), "3");
    ASSERT_EQ(::unlink(board.realPath("/data/property/persist.vendor.kept").c_str()), 0);
    EXPECT_EQ(get("persist.vendor.kept", "gone"), "gone");

    std::filesystem::remove_all(board.realPath("/dev/__properties__"));
    EXPECT_EQ(get("vendor.shared", "gone"), "gone");
    ASSERT_EQ(os::propertySet("vendor.shared", "4"), 0);
    EXPECT_EQ(get("vendor.shared"), "4");
    std::ofstream(board.realPath("/dev/__properties__/vendor.shared")) << "5";
    EXPECT_EQ(get("vendor.shared"), "5");

    // Each thread keeps its own copy: another thread's copy is emptied too.
    std::promise<void> readDone, setDone;
    std::string before, after;
    std::thread reader([&] {
        before = get("vendor.shared");
        readDone.set_value();
        setDone.get_future().wait();
        after = get("vendor.shared");
    });
    readDone.get_future().wait();
    EXPECT_EQ(os::propertySet("vendor.shared", "6"), 0);
    setDone.set_value();
    reader.join();
    EXPECT_EQ(before, "5");
    EXPECT_EQ(after, "6");

    for (int i = 0; i < 3000; i++) get(("vendor.many." + std::to_string(i)).c_str());
    ASSERT_EQ(os::propertySet("vendor.many.7", "x"), 0);
    EXPECT_EQ(get("vendor.many.7"), "x");
    EXPECT_EQ(get("vendor.shared"), "6");
}

TEST_F(PropertiesTest, ConcurrentReadersNeverSeeHalfAValue) {
    // Both values have the same length, so a read that is empty, shortened or a mixture of the two
    // letters matches neither and counts as torn.
    const std::string a(91, 'a');
    const std::string b(91, 'b');
    ASSERT_EQ(os::propertySet("sys.race", a.c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!stop) {
                std::string v = get("sys.race");
                if (v != a && v != b) torn++;
            }
        });
    }
    // Even rounds write b and odd ones a; as a is already stored, each round changes the value.
    for (int i = 0; i < 2000; i++) os::propertySet("sys.race", (i % 2 ? a : b).c_str());
    // The readers loop until they see this flag, so it must be set before the joins.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// inotify instances this process holds.
int inotifyInstances() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++count;
    }
    return count;
}

// Watches this process holds on directories, over all its inotify instances.
int inotifyWatches() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);) {
            if (line.compare(0, 11, "inotify wd:") == 0) ++count;
        }
    }
    return count;
}

TEST_F(PropertiesTest, EachRootReadsItsOwnValuesAndLeavesNoWatchBehind) {
    // The board and tests move the sysroot while the old one is still
    // there: values must not cross, and the old watches must go.
    std::string other = board.root() + ".other";
    std::filesystem::create_directories(other + "/dev/__properties__");
    std::filesystem::create_directories(other + "/data/property");
    std::ofstream(other + "/dev/__properties__/sys.where") << "other";
    ASSERT_EQ(os::propertySet("sys.where", "board"), 0);
    EXPECT_EQ(get("sys.where"), "board");
    const int watches = inotifyWatches();
    for (int i = 0; i < 5; i++) {
        os::setSysroot(other);
        EXPECT_EQ(get("sys.where"), "other");
        os::setSysroot(board.root());
        EXPECT_EQ(get("sys.where"), "board");
    }
    EXPECT_EQ(inotifyWatches(), watches);
    std::filesystem::remove_all(other);
}

TEST_F(PropertiesTest, ManyReadingThreadsShareABoundedSetOfCaches) {
    // A service with a thread per connection reads from hundreds of threads
    // alive at once; each must not keep an inotify instance (a system-wide
    // resource) and a descriptor of its own.
    ASSERT_EQ(os::propertySet("sys.shared", "first"), 0);
    const int before = inotifyInstances();
    const int threads = 100;
    std::atomic<int> read{0};
    std::atomic<int> wrong{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < threads; i++) {
        readers.emplace_back([&] {
            if (get("sys.shared") != "first") ++wrong;
            ++read;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (get("sys.shared") != "second") ++wrong;
        });
    }
    while (read < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LE(inotifyInstances() - before, 32);
    // Every cache, whoever had it, sees the change.
    ASSERT_EQ(os::propertySet("sys.shared", "second"), 0);
    release = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
