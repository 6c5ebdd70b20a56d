/*
 * Runs the boot environment store against simulated devices and checks what it returns, what it
 * logs and which bytes the device ends up with. A test puts an image on a board node and then
 * constructs a Ubootenv, whose constructor finds and loads the partition; after that, reads are
 * answered from memory until a save or reInit goes back to the device. Faults strike whichever
 * comes next, load or save, so their place in a test matters. An image is a 4-byte CRC followed by
 * name=value entries, and loads and saves get five attempts, hence the many fault counts of five.
 */
#include "platform/Ubootenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/Log.h"
#include "sim/Board.h"
#include "support/EnvImage.h"

namespace {

using testsupport::envCrcGood;
using testsupport::envEntries;
using testsupport::envImage;

const char* const kNand = "/dev/nand_env";
// The last of the three probed paths: a node at either earlier path would be chosen in its place,
// so the MTD tests add none there.
const char* const kMtd = "/dev/block/ubootenv";

class UbootenvTest : public ::testing::Test {
protected:
    // Call this before constructing the store, which loads in its constructor. The returned handle
    // is the device the store writes to, so a test can inspect it without going through the store.
    std::shared_ptr<sim::BlockDeviceNode> nandWith(const std::vector<std::string>& entries) {
        auto device = board.addEnvDevice(kNand);
        device->setContents(envImage(entries));
        return device;
    }

    sim::Board board;
    os::LogCapture log;
};

// The logged sizes are the whole partition and what the 4-byte CRC leaves: 65536 - 4 = 65532. A
// name with nothing after its '=' reads as an empty string, an absent one as nullopt, and case
// counts.
TEST_F(UbootenvTest, ReadsEntriesAndSplitsAtTheFirstEquals) {
    nandWith({"outputmode=1080p60hz", "b=x=y", "empty="});
    Ubootenv env;
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
    EXPECT_EQ(env.getValue("ubootenv.var.b"), "x=y");
    EXPECT_EQ(env.getValue("ubootenv.var.empty"), "");
    EXPECT_EQ(env.getValue("ubootenv.var.missing"), std::nullopt);
    EXPECT_EQ(env.getValue("ubootenv.var.OUTPUTMODE"), std::nullopt);
    EXPECT_EQ(log.count("[ubootenv] using /dev/nand_env with size(65536) (65532)"), 1);
    EXPECT_EQ(log.count("[ubootenv] set property count: 0\n"), 1);
}

// With the block and MTD nodes present the block device wins; once the NAND node exists, that one
// does. Probing happens at construction, so it takes a second store to see the added node.
TEST_F(UbootenvTest, ProbeOrderPrefersNandThenBlockThenMtd) {
    board.addEnvDevice("/dev/block/env")->setContents(envImage({"from=block"}));
    board.addMtdDevice(kMtd, 0x10000, 0x10000)->program(envImage({"from=mtd"}));
    {
        Ubootenv env;
        EXPECT_EQ(env.getValue("ubootenv.var.from"), "block");
    }
    nandWith({"from=nand"});
    Ubootenv env;
    EXPECT_EQ(env.getValue("ubootenv.var.from"), "nand");
}

// Each of the five attempts opens the device anew and ends in -3, which on a load means a CRC
// mismatch. The object then exists but holds nothing: reads give nullopt, updates give -1, and the
// bad image stays untouched.
TEST_F(UbootenvTest, BadCrcLeavesTheStoreUninitialisedAfterFiveAttempts) {
    auto image = envImage({"outputmode=1080p60hz"});
    image[0] ^= 0xff;
    auto device = board.addEnvDevice(kNand);
    device->setContents(image);
    board.clearTrace();
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] Cannot read /dev/nand_env: -3.\n"), 5);
    EXPECT_EQ(log.count("[ubootenv] read /dev/nand_env failed \n"), 1);
    EXPECT_EQ(log.countContaining("CRC Check SYS_LOGE save_crc="), 5);
    EXPECT_EQ(board.countOps(sim::TraceEvent::OPEN, kNand), 5);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), std::nullopt);
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), -1);
    EXPECT_EQ(log.count("[ubootenv] bootenv do not init\n"), 1);
    EXPECT_EQ(device->writeCount(), 0);
    EXPECT_EQ(device->contents(), image);
}

// With nothing to open, the constructor still yields an object whose reads give nullopt. The
// message names the paths in probe order, so it has to change with that order.
TEST_F(UbootenvTest, NoDeviceSaysWhichDevicesItLookedFor) {
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] no boot environment device: none of /dev/nand_env, /dev/block/env, "
                        "/dev/block/ubootenv exists\n"),
              1);
    // No line with an empty device path, and no read attempts on nothing.
    EXPECT_EQ(log.countContaining("[ubootenv] using "), 0);
    EXPECT_EQ(log.countContaining("open devices error"), 0);
    EXPECT_EQ(env.getValue("ubootenv.var.firstboot"), std::nullopt);
    EXPECT_EQ(log.count("[ubootenv] don't init done\n"), 1);
}

