// Small file helpers of the tests that run Tarnwick's file operations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "tarnwick_run.h"
#include "tests/platform/temp_tree.h"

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

// A file for a run's standard error, which its answer never includes.
struct TErrorCapture {
  platform_test::TTempTree Tree;
  std::u16string Path = Tree / u"stderr.txt";
  std::string Text() const { return Read(Path); }
  TStartup Startup(const std::string& program = TARNWICK_PATH) const {
    TStartup startup;
    startup.Program = program;
    startup.ErrorPath = U8(Path);
    return startup;
  }
};

}  // namespace tarnwick_test
