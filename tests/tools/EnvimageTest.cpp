// orvane-envimage as a process: its options, and get and set on existing
// images in the manner of fw_printenv and fw_setenv.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Programs.h"
#include "support/EnvImage.h"

namespace {

using toolstest::Result;
using toolstest::TempDir;

// The last argument is the directory the tool runs in, so a relative image name such as "img"
// would land in the caller's TempDir, where the test can see it.
Result envimage(const std::vector<std::string>& args, const TempDir& cwd) {
    std::vector<std::string> argv = {ORVANE_ENVIMAGE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return toolstest::run(argv, {}, "", 10000, cwd.path());
}

// Unsigned bytes, the form in which testsupport's CRC check and entry reader take an image and in
// which whole images are compared before and after a run.
std::vector<uint8_t> bytesOf(const std::string& path) {
    std::string text = toolstest::readFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(EnvimageTest, OptionsAreReadAndBadOnesWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;  // on standard output for 0, standard error otherwise
    };
    // A refused command line gives 2; the tests below get 1 when the arguments are sound but the
    // image or a name in it fails. The text is looked for as a part, so "-s takes a size from 8"
    // serves both for "big", which is no number, and for 4, which is below the least size.
    const Case cases[] = {
        {{"--help"}, 0, "usage: orvane-envimage new [-s SIZE] [--force] IMAGE NAME=VALUE..."},
        {{"-h"}, 0, "get [-n] IMAGE [NAME...]"},
        {{"--version"}, 0, "orvane-envimage 0."},
        {{}, 2, "usage: orvane-envimage"},
        {{"--bogus", "a=1"}, 2, "unknown option \"--bogus\""},
        {{"new", "-s", "big", "img"}, 2, "-s takes a size from 8"},
        {{"new", "-s", "4", "img"}, 2, "-s takes a size from 8"},
        {{"new", "img", "novalue"}, 2, "\"novalue\" is not NAME=VALUE"},
        {{"new", "--bogus", "img"}, 2, "unknown option \"--bogus\""},
        {{"new"}, 2, "new needs an IMAGE"},
        // fw_setenv's form would make a fresh image of one variable.
        {{"img", "a=1"}, 2, "\"img\" is no command: to change variables use set, to make a fresh image new"},
        {{"-s", "32", "img", "a=1"}, 2, "unknown option \"-s\""},
        {{"-p"}, 2, "-p takes one IMAGE"},
        {{"get"}, 2, "get needs an IMAGE"},
        {{"set", "img"}, 2, "set needs an IMAGE and at least one NAME=VALUE"},
        {{"set", "img", "=x"}, 2, "\"=x\" is not NAME=VALUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        // A new directory for each case, so a file left by one cannot be counted against the next.
        TempDir cwd;
        Result r = envimage(c.args, cwd);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
        // This holds for the help and version cases too. For "new img novalue" it shows that a bad
        // pair leaves no image behind.
        EXPECT_EQ(toolstest::listDir(cwd.path()), std::vector<std::string>());
    }
}

TEST(EnvimageTest, GetAndSetWorkOnAnExistingImageAndRewriteItsCrc) {
    TempDir dir;
    std::string image = dir / "env.img";
    ASSERT_EQ(envimage({"new", image, "outputmode=1080p60hz", "firstboot=1"}, dir).status, 0);

    // Without names, get prints the variables in the order they were given to new.
    Result all = envimage({"get", image}, dir);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, "outputmode=1080p60hz\nfirstboot=1\n");
    EXPECT_EQ(envimage({"get", image, "firstboot"}, dir).out, "firstboot=1\n");
    EXPECT_EQ(envimage({"get", "-n", image, "outputmode"}, dir).out, "1080p60hz\n");
    // One missing name does not spoil the answer: the variable that was found is still printed,
    // and the status and standard error tell of the other.
    Result missing = envimage({"get", image, "firstboot", "nothing"}, dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "firstboot=1\n");
    EXPECT_NE(missing.err.find("\"nothing\" is not defined"), std::string::npos);

    // A change in place, an addition at the end, a removal.
    Result set = envimage({"set", image, "outputmode=720p60hz", "cvbsmode=576cvbs", "firstboot="}, dir);
    EXPECT_EQ(set.status, 0) << set.err;
    std::vector<uint8_t> bytes = bytesOf(image);
    // No -s was given to new, so this is its default size, 0x10000 = 65536 bytes, and set has to
    // keep it. The checks below read into the bytes, so a wrong size ends the test here.
    ASSERT_EQ(bytes.size(), 0x10000u);
    EXPECT_TRUE(testsupport::envCrcGood(bytes));
    // outputmode keeps its first place with the new value, cvbsmode goes behind it, and firstboot,
    // given an empty value, is gone.
    EXPECT_EQ(testsupport::envEntries(bytes), (std::vector<std::string>{"outputmode=720p60hz", "cvbsmode=576cvbs"}));
    EXPECT_EQ(envimage({"-p", image}, dir).out.find("# 65536 bytes, crc "), 0u);

    // What does not fit changes nothing; nor does an image that is not there.
    ASSERT_EQ(envimage({"new", "-s", "32", dir / "small.img", "a=1"}, dir).status, 0);
    std::vector<uint8_t> small = bytesOf(dir / "small.img");
    // "long=" and 40 characters make 45, more than the 28 bytes a 32-byte image has after its CRC.
    Result full = envimage({"set", dir / "small.img", "long=" + std::string(40, 'x')}, dir);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("do not fit in 32 bytes; nothing changed"), std::string::npos) << full.err;
    EXPECT_EQ(bytesOf(dir / "small.img"), small);
    EXPECT_EQ(envimage({"set", dir / "absent.img", "a=1"}, dir).status, 1);
    EXPECT_FALSE(toolstest::exists(dir / "absent.img"));
}

// Names the daemon refuses are refused here too, before the image is touched.
TEST(EnvimageTest, SetRefusesNamesTheDaemonRefuses) {
    TempDir dir;
    std::string image = dir / "env.img";
    ASSERT_EQ(envimage({"new", image, "outputmode=1080p60hz"}, dir).status, 0);
    std::vector<uint8_t> before = bytesOf(image);
    // The last case has an empty value, which asks set for a removal: the name is checked there as
    // well.
    const struct {
        const char* what;
        std::string change;
    } cases[] = {
        {"line feed", "k\n=v"}, {"tab", "a\tb=v"}, {"escape", "a\x1b[2J=v"}, {"delete", "a\x7f=v"},
        {"removal too", "k\n="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sound change comes first, so a tool that applied changes one by one would have
        // altered the image before it met the bad name. The message counts the pairs from 1, hence
        // "NAME=VALUE 2".
        Result r = envimage({"set", image, "cvbsmode=576cvbs", c.change}, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("NAME=VALUE 2: the name holds a control character"), std::string::npos) << r.err;
        EXPECT_EQ(bytesOf(image), before);
    }
}

// The box's boot environment holds far more than the variable one means to
// set: no command line replaces it by accident.
TEST(EnvimageTest, AFreshImageReplacesAnExistingOneOnlyWithForce) {
    TempDir dir;
    std::string image = dir / "env.img";
    ASSERT_EQ(envimage({"new", image, "bootargs=console=ttyS0", "outputmode=1080p60hz"}, dir).status, 0);
    std::vector<uint8_t> before = bytesOf(image);
    // A link to the image counts as an existing image: replacing through it would lose the same
    // variables.
    std::string link = dir / "env.link";
    ASSERT_EQ(::symlink(image.c_str(), link.c_str()), 0);

    // The first command line names no command and is refused for that, so the message about the
    // existing image is expected just of the two that begin with new.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {image, "outputmode=720p60hz"}, {"new", image, "outputmode=720p60hz"}, {"new", link, "a=1"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Result r = envimage(args, dir);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(bytesOf(image), before);
        if (args[0] == "new") {
            EXPECT_NE(r.err.find("exists; a fresh image replaces it"), std::string::npos) << r.err;
        }
    }
    // Refused runs leave no temporary or backup file beside the image.
    EXPECT_EQ(toolstest::listDir(dir.path()), (std::vector<std::string>{"env.img", "env.link"}));

    // The size may be given in hexadecimal: 0x100 is 256 bytes, not the size of the image being
    // replaced.
    Result forced = envimage({"new", "--force", "-s", "0x100", image, "outputmode=720p60hz"}, dir);
    EXPECT_EQ(forced.status, 0) << forced.err;
    std::vector<uint8_t> after = bytesOf(image);
    EXPECT_EQ(after.size(), 0x100u);
    // Nothing is carried over from the old image: bootargs is gone.
    EXPECT_EQ(testsupport::envEntries(after), (std::vector<std::string>{"outputmode=720p60hz"}));
}

// 32 bytes hold the CRC, then 28: an entry of 26 characters with its zero
// byte and the zero byte that ends the list; one character more does not fit.
// A fresh image keeps an empty value given for a variable named before.
TEST(EnvimageTest, TheLastEntryLeavesRoomForTheListsEndAndEmptyValuesStayInAFreshImage) {
    TempDir dir;
    EXPECT_EQ(envimage({"new", "-s", "32", dir / "fits.img", "k=" + std::string(24, 'v')}, dir).status, 0);
    Result over = envimage({"new", "-s", "32", dir / "over.img", "k=" + std::string(25, 'v')}, dir);
    EXPECT_EQ(over.status, 1);
    EXPECT_FALSE(toolstest::exists(dir / "over.img"));

    // The second value of a takes the place of the first, ahead of b. Given to set, the same "a="
    // would remove the variable.
    ASSERT_EQ(envimage({"new", dir / "twice.img", "a=1", "a=", "b=2"}, dir).status, 0);
    EXPECT_EQ(testsupport::envEntries(bytesOf(dir / "twice.img")), (std::vector<std::string>{"a=", "b=2"}));
}

TEST(EnvimageTest, ADamagedImageIsReportedAndNotChanged) {
    TempDir dir;
    std::string image = dir / "env.img";
    std::vector<uint8_t> bytes = testsupport::envImage({"outputmode=1080p60hz"});
    // Offset 10 is the seventh byte after the 4-byte CRC, the 'm' of outputmode, which becomes
    // 'M'. The data still reads as a sound list, so it takes the CRC to show the damage.
    bytes[10] ^= 0x20;  // one flipped bit in the data
    toolstest::writeFile(image, std::string(bytes.begin(), bytes.end()));
    Result set = envimage({"set", image, "outputmode=720p60hz"}, dir);
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find("the CRC does not match; the image is damaged and was not changed"), std::string::npos);
    EXPECT_EQ(bytesOf(image), bytes);
    EXPECT_EQ(envimage({"get", image}, dir).status, 1);
    // Printing still shows what the image holds and marks the CRC as BAD, but the status fails as
    // it does for get and set.
    Result print = envimage({"-p", image}, dir);
    EXPECT_EQ(print.status, 1);
    EXPECT_NE(print.out.find(" BAD\n"), std::string::npos);
}

}  // namespace
