#include "platform/SysWrite.h"

#include <gtest/gtest.h>

#include <string>

#include "os/Log.h"
#include "os/Properties.h"
#include "sim/Board.h"

namespace {

class SysWriteTest : public ::testing::Test {
protected:
    sim::Board board;
    os::LogCapture log;
    SysWrite sysWrite;
};

// One stored text and the number it must give; the tests pass -99 as the default, so that result
// means the text held no number.
struct IntCase {
    const char* value;  // null: the property is unset
    int32_t expected;
};

// Base zero lets the prefix choose the base: 0x1F is 31, 010 is octal and gives 8. Parsing stops
// at the first character that does not fit, so 12abc gives 12, while a text without leading digits
// gives the default. Values beyond 32 bits are held at the nearest limit.
TEST_F(SysWriteTest, PropertyIntParsesLikeTheCLibraryInBaseZero) {
    const IntCase cases[] = {
        {"0x1F", 31}, {"0X10", 16}, {"010", 8},     {"  42", 42},        {"-7", -7},        {"+5", 5},
        {"12abc", 12}, {"abc", -99}, {"", -99},     {nullptr, -99},      {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN}, {"0", 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        const char* key = "test.int";
        // All cases share one key, so the unset case stores an empty text to clear the value
        // before it. A key that was never set is checked after the loop.
        os::propertySet(key, c.value != nullptr ? c.value : "");
        EXPECT_EQ(sysWrite.getPropertyInt(key, -99), c.expected);
    }
    EXPECT_EQ(sysWrite.getPropertyInt("never.set", 5), 5);
}

TEST_F(SysWriteTest, PropertyLongTakesSixtyFourBits) {
    os::propertySet("test.long", "0x7fffffffffff");
    // This value needs 47 bits, so a detour through a 32-bit integer would change it. The default
    // of 1 shifted by 40 below checks the same for the fallback.
    EXPECT_EQ(sysWrite.getPropertyLong("test.long", -1), 0x7fffffffffffLL);
    os::propertySet("test.long", "x");
    EXPECT_EQ(sysWrite.getPropertyLong("test.long", -1), -1);
    EXPECT_EQ(sysWrite.getPropertyLong("unset.long", 1LL << 40), 1LL << 40);
}

struct BoolCase {
    const char* value;
    bool def;
    bool expected;
};

// Recognised words are paired with the opposite default, so the result can only come from the
// word. Matching is exact: Y, TRUE and a 1 with a leading space are not recognised and give the
// default.
TEST_F(SysWriteTest, PropertyBooleanWords) {
    const BoolCase cases[] = {
        {"1", false, true},    {"y", false, true},    {"0", true, false},    {"n", true, false},
        {"Y", false, false},   {"Y", true, true},     {"x", true, true},     {"yes", false, true},
        {"true", false, true}, {"on", false, true},   {"no", true, false},   {"false", true, false},
        {"off", true, false},  {"tru", false, false}, {"tru", true, true},   {"TRUE", false, false},
        {"", true, true},      {"", false, false},    {" 1", false, false},
    };
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\" default " + (c.def ? "true" : "false"));
        os::propertySet("test.bool", c.value);
        EXPECT_EQ(sysWrite.getPropertyBoolean("test.bool", c.def), c.expected);
    }
}

TEST_F(SysWriteTest, PropertyStringFallsBackOnUnsetOrEmpty) {
    char value[PROPERTY_VALUE_MAX_LEN];
    // Returns true although the property is unset; the text in the buffer is what tells the caller
    // which value was used.
    EXPECT_TRUE(sysWrite.getPropertyString("test.str", value, "fallback"));
    EXPECT_STREQ(value, "fallback");
    os::propertySet("test.str", "");
    sysWrite.getPropertyString("test.str", value, "fallback");
    EXPECT_STREQ(value, "fallback");
    sysWrite.setProperty("test.str", "set");
    sysWrite.getPropertyString("test.str", value, "fallback");
    EXPECT_STREQ(value, "set");
    // Without a default argument, an unset property gives an empty text.
    EXPECT_TRUE(sysWrite.getProperty("test.unset", value));
    EXPECT_STREQ(value, "");
}

TEST_F(SysWriteTest, RefusedPropertySetIsLogged) {
    sysWrite.setProperty("bad/key", "1");
    EXPECT_EQ(log.count("failed to set system property bad/key\n"), 1);
    sysWrite.setProperty("ro.once", "a");
    // A property whose name starts with ro. can be set only once. The first call logs nothing, so
    // the count of 1 belongs to this one.
    sysWrite.setProperty("ro.once", "b");
    EXPECT_EQ(log.count("failed to set system property ro.once\n"), 1);
}