TEST_F(UbootenvTest, ReadSucceedingOnTheFifthAttemptInitialises) {
    nandWith({"a1=1"});
    // A fault takes a kind, a number of strikes, an errno and a byte count. An open that fails
    // does not reach the read, so attempts 1 and 2 give -1, attempts 3 and 4 get 100 bytes (0x64)
    // and give -5, and attempt 5 loads the image.
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 2, EBUSY, 0});
    board.injectFault(kNand, sim::Fault{sim::Fault::SHORT_READ, 2, 0, 100});
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] Cannot read /dev/nand_env: -1.\n"), 2);
    EXPECT_EQ(log.count("[ubootenv] Cannot read /dev/nand_env: -5.\n"), 2);
    EXPECT_EQ(log.count("[ubootenv] read error 0x64 \n"), 2);
    EXPECT_EQ(env.getValue("ubootenv.var.a1"), "1");
}

// An image without entries still parses into one record, which has no '=' and is reported. The
// first save must not carry it along: the new variable stands alone in the image.
TEST_F(UbootenvTest, EmptyEnvironmentGivesOneEmptyRecord) {
    auto device = nandWith({});
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] error need '=' skip this value\n"), 1);
    EXPECT_EQ(env.getValue("ubootenv.var.x"), std::nullopt);
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "1080p60hz"), 0);
    EXPECT_EQ(envEntries(device->contents()), std::vector<std::string>{"outputmode=1080p60hz"});
}

TEST_F(UbootenvTest, RejectsNamesOutsideTheStore) {
    nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    EXPECT_EQ(env.updateValue("outputmode", "720p60hz"), -2);
    // Updates log "variable" and reads log "varible", so the two counts tell the methods' messages
    // apart.
    EXPECT_EQ(log.count("[ubootenv] outputmode is not a ubootenv variable.\n"), 1);
    EXPECT_EQ(env.updateValue("ubootenv.var.", "720p60hz"), -2);
    EXPECT_EQ(env.getValue("outputmode"), std::nullopt);
    EXPECT_EQ(log.count("[ubootenv] outputmode is not a ubootenv varible.\n"), 1);
    EXPECT_FALSE(env.isEnv("ubootenv.var."));
    EXPECT_TRUE(env.isEnv("ubootenv.var.x"));
}

// Setting a variable to the value it has returns 0 without opening the device. An absent variable
// counts as empty here, so setting it to "" changes nothing either. A return of 0 therefore does
// not prove that anything was written.
TEST_F(UbootenvTest, UnchangedValueWritesNothing) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    board.clearTrace();
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "1080p60hz"), 0);
    EXPECT_EQ(env.updateValue("ubootenv.var.missing", ""), 0);
    EXPECT_EQ(board.countOps(sim::TraceEvent::OPEN, kNand), 0);
    EXPECT_EQ(device->writeCount(), 0);
}

TEST_F(UbootenvTest, UpdateReplacesInPlaceAndAppendsNewVariablesLast) {
    auto device = nandWith({"bootcmd=run storeboot", "outputmode=1080p60hz", "hdmimode=1080p60hz"});
    Ubootenv env;
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "2160p60hz"), 0);
    EXPECT_EQ(env.updateValue("ubootenv.var.colorattribute", "444,10bit"), 0);
    EXPECT_EQ(log.count("[ubootenv] update value name [ubootenv.var.outputmode]: value [2160p60hz] \n"), 1);
    EXPECT_EQ(log.count("[ubootenv] Save ubootenv to /dev/nand_env succeed!\n"), 2);
    auto image = device->contents();
    EXPECT_TRUE(envCrcGood(image));
    EXPECT_EQ(envEntries(image), (std::vector<std::string>{"bootcmd=run storeboot", "outputmode=2160p60hz",
                                                           "hdmimode=1080p60hz", "colorattribute=444,10bit"}));
    EXPECT_EQ(env.getValue("ubootenv.var.colorattribute"), "444,10bit");

    // A second store reads what the first saved.
    Ubootenv fresh;
    EXPECT_EQ(fresh.getValue("ubootenv.var.outputmode"), "2160p60hz");
}

// The length includes the '=': "a=" has two characters and is dropped at the next save, "ab=" has
// three and stays. "junk" has no '=' and loads as a record with an empty name, which is dropped
// too. The save still returns 0.
TEST_F(UbootenvTest, FormattingDropsEntriesOfTwoCharactersOrFewer) {
    auto device = nandWith({"a=", "ab=", "junk", "x=1"});
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] error need '=' skip this value\n"), 1);
    EXPECT_EQ(env.updateValue("ubootenv.var.x", "2"), 0);
    EXPECT_EQ(envEntries(device->contents()), (std::vector<std::string>{"ab=", "x=2"}));
    EXPECT_EQ(log.count("[ubootenv] Invalid env data key:a, value:\n"), 1);
    EXPECT_EQ(log.count("[ubootenv] Invalid env data key:, value:\n"), 1);
}

