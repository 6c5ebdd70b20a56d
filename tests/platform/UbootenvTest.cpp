#include "platform/Ubootenv.h"

#include <gtest/gtest.h>

#include <memory>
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
const char* const kMtd = "/dev/block/ubootenv";

class UbootenvTest : public ::testing::Test {
protected:
    std::shared_ptr<sim::BlockDeviceNode> nandWith(const std::vector<std::string>& entries) {
        auto device = board.addEnvDevice(kNand);
        device->setContents(envImage(entries));
        return device;
    }

    sim::Board board;
    os::LogCapture log;
};

TEST_F(UbootenvTest, ReadsEntriesAndSplitsAtTheFirstEquals) {
    nandWith({"outputmode=1080p60hz", "b=x=y", "empty="});
    Ubootenv env;
    EXPECT_STREQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
    EXPECT_STREQ(env.getValue("ubootenv.var.b"), "x=y");
    EXPECT_STREQ(env.getValue("ubootenv.var.empty"), "");
    EXPECT_EQ(env.getValue("ubootenv.var.missing"), nullptr);
    EXPECT_EQ(env.getValue("ubootenv.var.OUTPUTMODE"), nullptr);
    EXPECT_EQ(log.count("[ubootenv] using /dev/nand_env with size(65536) (65532)"), 1);
    EXPECT_EQ(log.count("[ubootenv] set property count: 0\n"), 1);
}

TEST_F(UbootenvTest, ProbeOrderPrefersNandThenBlockThenMtd) {
    board.addEnvDevice("/dev/block/env")->setContents(envImage({"from=block"}));
    board.addMtdDevice(kMtd, 0x10000, 0x10000)->program(envImage({"from=mtd"}));
    {
        Ubootenv env;
        EXPECT_STREQ(env.getValue("ubootenv.var.from"), "block");
    }
    nandWith({"from=nand"});
    Ubootenv env;
    EXPECT_STREQ(env.getValue("ubootenv.var.from"), "nand");
}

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
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), nullptr);
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), -1);
    EXPECT_EQ(log.count("[ubootenv] bootenv do not init\n"), 1);
    EXPECT_EQ(device->writeCount(), 0);
    EXPECT_EQ(device->contents(), image);
}

TEST_F(UbootenvTest, NoDeviceLogsTheErrorLines) {
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] using  with size(65536) (65532)"), 1);
    EXPECT_EQ(log.count("[ubootenv] open devices error: No such file or directory\n"), 5);
    EXPECT_EQ(log.count("[ubootenv] read  failed \n"), 1);
    EXPECT_EQ(env.getValue("ubootenv.var.firstboot"), nullptr);
    EXPECT_EQ(log.count("[ubootenv] don't init done\n"), 1);
}

TEST_F(UbootenvTest, ReadSucceedingOnTheFifthAttemptInitialises) {
    nandWith({"a1=1"});
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 2, EBUSY, 0});
    board.injectFault(kNand, sim::Fault{sim::Fault::SHORT_READ, 2, 0, 100});
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] Cannot read /dev/nand_env: -1.\n"), 2);
    EXPECT_EQ(log.count("[ubootenv] Cannot read /dev/nand_env: -5.\n"), 2);
    EXPECT_EQ(log.count("[ubootenv] read error 0x64 \n"), 2);
    EXPECT_STREQ(env.getValue("ubootenv.var.a1"), "1");
}

TEST_F(UbootenvTest, EmptyEnvironmentGivesOneEmptyRecord) {
    auto device = nandWith({});
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] error need '=' skip this value\n"), 1);
    EXPECT_EQ(env.getValue("ubootenv.var.x"), nullptr);
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "1080p60hz"), 0);
    EXPECT_EQ(envEntries(device->contents()), std::vector<std::string>{"outputmode=1080p60hz"});
}

TEST_F(UbootenvTest, RejectsNamesOutsideTheStore) {
    nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    EXPECT_EQ(env.updateValue("outputmode", "720p60hz"), -2);
    EXPECT_EQ(log.count("[ubootenv] outputmode is not a ubootenv variable.\n"), 1);
    EXPECT_EQ(env.updateValue("ubootenv.var.", "720p60hz"), -2);
    EXPECT_EQ(env.getValue("outputmode"), nullptr);
    EXPECT_EQ(log.count("[ubootenv] outputmode is not a ubootenv varible.\n"), 1);
    EXPECT_FALSE(env.isEnv("ubootenv.var."));
    EXPECT_TRUE(env.isEnv("ubootenv.var.x"));
}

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
    EXPECT_STREQ(env.getValue("ubootenv.var.colorattribute"), "444,10bit");

    // A second store reads what the first saved.
    Ubootenv fresh;
    EXPECT_STREQ(fresh.getValue("ubootenv.var.outputmode"), "2160p60hz");
}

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
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 3, EBUSY, 0});
    board.injectFault(kNand, sim::Fault{sim::Fault::WRITE_FAILS, 1, EIO, 0});
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), 0);
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/nand_env: -1.\n"), 3);
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/nand_env: -3.\n"), 1);
    EXPECT_EQ(log.count("[ubootenv] SYS_LOGE write, size 65536 \n"), 1);
    EXPECT_EQ(log.count("[ubootenv] Save ubootenv to /dev/nand_env succeed!\n"), 1);
    EXPECT_EQ(envEntries(device->contents()), std::vector<std::string>{"outputmode=720p60hz"});
}

