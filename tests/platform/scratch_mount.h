// A small file system for one test: a tmpfs of a given size, mounted in a
// mount namespace that this test process makes its own at the first use,
// so that nothing outside sees it.  Programs the test starts see it too.
#pragma once

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace platform_test {

class TScratchMount {
 public:
  // size as mount takes it ("16m"), and further options of the tmpfs
  // ("nr_inodes=8"); Why() says what failed.
  explicit TScratchMount(const std::string& size, const std::string& options = "") {
    if (!(FWhy = OwnMountNamespace()).empty()) return;
    std::string path = platform::ToUtf8(platform::TempDirectory()) + "/scratch-mount-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
      FWhy = std::string("cannot make a mount point: ") + std::strerror(errno);
      return;
    }
    const std::string data = "size=" + size + ",mode=0777" + (options.empty() ? "" : "," + options);
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) != 0) {
      FWhy = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      ::rmdir(path.c_str());
      return;
    }
    FPath = platform::FromUtf8(path);
  }
  ~TScratchMount() {
    if (FPath.empty()) return;
    const std::string path = platform::ToUtf8(FPath);
    ::umount2(path.c_str(), MNT_DETACH);
    ::rmdir(path.c_str());
  }
  TScratchMount(const TScratchMount&) = delete;
  TScratchMount& operator=(const TScratchMount&) = delete;

  // Empty once mounted.
  const std::string& Why() const { return FWhy; }
  const std::u16string& Path() const { return FPath; }
  std::u16string operator/(const std::u16string& name) const { return FPath + u"/" + name; }

 private:
  static std::string OwnMountNamespace() {
    static const std::string why = [] {
      if (::unshare(CLONE_NEWNS) != 0)
        return std::string("cannot make a mount namespace (needs root): ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
      return std::string();
    }();
    return why;
  }

  std::string FWhy;
  std::u16string FPath;
};

}  // namespace platform_test
