// Small file helpers of the tests that run Tarnwick's file operations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace tarnwick_test {

inline std::string U8(const std::u16string& text) { return platform::ToUtf8(text); }

inline void Write(const std::u16string& path, const std::string& bytes) {
  ASSERT_TRUE(platform::WriteWholeFile(path, bytes.data(), bytes.size())) << U8(path);
}

inline std::string Read(const std::u16string& path) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return "<unreadable>";
  return bytes;
}

}  // namespace tarnwick_test
