// The memory file that carries large clipboard data between a process and
// the daemon: what one end writes the other reads exactly, and a size that
// does not match the file is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <unistd.h>

#include <machine/ClipboardFile.h>

namespace {

TEST(ClipboardFile, ReadsBackWhatWasWrittenFromTheStart) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{3u << 20}}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
    const int fd = machine::ClipboardFileOf(data);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> read{9};
    EXPECT_TRUE(machine::ReadClipboardFile(fd, size, read));  // the file's position is at its end
    EXPECT_EQ(read, data);
    close(fd);
  }
}

TEST(ClipboardFile, RefusesASizeThatIsNotTheFiles) {
  const int fd = machine::ClipboardFileOf(std::vector<uint8_t>(100, 1));
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> read;
  EXPECT_FALSE(machine::ReadClipboardFile(fd, 99, read));
  EXPECT_FALSE(machine::ReadClipboardFile(fd, 101, read));
  EXPECT_FALSE(machine::ReadClipboardFile(fd, UINT64_MAX, read));
  EXPECT_FALSE(machine::ReadClipboardFile(-1, 0, read));
  close(fd);
}

}  // namespace
