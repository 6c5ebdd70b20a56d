/*
 * Exercises the simulated key store through its attribute files and its device node, checking the
 * outcome against the store itself. The attributes work only after attach and share one selection:
 * a name is written first, and the later reads and writes apply to that key. The device node
 * instead takes the name inside each info request and uses the file offset as the key's id. The
 * last test switches on faults one at a time and checks how each shows to a caller.
 */
#include "sim/UnifyKeyStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>

#include <string>

#include "BoardTestUtil.h"
#include "os/Kernel.h"
#include "platform/KeyItemInfo.h"
#include "platform/UnifyKeyAttributes.h"

namespace sim {
namespace {

class UnifyKeyStoreTest : public ::testing::Test {
protected:
    // The order of declaration matters: the device node test expects beta, declared second, at id
    // 1. Only gamma starts with bytes, and it is marked secure.
    UnifyKeyStoreTest() : store(board) {
        store.declare("alpha");
        store.declare("beta");
        store.store("gamma", "stored-long-ago", true);
    }

    // Members are built in this order and destroyed in reverse, so the board exists for as long as
    // the store that was given it.
    Board board;
    UnifyKeyStore store;
};

TEST_F(UnifyKeyStoreTest, TheLastNameWrittenSelectsForEveryone) {
    // Nothing answers before attach.
    EXPECT_FALSE(writeAttr(UNIFYKEY_NAME, "alpha"));
    EXPECT_EQ(readWhole(UNIFYKEY_EXIST), "");
    ASSERT_TRUE(writeAttr(UNIFYKEY_ATTACH, "1"));

    // One sequence selects alpha; another selects beta before the first one
    // writes: the bytes land in beta.
    ASSERT_TRUE(writeAttr(UNIFYKEY_NAME, "alpha"));
    ASSERT_TRUE(writeAttr(UNIFYKEY_NAME, "beta"));
    ASSERT_TRUE(writeAttr(UNIFYKEY_WRITE, "meant-for-alpha"));
    EXPECT_FALSE(store.stored("alpha"));
    EXPECT_EQ(store.bytes("beta"), "meant-for-alpha");
    EXPECT_EQ(readWhole(UNIFYKEY_EXIST), "1");
    EXPECT_EQ(readWhole(UNIFYKEY_READ), "meant-for-alpha");
    EXPECT_EQ(readWhole(UNIFYKEY_SECURE), "false\n");

    // Selecting alpha again shows that the earlier write never reached it.
    ASSERT_TRUE(writeAttr(UNIFYKEY_NAME, "alpha"));
    EXPECT_EQ(readWhole(UNIFYKEY_EXIST), "0");
    EXPECT_EQ(readWhole(UNIFYKEY_READ), "");

    // A secure key shows its flag and cannot be read back.
    ASSERT_TRUE(writeAttr(UNIFYKEY_NAME, "gamma"));
    EXPECT_EQ(readWhole(UNIFYKEY_SECURE), "true\n");
    int fd = os::open(UNIFYKEY_READ, O_RDONLY);
    char byte;
    // The refusal comes from the read, and errno is checked before close() could change it.
    EXPECT_EQ(os::read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EACCES);
    os::close(fd);

    // One write takes at most a page, as one sysfs write does.
    ASSERT_TRUE(writeAttr(UNIFYKEY_NAME, "beta"));
    // The write is 100 bytes over the limit, so it reports failure, yet the part that fits
    // replaces what beta held.
    std::string large(UNIFYKEY_MAX_LEN + 100, 'p');
    EXPECT_FALSE(writeAttr(UNIFYKEY_WRITE, large)) << "the driver takes a page and says so";
    EXPECT_EQ(store.bytes("beta"), large.substr(0, UNIFYKEY_MAX_LEN));

    // An undeclared name is refused and leaves nothing selected.
    EXPECT_FALSE(writeAttr(UNIFYKEY_NAME, "delta"));
    // The refused name also drops beta, selected before it, so the write that follows has no key
    // to go to.
    EXPECT_EQ(store.selected(), "");
    EXPECT_FALSE(writeAttr(UNIFYKEY_WRITE, "x"));
}

TEST_F(UnifyKeyStoreTest, DeviceNodeAnswersTheRecordAndKeepsBytesAtTheId) {
    int fd = os::open(UNIFYKEY_DEVICE_NODE, O_RDWR);
    ASSERT_GE(fd, 0);
    key_item_info_t info;
    memset(&info, 0, sizeof(info));
    strcpy(info.name, "beta");
    ASSERT_EQ(os::ioctl(fd, KEYUNIFY_GET_INFO, &info), 0);
    EXPECT_EQ(info.id, 1);
    EXPECT_EQ(info.flag, 0u);
    EXPECT_EQ(info.size, 0);
    // The offset names a key, not a position in its bytes: offset 1 is the start of key 1.
    ASSERT_EQ(os::lseek(fd, info.id, SEEK_SET), 1);
    ASSERT_EQ(writeText(fd, "node-bytes"), 10);
    os::close(fd);

    // A new descriptor shows that the bytes stay in the store. The record still holds the name
    // beta from the first request.
    fd = os::open(UNIFYKEY_DEVICE_NODE, O_RDWR);
    ASSERT_EQ(os::ioctl(fd, KEYUNIFY_GET_INFO, &info), 0);
    EXPECT_EQ(info.flag, 1u);
    EXPECT_EQ(info.size, 10);
    EXPECT_EQ(info.permit, UnifyKeyStore::kPermit);
    os::lseek(fd, info.id, SEEK_SET);
    EXPECT_EQ(readSome(fd), "node-bytes");
    // Any other request, or an undeclared name, is refused.
    strcpy(info.name, "delta");
    EXPECT_EQ(os::ioctl(fd, KEYUNIFY_GET_INFO, &info), -1);
    EXPECT_EQ(os::ioctl(fd, 0x6663, &info), -1);
    os::close(fd);
}

TEST_F(UnifyKeyStoreTest, FaultsOfTheStore) {
    ASSERT_TRUE(writeAttr(UNIFYKEY_ATTACH, "1"));
    ASSERT_TRUE(writeAttr(UNIFYKEY_NAME, "alpha"));

    // Only 3 of the 7 bytes are taken, and the key must not count as stored after that.
    store.setPartialWrite(3);
    EXPECT_FALSE(writeAttr(UNIFYKEY_WRITE, "partial"));
    EXPECT_FALSE(store.stored("alpha"));
    EXPECT_TRUE(writeAttr(UNIFYKEY_WRITE, "whole")) << "the fault was for one write";

    store.setExistStaysZero(true);
    ASSERT_TRUE(writeAttr(UNIFYKEY_NAME, "beta"));
    // The write reports success although nothing appears, so a caller learns of this fault only by
    // reading the exist attribute afterwards.
    EXPECT_TRUE(writeAttr(UNIFYKEY_WRITE, "dropped"));
    EXPECT_EQ(readWhole(UNIFYKEY_EXIST), "0");

    int fd = os::open(UNIFYKEY_DEVICE_NODE, O_RDWR);
    key_item_info_t info;
    memset(&info, 0, sizeof(info));
    strcpy(info.name, "alpha");
    // alpha is declared and holds bytes by now, so the refusal can come only from the fault.
    // ENOTTY is the usual answer to a request a device does not support.
    store.setInfoRequestFails(true);
    EXPECT_EQ(os::ioctl(fd, KEYUNIFY_GET_INFO, &info), -1);
    EXPECT_EQ(errno, ENOTTY);
    os::close(fd);

    store.setDeviceNodeMissing(true);
    EXPECT_LT(os::open(UNIFYKEY_DEVICE_NODE, O_RDWR), 0);
    store.setDeviceNodeMissing(false);
    fd = os::open(UNIFYKEY_DEVICE_NODE, O_RDWR);
    EXPECT_GE(fd, 0);
    os::close(fd);
}

}  // namespace
}  // namespace sim
