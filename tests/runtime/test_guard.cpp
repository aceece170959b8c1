#include "runtime/guard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "runtime/exceptions.h"

namespace {

TEST(Guard, AnswersFailureForEveryException) {
  EXPECT_EQ(rtl::Guarded(-1, [] { return 7; }), 7);
  EXPECT_EQ(rtl::Guarded(-1, []() -> int { throw rtl::Exception(u"x"); }), -1);
  EXPECT_EQ(rtl::Guarded(-1, []() -> int { throw 42; }), -1);
  bool ran = false;
  rtl::Guarded([&] {
    ran = true;
    throw std::logic_error("dropped");
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(rtl::GuardedOr([]() -> int { throw 1; }, [] { return 5; }), 5);
  // The handler sees the exception it was called for.
  EXPECT_EQ(rtl::GuardedOr([]() -> std::u16string { throw rtl::EConvertError(u"bad"); },
                           [] { return rtl::DescribeCurrentException().Message; }),
            u"bad");
}

// A cancelled thread unwinds through each form of the guard, releases what
// it holds on the way, and ends as cancelled; the process lives.
using TBody = std::function<void()>;
struct TGuardForm {
  const char* What;
  std::function<void(const TBody&)> Run;  // runs the body inside the guard
};

std::mutex GHeld;
std::atomic<bool> GInside{false};

void* CancelledBody(void* aForm) {
  static_cast<const TGuardForm*>(aForm)->Run([] {
    std::lock_guard<std::mutex> lock(GHeld);
    GInside = true;
    for (;;) pause();  // a cancellation point
  });
  return nullptr;  // never reached: the unwind passed the guard
}

TEST(Guard, LetsTheUnwindOfACancelledThreadPass) {
  const std::vector<TGuardForm> forms = {
      {"with a result", [](const TBody& body) { rtl::Guarded(-1, [&] { body(); return 0; }); }},
      {"without a result", [](const TBody& body) { rtl::Guarded([&] { body(); }); }},
      {"with a handler",
       [](const TBody& body) { rtl::GuardedOr([&] { body(); return 0; }, [] { return -1; }); }},
      {"describing the exception",
       [](const TBody& body) {
         try {
           body();
         } catch (...) {
           rtl::DescribeCurrentException();
         }
       }},
  };
  for (const TGuardForm& form : forms) {
    SCOPED_TRACE(form.What);
    GInside = false;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &CancelledBody, const_cast<TGuardForm*>(&form)), 0);
    while (!GInside) usleep(1000);
    ASSERT_EQ(pthread_cancel(thread), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_TRUE(GHeld.try_lock());
    GHeld.unlock();
  }
}

}  // namespace