TEST_F(UbootenvTest, FailedSavesKeepTheNewValueInMemoryOnly) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    auto before = device->contents();
    board.injectFault(kNand, sim::Fault{sim::Fault::OPEN_FAILS, 5, EBUSY, 0});
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), -1);
    EXPECT_EQ(log.count("[ubootenv] open devices error\n"), 5);
    EXPECT_STREQ(env.getValue("ubootenv.var.outputmode"), "720p60hz");
    EXPECT_EQ(device->contents(), before);
}

TEST_F(UbootenvTest, ShortWriteIsAFailedSave) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    board.injectFault(kNand, sim::Fault{sim::Fault::SHORT_WRITE, 5, 0, 4096});
    EXPECT_EQ(env.updateValue("ubootenv.var.outputmode", "720p60hz"), -3);
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/nand_env: -3.\n"), 5);
}

TEST_F(UbootenvTest, OverlongNamesValuesAndEnvironmentsAreRefused) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    auto before = device->contents();
    std::string longName = "ubootenv.var." + std::string(256, 'k');
    EXPECT_LT(env.updateValue(longName.c_str(), "1"), 0);
    EXPECT_LT(env.updateValue("ubootenv.var.big", std::string(1024, 'v').c_str()), 0);
    EXPECT_EQ(device->contents(), before);
    EXPECT_EQ(device->writeCount(), 0);
    EXPECT_EQ(env.getValue("ubootenv.var.big"), nullptr);
    EXPECT_EQ(log.countContaining("refused"), 2);

    // The longest name and value are taken whole.
    std::string maxName = "ubootenv.var." + std::string(255, 'k');
    EXPECT_EQ(env.updateValue(maxName.c_str(), std::string(1023, 'v').c_str()), 0);
    EXPECT_EQ(strlen(env.getValue(maxName.c_str())), 1023u);

    // Fill the data area until an update no longer fits.
    int saved = 0;
    int ret = 0;
    for (int i = 0; i < 100; i++) {
        std::string name = "ubootenv.var.fill" + std::to_string(i);
        ret = env.updateValue(name.c_str(), std::string(1000, 'f').c_str());
        if (ret != 0) break;
        saved++;
    }
    ASSERT_LT(ret, 0);
    EXPECT_GT(saved, 50);
    auto full = device->contents();
    std::string refused = "ubootenv.var.fill" + std::to_string(saved);
    EXPECT_EQ(env.getValue(refused.c_str()), nullptr);
    EXPECT_TRUE(envCrcGood(full));
    Ubootenv reread;
    std::string last = "ubootenv.var.fill" + std::to_string(saved - 1);
    EXPECT_NE(reread.getValue(last.c_str()), nullptr);
}

TEST_F(UbootenvTest, OverlongEntriesFromThePartitionAreCut) {
    std::string key(300, 'k');
    nandWith({key + "=" + std::string(2000, 'v'), "after=1"});
    Ubootenv env;
    std::string cutName = "ubootenv.var." + std::string(255, 'k');
    const char* value = env.getValue(cutName.c_str());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(strlen(value), 1023u);
    EXPECT_STREQ(env.getValue("ubootenv.var.after"), "1");
}

TEST_F(UbootenvTest, EntryRunningToTheEndOfTheAreaStaysInBounds) {
    std::vector<uint8_t> image(0x10000, 'z');
    memcpy(image.data() + 4, "k=", 2);
    uint32_t crc = htole32(static_cast<uint32_t>(crc32(0L, image.data() + 4, 0x10000 - 4)));
    memcpy(image.data(), &crc, 4);
    board.addEnvDevice(kNand)->setContents(image);
    Ubootenv env;
    const char* value = env.getValue("ubootenv.var.k");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(strlen(value), 1023u);
}

TEST_F(UbootenvTest, MtdSizeComesFromTheInformationRequest) {
    board.addMtdDevice(kMtd, 0x20000, 0x20000)->program(envImage({"outputmode=1080p60hz"}, 0x20000));
    Ubootenv env;
    EXPECT_EQ(log.count("[ubootenv] using /dev/block/ubootenv with size(131072) (131068)"), 1);
    EXPECT_STREQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
}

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
}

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

TEST_F(UbootenvTest, MtdEraseBlockLargerThanThePartitionKeepsTheRestOfTheBlock) {
    // The partition reports 64 KiB inside a 128 KiB erase block.
    auto flash = board.addMtdDevice(kMtd, 0x10000, 0x20000);
    std::vector<uint8_t> block = envImage({"outputmode=1080p60hz"});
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
    EXPECT_EQ(log.count("[ubootenv] MEMERASE SYS_LOGE -1\n"), 5);
    EXPECT_EQ(log.count("[ubootenv] Cannot write /dev/block/ubootenv: -2.\n"), 5);
    EXPECT_EQ(flash->contents(), before);
}

TEST_F(UbootenvTest, ReInitReadsThePartitionAgain) {
    auto device = nandWith({"outputmode=1080p60hz"});
    Ubootenv env;
    device->setContents(envImage({"outputmode=576cvbs", "cvbsmode=576cvbs"}));
    EXPECT_STREQ(env.getValue("ubootenv.var.outputmode"), "1080p60hz");
    EXPECT_EQ(env.reInit(), 0);
    EXPECT_STREQ(env.getValue("ubootenv.var.outputmode"), "576cvbs");
    EXPECT_STREQ(env.getValue("ubootenv.var.cvbsmode"), "576cvbs");

    auto broken = device->contents();
    broken[10] ^= 1;
    device->setContents(broken);
    EXPECT_EQ(env.reInit(), 0);
    EXPECT_EQ(env.getValue("ubootenv.var.outputmode"), nullptr);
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

    board.removeNode(kNand);
    env.reInit();
    log.clear();
    env.printValues();
    EXPECT_TRUE(log.lines().empty());
}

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

}  // namespace