TEST_F(UbootenvTest, SaveSucceedingOnTheFifthAttemptReturnsZero) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    // Injected after construction, or the load would use up the failing opens. Three attempts stop
    // at the open (-1), the fourth opens but cannot write (-3), and the fifth goes through.
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 3, EBUSY, 0});
    board.injectFault(kNand, sim::Fault{sim::Fault::WRITE_FAILS, 1, EIO, 0});
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), 0);
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/nand_env: -1.\n"), 3);
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/nand_env: -3.\n"), 1);
    EXPECT_EQ(log.count("[ubootenv] SYS_LOGE write, size 65536 \n"), 1);
    EXPECT_EQ(log.count("[ubootenv] Save ubootenv to /dev/nand_env succeed!\n"), 1);
    EXPECT_EQ(envEntries(device->contents()), std::vector<std::string>{"outputmode=720p60hz"});
}

// Reads give what the partition holds: a save that did not hold changes
// nothing in memory either, so the next save does not carry it along.
TEST_F(UbootenvTest, FailedSavesLeaveMemoryAsThePartitionHoldsIt) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    auto before = device->contents();
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 5, EBUSY, 0});
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), -1);
    EXPECT_EQ(log.count("[ubootenv] open devices error\n"), 5);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
    EXPECT_EQ(device->contents(), before);
    // A new variable that failed to save is not there at all.
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 5, EBUSY, 0});
    EXPECT_EQ(env.updateValue("ubootenv.var.hdmimode", "720p60hz"), -1);
    EXPECT_EQ(env.getValue("ubootenv.var.hdmimode"), std::nullopt);

    // This save succeeds and writes what memory holds, so its image would show either failed
    // change had it stayed behind.
    EXPECT_EQ(env.updateValue("ubootenv.var.cvbsmode", "576cvbs"), 0);
    EXPECT_EQ(envEntries(device->contents()), (std::vector<std::string>{"outputmode=1080p60hz", "cvbsmode=576cvbs"}));
}

TEST_F(UbootenvTest, ChangesSavedTogetherAreOneWriteAndHoldOrFailTogether) {
    auto device = nandWith({"outputmode=1080p60hz", "hdmimode=1080p60hz"});
    Ubootenv env;
    int writes = device->writeCount();
    // hmdimode appears twice and the later value wins, at the position the variable already had;
    // colorattribute is new and goes last.
    EXPECT_EQ(env.updateValues({{"ubootenv.var.outputmode", "720p60hz"},
                                {"ubootenv.var.colorattribute", "444,8bit"},
                                {"ubootenv.var.hdmimode", "x"},
                                {"ubootenv.var.hdmimode", "720p60hz"}}),
              0);
    EXPECT_EQ(device->writeCount() - writes, 1);
    EXPECT_EQ(envEntries(device->contents()),
              (std::vector<std::string>{"outputmode=720p60hz", "hdmimode=720p60hz", "colorattribute=444,8bit"}));
    // Nothing to change: no write.
    EXPECT_EQ(env.updateValues({{"ubootenv.var.outputmode", "720p60hz"}, {"ubootenv.var.missing", ""}}), 0);
    EXPECT_EQ(device->writeCount() - writes, 1);

    // One refused change refuses them all, before anything is written.
    auto saved = device->contents();
    // The first change in each refused batch is valid and differs from the stored value, so
    // applying changes one by one would show up as 1080p60hz in the read below.
    EXPECT_EQ(env.updateValues({{"ubootenv.var.outputmode", "1080p60hz"}, {"ubootenv.var.bad=name", "1"}}), -2);
    EXPECT_EQ(env.updateValues({{"ubootenv.var.outputmode", "1080p60hz"},
                                {"ubootenv.var.long", std::string(UBOOTENV_VALUE_LEN, 'v')}}),
              -EINVAL);
    // The length of 16 is 13 characters of prefix plus 'a', the zero byte and 'b'. Without it the
    // string would end at the zero byte and be the acceptable name ubootenv.var.a.
    EXPECT_EQ(env.updateValues({{"ubootenv.var.outputmode", "1080p60hz"}, {std::string("ubootenv.var.a\0b", 16), "1"}}),
              -2);
    EXPECT_EQ(device->writeCount() - writes, 1);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "720p60hz");

    // A save that does not hold leaves every variable as the partition holds it.
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 5, EBUSY, 0});
    EXPECT_EQ(env.updateValues({{"ubootenv.var.outputmode", "1080p60hz"}, {"ubootenv.var.cvbsmode", "576cvbs"}}), -1);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "720p60hz");
    EXPECT_EQ(env.getValue("ubootenv.var.cvbsmode"), std::nullopt);
    EXPECT_EQ(device->contents(), saved);
}