TEST_F(SysWriteTest, ReadSysfsCleansZeroBytesAndLineFeeds) {
    // The explicit length of 6 is needed because the text has a zero byte inside. On reading, that
    // byte becomes a space and the line feed is dropped, which gives five characters.
    board.addAttribute("/sys/test/attr", std::string("ab\0cd\n", 6));
    char value[MAX_STR_LEN + 1];
    EXPECT_TRUE(sysWrite.readSysfs("/sys/test/attr", value));
    EXPECT_STREQ(value, "ab cd");

    board.setValue("/sys/test/attr", "1080p60hz\n720p60hz\r\n\n");
    sysWrite.readSysfs("/sys/test/attr", value);
    // Line feeds are removed everywhere and not just at the end, so two lines run together; the
    // carriage return stays. A caller that needs separate lines has to use readSysfsOriginal.
    EXPECT_STREQ(value, "1080p60hz720p60hz\r");

    // A trailing zero byte stays a terminator.
    board.setValue("/sys/test/attr", std::string("on\0", 3));
    sysWrite.readSysfs("/sys/test/attr", value);
    EXPECT_STREQ(value, "on");
}

TEST_F(SysWriteTest, ReadSysfsOriginalKeepsLines) {
    board.addAttribute("/sys/test/list", "1080p60hz*\n720p60hz\n");
    char value[MAX_STR_LEN + 1];
    EXPECT_TRUE(sysWrite.readSysfsOriginal("/sys/test/list", value));
    EXPECT_STREQ(value, "1080p60hz*\n720p60hz\n");
}

// A single read of at most MAX_STR_LEN bytes is made and the rest of the 5000 is left out. The
// caller's buffer needs one byte more for the terminator.
TEST_F(SysWriteTest, ReadSysfsTakesAtMostOneBlock) {
    board.addAttribute("/sys/test/big", std::string(5000, 'x'));
    char value[MAX_STR_LEN + 1];
    sysWrite.readSysfs("/sys/test/big", value);
    EXPECT_EQ(strlen(value), static_cast<size_t>(MAX_STR_LEN));
}

TEST_F(SysWriteTest, ReadOfMissingFileGivesEmptyTextAndOneError) {
    // The old content shows that a failed open still empties the buffer, so a caller does not go
    // on with a stale value.
    char value[MAX_STR_LEN + 1] = "stale";
    EXPECT_TRUE(sysWrite.readSysfs("/sys/missing", value));
    EXPECT_STREQ(value, "");
    EXPECT_EQ(log.count("readSysFs, open /sys/missing fail. Error info [No such file or directory]"), 1);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SysWriteTest, ReadErrorIsLogged) {
    board.addAttribute("/sys/test/attr", "x");
    // EIO is the source of the words Input/output error in the expected log line.
    board.injectFault("/sys/test/attr", sim::Fault{sim::Fault::READ_FAILS, 1, EIO, 0});
    char value[MAX_STR_LEN + 1];
    sysWrite.readSysfs("/sys/test/attr", value);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(log.count("read error: /sys/test/attr, Input/output error\n"), 1);
}

// Zero bytes and line feeds come back as stored, and the return value is the only measure of
// length. Unlike the text reads, this one reports a missing file or a null buffer with -1.
TEST_F(SysWriteTest, RawReadReturnsBytesUncleaned) {
    board.addAttribute("/sys/test/key", std::string("\x01\0\n\x02", 4));
    char buf[16];
    memset(buf, 0x55, sizeof(buf));
    EXPECT_EQ(sysWrite.readSys("/sys/test/key", buf, 16), 4);
    EXPECT_EQ(std::string(buf, 4), std::string("\x01\0\n\x02", 4));
    EXPECT_EQ(buf[4], 0x55);  // no terminator added
    EXPECT_EQ(sysWrite.readSys("/sys/missing", buf, 16), -1);
    EXPECT_EQ(log.count("readSys, open /sys/missing fail. Error info [No such file or directory]"), 1);
    EXPECT_EQ(sysWrite.readSys("/sys/test/key", nullptr, 16), -1);
    EXPECT_EQ(log.count("buf is NULL"), 1);
}

TEST_F(SysWriteTest, TextWriteReplacesTheValueWithoutTerminator) {
    board.addAttribute("/sys/class/display/mode", "576cvbs\n");
    board.clearTrace();
    EXPECT_TRUE(sysWrite.writeSysfs("/sys/class/display/mode", "1080p60hz"));
    EXPECT_EQ(board.value("/sys/class/display/mode"), "1080p60hz");
    // Exactly one write reaches the attribute, with no line feed or terminator added.
    EXPECT_EQ(board.writeLog(), std::vector<std::string>{"/sys/class/display/mode=1080p60hz"});
    EXPECT_EQ(log.count("write /sys/class/display/mode, val:1080p60hz end\n"), 1);
    EXPECT_EQ(log.count("write /sys/class/display/mode, val:1080p60hz\n"), 0);  // verbose only
}

