// Floating-point work whose errors are detected, never trapped.  Extended
// precision is the x87 unit's long double (64-bit significand).
#pragma once

#include <cstdint>
#include <type_traits>

namespace platform {

// The errors that the original platform's unit would have trapped.
enum class TFloatFault : std::uint8_t { None, InvalidOp, ZeroDivide, Overflow };

// Whether the processor and the system let a program use fused
// multiply-add.  Read from what the C library learnt at start-up: asking the
// processor at every program start (a constructor of the compiler's run-time
// does) costs more than the start of a small program in a virtual machine.
bool HasFusedMultiplyAdd();

// The value rounded to a signed 64-bit number as the x87 unit stores it, in
// its rounding mode (inside the scope: to nearest, ties to even); NaN and
// values outside the range give INT64_MIN with invalid operation flagged.
// The unit's own store rather than the C library's llrintl, so that a
// program needs no maths library for it.
inline std::int64_t RoundedToInt64(long double value) {
  std::int64_t result;
  asm volatile("fistpll %0" : "=m"(result) : "t"(value) : "st");
  return result;
}

// While it lives: every trap masked, round to nearest for x87 and SSE, x87
// precision 64 bits, no flush-to-zero, and none of the flags up that count
// as an error.  On leaving it gives the caller's x87 control word, MXCSR and
// the exception flags of both units back exactly (the x87 register stack, its
// tags and top, is left as it is, and so are the condition codes, which every
// x87 instruction sets).  One thread's scope: the state is per thread.
//
// Most callers run with the working state already, or differ in a control
// word only, and their flags are clear or only inexact, underflow or
// denormal (which never count): then only what differs is written.  The
// whole x87 environment is saved only when the caller had flags up that the
// scope must clear and later give back.
class TFloatEnvironment {
 public:
  TFloatEnvironment() {
    asm volatile("fnstcw %0" : "=m"(FCallerControl));
    asm volatile("fnstsw %0" : "=m"(FCallerStatus));
    asm volatile("stmxcsr %0" : "=m"(FCallerMxcsr));
    if ((FCallerStatus & X87MustClear) != 0) ClearX87Flags();
    if (FCallerControl != X87Working) LoadX87Control(X87Working);
    if ((FCallerMxcsr & ~HarmlessFlags) != MxcsrWorking) LoadMxcsr(MxcsrWorking);
  }

  ~TFloatEnvironment() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status));
    const bool flagsChanged = ((status ^ FCallerStatus) & X87Flags) != 0;
    if (flagsChanged && (FCallerStatus & X87Flags) != 0) {
      GiveBackX87Flags();
    } else {
      // Cleared before the caller's word is loaded, so that no flag the
      // work raised is left pending under a trap the caller unmasks.
      if (flagsChanged) ClearX87Flags();
      if (FCallerControl != X87Working) LoadX87Control(FCallerControl);
    }
    std::uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    if (mxcsr != FCallerMxcsr) LoadMxcsr(FCallerMxcsr);
  }

  TFloatEnvironment(const TFloatEnvironment&) = delete;
  TFloatEnvironment& operator=(const TFloatEnvironment&) = delete;

  // The error raised since the last call (or the start), its flags cleared.
  // Of several flags invalid operation counts first, then zero divide, then
  // overflow; a chain that can raise more than one tests after each step.
  // Inexact, underflow and denormal never count and stay up until the end.
  TFloatFault TakeFault() {
    std::uint16_t status;
    std::uint32_t mxcsr;
    asm volatile("fnstsw %0" : "=m"(status));
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    const std::uint32_t faults = (status | mxcsr) & FaultFlags;
    return faults == 0 ? TFloatFault::None : TakeFaultFlags(faults, mxcsr);
  }

 private:
  // x87: every exception masked, precision 64 bits, round to nearest.
  static constexpr std::uint16_t X87Working = 0x037F;
  // SSE: every exception masked, round to nearest, no flush-to-zero or
  // denormals-are-zero, no flags up.
  static constexpr std::uint32_t MxcsrWorking = 0x1F80;
  // The exception flags, the same bits in the x87 status word and MXCSR;
  // in the x87 unit also its stack fault and error summary.
  static constexpr std::uint32_t InvalidFlag = 0x01;
  static constexpr std::uint32_t ZeroDivideFlag = 0x04;
  static constexpr std::uint32_t OverflowFlag = 0x08;
  static constexpr std::uint32_t FaultFlags = InvalidFlag | ZeroDivideFlag | OverflowFlag;
  static constexpr std::uint32_t HarmlessFlags = 0x02 | 0x10 | 0x20;  // denormal, underflow, inexact
  static constexpr std::uint16_t X87Flags = 0x00FF;
  // Flags that would count as an error, or an unmasked one pending.
  static constexpr std::uint16_t X87MustClear = FaultFlags | 0x0040 | 0x0080;

  static void ClearX87Flags() { asm volatile("fnclex"); }
  static void LoadX87Control(std::uint16_t control) { asm volatile("fldcw %0" : : "m"(control)); }
  static void LoadMxcsr(std::uint32_t mxcsr) { asm volatile("ldmxcsr %0" : : "m"(mxcsr)); }

  // The caller's x87 flags, which only an environment load sets, and its
  // control word.
  void GiveBackX87Flags();
  static TFloatFault TakeFaultFlags(std::uint32_t faults, std::uint32_t mxcsr);

  std::uint16_t FCallerControl;
  std::uint16_t FCallerStatus;
  std::uint32_t FCallerMxcsr;
};

// Keeps the compiler from folding, moving or dropping floating-point work
// across it: the value is taken as unknown before and as used after.  It
// stays in its register (x87 top for long double, SSE for double and
// float), so that nothing is stored and reloaded for it.
template <class T>
inline T FloatBarrier(T value) {
  if constexpr (std::is_same_v<T, long double>)
    asm volatile("" : "+t"(value));
  else if constexpr (std::is_floating_point_v<T>)
    asm volatile("" : "+x"(value));
  else
    asm volatile("" : "+m"(value));
  return value;
}

}  // namespace platform
