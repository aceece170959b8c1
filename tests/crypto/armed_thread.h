// A call run on a thread of its own with one event of that thread armed:
// its k-th close(), its k-th allocation.  The test program counts its one
// kind of event itself, through TThreadEvents, where it happens.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <utility>

namespace testsupport {

// The calling thread's events.
struct TThreadEvents {
  static inline thread_local int Countdown = 0;  // armed while > 0
  static inline thread_local int Seen = 0;
  // Counts one; true for the armed one, where the countdown reaches 0.
  static bool Reached() {
    ++Seen;
    return Countdown > 0 && --Countdown == 0;
  }
};

struct TArmedCall {
  const std::function<void()>& Call;
  int At;        // 0: not armed
  int Seen = 0;  // the events the call reached
};

inline void* RunArmedCall(void* aCall) {
  auto& armed = *static_cast<TArmedCall*>(aCall);
  TThreadEvents::Seen = 0;
  TThreadEvents::Countdown = armed.At;
  struct TCount {  // also on the unwind of a cancelled thread
    TArmedCall& Armed;
    ~TCount() {
      Armed.Seen = TThreadEvents::Seen;
      TThreadEvents::Countdown = 0;
    }
  } count{armed};
  armed.Call();
  ::pthread_testcancel();  // a cancel held off inside the call takes effect here
  return nullptr;
}

// Runs the call on a thread of its own with its k-th event armed (none for
// 0); answers the thread's result and how many events the call reached.
inline std::pair<void*, int> RunOnArmedThread(const std::function<void()>& aCall, int aAt) {
  TArmedCall armed{aCall, aAt};
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, &RunArmedCall, &armed) != 0) return {nullptr, -1};
  void* result = nullptr;
  ::pthread_join(thread, &result);
  return {result, armed.Seen};
}

// Runs the call once as it is, to count its events, then once with each of
// them armed; after each, `aCheck(k, the thread's result)` holds.
// `aPrepare` sets up each round; nothing but the call runs armed.
inline void ArmEveryEvent(const std::string& aEvent, const std::function<void()>& aPrepare,
                   const std::function<void()>& aCall,
                   const std::function<void(int, void*)>& aCheck) {
  aPrepare();
  const auto [result, events] = RunOnArmedThread(aCall, 0);
  ASSERT_GT(events, 0);
  aCheck(0, result);
  for (int k = 1; k <= events; ++k) {
    SCOPED_TRACE("armed at " + aEvent + " " + std::to_string(k) + " of " + std::to_string(events));
    aPrepare();
    const auto [armedResult, seen] = RunOnArmedThread(aCall, k);
    EXPECT_GE(seen, k);
    aCheck(k, armedResult);
  }
}

}  // namespace testsupport
