// A file that is mostly a hole: "head" at its start, "tail" at an offset,
// nothing else written.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace platform_test {

inline void MakeSparseFile(const std::u16string& path, off_t size, off_t tailAt) {
  const int fd = ::open(platform::ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << platform::ToUtf8(path);
  EXPECT_EQ(::pwrite(fd, "head", 4, 0), 4);
  EXPECT_EQ(::pwrite(fd, "tail", 4, tailAt), 4);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// The same data, and still holes: less than 1 MiB on the disk.
inline void ExpectSparseFile(const std::u16string& path, off_t size, off_t tailAt) {
  std::string data;
  ASSERT_TRUE(platform::ReadWholeFile(path, data)) << platform::ToUtf8(path);
  ASSERT_EQ(data.size(), static_cast<std::size_t>(size));
  EXPECT_EQ(data.substr(0, 4), "head");
  EXPECT_EQ(data.substr(static_cast<std::size_t>(tailAt), 4), "tail");
  EXPECT_EQ(data.find_first_not_of('\0', 4), static_cast<std::size_t>(tailAt));
  struct stat st {};
  EXPECT_EQ(::stat(platform::ToUtf8(path).c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
}

}  // namespace platform_test
