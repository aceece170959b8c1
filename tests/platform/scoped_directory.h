// The current directory changed for a scope.
#pragma once

#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace platform_test {

// Changes the process's current directory for the object's lifetime, and returns to the saved one
// on destruction only if the change worked.
class TScopedDirectory {
 public:
  // FPrevious is read before chdir, so the destructor knows where to return. A failed chdir leaves
  // FChanged false, which Changed() reports.
  explicit TScopedDirectory(const std::u16string& path) : FPrevious(platform::CurrentDirectory()) {
    FChanged = ::chdir(platform::ToUtf8(path).c_str()) == 0;
  }
  ~TScopedDirectory() {
    if (FChanged) (void)::chdir(platform::ToUtf8(FPrevious).c_str());
  }
  TScopedDirectory(const TScopedDirectory&) = delete;
  TScopedDirectory& operator=(const TScopedDirectory&) = delete;
  bool Changed() const { return FChanged; }

 private:
  std::u16string FPrevious;
  bool FChanged = false;
};

}  // namespace platform_test