TEST_F(UbootenvTest, SaveIsSyncedAndReadBack) {
    nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    board.clearTrace();
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), 0);
    std::vector<std::string> ops;
    for (const sim::TraceEvent& e : board.trace()) {
        if (e.path == kNand && e.op != sim::TraceEvent::CLOSE) ops.push_back(sim::traceOpName(e.op));
    }
    // The write and the sync share one open; the read-back opens the device again, after the sync.
    // Closes are filtered out above, so their timing is not fixed by this list.
    EXPECT_EQ(ops, (std::vector<std::string>{"OPEN", "WRITE", "FSYNC", "OPEN", "READ"}));
}

// Reports every byte of a write taken but keeps only the first 16 (the CRC
// and a few bytes of the first entry), as a failing flash translation layer
// might.
class ForgetfulDevice : public sim::BlockDeviceNode {
public:
    ForgetfulDevice() : sim::BlockDeviceNode(0x10000) {}
    // A whole image at offset 0 leaves bytes 0 to 15 stored, and 100 bytes at offset 10 would
    // leave min(100, 16 - 10) = 6. Returning the full count hides the loss from the caller. In the
    // case below both images begin with the same entry, so the device ends up with the new CRC
    // over the old entries, which the read-back catches. Writing the old image back returns the
    // old CRC and so makes the content whole again.
    ssize_t write(uint64_t offset, const void* buf, size_t count) override {
        if (offset < 16) sim::BlockDeviceNode::write(offset, buf, std::min<size_t>(count, 16 - offset));
        return static_cast<ssize_t>(count);
    }
};

// One row of the save failure table: what lies at the NAND path, which faults meet the save, and
// what must follow.
struct SaveFailure {
    const char* name;
    enum { NODE, PLAIN_FILE, FORGETFUL } backing;
    std::vector<sim::Fault> faults;
    // Returned by updateValue and printed for the failed attempts. The save codes seen in these
    // tests are -1 for open, -2 for erase, -3 for write, -7 for sync and -8 for read-back.
    int result;
    const char* line;  // the error line of each failed attempt
    bool restored;     // the image from before the save could be written back
};

// The case's name in test listings, rather than its bytes.
void PrintTo(const SaveFailure& c, std::ostream* os) { *os << c.name; }

class UbootenvSaveFailureTest : public UbootenvTest, public ::testing::WithParamInterface<SaveFailure> {};

// A failed attempt may leave part of the new image on the partition, so after the fifth the store
// writes the previous image back. The test checks the return value, the log, memory and the
// partition, and after a restore also what a new store loads.
TEST_P(UbootenvSaveFailureTest, PartitionKeepsTheLastGoodEnvironment) {
    const SaveFailure& c = GetParam();
    auto before = envImage({"bootcmd=run storeboot", "outputmode=1080p60hz"});
    std::shared_ptr<sim::BlockDeviceNode> device;
    if (c.backing == SaveFailure::PLAIN_FILE) {
        board.writeFile(kNand, std::string(before.begin(), before.end()));
    } else {
        device = c.backing == SaveFailure::FORGETFUL ? std::make_shared<ForgetfulDevice>()
                                                    : std::make_shared<sim::BlockDeviceNode>(0x10000);
        device->setContents(before);
        board.addNode(kNand, device);
    }
    // Reads the backing directly, past the store; device is null when the backing is a plain file.
    auto partition = [&] {
        if (device) return device->contents();
        std::string bytes = board.readFile(kNand);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    Ubootenv env;
    // Injected once the store has loaded, so the faults strike the save and its restore.
    for (const sim::Fault& fault : c.faults) board.injectFault(kNand, fault);

    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), c.result);
    // The restore that fails reports its own step too.
    EXPECT_EQ(log.countContaining(c.line), c.restored ? 5 : 6);
    // The restore has its own message, so this count stays five even where the restore fails.
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/nand_env: " + std::to_string(c.result) + ".\n"), 5);
    // Memory keeps what the partition held before the save.
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
    if (c.restored) {
        EXPECT_EQ(log.count("[ubootenv] Restored the previous environment to /dev/nand_env\n"), 1);
        EXPECT_EQ(partition(), before);
        // What a restarted daemon finds.
        board.clearFaults();
        Ubootenv restarted;
        EXPECT_EQ(restarted.getValue("ubootenv.var.outputmode"), "1080p60hz");
        EXPECT_EQ(restarted.getValue("ubootenv.var.bootcmd"), "run storeboot");
    } else {
        EXPECT_EQ(log.countContaining("[ubootenv] Cannot restore /dev/nand_env: "), 1);
    }
}

