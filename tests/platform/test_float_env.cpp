#include "platform/float_env.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "tests/platform/float_unit_state.h"

namespace platform {
namespace {

using platform_test::LoadUnitState;
using platform_test::ReadUnitState;
using platform_test::TUnitState;

// Sets a host's odd state for the test's life: x87 precision 53 bits and
// rounding upward, SSE rounding upward, and optionally every trap of
// invalid operation, zero divide and overflow enabled.
class HostState {
 public:
  explicit HostState(bool traps) : FSaved(ReadUnitState()) {
    std::uint16_t x87 = 0x0B7F & ~0x0300;  // round up, all masked
    x87 |= 0x0200;                         // precision 53 bits
    std::uint32_t mxcsr = 0x5F80;          // round up, all masked
    if (traps) {
      x87 &= ~0x000D;     // unmask invalid, zero divide, overflow
      mxcsr &= ~0x0680u;  // the same in SSE
    }
    LoadUnitState({x87, 0, mxcsr});
  }
  ~HostState() { LoadUnitState({FSaved.X87Control, 0, FSaved.Mxcsr}); }

 private:
  TUnitState FSaved;
};

long double Add(long double a, long double b) { return FloatBarrier(FloatBarrier(a) + FloatBarrier(b)); }

TEST(TFloatEnvironment, ComputesInFullPrecisionToNearestWhateverTheHostSet) {
  for (const bool traps : {false, true}) {
    SCOPED_TRACE(traps ? "traps enabled" : "traps masked");
    HostState host(traps);
    const TUnitState before = ReadUnitState();
    long double sum = 0;
    long double third = 0;
    TFloatFault fault = TFloatFault::None;
    {
      TFloatEnvironment env;
      sum = Add(9007199254740992.0L, 1.0L);  // 2^53 + 1 needs 54 bits
      third = FloatBarrier(FloatBarrier(1.0L) / FloatBarrier(3.0L));
      fault = env.TakeFault();
    }
    EXPECT_EQ(ReadUnitState(), before);
    EXPECT_EQ(sum, 9007199254740993.0L);
    constexpr long double NearestThird = 1.0L / 3.0L;  // folded to nearest, 64 bits
    EXPECT_EQ(third, NearestThird);
    EXPECT_EQ(fault, TFloatFault::None);
  }
}

TEST(TFloatEnvironment, DetectsEachErrorWithoutATrap) {
  HostState host(true);
  const TUnitState before = ReadUnitState();
  {
    TFloatEnvironment env;
    (void)FloatBarrier(FloatBarrier(1.0) / FloatBarrier(0.0));
    EXPECT_EQ(env.TakeFault(), TFloatFault::ZeroDivide);
    (void)FloatBarrier(FloatBarrier(0.0L) / FloatBarrier(0.0L));
    EXPECT_EQ(env.TakeFault(), TFloatFault::InvalidOp);
    (void)FloatBarrier(static_cast<double>(FloatBarrier(1e400L)));
    EXPECT_EQ(env.TakeFault(), TFloatFault::Overflow);
    (void)FloatBarrier(FloatBarrier(1e-300) * FloatBarrier(1e-300));  // underflow is masked
    EXPECT_EQ(env.TakeFault(), TFloatFault::None);
  }
  EXPECT_EQ(ReadUnitState(), before);
}

// The flags a caller had, whatever the work inside raised or took: none,
// only the kinds that never count, or errors that the scope must not see.
TEST(TFloatEnvironment, GivesBackTheCallersFlags) {
  const TUnitState saved = ReadUnitState();
  const struct {
    const char* Name;
    std::uint16_t X87Flags;
    std::uint32_t Mxcsr;
  } callers[] = {
      {"no flags", 0, 0x1F80},
      {"inexact in both units", 0x20, 0x1FA0},
      {"denormal and underflow in x87, inexact in SSE", 0x12, 0x1FA0},
      {"invalid and overflow in x87, zero divide in SSE", 0x09, 0x1F84},
      {"every flag in both", 0x3F, 0x1FBF},
  };
  const struct {
    const char* Name;
    std::function<void(TFloatEnvironment&)> Work;
  } works[] = {
      {"nothing", [](TFloatEnvironment&) {}},
      {"an inexact x87 division", [](TFloatEnvironment&) { (void)Add(FloatBarrier(1.0L) / 3.0L, 0.0L); }},
      {"an inexact SSE division",
       [](TFloatEnvironment&) { (void)FloatBarrier(FloatBarrier(1.0) / FloatBarrier(3.0)); }},
      {"a zero divide taken", [](TFloatEnvironment& env) {
         (void)FloatBarrier(FloatBarrier(1.0L) / FloatBarrier(0.0L));
         EXPECT_EQ(env.TakeFault(), TFloatFault::ZeroDivide);
       }},
      {"an invalid operation left", [](TFloatEnvironment&) {
         (void)FloatBarrier(FloatBarrier(0.0) / FloatBarrier(0.0));
       }},
  };
  for (const auto& caller : callers)
    for (const auto& work : works) {
      SCOPED_TRACE(std::string(caller.Name) + ", " + work.Name);
      LoadUnitState({0x037F, caller.X87Flags, caller.Mxcsr});
      const TUnitState before = ReadUnitState();
      TFloatFault first = TFloatFault::Overflow;
      {
        TFloatEnvironment env;
        first = env.TakeFault();  // the caller's flags are not the work's errors
        work.Work(env);
      }
      const TUnitState after = ReadUnitState();
      LoadUnitState({saved.X87Control, 0, saved.Mxcsr});
      EXPECT_EQ(first, TFloatFault::None);
      EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace platform
