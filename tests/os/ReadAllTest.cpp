/*
 * Holds os::readAll to its size bound: input of exactly the bound is read and appended to the
 * output, and one byte more gives -EFBIG.
 */
#include "os/ReadAll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What a pipe holds, read whole or refused by its size.
int readFromPipe(const std::string& contents, size_t max, std::vector<uint8_t>* out) {
    int ends[2];
    if (::pipe(ends) != 0) return -1000;
    // Nothing reads until this write returns, so the contents must fit in the pipe's buffer, or
    // the test blocks here.
    if (::write(ends[1], contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) return -1001;
    ::close(ends[1]);
    int r = os::readAll(ends[0], max, out);
    ::close(ends[0]);
    return r;
}

TEST(ReadAllTest, ExactlyTheBoundIsReadAndOneByteMoreIsRefused) {
    std::vector<uint8_t> out = {'>'};
    EXPECT_EQ(readFromPipe(std::string(100, 'a'), 100, &out), 0);
    EXPECT_EQ(out.size(), 101u) << "appended to what was there";
    out.clear();
    EXPECT_EQ(readFromPipe(std::string(101, 'a'), 100, &out), -EFBIG);
    out.clear();
    EXPECT_EQ(readFromPipe("", 0, &out), 0);
    EXPECT_TRUE(out.empty());
}

}  // namespace
