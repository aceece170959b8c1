#include "platform/descriptor_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory_walk.h"
#include "platform/elf_file.h"
#include "platform/files.h"
#include "platform/threads.h"

using namespace platform;

namespace {

int OpenDescriptors() {
  std::vector<std::u16string> names;
  return ListDirectory(u"/proc/self/fd", names) ? static_cast<int>(names.size()) : -1;
}

void* OwnAndCancel(void* aOwn) {
  (*static_cast<std::function<void()>*>(aOwn))();
  ::pthread_testcancel();  // the cancel held off at the close takes effect here
  return nullptr;
}

// Each owner of a descriptor dies with a cancel pending: its close is no
// cancellation point, so the thread ends as cancelled right after, the
// descriptor closed, instead of the process ending inside the destructor.
// Each owner is made with cancellation held off (an open is a cancellation
// point of its own) and destroyed once the hold has ended.
TEST(DescriptorOwners, CloseWithACancelPendingAndTheThreadEndsAfter) {
  const std::vector<std::pair<const char*, std::function<void()>>> owners = {
      {"TFd",
       [] {
         std::optional<TFd> fd;
         const TCancellationHold opening;
         fd.emplace(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
       }},
      {"TElfFile",
       [] {
         std::optional<TElfFile> file;
         const TCancellationHold opening;
         file.emplace("/proc/self/exe");
       }},
      {"TDirectory",
       [] {
         std::optional<TDirectory> dir;
         const TCancellationHold opening;
         dir = TDirectory::Open(u"/proc/self", true);
       }},
  };
  for (const auto& [what, own] : owners) {
    SCOPED_TRACE(what);
    const int before = OpenDescriptors();
    std::function<void()> body = [&own] {
      ::pthread_cancel(::pthread_self());
      own();
    };
    pthread_t thread;
    ASSERT_EQ(::pthread_create(&thread, nullptr, &OwnAndCancel, &body), 0);
    void* result = nullptr;
    ASSERT_EQ(::pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