TEST_F(SysWriteTest, TextWriteToMissingFileStillReportsSuccess) {
    // The return value does not tell whether the file was written. The error line is the only
    // sign, and the closing info line appears even so.
    EXPECT_TRUE(sysWrite.writeSysfs("/sys/missing", "1"));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, os::LOG_PRIO_ERROR);
    EXPECT_EQ(lines[0].text, "writeSysFs, open /sys/missing fail.");
    EXPECT_EQ(lines[1].priority, os::LOG_PRIO_INFO);
    EXPECT_EQ(lines[1].text, "write /sys/missing, val:1 end\n");
    EXPECT_EQ(lines[1].tag, "Orvane");
}

TEST_F(SysWriteTest, TextWriteNeverCreatesFiles) {
    sysWrite.writeSysfs("/sys/new/file", "1");
    EXPECT_FALSE(board.fileExists("/sys/new/file"));
}

// A sysroot of plain files stands in for sysfs: each write replaces the value
// as an attribute would, with no tail of a longer text before it.
TEST_F(SysWriteTest, TextWriteReplacesAPlainFileWhole) {
    board.writeFile("/sys/class/display/mode", "1080p60hz");
    sysWrite.writeSysfs("/sys/class/display/mode", "null");
    EXPECT_EQ(board.readFile("/sys/class/display/mode"), "null");
    sysWrite.writeSysfs("/sys/class/display/mode", "720p60hz");
    EXPECT_EQ(board.readFile("/sys/class/display/mode"), "720p60hz");

    // Attribute nodes (sysfs) are never cut: the driver owns their value.
    board.addAttribute("/sys/class/display/vinfo", "1920x1080\n");
    board.clearTrace();
    sysWrite.writeSysfs("/sys/class/display/vinfo", "1");
    EXPECT_EQ(board.countOps(sim::TraceEvent::TRUNCATE), 0);
    // Nor are devices: a partition keeps its size.
    auto device = board.addEnvDevice("/dev/nand_env");
    board.clearTrace();
    sysWrite.writeSysfs("/dev/nand_env", "1");
    EXPECT_EQ(board.countOps(sim::TraceEvent::TRUNCATE), 0);
    EXPECT_EQ(device->contents().size(), 0x10000u);
}

// The integer call tells the caller about a failure, with 0 for a whole write and -1 for a partial
// one or a missing file. The counted text call meets the same short write and still returns true.
TEST_F(SysWriteTest, CountedWriteReportsPartialWritesFromTheWorker) {
    board.addAttribute("/sys/test/key", "");
    // The zero in the second place shows that the count sets the length, not a terminator.
    const char bytes[] = {'\x10', '\0', '\x20', '\x30'};
    EXPECT_EQ(sysWrite.writeSys("/sys/test/key", bytes, 4), 0);
    EXPECT_EQ(board.value("/sys/test/key"), std::string(bytes, 4));

    board.injectFault("/sys/test/key", sim::Fault{sim::Fault::SHORT_WRITE, 1, 0, 2});
    EXPECT_EQ(sysWrite.writeSys("/sys/test/key", bytes, 4), -1);
    EXPECT_EQ(log.count("write /sys/test/key size:4 failed!\n"), 1);

    board.injectFault("/sys/test/key", sim::Fault{sim::Fault::SHORT_WRITE, 1, 0, 2});
    EXPECT_TRUE(sysWrite.writeSysfs("/sys/test/key", bytes, 4));
    EXPECT_EQ(sysWrite.writeSys("/sys/missing", bytes, 4), -1);
    EXPECT_EQ(log.count("writeSysFs, open /sys/missing fail."), 1);
}

TEST_F(SysWriteTest, VerboseLinesAppearAtLevelTwo) {
    board.addAttribute("/sys/test/attr", std::string("a\0b\n", 4));
    char value[MAX_STR_LEN + 1];
    sysWrite.readSysfs("/sys/test/attr", value);
    sysWrite.writeSysfs("/sys/test/attr", "v");
    sysWrite.writeSysfs("/sys/test/attr", "ab", 2);
    // The same three calls run before and after the level is raised, so the missing lines here
    // show that the level decides and not the data.
    EXPECT_EQ(log.countContaining("replace to spacing"), 0);
    EXPECT_EQ(log.countContaining("result length"), 0);
    EXPECT_EQ(log.countContaining("size = "), 0);

    // The writes above replaced the value, so the zero byte has to be put back before the second
    // round.
    board.setValue("/sys/test/attr", std::string("a\0b\n", 4));
    sysWrite.setLogLevel(2);
    log.clear();
    sysWrite.readSysfs("/sys/test/attr", value);
    sysWrite.writeSysfs("/sys/test/attr", "v");
    sysWrite.writeSysfs("/sys/test/attr", "ab", 2);
    EXPECT_EQ(log.count("read buffer index:1 is a 0x0, replace to spacing \n"), 1);
    // The length of 4 counts the bytes as read, including the line feed that is already gone from
    // the printed value.
    EXPECT_EQ(log.count("read /sys/test/attr, result length:4, val:a b\n"), 1);
    EXPECT_EQ(log.count("write /sys/test/attr, val:v\n"), 1);
    EXPECT_EQ(log.count("writeSysFs, size = 2 \n"), 1);
}

}  // namespace