// A fault count of five matches the five attempts and leaves the restore to succeed, while -1 does
// not run out and defeats the restore too. In the rows that take part first, attempt 1 writes 4096
// bytes and has the rest refused, and attempts 2 to 5 are refused outright: 1 + 4 = 5 failures.
// The forgetful device needs no fault, since its writes report success and the read-back fails.
INSTANTIATE_TEST_SUITE_P(
    Faults, UbootenvSaveFailureTest,
    ::testing::Values(
        SaveFailure{"FullFileSystem", SaveFailure::PLAIN_FILE, {{sim::Fault::WRITE_FAILS, 5, ENOSPC, 0}}, -3,
                    "[ubootenv] SYS_LOGE write, size 65536 \n", true},
        // The first attempt leaves the partition cut: part new, part old.
        SaveFailure{"DeviceTakesPartThenRefuses",
                    SaveFailure::NODE,
                    {{sim::Fault::SHORT_WRITE, 1, 0, 4096}, {sim::Fault::WRITE_FAILS, 5, ENOSPC, 0}},
                    -3,
                    "[ubootenv] SYS_LOGE write, size 65536 \n",
                    true},
        SaveFailure{"PlainFileTakesPartThenRefuses",
                    SaveFailure::PLAIN_FILE,
                    {{sim::Fault::SHORT_WRITE, 1, 0, 4096}, {sim::Fault::WRITE_FAILS, 5, ENOSPC, 0}},
                    -3,
                    "[ubootenv] SYS_LOGE write, size 65536 \n",
                    true},
        SaveFailure{"SyncFails", SaveFailure::NODE, {{sim::Fault::FSYNC_FAILS, 5, EIO, 0}}, -7,
                    "[ubootenv] fsync /dev/nand_env error: Input/output error\n", true},
        SaveFailure{"PlainFileSyncFails", SaveFailure::PLAIN_FILE, {{sim::Fault::FSYNC_FAILS, 5, EIO, 0}}, -7,
                    "[ubootenv] fsync /dev/nand_env error: Input/output error\n", true},
        // Only EINVAL (a device without a sync operation) is no failure.
        SaveFailure{"SyncFailsForWantOfRoom", SaveFailure::NODE, {{sim::Fault::FSYNC_FAILS, 5, ENOSPC, 0}}, -7,
                    "[ubootenv] fsync /dev/nand_env error: No space left on device\n", true},
        SaveFailure{"DeviceKeepsOnlyPartOfTheImage", SaveFailure::FORGETFUL, {}, -8,
                    "[ubootenv] verify /dev/nand_env: read back crc=", true},
        SaveFailure{"DeviceRefusesEveryWrite", SaveFailure::NODE, {{sim::Fault::WRITE_FAILS, -1, EIO, 0}}, -3,
                    "[ubootenv] SYS_LOGE write, size 65536 \n", false}),
    [](const ::testing::TestParamInfo<SaveFailure>& info) { return std::string(info.param.name); });

TEST_F(UbootenvTest, ShortWritesAreContinuedToTheEndOfTheImage) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    // A device that takes a quarter of the image per write, every time.
    board.injectFault(kNand, sim::Fault{sim::Fault::SHORT_WRITE, -1, 0, 0x4000});
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), 0);
    // A short write is continued within the same attempt and is no failure: 65536 / 16384 = 4
    // writes make one image.
    EXPECT_EQ(board.writes(kNand).size(), 4u);
    EXPECT_EQ(log.countContaining("Cannot write"), 0);
    EXPECT_EQ(envEntries(device->contents()), std::vector<std::string>{"outputmode=720p60hz"});
}

// Entries are split at the first '=', so a name holding one would come back as another variable:
// bootdelay=5 set to 0 would be stored as bootdelay=5=0 and read as bootdelay with the value 5=0.
// Control characters are refused too, and the newline is logged as '?' so that it cannot break the
// line.
TEST_F(UbootenvTest, NamesThatWouldNotReadBackAsThemselvesAreRefused) {
    auto device = nandWith({"bootdelay=1"});
    Ubootenv env;
    const char* names[] = {"ubootenv.var.bootdelay=5", "ubootenv.var.=x", "ubootenv.var.a\nb",
                           "ubootenv.var.tab\there", "ubootenv.var.del\x7f"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(env.updateValue(name, "0"), -2);
    }
    EXPECT_EQ(device->writeCount(), 0);
    EXPECT_EQ(log.countContaining("is not a valid variable name, refused"), 5);
    EXPECT_EQ(log.count("[ubootenv] ubootenv.var.a?b is not a valid variable name, refused\n"), 1);
    EXPECT_EQ(env.getValue("ubootenv.var.bootdelay"), "1");
}

// A client may set names of up to 255 characters after the prefix and values of up to 1023; one
// more of either is refused before the device is touched.
TEST_F(UbootenvTest, OverlongNamesValuesAndEnvironmentsAreRefused) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    auto before = device->contents();
    std::string longName = "ubootenv.var." + std::string(256, 'k');
    EXPECT_LT(env.updateValue(longName.c_str(), "1"), 0);
    EXPECT_LT(env.updateValue("ubootenv.var.big", std::string(1024, 'v').c_str()), 0);
    EXPECT_EQ(device->contents(), before);
    EXPECT_EQ(device->writeCount(), 0);
    EXPECT_EQ(env.getValue("ubootenv.var.big"), std::nullopt);
    EXPECT_EQ(log.countContaining("refused"), 2);

    // The longest name and value are taken whole.
    std::string maxName = "ubootenv.var." + std::string(255, 'k');
    EXPECT_EQ(env.updateValue(maxName.c_str(), std::string(1023, 'v').c_str()), 0);
    EXPECT_EQ(env.getValue(maxName.c_str()).value_or("").size(), 1023u);

    // Fill the data area until an update no longer fits.
    int saved = 0;
    int ret = 0;
    // An entry takes 5 + 1 + 1000 + 1 = 1007 bytes for fill0 to fill9 and 1008 from fill10 on.
    // outputmode uses 21 bytes and the longest entry 255 + 1 + 1023 + 1 = 1280, which leaves 64231
    // of 65532. So 63 entries fit and the 64th is refused, well before the hundred rounds end.
    for (int i = 0; i < 100; i++) {
        std::string name = "ubootenv.var.fill" + std::to_string(i);
        ret = env.updateValue(name.c_str(), std::string(1000, 'f').c_str());
        if (ret != 0) break;
        saved++;
    }
    ASSERT_LT(ret, 0);
    EXPECT_GT(saved, 50);
    auto full = device->contents();
    // The loop breaks before counting the refused entry, so saved is that entry's index and saved
    // - 1 is the last one written.
    std::string refused = "ubootenv.var.fill" + std::to_string(saved);
    EXPECT_EQ(env.getValue(refused.c_str()), std::nullopt);
    EXPECT_TRUE(envCrcGood(full));
    Ubootenv reread;
    std::string last = "ubootenv.var.fill" + std::to_string(saved - 1);
    EXPECT_TRUE(reread.getValue(last.c_str()).has_value());
}

// The length limits apply to what clients set and not to what is loaded. Cutting these entries
// would damage them on the partition as soon as another variable was saved.
TEST_F(UbootenvTest, OverlongEntriesFromThePartitionAreKeptVerbatimThroughUnrelatedSaves) {
    // The boot loader and its tools write entries longer than a client may.
    std::string bootargs = "bootargs=" + std::string(1500, 'a');
    std::string longName = std::string(300, 'k') + "=" + std::string(2000, 'v');
    auto device = nandWith({bootargs, longName, "after=1"});
    Ubootenv env;
    EXPECT_EQ(env.getValue("ubootenv.var.bootargs"), std::string(1500, 'a'));
    EXPECT_EQ(env.getValue(("ubootenv.var." + std::string(300, 'k')).c_str()), std::string(2000, 'v'));

    EXPECT_EQ(env.updateValue("ubootenv.var.after", "2"), 0);
    EXPECT_EQ(envEntries(device->contents()), (std::vector<std::string>{bootargs, longName, "after=2"}));
}

// The data area holds no zero byte at all, so the parser has to stop at its end and not search for
// a terminator beyond it. The value is what remains after the CRC and "k=": 65536 - 4 - 2 = 65530
// characters.
TEST_F(UbootenvTest, EntryRunningToTheEndOfTheAreaStaysInBounds) {
    std::vector<uint8_t> image(0x10000, 'z');
    memcpy(image.data() + 4, "k=", 2);
    // The CRC covers the bytes from offset 4 on and is stored little-endian. It has to be computed
    // after the entry is in place, or the load would reject the image.
    uint32_t crc = htole32(static_cast<uint32_t>(crc32(0L, image.data() + 4, 0x10000 - 4)));
    memcpy(image.data(), &crc, 4);
    board.addEnvDevice(kNand)->setContents(image);
    Ubootenv env;
    EXPECT_EQ(env.getValue("ubootenv.var.k"), std::string(0x10000 - 4 - 2, 'z'));
    // Nothing more fits beside it.
    EXPECT_EQ(env.updateValue("ubootenv.var.x", "1"), -ENOSPC);
}

// The NAND path is taken as 64 KiB, while an MTD device is asked for its size: 0x20000 is 131072,
// less 4 for the CRC is 131068.
TEST_F(UbootenvTest, MtdSizeComesFromTheInformationRequest) {
    board.addMtdDevice(kMtd, 0x20000, 0x20000)->program(envImage({"outputmode=1080p60hz"}, 0x20000));
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] using /dev/block/ubootenv with size(131072) (131068)"), 1);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
}

// An MTD node that cannot be opened or gives no usable size ends the probe before the "using"
// line. The log is cleared between the steps so that each count speaks for the store constructed
// next.
TEST_F(UbootenvTest, MtdProbeFailures) {
    board.addMtdDevice(kMtd, 0x10000, 0x10000);
    board.injectFault(kMtd, sim::Fault{sim::Fault::OPEN_FAILS, 1, EACCES, 0});
    EXPECT_EQ(Ubootenv().init(), -2);
    EXPECT_EQ(log.count("[ubootenv] open device(/dev/block/ubootenv) error\n"), 1);
    board.injectFault(kMtd, sim::Fault{sim::Fault::IOCTL_FAILS, 1, ENOTTY, 0});
    log.clear();
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] get MTD info error\n"), 1);
    EXPECT_EQ(log.countContaining("using"), 0);
    // Eight bytes hold the CRC and no entry: as bad as no answer; nine do.
    board.addMtdDevice(kMtd, 8, 8);
    log.clear();
    Ubootenv eight;
    EXPECT_EQ(log.count("[ubootenv] get MTD info error\n"), 1);
    board.addMtdDevice(kMtd, 9, 9)->program(envImage({}, 9));
    log.clear();
    Ubootenv nine;
    EXPECT_EQ(log.count("[ubootenv] get MTD info error\n"), 0);
}

// A 64-byte partition holds 60 bytes of entries: "k=" and 57 characters
// with its zero byte fill them exactly; one character more does not fit.
TEST_F(UbootenvTest, AnEntryThatFillsTheAreaExactlyIsTaken) {
    board.addMtdDevice(kMtd, 64, 64)->program(envImage({}, 64));
    Ubootenv env;
    // 2 + 58 + 1 = 61 bytes against 60, and the refused value must not stay in memory.
    EXPECT_EQ(env.updateValue("ubootenv.var.k", std::string(58, 'v').c_str()), -ENOSPC);
    EXPECT_EQ(env.getValue("ubootenv.var.k"), std::nullopt);
    ASSERT_EQ(env.updateValue("ubootenv.var.k", std::string(57, 'v').c_str()), 0);
    // The entry's zero byte is the last byte of the partition, with no further zero to end the
    // list, and a new store must still load it.
    Ubootenv reread;
    EXPECT_EQ(reread.getValue("ubootenv.var.k"), std::string(57, 'v'));
}

// Flash has to be erased before it is programmed again, and the board traces FLASH_UNERASED_WRITE
// when that order is broken. The partition spans 0x10000 / 0x4000 = 4 erase blocks, yet the save
// counts as one erase.
TEST_F(UbootenvTest, MtdSaveErasesBeforeWriting) {
    auto flash = board.addMtdDevice(kMtd, 0x10000, 0x4000);
    flash->program(envImage({"outputmode=1080p60hz"}));
    Ubootenv env;
    board.clearTrace();
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), 0);
    EXPECT_EQ(flash->eraseCount(), 1);
    EXPECT_EQ(board.countOps(sim::TraceEvent::FLASH_UNERASED_WRITE), 0);
    EXPECT_EQ(envEntries(flash->contents()), std::vector<std::string>{"outputmode=720p60hz"});
    EXPECT_TRUE(envCrcGood(flash->contents()));
}

// Erasing works on whole blocks, so clearing the 64 KiB partition also clears the 64 KiB behind
// it. The save has to keep those bytes and write them back together with the image, in one write.
TEST_F(UbootenvTest, MtdEraseBlockLargerThanThePartitionKeepsTheRestOfTheBlock) {
    // The partition reports 64 KiB inside a 128 KiB erase block.
    auto flash = board.addMtdDevice(kMtd, 0x10000, 0x20000);
    std::vector<uint8_t> block = envImage({"outputmode=1080p60hz"});
    // resize fills the added half alone, so 0xA5 marks the bytes outside the partition that must
    // survive.
    block.resize(0x20000, 0xA5);
    flash->program(block);
    Ubootenv env;
    board.clearTrace();
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), 0);
    EXPECT_EQ(flash->eraseCount(), 1);
    EXPECT_EQ(board.countOps(sim::TraceEvent::FLASH_UNERASED_WRITE), 0);
    auto after = flash->contents();
    ASSERT_GE(after.size(), 0x20000u);
    EXPECT_EQ(envEntries(std::vector<uint8_t>(after.begin(), after.begin() + 0x10000)),
              std::vector<std::string>{"outputmode=720p60hz"});
    EXPECT_TRUE(envCrcGood(std::vector<uint8_t>(after.begin(), after.begin() + 0x10000)));
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 0x10000, after.begin() + 0x20000),
              std::vector<uint8_t>(0x10000, 0xA5));
    auto writes = board.writes(kMtd);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size(), 0x20000u);
}

TEST_F(UbootenvTest, MtdEraseFailureIsReported) {
    auto flash = board.addMtdDevice(kMtd, 0x10000, 0x10000);
    flash->program(envImage({"outputmode=1080p60hz"}));
    Ubootenv env;
    auto before = flash->contents();
    // An erase block that does not divide the partition makes the erase fail.
    flash->setEraseBlock(0x6000);
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), -2);
    // Five attempts, then the restore of the old image, which fails alike.
    EXPECT_EQ(log.count("[ubootenv] MEMERASE SYS_LOGE -1\n"), 6);
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/block/ubootenv: -2.\n"), 5);
    EXPECT_EQ(log.count("[ubootenv] Cannot restore /dev/block/ubootenv: -2.\n"), 1);
    // No attempt writes once its erase has failed, so the old image is still whole although the
    // restore failed as well.
    EXPECT_EQ(flash->contents(), before);
}

// Reads come from memory, so a change made directly on the device stays unseen until reInit.
TEST_F(UbootenvTest, ReInitReadsThePartitionAgain) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    device->setContents(envImage({"outputmode=576cvbs", "cvbsmode=576cvbs"}));
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
    EXPECT_EQ(env.reInit(), 0);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), "576cvbs");
    EXPECT_EQ(env.getValue("ubootenv.var.cvbsmode"), "576cvbs");

    auto broken = device->contents();
    broken[10] ^= 1;
    device->setContents(broken);
    // reInit returns 0 although the flipped bit made the CRC reject the image, so its result does
    // not tell whether values were loaded. The old records are gone too: reads give nullopt and
    // not the last good value.
    EXPECT_EQ(env.reInit(), 0);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), std::nullopt);
}

// The store keeps its buffers between saves; a partition read again at
// another size gets buffers of that size (under ASan a kept 64 KiB buffer
// staging a 128 KiB image is an overflow).
TEST_F(UbootenvTest, SavesAfterAReInitOnALargerPartitionWriteWholeImages) {
    board.addMtdDevice(kMtd, 0x10000, 0x10000)->program(envImage({"outputmode=1080p60hz"}));
    Ubootenv env;
    ASSERT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), 0);
    ASSERT_EQ(env.updateValue("ubootenv.var.outputmode", "576cvbs"), 0);

    // A device added at the same path takes the place of the first, and the store learns the new
    // size at reInit.
    auto larger = board.addMtdDevice(kMtd, 0x20000, 0x20000);
    larger->program(envImage({"outputmode=1080p60hz", "cvbsmode=576cvbs"}, 0x20000));
    EXPECT_EQ(env.reInit(), 0);
    for (const char* mode : {"720p60hz", "2160p60hz", "1080p50hz"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", mode), 0);
        auto image = larger->contents();
        ASSERT_EQ(image.size(), 0x20000u);
        EXPECT_TRUE(envCrcGood(image));
        EXPECT_EQ(envEntries(image), (std::vector<std::string>{std::string("outputmode=") + mode, "cvbsmode=576cvbs"}));
    }
    EXPECT_EQ(log.countContaining("[ubootenv] Cannot write"), 0);
}

TEST_F(UbootenvTest, PrintValuesLogsEveryRecord) {
    nandWith({"a1=x", "b2=y"});
    Ubootenv env;
    log.clear();
    env.printValues();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[ubootenv] key: [a1], value: [x]\n");
    EXPECT_EQ(lines[1].text, "[ubootenv] key: [b2], value: [y]\n");

    // With the node gone reInit finds no device, and no record from before may remain to be
    // printed.
    board.removeNode(kNand);
    env.reInit();
    log.clear();
    env.printValues();
    EXPECT_TRUE(log.lines().empty());
}

// Four threads add ten variables each under distinct names, so 40 new entries and outputmode make
// 41. Updates that overlapped without a lock could each write an image lacking the other's
// variable, and the count would fall short.
TEST_F(UbootenvTest, ConcurrentUpdatesAllLand) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&env, t] {
            for (int i = 0; i < 10; i++) {
                std::string name = "ubootenv.var.t" + std::to_string(t) + "_" + std::to_string(i);
                env.updateValue(name.c_str(), std::to_string(i).c_str());
                env.getValue("ubootenv.var.outputmode");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto entries = envEntries(device->contents());
    EXPECT_EQ(entries.size(), 41u);
    EXPECT_TRUE(envCrcGood(device->contents()));
}

// Readers, a writer of long values and reInit (some failing) at once: every
// value read is one that was written whole, and nothing touches freed records.
TEST_F(UbootenvTest, ReadsAreWholeWhileOthersSaveAndReInit) {
    // Each value is one letter repeated, so a read mixing an old and a new value would equal
    // neither and count as torn.
    const std::string a(1000, 'a');
    const std::string b(1000, 'b');
    auto device = nandWith({"outputmode=1080p60hz", "big=" + a});
    Ubootenv env;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::optional<std::string> value = env.getValue("ubootenv.var.big");
            // nullopt is accepted, because a failed reInit leaves the store without records until
            // a later one succeeds.
            if (value && *value != a && *value != b) torn++;
            reads++;
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < 60; i++) env.updateValue("ubootenv.var.big", (i % 2 ? b : a).c_str());
    });
    std::thread reiniter([&] {
        // The rounds with faults are i = 4, 9, 14, 19, 24 and 29, so the last reInit is one of
        // them. The writer opens the same device and may use up some of the faults, so which call
        // fails varies from run to run.
        for (int i = 0; i < 30; i++) {
            // Every fifth reInit finds the device gone for its five attempts.
            if (i % 5 == 4) board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 5, ENOENT, 0});
            env.reInit();
        }
    });
    writer.join();
    reiniter.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // Drops unused faults and loads once more, since the threads may have left the store
    // uninitialised. Some updates may have failed, so either value can be the last one saved.
    board.clearFaults();
    env.reInit();
    std::optional<std::string> last = env.getValue("ubootenv.var.big");
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(*last == a || *last == b);
    EXPECT_TRUE(envCrcGood(device->contents()));
}

}  // namespace
